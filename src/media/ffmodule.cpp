/*
 * Publishes the FFmpeg-backed decoders and the WebM writer as one static table, tagged with
 * kApiVersion and reached through a single exported C function.
 */
#include "ffmodule.h"

namespace {

const hd::ff::Api api = {
    hd::ff::kApiVersion,   &hd::ff::decodeWithFfmpeg, &hd::ff::decodeSoundTrack,
    &hd::ff::canWriteWebm, &hd::ff::movieToWebm,      &hd::ff::openMovie,
};

}  // namespace

#if defined(__ELF__)
#define HARROWDIG_EXPORT __attribute__((visibility("default")))
#else
#define HARROWDIG_EXPORT
#endif

extern "C" HARROWDIG_EXPORT const hd::ff::Api* harrowdig_ffmpeg_api() {
    return &api;
}
