/*
 * Reads a music playlist. The first non-empty line names the folder, the second gives the number
 * of pieces, and the lines after that name the pieces. parsePlaylist turns each piece name into a
 * path under music/. decodePlaylist then loads each path with the caller's loader, decodes it, and
 * joins all pieces into one sound, which requires every piece to have the same channel count and
 * rate.
 */
#include "playlist.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace hd {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Removes spaces, tabs and carriage returns at both ends, so CRLF line endings leave no stray
// '\r'.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only the text before the first blank counts, so anything after a name on its line is ignored.
std::string_view firstWord(std::string_view s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !isBlank(s[n]))
        ++n;
    return s.substr(0, n);
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // Folds case per byte with tolower, converting each char to unsigned char first, because a
    // negative char passed to tolower is undefined behaviour.
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Where a piece of `folder` lies under music/.
std::string piecePath(const std::string& folder, std::string_view piece) {
    const std::string p(piece);
    // Icewind Dale II keeps shared pieces in music/mx9000/, Icewind Dale in
    // music/mx0000/, both under their full names.
    if (startsWithNoCase(piece, "mx9000")) return "mx9000/" + p + ".acm";
    if (startsWithNoCase(piece, "mx0000")) return "mx0000/" + p + ".acm";
    // Baldur's Gate II's SPC pieces (silence) lie in music/ itself.
    if (startsWithNoCase(piece, "SPC")) return p + ".acm";
    // For example, folder "BC1" with piece "A" gives "BC1/BC1A.acm".
    return folder + "/" + folder + p + ".acm";
}

}  // namespace

Result<Playlist> parsePlaylist(std::span<const std::uint8_t> bytes, const std::string& file) {
    // A playlist is a few lines; anything large is not one.
    if (bytes.size() > 64 * 1024)
        return Error::make(kDeviceIo, file,
                           "a playlist of " + std::to_string(bytes.size()) + " bytes", 0);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::pair<std::string_view, std::size_t>>
        lines;  // non-empty lines and their offsets
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        if (!line.empty()) lines.emplace_back(line, start);
        // At the last line, end equals the text's size, so start moves past it and the loop stops.
        start = end + 1;
    }
    if (lines.size() < 2)
        return Error::make(kInputPastEnd, file, "a playlist without its folder and count", 0);
    Playlist p;
    p.folder = std::string(firstWord(lines[0].first));
    const std::string_view countText = lines[1].first;
    std::size_t count = 0;
    // With at most 4 digits, the count stays at or below 9999 and cannot overflow.
    if (countText.empty() ||
        !std::all_of(countText.begin(), countText.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        countText.size() > 4)
        return Error::make(kDeviceIo, file,
                           "the count of pieces \"" + std::string(countText) + "\"",
                           static_cast<std::int64_t>(lines[1].second));
    for (char c : countText)
        count = count * 10 + static_cast<std::size_t>(c - '0');
    // Extra lines after the listed pieces are ignored, but fewer lines than the count is an error.
    // For example, a count of 3 with only 2 piece lines fails.
    if (count > lines.size() - 2)
        return Error::make(kInputPastEnd, file,
                           std::to_string(count) + " pieces claimed, " +
                               std::to_string(lines.size() - 2) + " listed",
                           static_cast<std::int64_t>(lines[1].second));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view piece = firstWord(lines[2 + i].first);
        // A piece's own name may not lead out of the music folder.
        if (piece.find_first_of("/\\:") != std::string_view::npos || piece == "..")
            return Error::make(kBadFileName, file, "the piece \"" + std::string(piece) + "\"",
                               static_cast<std::int64_t>(lines[2 + i].second));
        p.pieces.push_back(piecePath(p.folder, piece));
    }
    // The folder is checked only after the paths are joined, but a bad folder still returns an
    // error before any path is used.
    if (p.folder.find_first_of("/\\:") != std::string::npos || p.folder == "..")
        return Error::make(kBadFileName, file, "the folder \"" + p.folder + "\"", 0);
    return p;
}

Result<Sound> decodePlaylist(std::span<const std::uint8_t> bytes, const std::string& file,
                             const PieceLoader& load) {
    auto list = parsePlaylist(bytes, file);
    if (!list) return list.error();
    // A count of 0 parses without error, but it leaves nothing to play.
    if (list->pieces.empty()) return Error::make(kDeviceIo, file, "a playlist of no pieces", 0);
    Sound all;
    for (const std::string& path : list->pieces) {
        auto data = load(path);
        if (!data) return data.error();
        // An error decoding a piece names the piece's path under music/, not the playlist.
        auto piece = decodeSound(*data, "music/" + path);
        if (!piece) return piece.error();
        // The first piece sets the format, and a channel count of 0 means no piece has been read
        // yet.
        if (all.channels == 0) {
            all.channels = piece->channels;
            all.rate = piece->rate;
        } else if (piece->channels != all.channels || piece->rate != all.rate) {
            return Error::make(kDeviceIo, file,
                               "music/" + path + " has " + std::to_string(piece->channels) +
                                   " channels at " + std::to_string(piece->rate) +
                                   " Hz, the pieces before it " + std::to_string(all.channels) +
                                   " at " + std::to_string(all.rate));
        }
        // Checked before appending, so the total never goes over kMaxSoundSamples.
        if (all.samples.size() + piece->samples.size() > kMaxSoundSamples)
            return Error::make(kDeviceIo, file, "more samples than a sound may hold");
        all.samples.insert(all.samples.end(), piece->samples.begin(), piece->samples.end());
    }
    return all;
}

}  // namespace hd
