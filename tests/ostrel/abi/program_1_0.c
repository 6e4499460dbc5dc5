/*
 * A program as it was built against ostrel 1.0: it calls the twelve
 * functions of 1.0 and nothing else. The ABI test links it against a stub
 * library of 1.0's shape (no symbol versions) and runs it with the real
 * library.
 *
 *   program_1_0 ADDRESS    rack 0, slot 2; reads the clock and DB 20
 */
#include <stdio.h>
#include <string.h>

#include <ostrel.h>

static void report(const char* what, int32_t code) {
    char text[256];
    Cli_ErrorText(code, text, (int32_t)sizeof text);
    printf("%s: %ld %s\n", what, (long)code, text);
}

int main(int argc, char** argv) {
    OstrelHandle client;
    PlcTime clock;
    BlockRecord block;
    int32_t connected = -1, requested = 0, negotiated = 0, code;

    if (argc != 2) return 2;
    client = Cli_Create();
    if (client == 0) return 1;
    report("type", Cli_SetConnectionType(client, OSTREL_CONNTYPE_PG));
    report("connect", Cli_ConnectTo(client, argv[1], 0, 2));
    Cli_GetConnected(client, &connected);
    Cli_GetPduLength(client, &requested, &negotiated);
    printf("connected %ld, pdu %ld/%ld\n", (long)connected, (long)requested, (long)negotiated);

    code = Cli_GetPlcDateTime(client, &clock);
    report("clock", code);
    if (code == OSTREL_OK)
        printf("year %ld month %ld day %ld\n", (long)clock.year + 1900, (long)clock.mon + 1, (long)clock.mday);
    code = Cli_GetAgBlockInfo(client, OSTREL_BLOCK_DB, 20, &block);
    report("block", code);
    if (code == OSTREL_OK)
        printf("DB %ld checksum 0x%04lX author %s\n", (long)block.block_number, (unsigned long)block.checksum,
               block.author);
    report("missing block", Cli_GetAgBlockInfo(client, OSTREL_BLOCK_DB, 21, &block));

    report("disconnect", Cli_Disconnect(client));
    report("params", Cli_SetConnectionParams(client, argv[1], 0x0100, 0x0102));
    report("reconnect", Cli_Connect(client));
    report("destroy", Cli_Destroy(&client));
    printf("handle %lu\n", (unsigned long)client);
    return 0;
}
