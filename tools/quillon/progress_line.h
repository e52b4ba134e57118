// The progress line of pack and unpack: entries done of total, bytes and rate, redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::cli {

class ProgressLine {
public:
    // verb starts the line ("packing"). A line that is not enabled draws nothing, ever.
    ProgressLine(bool enabled, std::string verb);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Records the state; redraws when the last drawing is old enough, or when done == total.
    void update(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);
    // Wipes the line, so that a message can be written; the next update draws it again.
    void clear();

private:
    void draw(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);

    bool enabled_;
    std::string verb_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_drawn_;
    bool drawn_once_ = false;
    std::size_t shown_length_ = 0;  // characters on the terminal line now
};

}  // namespace quillon::cli
