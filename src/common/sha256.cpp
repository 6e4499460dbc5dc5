/*
 * Binds SHA-256 functions of a library loaded at run time, hashes byte ranges with them and
 * converts digests to and from hex text. Available makes the one loading attempt and leaves the
 * library, the hash function and the algorithm in untyped members; Digest goes through it on every
 * call, then casts the function back to the signature declared here. Once the attempt is made, an
 * empty problem_ is the sole sign of success, so every failing branch has to set a text. The two
 * hex functions need neither a hasher nor the library.
 */
#include "common/sha256.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vondrik {

namespace {

#ifdef _WIN32
// bcrypt.h's declarations, so that nothing links the library at start.
using AlgorithmHandle = void*;
using OpenAlgorithm = LONG(WINAPI*)(AlgorithmHandle*, LPCWSTR, LPCWSTR, ULONG);
using CloseAlgorithm = LONG(WINAPI*)(AlgorithmHandle, ULONG);
using HashOnce = LONG(WINAPI*)(AlgorithmHandle, PUCHAR, ULONG, PUCHAR, ULONG, PUCHAR, ULONG);
constexpr const wchar_t* kLibraryName = L"bcrypt.dll";
#else
// OpenSSL 3's names: EVP_sha256 gives the algorithm, EVP_Digest hashes a
// range at once (no engine).
using Algorithm = const void* (*)();
using DigestOnce = int (*)(const void*, std::size_t, unsigned char*, unsigned int*, const void*, void*);
constexpr const char* kLibraryName = "libcrypto.so.3";
#endif

}  // namespace

Sha256Hasher::~Sha256Hasher() {
#ifdef _WIN32
    if (library_ != nullptr) {
        // The handle goes first: its closing function lives in the library and is gone after
        // FreeLibrary. algorithm_ is set only when opening succeeded.
        if (algorithm_ != nullptr) {
            const auto close = reinterpret_cast<CloseAlgorithm>(reinterpret_cast<void*>(
                GetProcAddress(static_cast<HMODULE>(library_), "BCryptCloseAlgorithmProvider")));
            if (close != nullptr) close(algorithm_, 0);
        }
        FreeLibrary(static_cast<HMODULE>(library_));
    }
#else
    // The algorithm object belongs to libcrypto, so it needs no release of its own.
    if (library_ != nullptr) dlclose(library_);
#endif
}

bool Sha256Hasher::Available(std::string& problem) {
    if (!tried_) {
        // Set before the attempt, so a failure is remembered too: later calls give the same
        // problem_ without loading again.
        tried_ = true;
#ifdef _WIN32
        const std::wstring name =
            libraryName_.empty() ? std::wstring(kLibraryName) : std::wstring(libraryName_.begin(), libraryName_.end());
        // The flag limits the search for a bare name to the system directory; a DLL of the same
        // name beside the program is not picked up.
        HMODULE library = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr) {
            problem_ = "the system's hash library " +
                       (libraryName_.empty() ? std::string("bcrypt.dll") : libraryName_) + " could not be loaded";
        } else {
            // Kept before the functions are looked up, so that the destructor frees the library
            // even when one of them is missing.
            library_ = library;
            const auto open = reinterpret_cast<OpenAlgorithm>(
                reinterpret_cast<void*>(GetProcAddress(library, "BCryptOpenAlgorithmProvider")));
            digest_ = reinterpret_cast<void*>(GetProcAddress(library, "BCryptHash"));
            AlgorithmHandle algorithm = nullptr;
            if (open == nullptr || digest_ == nullptr) {
                problem_ = "bcrypt.dll lacks BCryptOpenAlgorithmProvider or BCryptHash (Windows 10 or later is needed)";
            } else if (open(&algorithm, L"SHA256", nullptr, 0) != 0) {
                problem_ = "bcrypt.dll offers no SHA-256";
            } else {
                algorithm_ = algorithm;
            }
        }
#else
        const std::string name = libraryName_.empty() ? std::string(kLibraryName) : libraryName_;
        library_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            problem_ = "the hash library " + name + " (OpenSSL 3) could not be loaded (install libssl3)";
        } else {
            const auto sha256 = reinterpret_cast<Algorithm>(dlsym(library_, "EVP_sha256"));
            digest_ = dlsym(library_, "EVP_Digest");
            if (sha256 == nullptr || digest_ == nullptr) {
                problem_ = "libcrypto.so.3 lacks EVP_sha256 or EVP_Digest";
            } else {
                algorithm_ = const_cast<void*>(sha256());
                if (algorithm_ == nullptr) problem_ = "libcrypto.so.3 offers no SHA-256";
            }
        }
#endif
    }
    problem = problem_;
    return problem_.empty();
}

std::optional<Sha256Digest> Sha256Hasher::Digest(std::span<const std::uint8_t> bytes) {
    std::string problem;
    if (!Available(problem)) return std::nullopt;
    Sha256Digest digest{};
#ifdef _WIN32
    const auto hash = reinterpret_cast<HashOnce>(digest_);
    // BCryptHash takes a 32-bit length. Without this check 4294967296 bytes would be cast to 0 and
    // give the digest of an empty input.
    if (bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    if (hash(algorithm_, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), digest.data(),
             static_cast<ULONG>(digest.size())) != 0) {
        return std::nullopt;
    }
#else
    const auto hash = reinterpret_cast<DigestOnce>(digest_);
    unsigned int size = 0;
    static const std::uint8_t kNothing = 0;
    // An empty span may hold a null pointer; the hash function gets a valid address instead and,
    // with length 0, reads nothing from it.
    const void* data = bytes.empty() ? &kNothing : bytes.data();
    if (hash(data, bytes.size(), digest.data(), &size, algorithm_, nullptr) != 1 || size != digest.size()) {
        return std::nullopt;
    }
#endif
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High half first: 0xA7 gives "a" (10), then "7".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::optional<Sha256Digest> Sha256OfHex(std::string_view hex) {
    // This also keeps the index 2 * i + 1 below, at most 63, inside the text.
    if (hex.size() != kSha256Size * 2) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = value(hex[2 * i]);
        const int low = value(hex[2 * i + 1]);
        // Tested before the halves are combined, since -1 would still yield a byte: -1 * 16 + 5 is
        // -11, stored as 245. Valid digits "a7" give 10 * 16 + 7 = 167.
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

}  // namespace vondrik
