/*
 * ProgressLine keeps a label, a byte total and a count done, and redraws one terminal line on a
 * clock it is handed. start resets the count and draws at once. update and add clamp the count and
 * redraw only when kRedrawEvery has passed since the last draw. finish erases the line only if one
 * was drawn. Each draw writes over the one before it with a carriage return and an erase sequence.
 * format, bytesText and clockText are static and depend only on their arguments, so a line can be
 * built for any state without a stream or a clock.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "text.h"

namespace hd::cli {

namespace {
// Carriage return, then erase to the end of the line.
constexpr const char* kEraseLine = "\r\033[K";
// Each tenth of the total fills one cell, rounded down: a share of 0.375 fills 3 cells.
constexpr int kBarWidth = 10;
}  // namespace

ProgressLine::ProgressLine(std::ostream& out, Now now) : out_(out), now_(std::move(now)) {}

void ProgressLine::start(std::string label, std::int64_t total) {
    label_ = std::move(label);
    // A negative total counts as zero; update then clamps every count to 0.
    total_ = std::max<std::int64_t>(total, 0);
    done_ = 0;
    started_ = now_();
    draw(started_);
}

void ProgressLine::update(std::int64_t done) {
    // A count past the total shows as 100%, and a negative one as 0.
    done_ = std::clamp<std::int64_t>(done, 0, total_);
    const Clock::time_point t = now_();
    // drawn_ is the time of the last draw, so updates within 100 ms of it change only the count,
    // and the newest count waits for the next late enough feed.
    if (t - drawn_ >= kRedrawEvery) draw(t);
}

void ProgressLine::finish() {
    if (!shown_) return;
    out_ << kEraseLine << std::flush;
    shown_ = false;
}

void ProgressLine::draw(Clock::time_point at) {
    out_ << kEraseLine << format(label_, done_, total_, at - started_) << std::flush;
    drawn_ = at;
    shown_ = true;
    ++redraws_;
}

std::string ProgressLine::format(const std::string& label, std::int64_t done, std::int64_t total,
                                 Clock::duration elapsed) {
    // With a zero total the share is 0: "[..........]   0%". With done 1536 and total 4096 the
    // share is 0.375, giving "[###.......]  37%  1.5 KiB of 4.0 KiB".
    const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    const int filled = static_cast<int>(share * kBarWidth);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100.0));
    line += percent;
    line += "  " + bytesText(static_cast<double>(done)) + " of " +
            bytesText(static_cast<double>(total));

    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The rate waits for 50 ms and some bytes, which keeps the division off zero. For example, 1
    // MiB in 2 s gives 512.0 KiB/s, and 3 MiB left gives "0:06 left".
    if (seconds >= 0.05 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        line += "  " + bytesText(rate) + "/s  " +
                clockText(static_cast<double>(total - done) / rate) + " left";
    }
    if (!label.empty()) {
        // Long names keep their start, cut between UTF-8 characters, so the
        // line fits 80 columns; a name's control codes are written out, not
        // sent to the terminal.
        std::string shown = printable(label, true);
        // The cut starts at byte 9 and steps back over UTF-8 continuation bytes (10xxxxxx) to the
        // start of a character, so the label never exceeds 12 bytes. A 20-byte ASCII name keeps 9
        // bytes plus "...".
        if (shown.size() > kLabelWidth) {
            std::size_t cut = kLabelWidth - 3;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                --cut;
            shown = shown.substr(0, cut) + "...";
        }
        line += "  " + shown;
    }
    return line;
}

std::string ProgressLine::bytesText(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Division stops at TiB, so larger sizes stay in TiB. Below 1024 the count prints whole, as
    // "512 B".
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char buf[32];
    if (unit == 0)
        std::snprintf(buf, sizeof buf, "%.0f B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", bytes, kUnits[unit]);
    return buf;
}

std::string ProgressLine::clockText(double seconds) {
    // Negative times show as 0:00, and times are rounded to whole seconds. 3725 s gives "1:02:05";
    // under an hour the minutes are not padded.
    const long long s = std::llround(std::max(seconds, 0.0));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

}  // namespace hd::cli
