// Traditional PKWARE decryption.
//
// The cipher is a stream cipher with a 96-bit state: key0 and key2 are CRC-32 registers and
// key1 a linear congruential generator fed with key0's low byte. The password's bytes are
// folded in first; every data byte is then XORed with a keystream byte drawn from key2, and the
// plain byte obtained is folded in in turn. The first 12 plain bytes are a random header whose
// last byte repeats a known value (a byte of the CRC-32 or of the DOS time), which is how a
// wrong password is noticed.
#include "reader/traditional_cipher.h"

#include "zipformat/crc32.h"

namespace quillon {
namespace {

// The key values before any password byte, fixed by the application note.
constexpr std::uint32_t INITIAL_KEY0 = 0x12345678;
constexpr std::uint32_t INITIAL_KEY1 = 0x23456789;
constexpr std::uint32_t INITIAL_KEY2 = 0x34567890;
// Multiplier of the key1 generator, fixed by the application note.
constexpr std::uint32_t KEY1_MULTIPLIER = 134775813;

std::uint8_t keystream_byte(const TraditionalKeys& keys) {
    // Bit 1 is forced on so that temp * (temp ^ 1) never loses its low bits to a zero factor.
    const std::uint32_t temp = (keys.key2 | 2) & 0xFFFF;
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
}

}  // namespace

TraditionalKeys initial_keys() { return {INITIAL_KEY0, INITIAL_KEY1, INITIAL_KEY2}; }

void update_keys(TraditionalKeys& keys, std::uint8_t plain) {
    const Crc32Table& table = crc32_table();
    keys.key0 = crc32_step(table, keys.key0, plain);
    keys.key1 = (keys.key1 + (keys.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    keys.key2 = crc32_step(table, keys.key2, static_cast<std::uint8_t>(keys.key1 >> 24));
}

TraditionalKeys keys_for_password(const char* password) {
    TraditionalKeys keys = initial_keys();
    if (password == nullptr) return keys;
    for (const char* c = password; *c != '\0'; ++c) update_keys(keys, static_cast<std::uint8_t>(*c));
    return keys;
}

void decrypt_bytes(TraditionalKeys& keys, std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ keystream_byte(keys));
        update_keys(keys, bytes[i]);
    }
}

}  // namespace quillon
