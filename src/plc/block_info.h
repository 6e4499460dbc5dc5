// The sensor's measurement: the information record of the selected block,
// traced field by field, its eight flag bits as eight channels, and a hex
// dump of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vondrik {

struct RunState;

// Library block type code for a block type text: "DB" -> 65 ('A'), ...; 0 for
// any other text.
int32_t BlockTypeCode(const std::string& blockType);

// Names of the record's sub-block code and language, for the trace.
std::string SubBlockName(int32_t code);
std::string LanguageName(int32_t code);

// The low byte of a flags field as eight "0"/"1" characters, bit 7 first.
std::string FlagBits(int32_t flags);

// The checksum as an unsigned 32-bit value in upper-case hex, at least four
// digits.
std::string ChecksumText(int32_t checksum);

// Bits 4-7 and 0-3 of the version field as "H.L" in upper-case hex.
std::string VersionText(int32_t version);

// Queries the block, traces every field, writes the eight flag channels and
// dumps the record into the trace. A refused query is reported into the
// document and nothing else happens.
void QueryBlock(RunState& run, const std::string& blockType, int32_t blockNumber);

}  // namespace vondrik
