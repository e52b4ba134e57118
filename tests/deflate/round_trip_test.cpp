// Every level turns every input into a stream that zlib's raw inflate gives back unchanged,
// no larger than max_compressed_size promises, and the stream does not depend on how many
// bytes each read delivers.
#include <gtest/gtest.h>

#include <functional>

#include "deflate_test_support.h"

namespace quillon::test {
namespace {

struct InputCase {
    std::string name;
    std::function<Bytes()> make;
    bool small;  // small enough to also feed one and five bytes per read
};

std::vector<InputCase> input_cases() {
    std::vector<InputCase> cases = {
        {"empty", [] { return Bytes{}; }, true},
        {"one", [] { return Bytes{0x41}; }, true},
        {"two",
         [] {
             return Bytes{0x00, 0xFF};
         },
         true},
        {"text20k", [] { return text_bytes(20000, 1); }, true},
        {"random70k", [] { return random_bytes(70000, 2); }, true},
        {"run100k", [] { return repeat_byte(100000, 0); }, true},
        {"mix100k", [] { return mixed_bytes(100000, 3); }, true},
        {"mix2m", [] { return mixed_bytes(2000000, 4); }, false},
        // Random bytes from 144 to 255, which cost 9 bits each under the fixed codes.
        {"high200k",
         [] {
             Bytes bytes = random_bytes(200000, 5);
             for (auto& byte : bytes) byte = static_cast<std::uint8_t>(144 + byte % 112);
             return bytes;
         },
         false},
    };
    for (std::size_t size : {32767u, 32768u, 32769u, 65273u, 65274u, 65275u, 65535u, 65536u, 65537u}) {
        cases.push_back({"mix" + std::to_string(size), [size] { return mixed_bytes(size, 6); }, true});
        cases.push_back({"text" + std::to_string(size), [size] { return text_bytes(size, 7); }, true});
    }
    return cases;
}

class RoundTripTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(RoundTripTest, EveryLevelInflatesBackAndIgnoresTheReadSize) {
    const Bytes input = GetParam().make();
    const std::vector<std::uint32_t> read_sizes =
        GetParam().small ? std::vector<std::uint32_t>{5, 1} : std::vector<std::uint32_t>{3001};
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const RunResult large = compress_bytes(input, level, 65536);
        ASSERT_EQ(large.error, "");
        ASSERT_EQ(large.size, large.stream.size());
        EXPECT_LE(large.size, max_compressed_size(input.size()));
        bool ok = false;
        const Bytes back = inflate_raw(large.stream, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(back, input);
        for (std::uint32_t read_size : read_sizes) {
            SCOPED_TRACE(testing::Message() << "reads of " << read_size);
            const RunResult small = compress_bytes(input, level, read_size);
            EXPECT_EQ(small.error, "");
            EXPECT_EQ(small.stream, large.stream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTripTest, ::testing::ValuesIn(input_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillon::test
