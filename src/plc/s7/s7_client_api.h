// The sensor's binding to the S7 client library: its functions, the
// BlockRecord, BlockRecordEx and PlcTime records and the result codes come from the library's
// own public header, so the API is declared once in the project. The program
// links the library dynamically; a missing library stops the process at start.
#pragma once

#include <ostrel.h>

static_assert(sizeof(BlockRecord) == 89, "BlockRecord must be 89 bytes without gaps");
static_assert(sizeof(BlockRecordEx) == 93, "BlockRecordEx must be 93 bytes without gaps");
static_assert(sizeof(BlockCounts) == 7 * sizeof(int32_t), "BlockCounts holds the seven counts");
static_assert(sizeof(BlockListEntry) == 4, "BlockListEntry must be 4 bytes");
static_assert(sizeof(PlcTime) == 9 * sizeof(int32_t), "PlcTime must have the struct tm layout");
