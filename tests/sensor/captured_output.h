// A temporary file standing in for standard output, read back byte for byte.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vondrik::test {

class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
    }
    ~CapturedOutput() { std::fclose(file_); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* File() const { return file_; }

    // Everything written so far; later writes append after it.
    std::string Text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, count);
        std::fseek(file_, 0, SEEK_END);
        return text;
    }

private:
    std::FILE* file_;
};

}  // namespace vondrik::test
