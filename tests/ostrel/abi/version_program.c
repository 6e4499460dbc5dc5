/*
 * Prints the version of the library it runs with (Cli_GetVersion, since
 * 1.1) and the header's, as "library 1.1.0 header 1.1.0".
 */
#include <stdio.h>

#include <ostrel.h>

int main(void) {
    int32_t major = -1, minor = -1, patch = -1;
    if (OSTREL_FAILED(Cli_GetVersion(&major, &minor, &patch))) return 1;
    printf("library %ld.%ld.%ld header %d.%d.%d\n", (long)major, (long)minor, (long)patch, OSTREL_VERSION_MAJOR,
           OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH);
    return 0;
}
