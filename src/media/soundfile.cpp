/*
 * Turns a host file into a Sound. decodeSoundFile reads the file whole, then decodes it by
 * content, unless its name ends in .mus. Then it is parsed as a playlist whose pieces are loaded
 * from beside it through a lambda. waveform reduces a decoded sound to the lowest and highest
 * sample of each column.
 */
#include "soundfile.h"

#include <algorithm>

#include "playlist.h"
#include "resource.h"
#include "text.h"

namespace hd {

Result<std::vector<std::uint8_t>> readWholeFile(const HostPath& p, std::int64_t limit) {
    auto f = File::openRead(p);
    if (!f) return f.error();
    // The size is checked before the buffer is allocated, so an oversized file never gets a buffer
    // of its full length.
    if (f->size() > limit)
        return Error::make(kDeviceIo, displayPath(p),
                           "a file of " + std::to_string(f->size()) + " bytes, more than " +
                               std::to_string(limit) + " are read whole");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->size()));
    if (auto r = f->readExact(0, bytes, "the whole file"); !r) return r.error();
    return bytes;
}

bool isPlaylistName(std::string_view fileName) {
    // Requiring more than four characters rejects a bare ".mus" with no name before it.
    return fileName.size() > 4 && iequals(fileName.substr(fileName.size() - 4), ".mus");
}

Result<Sound> decodeSoundFile(const HostPath& p) {
    auto bytes = readWholeFile(p, kMaxWholeResource);
    if (!bytes) return bytes.error();
    const std::string shown = displayPath(p);
    const std::string name = displayPath(p.filename());
    if (!isPlaylistName(name)) return decodeSound(*bytes, shown);
    // The pieces' paths are under the folder that holds the playlist (music/),
    // each component found in any letter case as the game's would be.
    std::string folder = displayPath(p.parent_path());
    // A trailing separator is ensured, so "music" and "BM1/BM1A.acm" join to "music/BM1/BM1A.acm".
    if (folder.empty() || folder.back() != '/') folder += '/';
    auto load = [&](const std::string& piece) {
        return readWholeFile(mapToHost(folder + piece), kMaxWholeResource);
    };
    return decodePlaylist(*bytes, shown, load);
}

std::vector<WaveColumn> waveform(const Sound& s, int columns) {
    std::vector<WaveColumn> out(static_cast<std::size_t>(std::max(columns, 0)));
    const std::size_t frames = s.frames();
    if (frames == 0 || columns <= 0) return out;
    const auto ch = static_cast<std::size_t>(s.channels);
    for (std::size_t c = 0; c < out.size(); ++c) {
        // Column c covers frames from frames*c/columns up to frames*(c+1)/columns. With 10 frames
        // in 4 columns, the columns start at 0, 2, 5 and 7. With more columns than frames, a range
        // would be empty, so `to` is widened to one frame past `from`.
        const std::size_t from = frames * c / out.size();
        const std::size_t to = std::max(from + 1, frames * (c + 1) / out.size());
        std::int16_t low = s.samples[from * ch], high = low;
        for (std::size_t i = from * ch; i < std::min(to, frames) * ch; ++i) {
            low = std::min(low, s.samples[i]);
            high = std::max(high, s.samples[i]);
        }
        out[c] = {low, high};
    }
    return out;
}

}  // namespace hd
