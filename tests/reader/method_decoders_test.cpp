// The methods read through their own decoders: each library's stream and our Deflate64 arrive
// whole and CRC-checked, and every kind of damage fails the entry with a reason.
#include <gtest/gtest.h>

#include <zlib.h>

#include <bit>

#include "reader/method_decoder.h"
#include "reader/method_samples.h"
#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;

// Writes a DEFLATE bit stream: fields first bit lowest, Huffman codes from their first bit.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit(value >> i & 1);
    }
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bit(code >> i & 1);
    }
    void align() {
        while (used_ != 0) bit(0);
    }
    void byte(std::uint8_t value) { bits(value, 8); }
    // A symbol of the fixed literal/length code.
    void fixed_literal(int symbol) {
        if (symbol < 144)
            code(0x30 + symbol, 8);
        else if (symbol < 256)
            code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            code(symbol - 256, 7);
        else
            code(0xC0 + symbol - 280, 8);
    }
    Bytes bytes() {
        align();
        return out_;
    }

private:
    void bit(std::uint32_t b) {
        if (used_ == 0) out_.push_back(0);
        out_.back() |= static_cast<std::uint8_t>(b << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    int used_ = 0;
};

// A Deflate64 stream of what only Deflate64 can say: a stored block of 62,000 random bytes,
// then a fixed block that copies 5,000 bytes from 40,000 back (distance code 30, 14 extra bits)
// with length code 285 (base 3, 16 extra bits), then 60,000 bytes from 65,536 back (code 31),
// then a literal and the end. *plain gets the bytes it stands for.
Bytes deflate64_far_and_long(Bytes* plain) {
    const Bytes start = test::random_bytes(62000, 9);
    BitWriter w;
    w.bits(0, 1);  // not final
    w.bits(0, 2);  // stored
    w.align();
    w.bits(62000, 16);
    w.bits(62000 ^ 0xFFFF, 16);
    for (std::uint8_t b : start) w.byte(b);
    *plain = start;
    auto copy = [&](std::uint32_t length, std::uint32_t distance) {
        for (std::uint32_t i = 0; i < length; ++i) plain->push_back((*plain)[plain->size() - distance]);
    };
    w.bits(1, 1);  // final
    w.bits(1, 2);  // fixed codes
    w.fixed_literal(285);
    w.bits(5000 - 3, 16);
    w.code(30, 5);
    w.bits(40000 - 32769, 14);
    copy(5000, 40000);
    w.fixed_literal(285);
    w.bits(60000 - 3, 16);
    w.code(31, 5);
    w.bits(65536 - 49153, 14);
    copy(60000, 65536);
    w.fixed_literal('x');
    plain->push_back('x');
    w.fixed_literal(256);
    return w.bytes();
}

// Words with short repeats only: zlib's stream of them is also a Deflate64 stream (it uses no
// length of 258, which Deflate64 codes otherwise, and no distance past 32 KiB). About 600 KB,
// so that the inflater's window moves on while matches reach back across the move.
Bytes short_repeats() {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    std::string text;
    std::uint32_t state = 7;
    for (int i = 0; i < 60000; ++i) {
        state = state * 1103515245 + 12345;
        text += words[state >> 16 & 7];
        text += std::to_string(state >> 20 & 0xFF);
        text += ' ';
    }
    return test::bytes_of(text);
}

// Bytes whose frequencies halve from one value to the next, packed with Huffman codes alone
// (zlib's Z_HUFFMAN_ONLY): literal codes of every length up to 15 bits, so the longer ones are
// found in a second look-up.
Bytes skewed_literals_deflated(Bytes* plain) {
    std::uint32_t state = 11;
    plain->clear();
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245 + 12345;
        plain->push_back(static_cast<std::uint8_t>(std::countl_zero(state | 1u << 15)));
    }
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY), Z_OK);
    Bytes packed(deflateBound(&stream, static_cast<uLong>(plain->size())));
    stream.next_in = plain->data();
    stream.avail_in = static_cast<uInt>(plain->size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

struct MethodCase {
    const char* name;
    std::uint16_t method;
    Bytes stored;  // the entry's bytes as the archive holds them
    Bytes plain;
};

std::vector<MethodCase> method_cases() {
    std::vector<MethodCase> cases;
    const Bytes text = test::method_sample_text();
    cases.push_back({"bzip2", records::METHOD_BZIP2, test::BZIP2_SAMPLE, text});
    cases.push_back({"lzma", records::METHOD_LZMA, test::LZMA_SAMPLE, text});
    cases.push_back({"xz", records::METHOD_XZ, test::XZ_SAMPLE, text});
    cases.push_back({"zstd", records::METHOD_ZSTD, test::ZSTD_SAMPLE, text});
    cases.push_back({"zstd20", records::METHOD_ZSTD_OLD, test::ZSTD_SAMPLE, text});
    MethodCase far{"deflate64", records::METHOD_DEFLATE64, {}, {}};
    far.stored = deflate64_far_and_long(&far.plain);
    cases.push_back(far);
    const Bytes words = short_repeats();
    cases.push_back({"deflate64_dynamic", records::METHOD_DEFLATE64, test::deflate_raw(words), words});
    MethodCase skewed{"deflate64_long_codes", records::METHOD_DEFLATE64, {}, {}};
    skewed.stored = skewed_literals_deflated(&skewed.plain);
    cases.push_back(skewed);
    return cases;
}

test::BuiltArchive archive_of(const MethodCase& c, const Bytes& stored) {
    return test::build_zip({{.name = "f", .data = c.plain, .method = c.method, .stored_data = stored}});
}

TEST(MethodDecoderTest, EachMethodArrivesWholeInAnyPieces) {
    for (const MethodCase& c : method_cases()) {
        if (!method_has_decoder(c.method)) {
            std::cout << "  (" << c.name << " is not read in this build)\n";
            continue;
        }
        for (std::uint32_t piece : {1u, 333u, 65536u, 1u << 20}) {
            SCOPED_TRACE(testing::Message() << c.name << " piece " << piece);
            const auto built = archive_of(c, c.stored);
            auto reader = test::open_memory(built.bytes);
            ASSERT_NE(reader, nullptr);
            const test::EntryRead read = test::read_entry(*reader, 0, nullptr, piece, 1000000);
            EXPECT_EQ(read.open, STATUS_OK);
            EXPECT_TRUE(read.bytes == c.plain) << read.bytes.size() << " bytes of " << c.plain.size();
            EXPECT_TRUE(read.ends.back());
            EXPECT_EQ(read.close, STATUS_OK);
        }
    }
}

// What a damaged entry gives through read_entry, with the lower layer's reason when a decoder
// found it.
struct Damage {
    const char* name;
    Bytes (*stored)(const Bytes& good);
    std::int64_t plain_size_change;  // added to the recorded uncompressed size
    std::uint32_t crc_change;        // xored into the recorded CRC-32
};

const Damage DAMAGES[] = {
    {"cut", [](const Bytes& good) { return Bytes(good.begin(), good.begin() + good.size() * 2 / 3); }, 0, 0},
    {"cut_at_the_end", [](const Bytes& good) { return Bytes(good.begin(), good.end() - 1); }, 0, 0},
    {"flipped",
     [](const Bytes& good) {
         Bytes b = good;
         b[b.size() / 2] ^= 0x10;
         return b;
     },
     0, 0},
    {"wrong_crc", [](const Bytes& good) { return good; }, 0, 1},
    {"longer_than_the_size", [](const Bytes& good) { return good; }, -1, 0},
    {"shorter_than_the_size", [](const Bytes& good) { return good; }, 1, 0},
    {"not_a_stream", [](const Bytes& good) { return Bytes(good.size(), 0xA5); }, 0, 0},
};

TEST(MethodDecoderTest, DamageFailsTheEntryAndNamesWhy) {
    for (const MethodCase& c : method_cases()) {
        if (!method_has_decoder(c.method)) continue;
        for (const Damage& damage : DAMAGES) {
            SCOPED_TRACE(testing::Message() << c.name << " " << damage.name);
            const Bytes stored = damage.stored(c.stored);
            test::BuildEntry entry{.name = "f", .data = c.plain, .method = c.method, .stored_data = stored};
            auto built = test::build_zip({entry});
            Bytes bytes = built.bytes;
            const std::uint32_t crc =
                static_cast<std::uint32_t>(crc32(0, c.plain.data(), static_cast<uInt>(c.plain.size())));
            bytes = test::mess_with_headers(bytes, built, 0, test::CRC32_FIELD, test::le32(crc ^ damage.crc_change));
            bytes = test::mess_with_headers(bytes, built, 0, test::UNCOMPRESSED_SIZE_FIELD,
                                            test::le32(static_cast<std::uint32_t>(
                                                static_cast<std::int64_t>(c.plain.size()) + damage.plain_size_change)));
            auto reader = test::open_memory(bytes);
            ASSERT_NE(reader, nullptr);
            test::CollectingSink sink;
            EXPECT_EQ(reader->read_entry(0, sink), RC_DATA_FAILED);

            const test::EntryRead read = test::read_entry(*reader, 0, nullptr, 65536, 1000000);
            const bool failed_in_reading = read.reads.back() < 0;
            EXPECT_TRUE(failed_in_reading || read.close != STATUS_OK || !read.ends.back());
        }
    }
}

TEST(MethodDecoderTest, DecoderDamageComesWithTheLibrarysWords) {
    for (const MethodCase& c : method_cases()) {
        if (!method_has_decoder(c.method)) continue;
        SCOPED_TRACE(c.name);
        const Bytes garbage(c.stored.size(), 0xA5);
        const auto built = archive_of(c, garbage);
        auto reader = test::open_memory(built.bytes);
        ASSERT_NE(reader, nullptr);
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
        DirectoryCursor* cursor = reader->cursor();
        ASSERT_EQ(open_entry_data(cursor, nullptr), STATUS_OK);
        Bytes buffer(65536);
        std::int64_t n = 0;
        bool end = false;
        while ((n = read_entry_data(cursor, buffer.data(), 65536, &end)) > 0 && !end) {
        }
        EXPECT_EQ(n, STATUS_DAMAGED);
        EXPECT_STRNE(entry_damage(cursor), "");
        close_entry_data(cursor);
    }
}

// Methods we still do not read are refused before anything is read.
TEST(MethodDecoderTest, OtherMethodsAreRefused) {
    for (std::uint16_t method : {1, 6, 10, 18, 19, 96, 97, 98}) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(method_has_decoder(method));
        const auto built = test::build_zip({{.name = "f", .data = test::bytes_of("data"), .method = method}});
        auto reader = test::open_memory(built.bytes);
        ASSERT_NE(reader, nullptr);
        test::CollectingSink sink;
        EXPECT_EQ(reader->read_entry(0, sink), RC_UNSUPPORTED);
    }
}

}  // namespace
}  // namespace quillon
