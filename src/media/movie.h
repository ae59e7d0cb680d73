// Movies (Interplay MVE, WebM WBM, Bink BIK) turned into a file an ordinary
// player opens: WebM with VP8 pictures and Vorbis sound, through FFmpeg's
// decoders and its libvpx and libvorbis encoders, from memory to memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "sound.h"

namespace hd {

struct MovieSummary {
    int width = 0, height = 0;
    std::int64_t frames = 0;  // pictures written
    double seconds = 0;       // of pictures
    int channels = 0;         // of the sound; 0 for a movie without one
    int rate = 0;
    std::string videoCodec;  // FFmpeg's names of the movie's own codecs
    std::string audioCodec;
};

// The largest picture a movie may have: the games' are 640 x 480 at most.
inline constexpr int kMaxMovieSide = 4096;

// Whether this build of FFmpeg holds the encoders movieToWebm needs.
bool canWriteWebm();

// Decodes every picture and the sound of the movie in `bytes` and encodes
// them into `webm`. Damage is an error naming `file`; nothing is kept then.
Result<MovieSummary> movieToWebm(std::span<const std::uint8_t> bytes, const std::string& file,
                                 std::vector<std::uint8_t>& webm);

// One picture of a movie: RGBA, 8 bits a channel, rows top down.
struct MoviePicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A movie's pictures one after another, decoded as they are asked for: the
// preview shows a movie without holding all of it.
class MovieReader {
  public:
    // The bytes must outlive the reader.
    static Result<std::unique_ptr<MovieReader>> open(std::span<const std::uint8_t> bytes,
                                                     const std::string& file);
    MovieReader() = default;
    virtual ~MovieReader() = default;
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double picturesPerSecond() const = 0;
    virtual double seconds() const = 0;  // as the container says, 0 when it does not
    // The next picture, or nothing after the last.
    virtual Result<std::optional<MoviePicture>> next() = 0;
};

// The movie's sound track whole; a sound of no channels for a movie without one.
Result<Sound> movieSound(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace hd
