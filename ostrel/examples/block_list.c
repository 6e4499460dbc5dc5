/*
 * block_list: lists every block a controller holds with ostrel, type by
 * type, then reads one block's information: the one given, or the first
 * block listed.
 *
 *   block_list ADDRESS RACK SLOT [TYPE NUMBER]
 *   block_list 192.168.0.10 0 2
 *   block_list 127.0.0.1:1102 0 2 FC 12
 *
 * ADDRESS is an IPv4 address, an IPv6 literal or a host name, each with an
 * optional ":port" ("[::1]:1102" for IPv6 with a port; default port 102).
 * TYPE is one of OB DB SDB FC SFC FB SFB. Prints one line per block type
 * ("FC: 4 blocks"), then its blocks' numbers, then the block's information.
 * Exit code 0 when every read succeeded, 1 when the library reported an
 * error, 2 for a wrong command line.
 *
 * Build it from the installed tree, PREFIX being the installation's prefix
 * (/usr for the Debian package; for another, such as /opt/vondrik, first
 * export PKG_CONFIG_PATH=PREFIX/LIBDIR/pkgconfig and
 * CMAKE_PREFIX_PATH=PREFIX), with pkg-config (the run path lets the program
 * find the library also where the loader does not look by itself):
 *   cc -std=c99 PREFIX/share/doc/ostrel/examples/block_list.c \
 *      $(pkg-config --cflags --libs ostrel) \
 *      -Wl,-rpath,$(pkg-config --variable=libdir ostrel) -o block_list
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

/* The order of BlockCounts' fields. */
static const struct block_type_name block_types[] = {
    {"OB", OSTREL_BLOCK_OB},   {"FB", OSTREL_BLOCK_FB},   {"FC", OSTREL_BLOCK_FC},   {"DB", OSTREL_BLOCK_DB},
    {"SDB", OSTREL_BLOCK_SDB}, {"SFC", OSTREL_BLOCK_SFC}, {"SFB", OSTREL_BLOCK_SFB},
};
#define BLOCK_TYPES (sizeof block_types / sizeof block_types[0])

/* Prints what failed with the library's text for the code. */
static void report_error(const char* what, int32_t code) {
    char text[256];
    Cli_ErrorText(code, text, (int32_t)sizeof text); /* a cut text is still terminated */
    fprintf(stderr, "block_list: %s: %s (0x%08lX)\n", what, text, (unsigned long)(uint32_t)code);
}

/* A whole decimal number in [min, max], or -1 with a message. */
static int32_t parse_number(const char* text, const char* what, long min, long max) {
    char* end = NULL;
    long value;
    errno = 0;
    value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) {
        fprintf(stderr, "block_list: %s must be a number from %ld to %ld, not \"%s\"\n", what, min, max, text);
        return -1;
    }
    return (int32_t)value;
}

static int32_t parse_block_type(const char* text) {
    size_t i;
    for (i = 0; i < BLOCK_TYPES; ++i)
        if (strcmp(text, block_types[i].name) == 0) return block_types[i].code;
    fprintf(stderr, "block_list: block type must be OB, DB, SDB, FC, SFC, FB or SFB, not \"%s\"\n", text);
    return -1;
}

static const char* block_type_name(int32_t code) {
    size_t i;
    for (i = 0; i < BLOCK_TYPES; ++i)
        if (block_types[i].code == code) return block_types[i].name;
    return "?";
}

/* The count of one type in BlockCounts, by the table's order. */
static int32_t count_of(const BlockCounts* counts, size_t type_index) {
    const int32_t fields[BLOCK_TYPES] = {counts->ob,  counts->fb,  counts->fc, counts->db,
                                         counts->sdb, counts->sfc, counts->sfb};
    return fields[type_index];
}

/* Lists the blocks of one type; the first block listed of any type becomes
 * *first_type / *first_number when none was chosen yet. Returns the
 * library's code. */
static int32_t list_type(OstrelHandle client, size_t type_index, int32_t expected, int32_t* first_type,
                         int32_t* first_number) {
    int32_t capacity = expected > 0 ? expected : 1, count, code, i;
    BlockListEntry* entries = NULL;
    for (;;) {
        /* The controller may hold more blocks by now than it counted: the
         * library then says how many entries the list needs. */
        BlockListEntry* grown = realloc(entries, (size_t)capacity * sizeof *entries);
        if (grown == NULL) {
            free(entries);
            return OSTREL_ERR_INTERNAL;
        }
        entries = grown;
        count = capacity;
        code = Cli_ListBlocksOfType(client, block_types[type_index].code, entries, &count);
        if (code != OSTREL_ERR_BUFFER_TOO_SMALL) break;
        capacity = count;
    }
    if (code == OSTREL_OK) {
        printf("%s: %ld blocks\n  ", block_types[type_index].name, (long)count);
        for (i = 0; i < count; ++i) printf("%s%u", i == 0 ? "" : " ", (unsigned)entries[i].number);
        printf("\n");
        if (count > 0 && *first_type < 0) {
            *first_type = block_types[type_index].code;
            *first_number = entries[0].number;
        }
    }
    free(entries);
    return code;
}

/* Block texts end at their first NUL or fill their field: the precision
 * keeps printf inside the field either way. */
static void print_text(const char* label, const char* text, size_t size) {
    printf("%-12s%.*s\n", label, (int)size, text);
}

static void print_block(int32_t type, const BlockRecord* r) {
    printf("block:      %s %ld, language %ld\n", block_type_name(type), (long)r->block_number, (long)r->language);
    printf("flags:      0x%02lX\n", (unsigned long)(r->flags & 0xFF));
    printf("load size:  %ld\n", (long)r->load_size);
    printf("checksum:   0x%04lX\n", (unsigned long)r->checksum);
    print_text("code date:", r->code_date, sizeof r->code_date);
    print_text("author:", r->author, sizeof r->author);
}

int main(int argc, char** argv) {
    OstrelHandle client;
    BlockCounts counts;
    BlockRecord block;
    int32_t rack, slot, type = -1, number = -1, code;
    size_t i;
    int status = 0;

    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: block_list ADDRESS RACK SLOT [TYPE NUMBER]\n");
        return 2;
    }
    rack = parse_number(argv[2], "RACK", 0, 7);
    slot = parse_number(argv[3], "SLOT", 0, 31);
    if (argc == 6) {
        type = parse_block_type(argv[4]);
        number = parse_number(argv[5], "NUMBER", 0, 65535);
        if (type < 0 || number < 0) return 2;
    }
    if (rack < 0 || slot < 0) return 2;

    client = Cli_Create();
    if (client == 0) {
        fprintf(stderr, "block_list: out of memory\n");
        return 1;
    }
    code = Cli_ConnectTo(client, argv[1], rack, slot);
    if (code != OSTREL_OK) {
        report_error("connecting", code);
        Cli_Destroy(&client); /* the handle's address, unlike every other function */
        return 1;
    }

    code = Cli_ListBlocks(client, &counts);
    if (code != OSTREL_OK) {
        report_error("counting the blocks", code);
        Cli_Destroy(&client);
        return 1;
    }
    /* Only the types the controller counts are asked for, as engineering
     * tools do. */
    for (i = 0; i < BLOCK_TYPES; ++i) {
        if (count_of(&counts, i) == 0) continue;
        code = list_type(client, i, count_of(&counts, i), &type, &number);
        if (code != OSTREL_OK) {
            report_error("listing the blocks", code);
            status = 1;
            /* A refusal leaves the connection; anything else closed it. */
            if ((code & 0x00F00000) != OSTREL_ERR_PLC && (code & 0x00F00000) != OSTREL_ERR_PLC_DATA) break;
        }
    }

    if (type >= 0) {
        code = Cli_GetAgBlockInfo(client, type, number, &block);
        if (code == OSTREL_OK) {
            print_block(type, &block);
        } else {
            report_error("reading the block information", code);
            status = 1;
        }
    }

    Cli_Destroy(&client);
    return status;
}
