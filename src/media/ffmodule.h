// The decoders that need FFmpeg live in a module of their own, loaded on
// first use: FFmpeg's libraries pull in some 130 shared libraries, and a
// command that never meets a sound or a movie should not wait for them.
// This is the table the module hands over; ffaudio.h and movie.h forward to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "movie.h"
#include "sound.h"

namespace hd::ff {

// Raised whenever a member of Api changes its form.
inline constexpr int kApiVersion = 1;

struct Api {
    int version;
    Result<Sound> (*decodeWithFfmpeg)(std::span<const std::uint8_t>, const std::string&, SoundKind);
    Result<Sound> (*decodeSoundTrack)(std::span<const std::uint8_t>, const std::string&,
                                      const char*, bool);
    bool (*canWriteWebm)();
    Result<MovieSummary> (*movieToWebm)(std::span<const std::uint8_t>, const std::string&,
                                        std::vector<std::uint8_t>&);
    Result<std::unique_ptr<MovieReader>> (*openMovie)(std::span<const std::uint8_t>,
                                                      const std::string&);
};

// The module's side: what the table points at.
Result<Sound> decodeWithFfmpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                               SoundKind kind);
Result<Sound> decodeSoundTrack(std::span<const std::uint8_t> bytes, const std::string& file,
                               const char* format, bool required);
bool canWriteWebm();
Result<MovieSummary> movieToWebm(std::span<const std::uint8_t> bytes, const std::string& file,
                                 std::vector<std::uint8_t>& webm);
Result<std::unique_ptr<MovieReader>> openMovie(std::span<const std::uint8_t> bytes,
                                               const std::string& file);

}  // namespace hd::ff

// The one symbol the module exports.
extern "C" const hd::ff::Api* harrowdig_ffmpeg_api();
