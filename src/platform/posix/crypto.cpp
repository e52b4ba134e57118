// The cryptographic primitives through Nettle: small, with PBKDF2-HMAC-SHA1 as one call and no
// global set-up, and kept up by Debian and every other POSIX distribution.
#include "platform/crypto.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include <new>

namespace quillon::platform {

bool derive_key_pbkdf2_sha1(const std::uint8_t* password, std::size_t password_size, const std::uint8_t* salt,
                            std::size_t salt_size, std::uint32_t iterations, std::uint8_t* key, std::size_t key_size) {
    // Nettle takes each length before its pointer, the reverse of this signature, and returns
    // nothing, so the result is true whenever the call returns. The iteration count must be at
    // least 1.
    nettle_pbkdf2_hmac_sha1(password_size, password, iterations, salt_size, salt, key_size, key);
    return true;
}

// The union holds one expanded key at a time and key_size tells which member is live; 0 means that
// no key has been set.
struct AesEncryption::State {
    std::size_t key_size = 0;
    union {
        aes128_ctx aes128;
        aes192_ctx aes192;
        aes256_ctx aes256;
    };
};

// A failed allocation leaves state_ null instead of throwing, and the methods then return false.
AesEncryption::AesEncryption() : state_(new (std::nothrow) State) {}
AesEncryption::~AesEncryption() = default;

bool AesEncryption::set_key(const std::uint8_t* key, std::size_t key_size) {
    if (!state_) return false;
    switch (key_size) {
        case AES128_KEY_SIZE: nettle_aes128_set_encrypt_key(&state_->aes128, key); break;
        case AES192_KEY_SIZE: nettle_aes192_set_encrypt_key(&state_->aes192, key); break;
        case AES256_KEY_SIZE: nettle_aes256_set_encrypt_key(&state_->aes256, key); break;
        // Leaves before anything is written, so a key set earlier stays in use.
        default: return false;
    }
    state_->key_size = key_size;
    return true;
}

// Encrypts in place, each block on its own with no chaining, so any mode of operation is up to the
// caller.
bool AesEncryption::encrypt_blocks(std::uint8_t* blocks, std::size_t count) {
    if (!state_) return false;
    // Nettle counts bytes: 3 blocks of 16 give 48.
    const std::size_t size = count * AES_BLOCK_SIZE;
    switch (state_->key_size) {
        case AES128_KEY_SIZE: nettle_aes128_encrypt(&state_->aes128, size, blocks, blocks); return true;
        case AES192_KEY_SIZE: nettle_aes192_encrypt(&state_->aes192, size, blocks, blocks); return true;
        case AES256_KEY_SIZE: nettle_aes256_encrypt(&state_->aes256, size, blocks, blocks); return true;
        default: return false;
    }
}

struct HmacSha1::State {
    hmac_sha1_ctx context;
};

HmacSha1::HmacSha1() : state_(new (std::nothrow) State) {}
HmacSha1::~HmacSha1() = default;

// Must come before update and finish, since a new State leaves the context uninitialised.
bool HmacSha1::start(const std::uint8_t* key, std::size_t key_size) {
    if (!state_) return false;
    nettle_hmac_sha1_set_key(&state_->context, key_size, key);
    return true;
}

bool HmacSha1::update(const std::uint8_t* bytes, std::size_t size) {
    if (!state_) return false;
    nettle_hmac_sha1_update(&state_->context, size, bytes);
    return true;
}

bool HmacSha1::finish(std::uint8_t (&digest)[SHA1_DIGEST_SIZE]) {
    if (!state_) return false;
    // Nettle also resets the context to its keyed start here, so another message under the same
    // key can follow without start.
    nettle_hmac_sha1_digest(&state_->context, SHA1_DIGEST_SIZE, digest);
    return true;
}

}  // namespace quillon::platform
