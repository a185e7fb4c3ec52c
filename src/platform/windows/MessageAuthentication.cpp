/*
 * Computes a keyed SHA-256 digest with the system's CNG provider and returns it as 64 lower-case
 * hex digits. Two small guards own the provider and hash handles, so an early return releases
 * whatever was opened by then.
 */
#include "platform/MessageAuthentication.h"

#include "platform/windows/Native.h"

#include <bcrypt.h>

namespace platform {

namespace {

struct AlgorithmCloser {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~AlgorithmCloser() {
        if (handle != nullptr) {
            ::BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};

struct HashCloser {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashCloser() {
        if (handle != nullptr) {
            ::BCryptDestroyHash(handle);
        }
    }
};

} // namespace

// Empty when the system's provider fails: the caller then has no key.
std::string HmacSha256Hex(std::string_view key, std::string_view text) {
    // Declared before the hash and therefore destroyed after it: the hash object must go while its
    // provider is still open.
    AlgorithmCloser algorithm;
    HashCloser hash;
    unsigned char digest[32] = {};
    auto* keyBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    auto* textBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
    // The steps depend on each other, so the chain stops at the first negative NTSTATUS.
    if (::BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                      BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0 ||
        ::BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, keyBytes,
                           static_cast<ULONG>(key.size()), 0) < 0 ||
        ::BCryptHashData(hash.handle, textBytes, static_cast<ULONG>(text.size()), 0) < 0 ||
        ::BCryptFinishHash(hash.handle, digest, sizeof digest, 0) < 0) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // High half first: byte 0x3f gives '3', then 'f'.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

} // namespace platform
