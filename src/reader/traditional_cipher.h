// The traditional PKWARE encryption of the ZIP application note, decrypting side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// Size of the encryption header that precedes an encrypted entry's data; its last byte is the
// check byte.
constexpr std::uint32_t ENCRYPTION_HEADER_SIZE = 12;

// The cipher's three 32-bit keys.
struct TraditionalKeys {
    std::uint32_t key0;
    std::uint32_t key1;
    std::uint32_t key2;
};

// The keys before any password byte.
TraditionalKeys initial_keys();

// Folds one plain byte into the keys.
void update_keys(TraditionalKeys& keys, std::uint8_t plain);

// The keys initialised and updated with each byte of password up to its terminating zero; the
// initial keys for no password (null).
TraditionalKeys keys_for_password(const char* password);

// Decrypts size bytes in place, in order; each plain byte updates the keys.
void decrypt_bytes(TraditionalKeys& keys, std::uint8_t* bytes, std::size_t size);

}  // namespace quillon
