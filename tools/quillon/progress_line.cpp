// Drawing the progress line: carriage return, the new text, spaces over what is left of the old.
#include "progress_line.h"

#include <cstdio>

#include "text.h"

namespace quillon::cli {
namespace {

// A few redraws a second look live without costing time or flooding a slow terminal.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{250};

}  // namespace

ProgressLine::ProgressLine(bool enabled, std::string verb)
    : enabled_(enabled), verb_(std::move(verb)), started_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_once_ && done != total && now - last_drawn_ < REDRAW_INTERVAL) return;
    last_drawn_ = now;
    drawn_once_ = true;
    draw(done, total, bytes);
}

void ProgressLine::draw(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string text =
        verb_ + " " + std::to_string(done) + "/" + std::to_string(total) + " entries, " + human_size(bytes);
    if (seconds > 0) text += ", " + human_size(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) + "/s";
    const std::size_t length = text.size();
    if (length < shown_length_) text.append(shown_length_ - length, ' ');
    text.insert(text.begin(), '\r');
    write_error(text);
    shown_length_ = length;
}

void ProgressLine::clear() {
    if (!enabled_ || shown_length_ == 0) return;
    std::string blank(1, '\r');
    blank.append(shown_length_, ' ');
    blank += '\r';
    write_error(blank);
    shown_length_ = 0;
    drawn_once_ = false;
}

}  // namespace quillon::cli
