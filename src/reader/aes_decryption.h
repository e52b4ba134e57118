// WinZip's AES encryption (AE-1 and AE-2, method 99): the extra field that describes it, the keys
// a password gives, counter-mode decryption and the authentication code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crypto.h"

namespace quillon {

namespace aes_format {
constexpr std::uint16_t EXTRA_TAG = 0x9901;
constexpr std::uint16_t EXTRA_DATA_SIZE = 7;  // version (2), vendor "AE" (2), strength (1), method (2)
constexpr std::uint16_t VERSION_AE1 = 1;      // the CRC-32 is recorded and checked
constexpr std::uint16_t VERSION_AE2 = 2;      // the CRC-32 is not recorded (0)
constexpr std::uint32_t KEY_ITERATIONS = 1000;
constexpr std::size_t CHECK_SIZE = 2;  // the password verification value after the salt
constexpr std::size_t CODE_SIZE = 10;  // the authentication code after the data: HMAC-SHA1's first 10 bytes
}  // namespace aes_format

// What an entry's AES extra field says.
struct AesField {
    std::uint16_t version = 0;  // aes_format::VERSION_AE1 or VERSION_AE2
    std::uint8_t strength = 0;  // 1, 2, 3: AES-128, -192, -256
    std::uint16_t method = 0;   // the method the data were compressed with before encryption
    std::size_t key_size() const { return 8 + 8 * static_cast<std::size_t>(strength); }   // 16, 24, 32
    std::size_t salt_size() const { return 4 + 4 * static_cast<std::size_t>(strength); }  // 8, 12, 16
    // Salt and verification value in front of the data, authentication code after them.
    std::size_t overhead() const { return salt_size() + aes_format::CHECK_SIZE + aes_format::CODE_SIZE; }
};

// The AES field of an extra field of length bytes: true and *field when one is there whose
// vendor is "AE", whose version is 1 or 2 and whose strength is 1 to 3.
bool find_aes_field(const std::uint8_t* extra, std::size_t length, AesField* field);

// How far deriving the keys got.
enum class AesKeys { Ready, WrongPassword, Failed };

// Decrypts one entry's data in order, and keeps their authentication code.
class AesDecryption {
public:
    // Derives the keys from password and the entry's salt (field.salt_size() bytes) and compares
    // the verification value; Failed when the crypto provider fails.
    AesKeys start(const AesField& field, const char* password, const std::uint8_t* salt,
                  const std::uint8_t (&check)[aes_format::CHECK_SIZE]);
    // Authenticates, then decrypts size bytes in place; false when the provider fails.
    bool decrypt(std::uint8_t* bytes, std::size_t size);
    // Authenticates size more bytes of the data without decrypting them (those the
    // decompressor left unread).
    bool authenticate(const std::uint8_t* bytes, std::size_t size) { return hmac_.update(bytes, size); }
    // Whether the code recorded after the data is the one of every byte passed.
    bool authentic(const std::uint8_t (&code)[aes_format::CODE_SIZE]);

private:
    platform::AesEncryption cipher_;
    platform::HmacSha1 hmac_;
    std::uint8_t counter_[platform::AES_BLOCK_SIZE] = {};  // little-endian, the first block's is 1
    std::uint8_t keystream_[platform::AES_BLOCK_SIZE] = {};
    std::size_t keystream_used_ = platform::AES_BLOCK_SIZE;  // all used: the next byte needs a new block
};

}  // namespace quillon
