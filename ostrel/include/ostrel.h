/*
 * ostrel - a small S7 client over ISO-on-TCP (RFC 1006, COTP class 0, S7comm).
 *
 * This is the library's only public header. Every function returns a signed
 * 32-bit result code: 0 is success, a positive code is a failure that
 * Cli_ErrorText describes (grouped by protocol layer, see below), a negative
 * code is a misuse of the library itself (invalid handle, null pointer).
 *
 * Time bounds: connecting gives up after at most 3000 ms in all (TCP, COTP and
 * S7 setup together); each request gives up 3000 ms after it was sent without
 * a complete answer. No call blocks longer.
 *
 * A handle may be used by one thread at a time; different handles are
 * independent.
 */
#ifndef OSTREL_H
#define OSTREL_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(OSTREL_BUILDING)
#    define OSTREL_API __declspec(dllexport)
#  else
#    define OSTREL_API __declspec(dllimport)
#  endif
#else
#  define OSTREL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque, pointer-sized client handle returned by Cli_Create; 0 is never a
 * valid handle. */
typedef uintptr_t OstrelHandle;

/* Connection types for Cli_SetConnectionType (first byte of the remote TSAP). */
#define OSTREL_CONNTYPE_PG       1
#define OSTREL_CONNTYPE_OP       2
#define OSTREL_CONNTYPE_S7BASIC  3

/* Block type codes for Cli_GetAgBlockInfo (the sub-block codes' ASCII form:
 * DB = 'A' is sent as the two characters "0A"). */
#define OSTREL_BLOCK_OB   0x38 /* '8' */
#define OSTREL_BLOCK_DB   0x41 /* 'A' */
#define OSTREL_BLOCK_SDB  0x42 /* 'B' */
#define OSTREL_BLOCK_FC   0x43 /* 'C' */
#define OSTREL_BLOCK_SFC  0x44 /* 'D' */
#define OSTREL_BLOCK_FB   0x45 /* 'E' */
#define OSTREL_BLOCK_SFB  0x46 /* 'F' */

#pragma pack(push, 1)
/* Block information, 89 bytes without gaps; integers in host byte order
 * (little-endian on every supported platform). Texts end at their first NUL
 * or at their length. */
typedef struct BlockRecord {
    int32_t block_type;   /* sub-block code: 0x08 OB, 0x0A DB, 0x0B SDB, 0x0C FC, 0x0D SFC, 0x0E FB, 0x0F SFB */
    int32_t block_number;
    int32_t language;     /* 1 AWL, 2 KOP, 3 FUP, 4 SCL, 5 DB, 6 GRAPH, 7 SDB, ... passed through as sent */
    int32_t flags;        /* lowest byte used */
    int32_t mc7_size;
    int32_t load_size;
    int32_t local_data;
    int32_t sbb_length;
    int32_t checksum;
    int32_t version;      /* lowest byte used: high nibble major, low nibble minor */
    char code_date[11];   /* "YYYY/MM/DD" + NUL */
    char intf_date[11];   /* "YYYY/MM/DD" + NUL */
    char author[9];       /* up to 8 characters + NUL */
    char family[9];
    char header[9];
} BlockRecord;

/* Block information with the block's security field, 93 bytes without gaps
 * (Cli_GetAgBlockInfoEx). `security` holds the 32 bits as sent, as a signed
 * integer: 0 none, 3 know-how protection; real system data blocks send
 * 0x80000000, which reads as INT32_MIN here. Other values are passed on.
 * `security` lies at offset 89, unaligned: read it as a member, never
 * through a pointer to it. */
typedef struct BlockRecordEx {
    BlockRecord info;
    int32_t security;
} BlockRecordEx;
#pragma pack(pop)

/* The ISO C struct tm layout: nine signed 32-bit integers. */
typedef struct PlcTime {
    int32_t sec;   /* 0..59 as sent by the controller */
    int32_t min;
    int32_t hour;
    int32_t mday;  /* 1..31 */
    int32_t mon;   /* months since January, 0..11 */
    int32_t year;  /* years since 1900 */
    int32_t wday;  /* days since Sunday, 0..6 */
    int32_t yday;  /* days since 1 January, 0..365 */
    int32_t isdst; /* always 0: the controller sends no zone */
} PlcTime;

/* ---- Result codes ------------------------------------------------------ */

#define OSTREL_OK 0

/* Misuse of the library, or its own failure (negative). */
#define OSTREL_ERR_INVALID_HANDLE   (-1)
#define OSTREL_ERR_NULL_POINTER     (-2)
#define OSTREL_ERR_INTERNAL         (-3) /* failure inside the library (out of memory) */

/* Socket / TCP layer. */
#define OSTREL_ERR_TCP_RESOLVE          0x0101 /* address invalid or host name unknown */
#define OSTREL_ERR_TCP_SOCKET           0x0102 /* socket could not be created */
#define OSTREL_ERR_TCP_REFUSED          0x0103 /* TCP connection refused or unreachable */
#define OSTREL_ERR_TCP_CONNECT_TIMEOUT  0x0104 /* no connection within the connect bound */
#define OSTREL_ERR_TCP_SEND             0x0105 /* sending failed */
#define OSTREL_ERR_TCP_RECV             0x0106 /* receiving failed (reset) */
#define OSTREL_ERR_TCP_TIMEOUT          0x0107 /* no complete answer within the request bound */
#define OSTREL_ERR_TCP_CLOSED           0x0108 /* peer closed the connection */

/* ISO transport (TPKT + COTP). */
#define OSTREL_ERR_ISO_TPKT             0x0201 /* invalid TPKT header (version or length) */
#define OSTREL_ERR_ISO_REFUSED          0x0202 /* connection request refused (DR, or closed after CR) */
#define OSTREL_ERR_ISO_UNEXPECTED_TPDU  0x0203 /* a TPDU other than the one expected */
#define OSTREL_ERR_ISO_MALFORMED        0x0204 /* malformed COTP header or parameter */
#define OSTREL_ERR_ISO_TOO_LARGE        0x0205 /* message larger than the negotiated PDU allows */

/* S7 protocol. */
#define OSTREL_ERR_S7_PROTOCOL_ID       0x0301 /* protocol id is not 0x32 */
#define OSTREL_ERR_S7_MALFORMED         0x0302 /* truncated or inconsistent lengths */
#define OSTREL_ERR_S7_PDU_REFERENCE     0x0303 /* answer to another request */
#define OSTREL_ERR_S7_UNEXPECTED        0x0304 /* wrong message type, function or sub-function */
#define OSTREL_ERR_S7_PDU_SIZE          0x0305 /* negotiated PDU too small for the answers */
#define OSTREL_ERR_S7_MULTIPART         0x0306 /* multi-part answer where one part was due */
#define OSTREL_ERR_S7_BAD_DATA          0x0307 /* answer data invalid (BCD, info length, size) */
#define OSTREL_ERR_S7_BAD_LIST          0x0308 /* system status list inconsistent: record length x count
                                                  against the data, its parts, or above the size limit */

/* Client state and arguments (nothing is sent). */
#define OSTREL_ERR_NOT_CONNECTED        0x0401
#define OSTREL_ERR_INVALID_RACK_SLOT    0x0402
#define OSTREL_ERR_INVALID_BLOCK_TYPE   0x0403
#define OSTREL_ERR_INVALID_BLOCK_NUMBER 0x0404
#define OSTREL_ERR_INVALID_CONN_TYPE    0x0405 /* connection type does not fit the TSAP byte (> 255) */
#define OSTREL_ERR_TEXT_BUFFER          0x0406 /* Cli_ErrorText: buffer too small for the text */
#define OSTREL_ERR_BUFFER_TOO_SMALL     0x0407 /* Cli_ReadSzl: the list does not fit the caller's buffer */

/* The largest system status list Cli_ReadSzl accepts, header included. */
#define OSTREL_SZL_MAX_SIZE             65536

/* Errors the controller reports: base | the controller's 16-bit code.
 * OSTREL_ERR_PLC: error word of an answer's header (Ack/Ack_Data) or of a
 * userdata answer's parameter, for example 0xD209 block not found.
 * OSTREL_ERR_PLC_DATA: the data item's return code when the error word is 0
 * (for example 0x0A object does not exist). */
#define OSTREL_ERR_PLC                  0x00100000
#define OSTREL_ERR_PLC_DATA             0x00200000

/* ---- Functions ---------------------------------------------------------- */

OSTREL_API OstrelHandle Cli_Create(void);
OSTREL_API int32_t Cli_Destroy(OstrelHandle *client);
OSTREL_API int32_t Cli_SetConnectionType(OstrelHandle client, uint16_t connection_type);
OSTREL_API int32_t Cli_ConnectTo(OstrelHandle client, const char *address, int32_t rack, int32_t slot);
OSTREL_API int32_t Cli_SetConnectionParams(OstrelHandle client, const char *address,
                                           uint16_t local_tsap, uint16_t remote_tsap);
OSTREL_API int32_t Cli_Connect(OstrelHandle client);
OSTREL_API int32_t Cli_Disconnect(OstrelHandle client);
OSTREL_API int32_t Cli_GetConnected(OstrelHandle client, int32_t *connected);
OSTREL_API int32_t Cli_GetPduLength(OstrelHandle client, int32_t *requested, int32_t *negotiated);
OSTREL_API int32_t Cli_GetPlcDateTime(OstrelHandle client, PlcTime *time);
OSTREL_API int32_t Cli_GetAgBlockInfo(OstrelHandle client, int32_t block_type, int32_t block_number,
                                      BlockRecord *record);
OSTREL_API int32_t Cli_ErrorText(int32_t code, char *text, int32_t text_size);

/* Block information as Cli_GetAgBlockInfo gives it (same single request, same
 * results and errors, a zeroed record on failure), plus the block's security
 * field. */
OSTREL_API int32_t Cli_GetAgBlockInfoEx(OstrelHandle client, int32_t block_type, int32_t block_number,
                                        BlockRecordEx *record);

/* Reads one system status list (SZL) or an extract of it: list `szl_id`,
 * `szl_index`, for example 0x0424 index 0 (current mode), 0x0132 index 4
 * (protection level, mode switch and checksums), 0x0111 index 1 (order
 * number), 0x0000 index 0 (the lists the controller knows).
 *
 * `*size` in: the capacity of `buffer` in bytes. The buffer receives the list
 * as the controller sends it, big-endian: SZL-ID (2 bytes), index (2), length
 * of one record in bytes (2), number of records (2), then the records. ID and
 * index are the ones the answer carries; a caller that relies on a layout
 * checks them. A list that comes in several parts (long lists) is followed up
 * part by part and joined (later parts carry no header of their own).
 * Record length x count must equal the record bytes, except for a list that
 * sends only its header (IDs 0x0Fxx), whose records may be absent.
 *
 * Results: OSTREL_OK with `*size` = bytes written. OSTREL_ERR_BUFFER_TOO_SMALL
 * when the list does not fit: nothing is written, `*size` = the bytes the list
 * needs, the connection stays up. A list the controller refuses returns its
 * code: OSTREL_ERR_PLC | code, e.g. 0xD402 (information function unavailable)
 * or 0x8104 (service not implemented), the connection stays up.
 * OSTREL_ERR_S7_BAD_LIST for an inconsistent list or one above
 * OSTREL_SZL_MAX_SIZE bytes. Any other failure leaves `*size` = 0. All parts
 * together must arrive within one request bound (3000 ms from the first
 * request). */
OSTREL_API int32_t Cli_ReadSzl(OstrelHandle client, uint16_t szl_id, uint16_t szl_index, uint8_t *buffer,
                               int32_t *size);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_H */
