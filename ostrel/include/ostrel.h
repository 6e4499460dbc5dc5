/*
 * ostrel - a small S7 client over ISO-on-TCP (RFC 1006, COTP class 0, S7comm).
 *
 * This is the library's only public header; the reference page for every
 * function is ostrel/README.md in the sources.
 *
 * Result codes. Every function but Cli_Create returns a signed 32-bit result
 * code whose sign says what it is:
 *   0         success (OSTREL_OK);
 *   positive  a failure, grouped by where it arose: 0x01xx socket and TCP,
 *             0x02xx ISO transport, 0x03xx S7 protocol, 0x04xx client state
 *             and arguments (nothing was sent), 0x0010xxxx and 0x0020xxxx
 *             the controller's own error word and return code, 0x0030xxxx a
 *             request on a connection the library closed after an earlier
 *             failure (the low 16 bits are that failure's code);
 *   negative  a misuse of the library (invalid handle, null pointer). When
 *             memory runs out the library ends the process.
 * OSTREL_FAILED(code) tells a failure of either sign from success;
 * Cli_ErrorText gives a one-line text for every code.
 *
 * Time bounds: connecting gives up after the connect bound in all (name
 * lookup, TCP, COTP and S7 setup together); each request gives up when the
 * request bound has passed since it was sent without a complete answer. Both
 * are 3000 ms unless set with Cli_SetParam. No call blocks longer, however
 * the peer sends its bytes (one at a time, or an endless stream of empty COTP
 * fragments). A failed bound names the step that was waiting: the TCP
 * connection, the COTP connection confirm, the answer to the S7 setup
 * communication or the answer to a request. Cli_SetTimeBudget shortens every
 * bound of a client to the time left of a whole run.
 *
 * Threads: separate handles may be used from separate threads at the same
 * time (each has its own connection; creating and destroying handles is safe
 * from any thread). One handle must not be used by two threads at once.
 * Cli_ErrorText may be called from any thread.
 *
 * Versions: OSTREL_VERSION_* below are the version of this header,
 * Cli_GetVersion that of the library a program runs with. Every function
 * carries the symbol version of the release that added it (OSTREL_1.0,
 * OSTREL_1.1, ...), so a program built against this header needs a library
 * of the same major version and at least this minor version.
 */
/* The declarations below are aligned by hand for reading; the formatter
 * leaves them as they are. */
/* clang-format off */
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

/* The version of this header (and of the library built with it). */
#define OSTREL_VERSION_MAJOR 1
#define OSTREL_VERSION_MINOR 5
#define OSTREL_VERSION_PATCH 0

/* Opaque, pointer-sized client handle returned by Cli_Create; 0 is never a
 * valid handle. */
typedef uintptr_t OstrelHandle;

/* Connection types for Cli_SetConnectionType (first byte of the remote TSAP). */
#define OSTREL_CONNTYPE_PG       1
#define OSTREL_CONNTYPE_OP       2
#define OSTREL_CONNTYPE_S7BASIC  3

/* Block type codes for Cli_GetAgBlockInfo, Cli_ListBlocksOfType,
 * Cli_GetAgBlockInfoMany and Cli_ReadBlockImage (the sub-block codes' ASCII
 * form: DB = 'A' is sent as the two characters "0A"). */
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

/* Cli_ListBlocks: how many blocks of each type the controller holds (List
 * blocks, userdata group 3 sub 1). 28 bytes. */
typedef struct BlockCounts {
    int32_t ob, fb, fc, db, sdb, sfc, sfb;
} BlockCounts;

/* One entry of Cli_ListBlocksOfType (List blocks of type, group 3 sub 2), as
 * sent. 4 bytes. */
typedef struct BlockListEntry {
    uint16_t number;
    uint8_t flags;     /* as sent (0x22/0x42 seen); NOT the flag bits of the block information */
    uint8_t language;  /* as in BlockRecord: 1 AWL, 2 KOP, 3 FUP, 5 DB, 7 SDB, ... */
} BlockListEntry;

/* One block of Cli_GetAgBlockInfoMany: the caller fills type and number; the
 * library fills result and record. Not packed: 108 bytes, the three integers
 * at offsets 0, 4 and 8, the (packed) record at 12, 3 bytes of padding at
 * the end. */
typedef struct BlockInfoJob {
    int32_t block_type;    /* OSTREL_BLOCK_* */
    int32_t block_number;
    int32_t result;        /* out: OSTREL_OK, the block's own refusal (OSTREL_ERR_PLC | 0xD209 ...), an
                              argument error of this job, or, for a block not read because the call
                              ended, the call's failure code */
    BlockRecordEx record;  /* out: zeroed unless result is OSTREL_OK */
} BlockInfoJob;

/* Since 1.3: the parts of a block image as Cli_ReadBlockImage reads it
 * (36-byte header | body | 36-byte trailer; the body is the MC7 code, for a
 * DB its data, followed by the SBB and ADD parts), from
 * Cli_GetBlockImageLayout. Offsets and lengths in bytes, 32 bytes. */
typedef struct BlockImageLayout {
    int32_t total;          /* the image's size, equal to the length field in its header */
    int32_t body_offset;    /* 36: the first byte after the header */
    int32_t body_length;    /* total - 72: code, SBB and ADD parts; 0 when the body is withheld */
    int32_t code_length;    /* the MC7 code (a DB's data) at body_offset; 0 when withheld */
    int32_t sbb_length;     /* the SBB and ADD parts, after the code in this order or the other: */
    int32_t add_length;     /*   together body_length - code_length; 0 when withheld */
    int32_t trailer_offset; /* total - 36: author, family, name, version, checksum, reserved */
    int32_t body_withheld;  /* 1: header and trailer only, although the header gives the body's parts
                               lengths above 0 (as CPUs with an extended know-how protection send) */
} BlockImageLayout;

/* The controller's clock in the layout of ISO C's struct tm: nine signed
 * 32-bit integers. The controller sends two-digit BCD values; the library
 * passes them on as sent, neither checked against the calendar nor corrected,
 * so only the ranges below are guaranteed (a clock that is set right gives
 * the usual struct tm ranges, in brackets). The milliseconds it also sends
 * are dropped. */
typedef struct PlcTime {
    int32_t sec;   /* 0..99 (0..59) */
    int32_t min;   /* 0..99 (0..59) */
    int32_t hour;  /* 0..99 (0..23) */
    int32_t mday;  /* 0..99 (1..31) */
    int32_t mon;   /* months since January, the controller's month - 1: -1..98 (0..11) */
    int32_t year;  /* years since 1900: 90..189; two digits 90..99 are 1990..1999, 00..89 are 2000..2089 */
    int32_t wday;  /* days since Sunday, the controller's weekday (1 = Sunday) - 1: -1..8 (0..6) */
    int32_t yday;  /* days since 1 January, 0..365, computed from year, month and day;
                      0 also when that date does not exist */
    int32_t isdst; /* always 0: the controller sends no zone */
} PlcTime;

/* ---- Result codes ------------------------------------------------------ */

#define OSTREL_OK 0

/* True for every code that is not success, positive or negative. */
#define OSTREL_FAILED(code) ((code) != OSTREL_OK)

/* Misuse of the library, or its own failure (negative). */
#define OSTREL_ERR_INVALID_HANDLE   (-1)
#define OSTREL_ERR_NULL_POINTER     (-2)
#define OSTREL_ERR_INTERNAL         (-3) /* failure inside the library (out of memory; kept for earlier releases, which returned it) */

/* Socket / TCP layer. */
#define OSTREL_ERR_TCP_RESOLVE          0x0101 /* address invalid or host name unknown */
#define OSTREL_ERR_TCP_SOCKET           0x0102 /* socket could not be created */
#define OSTREL_ERR_TCP_REFUSED          0x0103 /* TCP connection refused or unreachable */
#define OSTREL_ERR_TCP_CONNECT_TIMEOUT  0x0104 /* no TCP connection (name lookup, connect) within the connect bound */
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
#define OSTREL_ERR_ISO_CONFIRM_TIMEOUT  0x0206 /* TCP connected, but no COTP connection confirm within the connect bound */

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
#define OSTREL_ERR_S7_SETUP_TIMEOUT     0x0309 /* COTP connected, but no answer to the setup communication within the connect bound */
#define OSTREL_ERR_S7_WRONG_BLOCK       0x030A /* block information for another block type or number than asked for */
#define OSTREL_ERR_S7_BAD_BLOCK_LIST    0x030B /* block list inconsistent: entry size, its parts, or above the entry limit */
#define OSTREL_ERR_S7_BAD_IMAGE         0x030C /* block image inconsistent: announced length, parts, the header's length
                                                  field or its parts' lengths, or above the size limit (since 1.3) */

/* Client state and arguments (nothing is sent). */
#define OSTREL_ERR_NOT_CONNECTED        0x0401
#define OSTREL_ERR_INVALID_RACK_SLOT    0x0402
#define OSTREL_ERR_INVALID_BLOCK_TYPE   0x0403
#define OSTREL_ERR_INVALID_BLOCK_NUMBER 0x0404
#define OSTREL_ERR_INVALID_CONN_TYPE    0x0405 /* connection type does not fit the TSAP byte (> 255) */
#define OSTREL_ERR_TEXT_BUFFER          0x0406 /* Cli_ErrorText: buffer too small for the text */
#define OSTREL_ERR_BUFFER_TOO_SMALL     0x0407 /* Cli_ReadSzl, Cli_ListBlocksOfType: the list does not fit the caller's buffer */
#define OSTREL_ERR_TIME_BUDGET          0x0408 /* the time budget of Cli_SetTimeBudget ran out before the step waiting for it ended */
#define OSTREL_ERR_INVALID_PARAM        0x0409 /* Cli_SetParam/Cli_GetParam: parameter unknown or read only, or value out of range */
#define OSTREL_ERR_INVALID_COUNT        0x040A /* Cli_GetAgBlockInfoMany: negative number of jobs */

/* The largest system status list Cli_ReadSzl accepts, header included. */
#define OSTREL_SZL_MAX_SIZE             65536

/* The largest block image Cli_ReadBlockImage accepts (since 1.3), and the
 * most parts it takes for one. */
#define OSTREL_BLOCK_IMAGE_MAX_SIZE     262144
#define OSTREL_BLOCK_IMAGE_MAX_PARTS    4096

/* The most entries a block list of Cli_ListBlocksOfType may have (every
 * number 0..65535 of one type). */
#define OSTREL_BLOCK_LIST_MAX_ENTRIES   65536

/* Errors the controller reports: base | the controller's 16-bit code.
 * OSTREL_ERR_PLC: error word of an answer's header (Ack/Ack_Data) or of a
 * userdata answer's parameter, for example 0xD209 block not found.
 * OSTREL_ERR_PLC_DATA: the data item's return code when the error word is 0
 * (for example 0x0A object does not exist). */
#define OSTREL_ERR_PLC                  0x00100000
#define OSTREL_ERR_PLC_DATA             0x00200000

/* Since 1.3: the controller's refusal of a start upload because another
 * upload is open on it ("no further parallel upload possible"). */
#define OSTREL_ERR_PLC_UPLOAD_BUSY      (OSTREL_ERR_PLC | 0x8304)

/* A call that needs the connection, after the library closed it because of a
 * failure: base | the 16-bit code of that failure, for example 0x00300107
 * after a request that ran out of its bound. Cli_ErrorText names the cause.
 * A connection the caller closed (Cli_Disconnect) or never opened gives
 * OSTREL_ERR_NOT_CONNECTED; the next successful connect clears it. */
#define OSTREL_ERR_CLOSED_BY_FAILURE    0x00300000

/* ---- Client parameters (Cli_SetParam, Cli_GetParam; since 1.1) --------- */

/* Milliseconds for a whole connect: name lookup, TCP, COTP and S7 setup
 * together. 1..3600000, default 3000; used from the next connect on. */
#define OSTREL_PARAM_CONNECT_TIMEOUT    1
/* Milliseconds for each request, from its sending until its answer is
 * complete; each part of a multi-part answer (each follow-up request) has
 * this bound of its own. 1..3600000, default 3000. */
#define OSTREL_PARAM_REQUEST_TIMEOUT    2
/* Since 1.2: the parallel jobs the client asks for in its setup
 * communication, as calling and as called (how many requests it may have
 * open at once). 1..16, default 1 (the setup request then is as in 1.1);
 * used from the next connect on. */
#define OSTREL_PARAM_MAX_JOBS           3
/* Since 1.2, read only: the smaller of the granted calling and called values
 * of the current connection, 0 when not connected. */
#define OSTREL_PARAM_GRANTED_JOBS       4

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
/* Get block info. The answer's information may be longer than the usual 74
 * bytes (some CPUs add bytes before the author): offsets 0..41 are read from
 * its start, the 36-byte trailer (author .. reserved) from its end; a length
 * below 74 or one that disagrees with the data is OSTREL_ERR_S7_BAD_DATA. An
 * answer for another sub-block type or number than asked for is
 * OSTREL_ERR_S7_WRONG_BLOCK (the connection is closed, as after any answer
 * that does not fit its request). */
OSTREL_API int32_t Cli_GetAgBlockInfo(OstrelHandle client, int32_t block_type, int32_t block_number,
                                      BlockRecord *record);
/* A one-line English text for any code, NUL-terminated, cut to text_size
 * bytes (OSTREL_ERR_TEXT_BUFFER when cut; 256 bytes hold every text). The
 * text of a time-out names the bound in force when a call on the calling
 * thread last returned that time-out (3000 ms before any did). */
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
 * OSTREL_SZL_MAX_SIZE bytes. Any other failure leaves `*size` = 0. Each part
 * must arrive within a request bound of its own, counted from the request
 * for it (and all within the time budget, when one is set). */
OSTREL_API int32_t Cli_ReadSzl(OstrelHandle client, uint16_t szl_id, uint16_t szl_index, uint8_t *buffer,
                               int32_t *size);
/* A time budget for everything the client does from this call on (a whole
 * run): every later wait (connecting, each request) ends no later than
 * `milliseconds` from now, in addition to its own bound; each wait uses the
 * smaller of its own bound and the time left. A value <= 0 means the budget is
 * already spent. A call whose wait the budget (not its own bound) ended fails
 * with OSTREL_ERR_TIME_BUDGET and closes the connection, like a time-out;
 * with the budget spent, a call sends nothing and fails with it at once.
 * Cli_Disconnect never waits and is not affected. A later call replaces the
 * budget. Returns OSTREL_OK or OSTREL_ERR_INVALID_HANDLE. */
OSTREL_API int32_t Cli_SetTimeBudget(OstrelHandle client, int32_t milliseconds);

/* ---- Since 1.1 ------------------------------------------------------------ */

/* The version of the library the program runs with (the header's macros give
 * the one it was built against). OSTREL_OK, or OSTREL_ERR_NULL_POINTER when
 * any pointer is NULL. */
OSTREL_API int32_t Cli_GetVersion(int32_t *major, int32_t *minor, int32_t *patch);
/* Sets a client parameter (OSTREL_PARAM_*). OSTREL_ERR_INVALID_PARAM for an
 * unknown or read-only parameter or a value out of its range: then nothing
 * changes. OSTREL_ERR_INVALID_HANDLE. */
OSTREL_API int32_t Cli_SetParam(OstrelHandle client, int32_t param, int32_t value);
/* Reads a client parameter into *value (0 on failure). OSTREL_ERR_INVALID_PARAM
 * for an unknown parameter, OSTREL_ERR_NULL_POINTER, OSTREL_ERR_INVALID_HANDLE. */
OSTREL_API int32_t Cli_GetParam(OstrelHandle client, int32_t param, int32_t *value);

/* ---- Since 1.2 ------------------------------------------------------------ */

/* Cli_ListBlocks: how many blocks of each type the controller holds (List
 * blocks, userdata group 3 sub 1). Entries are read by their type code; a
 * type the answer does not list counts 0. On failure *counts is all zeros. A
 * refusal (OSTREL_ERR_PLC | code, e.g. 0x8104 on S7-1200/1500) keeps the
 * connection. Each part within a request bound of its own. */
OSTREL_API int32_t Cli_ListBlocks(OstrelHandle client, BlockCounts *counts);

/* Cli_ListBlocksOfType (List blocks of type, group 3 sub 2), parts of a long
 * list followed up and joined. *count in: capacity in entries; out: entries
 * written. OSTREL_ERR_BUFFER_TOO_SMALL: nothing written, *count = entries
 * needed, the connection stays. An empty type (0xD20E, or an empty answer) is
 * OSTREL_OK with *count 0. block_type: OSTREL_BLOCK_*. Entries in the order
 * the controller sent them. Any other failure: *count 0. */
OSTREL_API int32_t Cli_ListBlocksOfType(OstrelHandle client, int32_t block_type, BlockListEntry *entries,
                                        int32_t *count);

/* Block information of many blocks, with up to as many requests open at once
 * as the controller granted (and the client asked for, OSTREL_PARAM_MAX_JOBS);
 * answers are matched by PDU reference, whatever their order. Returns
 * OSTREL_OK when every job has its own result (refused blocks and argument
 * errors of single jobs included); otherwise the failure that ended the call
 * (transport, protocol, time budget, request bound, no connection), which the
 * jobs not finished carry as their result; the connection is then closed.
 * Each request has the request bound from its sending; the time budget
 * bounds the whole call. OSTREL_ERR_INVALID_COUNT for count < 0,
 * OSTREL_ERR_NULL_POINTER for jobs NULL with count > 0. */
OSTREL_API int32_t Cli_GetAgBlockInfoMany(OstrelHandle client, BlockInfoJob *jobs, int32_t count);

/* ---- Since 1.3 ------------------------------------------------------------ */

/* Reads a block's complete image (header, body, trailer) from the active
 * file system by upload: start upload, upload while the answer says more
 * follows, end upload, one request open at a time; the upload is ended
 * before the call returns, also after a refused part. `*size` in: the
 * capacity of `image` (the block information's load_size is the image's
 * size); out: the bytes written. The announced length, the sum of the parts
 * and the header's length field must agree, the header must name the block
 * asked for and its parts' lengths must add up to the image
 * (Cli_GetBlockImageLayout). OSTREL_ERR_BUFFER_TOO_SMALL: nothing written,
 * `*size` = the size needed, the upload ended, the connection stays. A
 * refusal (OSTREL_ERR_PLC | code, OSTREL_ERR_PLC_UPLOAD_BUSY) keeps the
 * connection. Any other failure: `*size` 0. */
OSTREL_API int32_t Cli_ReadBlockImage(OstrelHandle client, int32_t block_type, int32_t block_number, uint8_t *image,
                                      int32_t *size);
/* The parts of an image as Cli_ReadBlockImage gives it: OSTREL_OK, or
 * OSTREL_ERR_S7_BAD_IMAGE when it is not one (shorter than 72 bytes, no "pp"
 * signature, a length field other than `size`, parts that do not add up);
 * the layout is then all zeros. OSTREL_ERR_NULL_POINTER. */
OSTREL_API int32_t Cli_GetBlockImageLayout(const uint8_t *image, int32_t size, BlockImageLayout *layout);

/* ---- Since 1.4 ------------------------------------------------------------ */

/* Cli_ListBlocksOfType with the number of the list's parts: the same requests,
 * results and *count, and *parts out: the parts the controller sent that were
 * taken in (checked and joined) before the call ended, whatever its result.
 * A refusal (OSTREL_ERR_PLC | code) with *parts 0 refused the list at once;
 * with *parts above 0 the controller broke the list off after that many
 * parts (it refused a follow-up request). OSTREL_OK with *parts 0: a type
 * without blocks refused with 0xD20E. */
OSTREL_API int32_t Cli_ListBlocksOfTypeEx(OstrelHandle client, int32_t block_type, BlockListEntry *entries,
                                          int32_t *count, int32_t *parts);

/* ---- Since 1.5 ------------------------------------------------------------ */

/* The directions of a traced S7 PDU. */
#define OSTREL_TRACE_SENT 0     /* a request the client sent */
#define OSTREL_TRACE_RECEIVED 1 /* a PDU the controller sent (answers, pushes) */

/* Receives one S7 PDU (without its TPKT and COTP headers): direction is
 * OSTREL_TRACE_SENT or OSTREL_TRACE_RECEIVED, pdu holds size bytes, valid only
 * during the call. Called on the thread of the client's call, in the order
 * the PDUs went out and came in; it must not call the library with the same
 * client. */
typedef void (*OstrelExchangeTrace)(void *context, int direction, const unsigned char *pdu, int size);

/* Sets the client's trace: from now on every S7 PDU the client sends (after it
 * went out whole) and receives (once it arrived whole) is handed to callback
 * with context, the set-up communication's included. NULL switches the trace
 * off. OSTREL_ERR_INVALID_HANDLE. */
OSTREL_API int32_t Cli_SetExchangeTrace(OstrelHandle client, OstrelExchangeTrace callback, void *context);

#ifdef __cplusplus
}
#endif

/* clang-format on */
#endif /* OSTREL_H */
