/*
 * Calls Cli_ListBlocksOfTypeEx (since 1.4) on a client that is not connected
 * and prints what it says, as "list 1025 count 0 parts 0".
 */
#include <stdio.h>

#include <ostrel.h>

int main(void) {
    OstrelHandle client = Cli_Create();
    BlockListEntry entries[4];
    int32_t count = 4;
    int32_t parts = -1;
    int32_t code = Cli_ListBlocksOfTypeEx(client, OSTREL_BLOCK_DB, entries, &count, &parts);
    printf("list %ld count %ld parts %ld\n", (long)code, (long)count, (long)parts);
    Cli_Destroy(&client);
    return 0;
}
