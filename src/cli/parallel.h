// Work on several threads whose results are used in order: the commands that
// convert many resources (png, wav) decode and write side by side, yet print,
// count and name their files as one thread would.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace hd::cli {

// One thread per core, at least one: the default of --jobs.
inline int defaultJobs() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs work(i, worker) for i from 0 to n - 1 on `jobs` threads (worker from 0
// to jobs - 1, for state each thread keeps), starting items in the order of i
// and at most 2 * jobs of them ahead of the oldest not yet handed on, and
// hands each result R to done(i, result) on the calling thread in the order
// of i. With one job everything runs on the calling thread.
template <typename R, typename Work, typename Done>
void inOrder(std::size_t n, int jobs, Work&& work, Done&& done) {
    if (jobs <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            R r = work(i, 0);
            done(i, r);
        }
        return;
    }
    const std::size_t window = 2 * static_cast<std::size_t>(jobs);
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::optional<R>> results(n);
    std::size_t next = 0, handed = 0;
    auto worker = [&](int w) {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] { return next >= n || next < handed + window; });
                if (next >= n) return;
                i = next++;
            }
            R r = work(i, w);
            {
                std::lock_guard lock(m);
                results[i].emplace(std::move(r));
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), n));
    for (int w = 0; w < count; ++w)
        threads.emplace_back(worker, w);
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<R> r;
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return results[i].has_value(); });
            r = std::move(results[i]);
            results[i].reset();
            handed = i + 1;
        }
        changed.notify_all();
        done(i, *r);
    }
    for (auto& t : threads)
        t.join();
}

// Turns taken in the order of the items, from inside inOrder's work: take(i,
// f) runs f once every item before i has taken its turn. Each item takes its
// turn exactly once, on every road through its work, or the later ones wait
// for ever.
class Turns {
  public:
    template <typename F>
    void take(std::size_t i, F&& f) {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] { return next_ == i; });
        f();
        ++next_;
        lock.unlock();
        ready_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable ready_;
    std::size_t next_ = 0;
};

}  // namespace hd::cli
