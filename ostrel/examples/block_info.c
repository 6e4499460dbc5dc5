/*
 * block_info: reads a controller's clock and one block's information with
 * ostrel and prints them.
 *
 *   block_info ADDRESS RACK SLOT [TYPE NUMBER]
 *   block_info 192.168.0.10 0 2 DB 20
 *   block_info 127.0.0.1:1102 0 2
 *
 * ADDRESS is an IPv4 address, an IPv6 literal or a host name, each with an
 * optional ":port" ("[::1]:1102" for IPv6 with a port; default port 102).
 * TYPE is one of OB DB SDB FC SFC FB SFB (default DB 1). Exit code 0 when
 * both reads succeeded, 1 when the library reported an error, 2 for a wrong
 * command line.
 *
 * Build it from the installed tree, PREFIX being the installation's prefix
 * (/usr for the Debian package; for another, such as /opt/vondrik, first
 * export PKG_CONFIG_PATH=PREFIX/LIBDIR/pkgconfig and
 * CMAKE_PREFIX_PATH=PREFIX), with pkg-config (the run path lets the program
 * find the library also where the loader does not look by itself):
 *   cc -std=c99 PREFIX/share/doc/ostrel/examples/block_info.c \
 *      $(pkg-config --cflags --libs ostrel) \
 *      -Wl,-rpath,$(pkg-config --variable=libdir ostrel) -o block_info
 * or with CMake through find_package(ostrel), the CMakeLists.txt beside this
 * file building both examples:
 *   cmake -S PREFIX/share/doc/ostrel/examples -B build-examples
 *   cmake --build build-examples
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ostrel.h>

struct block_type_name {
    const char* name;
    int32_t code;
};

static const struct block_type_name block_types[] = {
    {"OB", OSTREL_BLOCK_OB},   {"DB", OSTREL_BLOCK_DB}, {"SDB", OSTREL_BLOCK_SDB}, {"FC", OSTREL_BLOCK_FC},
    {"SFC", OSTREL_BLOCK_SFC}, {"FB", OSTREL_BLOCK_FB}, {"SFB", OSTREL_BLOCK_SFB},
};

/* Prints what failed with the library's text for the code. */
static void report_error(const char* what, int32_t code) {
    char text[256];
    Cli_ErrorText(code, text, (int32_t)sizeof text); /* a cut text is still terminated */
    fprintf(stderr, "block_info: %s: %s (0x%08lX)\n", what, text, (unsigned long)(uint32_t)code);
}

/* A whole decimal number in [min, max], or -1 with a message. */
static int32_t parse_number(const char* text, const char* what, long min, long max) {
    char* end = NULL;
    long value;
    errno = 0;
    value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) {
        fprintf(stderr, "block_info: %s must be a number from %ld to %ld, not \"%s\"\n", what, min, max, text);
        return -1;
    }
    return (int32_t)value;
}

static int32_t parse_block_type(const char* text) {
    size_t i;
    for (i = 0; i < sizeof block_types / sizeof block_types[0]; ++i)
        if (strcmp(text, block_types[i].name) == 0) return block_types[i].code;
    fprintf(stderr, "block_info: block type must be OB, DB, SDB, FC, SFC, FB or SFB, not \"%s\"\n", text);
    return -1;
}

/* The fields as the controller sent them: an impossible date is printed as
 * it came, not corrected. */
static void print_clock(const PlcTime* t) {
    printf("clock:      %04ld-%02ld-%02ld %02ld:%02ld:%02ld (weekday %ld, 0 = Sunday)\n", (long)t->year + 1900,
           (long)t->mon + 1, (long)t->mday, (long)t->hour, (long)t->min, (long)t->sec, (long)t->wday);
}

/* Block texts end at their first NUL or fill their field: the precision
 * keeps printf inside the field either way. */
static void print_text(const char* label, const char* text, size_t size) {
    printf("%-12s%.*s\n", label, (int)size, text);
}

static void print_block(const BlockRecord* r) {
    printf("block:      type 0x%02lX number %ld language %ld\n", (unsigned long)r->block_type, (long)r->block_number,
           (long)r->language);
    printf("flags:      0x%02lX\n", (unsigned long)(r->flags & 0xFF));
    printf("sizes:      MC7 %ld, load memory %ld, local data %ld, SBB %ld\n", (long)r->mc7_size, (long)r->load_size,
           (long)r->local_data, (long)r->sbb_length);
    printf("checksum:   0x%04lX\n", (unsigned long)r->checksum);
    printf("version:    %lu.%lu\n", (unsigned long)((r->version >> 4) & 0x0F), (unsigned long)(r->version & 0x0F));
    print_text("code date:", r->code_date, sizeof r->code_date);
    print_text("intf date:", r->intf_date, sizeof r->intf_date);
    print_text("author:", r->author, sizeof r->author);
    print_text("family:", r->family, sizeof r->family);
    print_text("name:", r->header, sizeof r->header);
}

int main(int argc, char** argv) {
    OstrelHandle client;
    PlcTime clock;
    BlockRecord block;
    int32_t rack, slot, type = OSTREL_BLOCK_DB, number = 1, code;
    int status = 0;

    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: block_info ADDRESS RACK SLOT [TYPE NUMBER]\n");
        return 2;
    }
    rack = parse_number(argv[2], "RACK", 0, 7);
    slot = parse_number(argv[3], "SLOT", 0, 31);
    if (argc == 6) {
        type = parse_block_type(argv[4]);
        number = parse_number(argv[5], "NUMBER", 0, 65535);
    }
    if (rack < 0 || slot < 0 || type < 0 || number < 0) return 2;

    client = Cli_Create();
    if (client == 0) {
        fprintf(stderr, "block_info: out of memory\n");
        return 1;
    }
    code = Cli_ConnectTo(client, argv[1], rack, slot);
    if (code != OSTREL_OK) {
        report_error("connecting", code);
        Cli_Destroy(&client);
        return 1;
    }

    code = Cli_GetPlcDateTime(client, &clock);
    if (code == OSTREL_OK) {
        print_clock(&clock);
    } else {
        report_error("reading the clock", code);
        status = 1;
    }
    /* A controller's refusal of one request leaves the connection usable;
     * after any other error this call reports that it is gone. */
    code = Cli_GetAgBlockInfo(client, type, number, &block);
    if (code == OSTREL_OK) {
        print_block(&block);
    } else {
        report_error("reading the block information", code);
        status = 1;
    }

    Cli_Destroy(&client);
    return status;
}
