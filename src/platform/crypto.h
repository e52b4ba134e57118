// The cryptographic primitives that WinZip's AES encryption is built from: PBKDF2-HMAC-SHA1,
// the AES block cipher and HMAC-SHA1, from the system (Windows CNG) or a well-kept library
// (Nettle on POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillon::platform {

constexpr std::size_t AES_BLOCK_SIZE = 16;
constexpr std::size_t SHA1_DIGEST_SIZE = 20;

// Derives key_size bytes from password and salt with PBKDF2 over HMAC-SHA1. False when the
// system's provider fails.
bool derive_key_pbkdf2_sha1(const std::uint8_t* password, std::size_t password_size, const std::uint8_t* salt,
                            std::size_t salt_size, std::uint32_t iterations, std::uint8_t* key, std::size_t key_size);

// AES encryption of whole blocks under one key (decrypting in counter mode only needs this).
class AesEncryption {
public:
    AesEncryption();
    ~AesEncryption();
    AesEncryption(const AesEncryption&) = delete;
    AesEncryption& operator=(const AesEncryption&) = delete;
    // key_size 16, 24 or 32; false for another size or when the provider fails.
    bool set_key(const std::uint8_t* key, std::size_t key_size);
    // Encrypts count blocks in place; false when the provider fails.
    bool encrypt_blocks(std::uint8_t* blocks, std::size_t count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// HMAC-SHA1 of a stream of bytes.
class HmacSha1 {
public:
    HmacSha1();
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;
    bool start(const std::uint8_t* key, std::size_t key_size);
    bool update(const std::uint8_t* bytes, std::size_t size);
    // The code of everything given since start.
    bool finish(std::uint8_t (&digest)[SHA1_DIGEST_SIZE]);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillon::platform
