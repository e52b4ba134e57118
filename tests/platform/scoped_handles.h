// Handles of the platform layer that close themselves, for the contract tests.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quillon::test {

// Each class owns one platform handle and closes it on destruction, so a failed ASSERT, which
// leaves the test early, still releases it. A null handle stands for a failed open or search: it
// tests false and is not passed to a close call. Copying is deleted because two owners would close
// one handle twice.
class ScopedFile {
public:
    explicit ScopedFile(platform::FileHandle file = nullptr) : file_(file) {}
    ScopedFile(const std::u16string& path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
               std::uint32_t attributes = 0)
        : file_(platform::open_file(path.c_str(), access, share, disposition, attributes)) {}
    ~ScopedFile() { reset(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    platform::FileHandle get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    void reset() {
        if (file_ != nullptr) platform::close_file(file_);
        // Clearing the handle makes a second reset, or the destructor after it, do nothing.
        file_ = nullptr;
    }

private:
    platform::FileHandle file_;
};

class ScopedSearch {
public:
    explicit ScopedSearch(platform::SearchHandle search) : search_(search) {}
    ~ScopedSearch() {
        if (search_ != nullptr) platform::find_close(search_);
    }
    ScopedSearch(const ScopedSearch&) = delete;
    ScopedSearch& operator=(const ScopedSearch&) = delete;

    platform::SearchHandle get() const { return search_; }
    explicit operator bool() const { return search_ != nullptr; }

private:
    platform::SearchHandle search_;
};

}  // namespace quillon::test
