// The terminal progress line of harrowdig-cli: fed with the bytes done out of
// a total and asked the time by a clock of its own, it redraws at most ten
// times a second, each time over the line it drew before, with the share done,
// the rate and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace hd::cli {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr Clock::duration kRedrawEvery = std::chrono::milliseconds(100);
    static constexpr std::size_t kLabelWidth = 12;  // NAME.EXT of the game fits whole

    // Draws on out; now is asked the time at each feed (the steady clock by default).
    explicit ProgressLine(std::ostream& out, Now now = Clock::now);

    // A new task of total bytes named label; draws at once.
    void start(std::string label, std::int64_t total);
    // The name shown for the part now being copied.
    void setLabel(std::string label) { label_ = std::move(label); }
    // done bytes of the total are copied now.
    void update(std::int64_t done);
    // bytes more are copied.
    void add(std::int64_t bytes) { update(done_ + bytes); }
    // Erases the line if one is shown.
    void finish();

    int redraws() const { return redraws_; }

    // The line for a state: a bar, the percentage, the bytes, the rate and the
    // time left (the last two once some time has passed and bytes moved).
    static std::string format(const std::string& label, std::int64_t done, std::int64_t total,
                              Clock::duration elapsed);
    // 1536 -> "1.5 KiB"
    static std::string bytesText(double bytes);
    // 75 s -> "1:15"
    static std::string clockText(double seconds);

  private:
    void draw(Clock::time_point at);

    std::ostream& out_;
    Now now_;
    std::string label_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    Clock::time_point started_{};
    Clock::time_point drawn_{};
    bool shown_ = false;
    int redraws_ = 0;
};

}  // namespace hd::cli
