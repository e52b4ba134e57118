// Helpers of the writer's file-level tests: fixed file times and a writer over a temporary file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace quillon::test {

// 2024-05-17 13:45:59 UTC and 2024-05-18 08:00:00 UTC as FILETIMEs, and the first one's UTC
// calendar fields in MS-DOS form (what a fixed time puts in the MS-DOS fields).
inline constexpr std::uint64_t FIXED_WRITE_TICKS = (1715953559ull + 11644473600ull) * 10000000ull;
inline constexpr std::uint64_t FIXED_ACCESS_TICKS = (1716019200ull + 11644473600ull) * 10000000ull;
inline constexpr std::uint32_t FIXED_WRITE_UNIX = 1715953559;
inline constexpr std::uint32_t FIXED_ACCESS_UNIX = 1716019200;
inline constexpr std::uint16_t FIXED_DOS_DATE = 0x58B1;
inline constexpr std::uint16_t FIXED_DOS_TIME = 0x6DBD;

inline platform::FileTime as_file_time(std::uint64_t ticks) {
    return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// Gives the file at path the fixed write and access times.
inline bool set_fixed_times(const fs::path& path) {
    const std::u16string name = u16(path);
    platform::FileHandle file = platform::open_file(name.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
                                                    platform::OPEN_EXISTING, 0);
    if (file == nullptr) return false;
    const platform::FileTime write = as_file_time(FIXED_WRITE_TICKS);
    const platform::FileTime access = as_file_time(FIXED_ACCESS_TICKS);
    const bool set = platform::set_file_times(file, nullptr, &access, &write);
    platform::close_file(file);
    return set;
}

// What the platform reports of a file, for the fields the test cannot fix (creation time).
inline platform::FileInformation information_of(const fs::path& path) {
    platform::FileInformation info{};
    const std::u16string name = u16(path);
    platform::FileHandle file = platform::open_file(name.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                    platform::OPEN_EXISTING, 0);
    if (file != nullptr) {
        platform::file_information(file, &info);
        platform::close_file(file);
    }
    return info;
}

inline std::uint32_t unix_of(const platform::FileTime& time) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.high_date_time) << 32 | time.low_date_time;
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(ticks) - 116444736000000000) / 10000000);
}

// Deterministic bytes that deflate cannot shrink.
inline Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Runs the four peers' tests on an archive and names those that failed: unzip -t,
// python3 -m zipfile -t (which reports a bad CRC only in its output), bsdtar -tf plus a full
// read of the data with bsdtar -xOf, and 7zz t unless with_7zz is false. A peer that is not
// installed is passed over.
inline std::string peer_failures(const fs::path& archive, bool with_7zz = true) {
    std::string failures;
    const std::string a = shell_quote(archive.string());
    if (have_program("unzip") && run_command("unzip -tqq " + a + " >/dev/null 2>&1") != 0) failures += " unzip";
    if (have_program("python3")) {
        const std::string out = command_output("python3 -m zipfile -t " + a + " 2>&1");
        if (out.find("Done testing") == std::string::npos || out.find("corrupted") != std::string::npos)
            failures += " python";
    }
    if (have_program("bsdtar") && (run_command("bsdtar -tf " + a + " >/dev/null 2>&1") != 0 ||
                                   run_command("bsdtar -xOf " + a + " >/dev/null 2>&1") != 0))
        failures += " bsdtar";
    if (with_7zz && have_program("7zz") && run_command("7zz t " + a + " >/dev/null 2>&1") != 0) failures += " 7zz";
    return failures;
}

inline bool have_all_peers() {
    return have_program("unzip") && have_program("python3") && have_program("bsdtar") && have_program("7zz");
}

}  // namespace quillon::test
