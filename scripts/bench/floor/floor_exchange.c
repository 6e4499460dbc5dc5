/* The five messages are the sensor's bytes as a capture of its default run
   against plcsim shows them; scripts/bench.sh compares them with a capture
   of both programs before it measures anything. */
#include "floor_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#define TPKT_HEADER             4
#define COTP_CONNECTION_CONFIRM 0xd0
#define COTP_DATA               0xf0

static const unsigned char kConnectionRequest[] = {0x03, 0x00, 0x00, 0x16, 0x11, 0xe0, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                   0xc1, 0x02, 0x01, 0x00, 0xc2, 0x02, 0x01, 0x02, 0xc0, 0x01, 0x0a};
static const unsigned char kSetupCommunication[] = {0x03, 0x00, 0x00, 0x19, 0x02, 0xf0, 0x80, 0x32, 0x01,
                                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0xf0,
                                                    0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xe0};
static const unsigned char kReadClock[] = {0x03, 0x00, 0x00, 0x1d, 0x02, 0xf0, 0x80, 0x32, 0x07, 0x00,
                                           0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01, 0x12,
                                           0x04, 0x11, 0x47, 0x01, 0x00, 0x0a, 0x00, 0x00, 0x00};
static const unsigned char kBlockInfo[] = {0x03, 0x00, 0x00, 0x25, 0x02, 0xf0, 0x80, 0x32, 0x07, 0x00, 0x00, 0x00, 0x03,
                                           0x00, 0x08, 0x00, 0x0c, 0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x03, 0x00, 0xff,
                                           0x09, 0x00, 0x08, 0x30, 0x41, 0x30, 0x30, 0x30, 0x32, 0x30, 0x41};
/* The destination reference (bytes 6-7) is the controller's own, taken from
   its connection confirm. */
static const unsigned char kDisconnectRequest[] = {0x03, 0x00, 0x00, 0x0b, 0x06, 0x80, 0x00, 0x00, 0x00, 0x01, 0x80};

/* Loops because TCP may deliver a packet in pieces. The receive timeout set in FloorExchange
   applies to each recv, not to the whole length. */
static int ReadFully(int socket, unsigned char* into, size_t length) {
    size_t have = 0;
    while (have < length) {
        const ssize_t got = recv(socket, into + have, length - have, 0);
        /* End of stream (0), an error and an expired timeout (-1) all fail here, since part of a
           packet is of no use. */
        if (got <= 0) return -1;
        have += (size_t)got;
    }
    return 0;
}

/* Sends one message and reads one ISO-on-TCP packet in answer; returns its
   length, or -1. The packet must fit into answer and carry the expected COTP
   code. */
static int Exchange(int socket, const unsigned char* request, size_t length, unsigned char* answer, size_t capacity,
                    unsigned char cotpCode) {
    if (send(socket, request, length, 0) != (ssize_t)length) return -1;
    /* The capacity is checked before anything is stored. Six bytes are the least that hold the
       header and the code at byte 5. */
    if (capacity < TPKT_HEADER + 2 || ReadFully(socket, answer, TPKT_HEADER) != 0 || answer[0] != 0x03) return -1;
    /* The length is big-endian and counts the header too: bytes 0x00 0x19 give 25, of which 21 are
       still to be read. */
    const size_t total = ((size_t)answer[2] << 8) | answer[3];
    /* The lower limit keeps the subtraction below from wrapping around and makes sure byte 5 has
       been received before it is compared. The upper limit keeps the read inside answer. */
    if (total < TPKT_HEADER + 2 || total > capacity) return -1;
    if (ReadFully(socket, answer + TPKT_HEADER, total - TPKT_HEADER) != 0 || answer[5] != cotpCode) return -1;
    return (int)total;
}

/* Every exchange writes into the same answer buffer, so after success it holds the last answer
   only; after a failure its contents mean nothing. */
int FloorExchange(const char* address, unsigned short port, unsigned char* answer, size_t capacity) {
    struct sockaddr_in controller;
    memset(&controller, 0, sizeof controller);
    controller.sin_family = AF_INET;
    controller.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &controller.sin_addr) != 1) return -1;
    const int socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ < 0) return -1;
    const struct timeval bound = {3, 0};
    unsigned char disconnect[sizeof kDisconnectRequest];
    memcpy(disconnect, kDisconnectRequest, sizeof disconnect);
    /* Stays -1 unless the last exchange is reached and succeeds. */
    int length = -1;
    /* The conditions run in this order: the timeout is in place before the first read, and nothing
       is sent without a connection. At least 10 bytes are required because bytes 8 and 9 are read
       next. */
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0 &&
        connect(socket_, (const struct sockaddr*)&controller, sizeof controller) == 0 &&
        Exchange(socket_, kConnectionRequest, sizeof kConnectionRequest, answer, capacity, COTP_CONNECTION_CONFIRM) >=
            10) {
        /* Copied now because the next exchange overwrites answer. */
        disconnect[6] = answer[8];
        disconnect[7] = answer[9];
        if (Exchange(socket_, kSetupCommunication, sizeof kSetupCommunication, answer, capacity, COTP_DATA) > 0 &&
            Exchange(socket_, kReadClock, sizeof kReadClock, answer, capacity, COTP_DATA) > 0) {
            length = Exchange(socket_, kBlockInfo, sizeof kBlockInfo, answer, capacity, COTP_DATA);
        }
        /* Sent even when a later exchange failed, so the controller is told of the end. If this
           send fails, an answer already received is reported as a failure too. */
        if (send(socket_, disconnect, sizeof disconnect, 0) != (ssize_t)sizeof disconnect) length = -1;
    }
    close(socket_);
    return length;
}
