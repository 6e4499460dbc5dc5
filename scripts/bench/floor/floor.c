/* The floor program: the least a program can do for the sensor's default
   run. It takes the controller's address and port and the closing message,
   has its exchange function (a shared library bound at start) talk to the
   controller, and writes the sensor's XML document for that run, built from
   the block-information answer, in one write call.
     floor ADDRESS PORT MESSAGE */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "floor_exchange.h"

/* Where the block flags stand in the block-information answer: after the
   ISO-on-TCP header (4 bytes), the COTP data header (3), the S7 header (10),
   the userdata parameters (12) and the data item's head (4), the flags are
   the data's byte 9. */
#define FLAGS_OFFSET (4 + 3 + 10 + 12 + 4 + 9)

static const char* const kFlagLabels[8] = {
    ": (No Info)",         ": (Write Protected)", ": No Retain",     ": (Unlinked)",
    ": KnowHow Protected", ": (Standard Block)",  ": (DB Proteced)", ": (No Info)",
};

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    unsigned char answer[512];
    const int length = FloorExchange(argv[1], (unsigned short)atoi(argv[2]), answer, sizeof answer);
    if (length <= FLAGS_OFFSET) {
        fputs("floor: the conversation with the controller failed\n", stderr);
        return 1;
    }
    const unsigned flags = answer[FLAGS_OFFSET];
    char document[4096];
    int used = snprintf(document, sizeof document, "\r\n<Prtg>\r\n");
    for (int i = 0; i < 8; ++i) {
        used += snprintf(document + used, sizeof document - (size_t)used,
                         "\r\n<Result><Channel>Flag No %d%s</Channel>\r\n<Unit>Custom</Unit>\r\n"
                         "<CustomUnit>Set</CustomUnit>\r\n<Value>%u</Value></Result>\r\n",
                         i, kFlagLabels[i], (flags >> (7 - i)) & 1u);
    }
    used += snprintf(document + used, sizeof document - (size_t)used, "\r\n<Text>%s</Text>\r\n\r\n</Prtg>\r\n\r\n",
                     argv[3]);
    if (used <= 0 || (size_t)used >= sizeof document) return 1;
    return write(1, document, (size_t)used) == used ? 0 : 1;
}
