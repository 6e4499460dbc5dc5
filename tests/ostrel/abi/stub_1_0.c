/*
 * A library of ostrel 1.0's shape: the twelve functions of 1.0, without
 * symbol versions, as libostrel.so.1 was before 1.1. Only for linking a
 * program against; every function fails.
 */
#include <ostrel.h>

/* Differs from OSTREL_OK, so a caller that tests the code leaves the output arguments alone. */
#define STUB_FAILURE (-99)

/* Zero means no client: program_1_0 would exit with 1 here, before any other call. */
OstrelHandle Cli_Create(void) { return 0; }
/* The caller's handle is left as it was, not set to zero. */
int32_t Cli_Destroy(OstrelHandle* client) {
    (void)client;
    return STUB_FAILURE;
}
int32_t Cli_SetConnectionType(OstrelHandle client, uint16_t connection_type) {
    (void)client;
    (void)connection_type;
    return STUB_FAILURE;
}
int32_t Cli_ConnectTo(OstrelHandle client, const char* address, int32_t rack, int32_t slot) {
    (void)client;
    (void)address;
    (void)rack;
    (void)slot;
    return STUB_FAILURE;
}
/* The header is included, so a parameter list that differs from its declaration stops the
   compilation. */
int32_t Cli_SetConnectionParams(OstrelHandle client, const char* address, uint16_t local_tsap, uint16_t remote_tsap) {
    (void)client;
    (void)address;
    (void)local_tsap;
    (void)remote_tsap;
    return STUB_FAILURE;
}
int32_t Cli_Connect(OstrelHandle client) {
    (void)client;
    return STUB_FAILURE;
}
int32_t Cli_Disconnect(OstrelHandle client) {
    (void)client;
    return STUB_FAILURE;
}
/* Nothing is written through the pointer; a caller that set its variable to -1 beforehand still
   finds -1. */
int32_t Cli_GetConnected(OstrelHandle client, int32_t* connected) {
    (void)client;
    (void)connected;
    return STUB_FAILURE;
}
int32_t Cli_GetPduLength(OstrelHandle client, int32_t* requested, int32_t* negotiated) {
    (void)client;
    (void)requested;
    (void)negotiated;
    return STUB_FAILURE;
}
int32_t Cli_GetPlcDateTime(OstrelHandle client, PlcTime* time) {
    (void)client;
    (void)time;
    return STUB_FAILURE;
}
/* The record stays uninitialised if the caller left it so; its fields may be read only after
   OSTREL_OK. */
int32_t Cli_GetAgBlockInfo(OstrelHandle client, int32_t block_type, int32_t block_number, BlockRecord* record) {
    (void)client;
    (void)block_type;
    (void)block_number;
    (void)record;
    return STUB_FAILURE;
}
/* Not even a terminating NUL is stored, so the buffer must not be printed after this call. */
int32_t Cli_ErrorText(int32_t code, char* text, int32_t text_size) {
    (void)code;
    (void)text;
    (void)text_size;
    return STUB_FAILURE;
}
