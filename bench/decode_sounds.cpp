// bench-decode-sounds GAME: every WAV resource of the game read and decoded
// in this one process, nothing written; prints the count, the seconds of
// sound and the milliseconds taken. bench/run sets it against harrowdig-cli
// wav '*' --type WAV.
#include <chrono>
#include <cstdio>
#include <string>

#include "resindex.h"
#include "resource.h"
#include "sound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: bench-decode-sounds GAME\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string game = argv[1];
    if (game.back() != '/') game += '/';
    auto index = hd::ResourceIndex::build(game);
    if (!index) {
        std::fprintf(stderr, "bench-decode-sounds: %s\n", hd::describe(index.error()).c_str());
        return 1;
    }
    hd::ResourceReader reader(*index);
    long long count = 0;
    double seconds = 0;
    for (const auto& r : index->resources()) {
        if (r.type != 4) continue;
        auto bytes = reader.read(r, hd::kMaxWholeResource);
        if (!bytes) return 1;
        auto s = hd::decodeSound(*bytes, r.text());
        if (!s) {
            std::fprintf(stderr, "bench-decode-sounds: %s\n", hd::describe(s.error()).c_str());
            return 1;
        }
        ++count;
        seconds += s->seconds();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.1f %.1f\n", count, seconds, ms);
    return 0;
}
