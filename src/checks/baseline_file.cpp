#include "checks/baseline_file.h"

#include <cstdio>

#include "checks/kept_file_commit.h"
#include "common/atomic_file.h"
#include "common/controller_address.h"
#include "common/date_time.h"
#include "common/file_system.h"
#include "common/hex.h"
#include "common/integer_conversion.h"
#include "common/text.h"

namespace vondrik {

namespace {

KeptFile Unreadable(KeptFileProblem kind, std::string problem) {
    KeptFile file;
    file.status = KeptFile::Status::Unreadable;
    file.kind = kind;
    file.problem = std::move(problem);
    return file;
}

// What the user is asked for: a file that is none of ours is removed, one
// too large is no file of this kind, the system's refusal is its own.
KeptFileProblem KeptFileProblemOf(FileProblem kind) {
    switch (kind) {
        case FileProblem::NotRegular: return KeptFileProblem::NotRegular;
        case FileProblem::TooLarge: return KeptFileProblem::Contents;
        case FileProblem::None:
        case FileProblem::System: break;
    }
    return KeptFileProblem::System;
}

}  // namespace

KeptFile ReadKeptFile(const std::string& path, std::size_t maxBytes) {
    if (NothingAtPath(path)) return KeptFile{};
    std::string reason;
    FileProblem kind = FileProblem::None;
    const std::optional<std::string> text = ReadSmallFile(path, maxBytes, reason, kind);
    if (!text) return Unreadable(KeptFileProblemOf(kind), reason);
    if (text->empty()) return Unreadable(KeptFileProblem::Contents, "empty");
    if (!text->ends_with('\n')) {
        return Unreadable(KeptFileProblem::Contents, "its last line has no line end (the file was cut short)");
    }
    KeptFile file;
    file.status = KeptFile::Status::Read;
    file.text = *text;
    return file;
}

std::optional<std::string> WriteKeptFile(const std::string& path, std::string_view text) {
    if (std::optional<std::string> problem = KeptFileWriteProblem(path)) return problem;
    return ReplaceFileAtomically(path, text);
}

// The result carries its own parentheses and follows a message after a space. An empty
// acceptAdvice leaves "delete it" as the only remedy; None gives an empty string.
std::string KeptFileAdvice(KeptFileProblem kind, std::string_view acceptAdvice) {
    const std::string deleteOrAccept =
        acceptAdvice.empty() ? std::string("delete it") : "delete it or " + std::string(acceptAdvice);
    switch (kind) {
        case KeptFileProblem::None: break;
        case KeptFileProblem::NotRegular:
            return "(remove it: the sensor reads and writes only a regular file of its own there)";
        case KeptFileProblem::System:
            return "(check that the monitor's user may read and write it and that no other program holds it open)";
        case KeptFileProblem::Contents: return "(" + deleteOrAccept + ")";
        case KeptFileProblem::OtherOwner:
            return "(two profiles or controllers share this file: give one profile another name, or " + deleteOrAccept +
                   ")";
    }
    return {};
}

std::string UnreadableKeptFileError(std::string_view fileName, std::string_view path, KeptFileProblem kind,
                                    std::string_view problem, std::string_view acceptAdvice) {
    return std::string(fileName) + " " + std::string(path) + " unreadable: " + std::string(problem) + " " +
           KeptFileAdvice(kind, acceptAdvice);
}

std::string OtherOwnerKeptFileError(std::string_view fileName, std::string_view path, std::string_view recordedFor,
                                    std::string_view owner, std::string_view acceptAdvice) {
    return std::string(fileName) + " " + std::string(path) + " was recorded for " + std::string(recordedFor) +
           ", not for " + std::string(owner) + " " + KeptFileAdvice(KeptFileProblem::OtherOwner, acceptAdvice);
}

bool ServesOwner(const std::optional<std::string>& recordedFor, std::string_view owner) {
    if (!recordedFor) return true;
    // A controller's files, recorded with any spelling of its address (as
    // files written before the address had one form are): the same
    // controller is the same owner.
    if (const std::optional<std::string> recorded = NormalisedControllerOwner(*recordedFor)) {
        if (const std::optional<std::string> asked = NormalisedControllerOwner(owner)) {
            return UpperAscii(*recorded) == UpperAscii(*asked);
        }
    }
    if (recordedFor->size() != owner.size()) return false;
    return UpperAscii(*recordedFor) == UpperAscii(owner);
}

// The lines are views into text, so its storage must outlive them. "a\r\n\nb\n" gives "a", "" and
// "b": empty lines in between count, but the final line end adds none.
std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without this, end + 1 would wrap to 0, nothing would be removed and the loop would add
        // the same line forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Keeps a value on one line: a control byte 0x01 becomes \x01. The backslash is doubled so that
// UnescapedText can tell a real one from the start of an escape.
std::string EscapedText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (IsControlCharacter(c)) {
            // Where char is signed, a byte from 0x80 up would be negative and the shift would not
            // give its upper digit.
            const auto byte = static_cast<unsigned char>(c);
            escaped += "\\x";
            escaped += HexDigit(byte >> 4);
            escaped += HexDigit(byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Reverses EscapedText and gives nothing for malformed input. A raw control character is malformed
// too, because EscapedText leaves none behind.
std::optional<std::string> UnescapedText(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControlCharacter(text[i])) return std::nullopt;
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            plain += '\\';
            ++i;
            continue;
        }
        // An escape needs three more characters after the backslash: with i = 0, "\x4" has size 3
        // and fails, while "\x41" has size 4 and passes.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const std::optional<unsigned> value = NumberOf<unsigned>(text.substr(i + 2, 2), 16);
        if (!value) return std::nullopt;
        plain += static_cast<char>(*value);
        // Together with the loop's own step this passes all four characters of the escape.
        i += 3;
    }
    return plain;
}

// Local time without a zone. With a four-digit year the text has 19 characters and fits the buffer
// with its end mark.
std::string RecordingTime() {
    const DateTime now = DateTime::LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.Year(), now.Month(), now.Day(), now.Hour(),
                  now.Minute(), now.Second());
    return text;
}

std::string ProfileStem(std::string_view profileArgument) {
    std::string_view stem = profileArgument;
    const std::size_t nameStart = stem.find_last_of("/\\");
    const std::size_t dot = stem.rfind('.');
    // Only a dot in the last path component starts an extension: "a.b/c" stays whole, "a/b.ini"
    // becomes "a/b" and "x.y.ini" becomes "x.y". The directory part is kept.
    if (dot != std::string_view::npos && (nameStart == std::string_view::npos || dot > nameStart)) {
        stem = stem.substr(0, dot);
    }
    return std::string(stem);
}

}  // namespace vondrik
