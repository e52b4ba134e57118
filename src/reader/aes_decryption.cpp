// WinZip AES: the extra field, PBKDF2 keys, counter mode as WinZip counts it, HMAC-SHA1.
#include "reader/aes_decryption.h"

#include <algorithm>
#include <cstring>

#include "zipformat/byte_cursor.h"
#include "zipformat/extra_fields.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

// Recognises WinZip's AES extra field, derives one entry's keys and decrypts its data in place.
// The AesField that find_aes_field fills gives start its key and salt sizes, and start must return
// Ready before decrypt is called. The HMAC, the counter and unused keystream carry over between
// calls, so data must come in stored order, in pieces of any size, and one object serves one
// entry. authentic comes last, after every byte has been passed.
constexpr std::uint16_t VENDOR_AE = 0x4541;  // the bytes "AE"
constexpr std::uint8_t MAX_STRENGTH = 3;
constexpr std::size_t MAX_KEY_SIZE = 32;
// Counter blocks encrypted at once: fewer calls into the provider.
constexpr std::size_t KEYSTREAM_BATCH = 256;

// The lowest byte comes first, and a carry moves on only when a byte wraps to 0: FF 00 becomes 00
// 01.
void increment(std::uint8_t (&counter)[platform::AES_BLOCK_SIZE]) {
    for (std::uint8_t& byte : counter) {
        if (++byte != 0) break;
    }
}

}  // namespace

bool find_aes_field(const std::uint8_t* extra, std::size_t length, AesField* field) {
    ExtraFieldWalk walk(extra, length);
    ExtraField extra_field;
    while (walk.next(&extra_field)) {
        if (extra_field.tag == aes_format::EXTRA_TAG && extra_field.size >= aes_format::EXTRA_DATA_SIZE &&
            extra_field.whole()) {
            ByteReader fields(extra_field.data, extra_field.size);
            AesField found;
            found.version = fields.uint16();
            const std::uint16_t vendor = fields.uint16();
            found.strength = fields.uint8();
            found.method = fields.uint16();
            const bool known_version =
                found.version == aes_format::VERSION_AE1 || found.version == aes_format::VERSION_AE2;
            // The first whole field with this tag decides: a bad one ends the search, and *field
            // stays as the caller left it.
            if (!fields.ok() || vendor != VENDOR_AE || !known_version || found.strength == 0 ||
                found.strength > MAX_STRENGTH) {
                return false;
            }
            *field = found;
            return true;
        }
    }
    return false;
}

AesKeys AesDecryption::start(const AesField& field, const char* password, const std::uint8_t* salt,
                             const std::uint8_t (&check)[aes_format::CHECK_SIZE]) {
    // The derived bytes: the encryption key, the authentication key, the verification value.
    const std::size_t key_size = field.key_size();
    // Sized for strength 3, 2 * 32 + 2 = 66 bytes; strength 1 fills 34. A higher strength would
    // overrun it, so field must have passed find_aes_field.
    std::uint8_t derived[2 * MAX_KEY_SIZE + aes_format::CHECK_SIZE];
    const std::size_t derived_size = 2 * key_size + aes_format::CHECK_SIZE;
    if (!platform::derive_key_pbkdf2_sha1(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password), salt,
                                          field.salt_size(), aes_format::KEY_ITERATIONS, derived, derived_size)) {
        return AesKeys::Failed;
    }
    // Two bytes let about one wrong password in 65536 through, so Ready does not prove the
    // password right; authentic settles that.
    if (std::memcmp(derived + 2 * key_size, check, aes_format::CHECK_SIZE) != 0) return AesKeys::WrongPassword;
    if (!cipher_.set_key(derived, key_size) || !hmac_.start(derived + key_size, key_size)) return AesKeys::Failed;
    return AesKeys::Ready;
}

bool AesDecryption::decrypt(std::uint8_t* bytes, std::size_t size) {
    // The code covers the encrypted bytes, so this must precede the XOR, which overwrites them.
    if (!hmac_.update(bytes, size)) return false;
    std::uint8_t batch[KEYSTREAM_BATCH * platform::AES_BLOCK_SIZE];
    std::size_t done = 0;
    while (done < size) {
        if (keystream_used_ < platform::AES_BLOCK_SIZE) {
            const std::size_t n = std::min(size - done, platform::AES_BLOCK_SIZE - keystream_used_);
            for (std::size_t i = 0; i < n; ++i) bytes[done + i] ^= keystream_[keystream_used_ + i];
            keystream_used_ += n;
            done += n;
            continue;
        }
        // Whole blocks: a batch of counters encrypted at once.
        const std::size_t blocks = std::min((size - done) / platform::AES_BLOCK_SIZE, KEYSTREAM_BATCH);
        // Fewer than 16 bytes remain, so one block goes to keystream_ and its rest waits for the
        // next call. On a fresh object, 20 bytes take one block through batch and 4 bytes from
        // keystream_; the next call begins with the other 12.
        if (blocks == 0) {
            increment(counter_);
            std::memcpy(keystream_, counter_, sizeof counter_);
            if (!cipher_.encrypt_blocks(keystream_, 1)) return false;
            keystream_used_ = 0;
            continue;
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            increment(counter_);
            std::memcpy(batch + b * platform::AES_BLOCK_SIZE, counter_, sizeof counter_);
        }
        if (!cipher_.encrypt_blocks(batch, blocks)) return false;
        const std::size_t n = blocks * platform::AES_BLOCK_SIZE;
        for (std::size_t i = 0; i < n; ++i) bytes[done + i] ^= batch[i];
        done += n;
    }
    return true;
}

bool AesDecryption::authentic(const std::uint8_t (&code)[aes_format::CODE_SIZE]) {
    std::uint8_t digest[platform::SHA1_DIGEST_SIZE];
    // A provider failure and a mismatch both give false.
    return hmac_.finish(digest) && std::memcmp(digest, code, aes_format::CODE_SIZE) == 0;
}

}  // namespace quillon
