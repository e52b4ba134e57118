// WinZip AES entries for the reader's tests: salt, verification value, counter-mode data and
// the HMAC-SHA1 code, laid out as WinZip's AE-1 and AE-2 lay them out.
#include <cstring>

#include "platform/crypto.h"
#include "reader/zip_builder.h"

namespace quillon::test {

// Builds one password-protected ZIP entry from plain data and returns it ready for build_zip. The
// password and a seeded salt give all the keys; the data is deflated first if method is 8, then
// encrypted, and the HMAC runs over the encrypted bytes. The entry itself carries method 99, while
// the real method travels in the extra field.
BuildEntry aes_entry(const std::string& name, const Bytes& data, std::uint16_t method, const char* password,
                     std::uint8_t strength, std::uint16_t version, std::uint32_t seed) {
    const std::size_t key_size = 8 + 8 * strength;
    const Bytes salt = random_bytes(4 + 4 * strength, seed);
    // Strength 3 takes 66 bytes: 32 for the cipher, 32 for the HMAC and 2 to check the password.
    Bytes keys(2 * key_size + 2);
    platform::derive_key_pbkdf2_sha1(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password),
                                     salt.data(), salt.size(), 1000, keys.data(), keys.size());
    Bytes sealed = method == 8 ? deflate_raw(data) : data;
    platform::AesEncryption cipher;
    cipher.set_key(keys.data(), key_size);
    // The counter block counts up from 1, its lowest byte first.
    std::uint8_t counter[platform::AES_BLOCK_SIZE] = {};
    for (std::size_t at = 0; at < sealed.size(); at += platform::AES_BLOCK_SIZE) {
        // A byte that wraps to 0 carries into the next, so block 256 has the counter bytes 0, 1.
        for (std::uint8_t& byte : counter) {
            if (++byte != 0) break;
        }
        std::uint8_t block[platform::AES_BLOCK_SIZE];
        std::memcpy(block, counter, sizeof block);
        cipher.encrypt_blocks(block, 1);
        // A short last block drops the unused key stream, so the size stays the same.
        for (std::size_t i = 0; i < platform::AES_BLOCK_SIZE && at + i < sealed.size(); ++i) sealed[at + i] ^= block[i];
    }
    platform::HmacSha1 hmac;
    hmac.start(keys.data() + key_size, key_size);
    hmac.update(sealed.data(), sealed.size());
    std::uint8_t code[platform::SHA1_DIGEST_SIZE];
    hmac.finish(code);

    BuildEntry entry{.name = name, .data = data, .method = 99, .flags = 0x0001};
    // Only the first 10 of the 20 digest bytes are stored.
    entry.stored_data = cat({salt, Bytes(keys.end() - 2, keys.end()), sealed, Bytes(code, code + 10)});
    Bytes field;
    put16(field, 0x9901);
    put16(field, 7);
    put16(field, version);
    append(field, std::string("AE"));
    field.push_back(strength);
    put16(field, method);
    entry.local_extra = field;
    entry.central_extra = field;
    entry.crc_zero = version == 2;
    return entry;
}

}  // namespace quillon::test
