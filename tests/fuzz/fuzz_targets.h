// The fuzz targets: each takes arbitrary bytes, feeds them to the code that
// reads what a peer, a profile or a command line can hold, and aborts (with a
// line on standard error) when that code breaks one of its promises. Memory
// errors are the sanitizers' to find. The same functions run as libFuzzer
// programs and, over their seed corpora, in the ordinary test suite.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vondrik::fuzz {

using Input = std::span<const std::uint8_t>;

// The answers of a controller to connect (TPKT frame of the CC), setup
// communication, read clock and get block info, separated by kAnswerSeparator,
// through the client's real code: transport, reassembly, checks, decoders.
int ControllerAnswers(Input input);
inline constexpr std::string_view kAnswerSeparator = "#~#";

// The answers of a controller to connect, setup communication and two Read
// SZL requests (a long list followed up part by part, then a short one),
// separated by kAnswerSeparator, through the client's real code.
int SzlAnswers(Input input);

// The answers of a controller to connect, setup communication (granting up
// to four jobs), list blocks, list blocks of type (part by part) and the
// information of several blocks read with requests open at once, separated
// by kAnswerSeparator, through the client's real code.
int BlockAnswers(Input input);

// One kept file's bytes through the posture baseline's, the program
// baseline's and the diagnostics state's readers, and what they read back
// through their writers.
int KeptFiles(Input input);

// One system status list as a controller may send it, through the health
// run's decoders, message and channels, and the same bytes as a diagnostics
// state file.
int HealthLists(Input input);

// A command line (up to the first NUL byte) and the profile text after it:
// the description marker, the profile reader, the parameter text and the
// completeness check with its rack and slot conversion.
int ProfileReader(Input input);

// The text to integer conversion, checked against an independent reading of
// the same rules.
int IntegerConversion(Input input);

// Arguments separated by NUL bytes (the sixth is taken as the channel
// description, the seventh as the controller's description): the joined
// command line, the block selection and the closing message.
int BlockSelection(Input input);

// The answer body of a web server to one batch of JSON-RPC calls (the first
// byte gives how many calls, one to eight), through the session's matching
// of answers to calls and every method decoder of the web route. Built
// where the web route is.
int WebAnswers(Input input);

}  // namespace vondrik::fuzz
