// WinZip AES entries: AES-128, -192 and -256, AE-1 and AE-2, stored and deflated, arrive whole
// with the right password; a wrong or missing password is found before the sink sees a byte;
// a flipped byte in the data or the code is damage; what cannot be read is refused.
#include <gtest/gtest.h>

#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;

const Bytes& plain() {
    static const Bytes bytes = test::cat({test::random_bytes(30000, 5), test::bytes_of(std::string(50000, 'a'))});
    return bytes;
}

// Counts what read_entry hands it.
class WatchingSink final : public EntrySink {
public:
    bool begin() override {
        began = true;
        return true;
    }
    bool write(const std::uint8_t* data, std::uint32_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    bool began = false;
    Bytes bytes;
};

TEST(AesEntryTest, EveryStrengthAndVersionArrivesWhole) {
    for (std::uint8_t strength : {1, 2, 3}) {
        for (std::uint16_t version : {1, 2}) {
            for (std::uint16_t method : {0, 8}) {
                SCOPED_TRACE(testing::Message()
                             << "strength " << int(strength) << " AE-" << version << " method " << method);
                const auto built =
                    test::build_zip({test::aes_entry("secret.bin", plain(), method, "pass word", strength, version)});
                auto reader = test::open_memory(built.bytes, "pass word");
                ASSERT_NE(reader, nullptr);
                EntryInfo info;
                ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
                EXPECT_EQ(info.method, records::METHOD_AES);
                EXPECT_EQ(info.data_method, method);
                EXPECT_EQ(info.encryption, Encryption::Aes);
                EXPECT_TRUE(is_readable_entry(info));
                WatchingSink sink;
                EXPECT_EQ(reader->read_entry(0, sink), RC_OK);
                EXPECT_TRUE(sink.bytes == plain());
            }
        }
    }
}

TEST(AesEntryTest, WrongOrMissingPasswordIsFoundBeforeAnyByte) {
    const auto built = test::build_zip({test::aes_entry("secret.bin", plain(), 8, "right", 3, 2)});
    for (const char* password : {"wrong", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(password == nullptr ? "none" : password);
        auto reader = test::open_memory(built.bytes, password);
        ASSERT_NE(reader, nullptr);
        WatchingSink sink;
        EXPECT_EQ(reader->read_entry(0, sink), RC_BAD_PASSWORD);
        EXPECT_FALSE(sink.began);
    }
}

// AE-2 records no CRC-32: only the authentication code can find the damage.
TEST(AesEntryTest, FlippedBytesAreDamage) {
    for (std::uint16_t version : {1, 2}) {
        const auto built = test::build_zip({test::aes_entry("secret.bin", plain(), 0, "pw", 1, version)});
        const std::size_t data = built.data_offsets[0];
        const std::size_t code = built.central_offsets[0] - 10;  // the code ends the entry's data
        for (std::size_t at : {data + 8 + 2 + 100, data + 8 + 2 + plain().size() - 1, code, code + 9}) {
            SCOPED_TRACE(testing::Message() << "AE-" << version << " byte " << at - data);
            Bytes bytes = built.bytes;
            bytes[at] ^= 0x01;
            auto reader = test::open_memory(bytes, "pw");
            ASSERT_NE(reader, nullptr);
            WatchingSink sink;
            EXPECT_EQ(reader->read_entry(0, sink), RC_DATA_FAILED);
        }
    }
}

TEST(AesEntryTest, WhatCannotBeReadIsRefused) {
    // Another method inside, or no AES field at all: not read, not damaged.
    test::BuildEntry ppmd = test::aes_entry("ppmd.bin", plain(), 0, "pw", 1, 2);
    ppmd.local_extra[9] = 98;
    ppmd.central_extra[9] = 98;
    test::BuildEntry bare = test::aes_entry("bare.bin", plain(), 0, "pw", 1, 2);
    bare.local_extra.clear();
    bare.central_extra.clear();
    test::BuildEntry strength = test::aes_entry("strength.bin", plain(), 0, "pw", 1, 2);
    strength.local_extra[8] = 4;
    const auto built = test::build_zip({ppmd, bare, strength});
    auto reader = test::open_memory(built.bytes, "pw");
    ASSERT_NE(reader, nullptr);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        EXPECT_FALSE(is_readable_entry(info));
        WatchingSink sink;
        EXPECT_EQ(reader->read_entry(i, sink), RC_UNSUPPORTED);
        EXPECT_FALSE(sink.began);
    }
}

TEST(AesEntryTest, DataShorterThanSaltAndCodeAreDamage) {
    test::BuildEntry entry = test::aes_entry("short.bin", test::bytes_of("x"), 0, "pw", 3, 2);
    entry.stored_data.resize(16 + 2 + 5);  // salt, verification value, half a code
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes, "pw");
    ASSERT_NE(reader, nullptr);
    WatchingSink sink;
    EXPECT_EQ(reader->read_entry(0, sink), RC_BAD_ENTRY);
    EXPECT_FALSE(sink.began);
}

}  // namespace
}  // namespace quillon
