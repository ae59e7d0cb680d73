#include "ffmodule.h"

namespace {

const hd::ff::Api api = {
    hd::ff::kApiVersion,   &hd::ff::decodeWithFfmpeg, &hd::ff::decodeSoundTrack,
    &hd::ff::canWriteWebm, &hd::ff::movieToWebm,      &hd::ff::openMovie,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const hd::ff::Api* harrowdig_ffmpeg_api() {
    return &api;
}
