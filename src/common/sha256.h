// SHA-256 of a byte range, computed by the platform's own hash library,
// loaded only when a run first asks for a digest (OpenSSL's libcrypto on
// Linux, the system's BCrypt on Windows): the runs that hash nothing start
// with what they always bound, and a machine without the library fails the
// runs that hash with a clear reason, never at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vondrik {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

class Sha256Hasher {
public:
    // Loads nothing yet. library: the file loaded instead of the platform's
    // own (a test's library that does not exist).
    Sha256Hasher() = default;
    explicit Sha256Hasher(std::string library) : libraryName_(std::move(library)) {}
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    // Loads the library on the first call; false and why in problem when it
    // is missing or lacks what is needed.
    bool Available(std::string& problem);

    // The digest of bytes; nothing when the library is not available.
    std::optional<Sha256Digest> Digest(std::span<const std::uint8_t> bytes);

private:
    std::string libraryName_;
    bool tried_ = false;
    std::string problem_;
    void* library_ = nullptr;
    // The library's functions, as loaded.
    void* digest_ = nullptr;     // Linux: EVP_Digest; Windows: BCryptHash
    void* algorithm_ = nullptr;  // Linux: the EVP_MD of EVP_sha256(); Windows: the algorithm handle
};

// The 64 lower-case hex digits of a digest, and back (exactly 64 hex digits).
std::string Sha256Hex(const Sha256Digest& digest);
std::optional<Sha256Digest> Sha256OfHex(std::string_view hex);

}  // namespace vondrik
