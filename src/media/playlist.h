// Music playlists (music/*.MUS): the text names the folder of one tune under
// music/ and its pieces, which the game plays in order and loops. Here a
// playlist becomes one sound that plays each piece once, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sound.h"

namespace hd {

struct Playlist {
    std::string folder;               // the first line, e.g. "BM1"
    std::vector<std::string> pieces;  // paths under music/, e.g. "BM1/BM1A.acm"
};

// Reads a playlist's text: the folder, the count of pieces, then a line a
// piece; a line's loop target and "@TAG" end markers are not kept.
Result<Playlist> parsePlaylist(std::span<const std::uint8_t> bytes, const std::string& file);

// Reads a piece by its path under the game's music folder.
using PieceLoader = std::function<Result<std::vector<std::uint8_t>>(const std::string& path)>;

// The pieces of the playlist, decoded and joined. They must share their
// channels and rate.
Result<Sound> decodePlaylist(std::span<const std::uint8_t> bytes, const std::string& file,
                             const PieceLoader& load);

}  // namespace hd
