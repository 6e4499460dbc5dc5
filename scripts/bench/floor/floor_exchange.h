/* The floor program's conversation with the controller, in a shared library
   of its own that the program binds when it starts, as the sensor binds
   libostrel.so. */
#ifndef FLOOR_EXCHANGE_H
#define FLOOR_EXCHANGE_H

#include <stddef.h>

/* Connects to address:port over TCP (IPv4), sends the five messages of the
   sensor's default run against rack 0, slot 2 (connection request, setup
   communication, read clock, block information of DB 20 and, at the end, the
   disconnect request), each of the first four after the answer to the one
   before, and copies the block-information answer into answer. Returns that
   answer's length, or -1 when the conversation failed (each answer must be a
   complete ISO-on-TCP packet of the expected kind; a read waits at most
   3 seconds). */
int FloorExchange(const char* address, unsigned short port, unsigned char* answer, size_t capacity);

#endif
