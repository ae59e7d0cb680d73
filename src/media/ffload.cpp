// Loads the FFmpeg module on first use and forwards to it. Where the
// module is linked in (HARROWDIG_FFMPEG_LINKED: builds other than Linux's),
// the table is there from the start.
#include <mutex>

#ifndef HARROWDIG_FFMPEG_LINKED
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

#include "ffaudio.h"
#include "ffmodule.h"

namespace hd {
namespace {

struct Loaded {
    const ff::Api* api = nullptr;
    std::string why;  // when api is null
};

#ifdef HARROWDIG_FFMPEG_LINKED

Loaded load() {
    Loaded out;
    out.api = harrowdig_ffmpeg_api();
    return out;
}

#else

std::string executableDir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Where the module lies: installed, at a fixed place relative to the program;
// in the build tree, where CMake built it, but only for a program that runs
// from that tree, so an installed program never loads a file from a build
// folder.
std::vector<std::string> modulePlaces() {
    const std::string dir = executableDir();
    std::vector<std::string> places;
    if (dir.empty()) return places;
    places.push_back(dir + "/" HARROWDIG_FFMPEG_MODULE_FROM_BIN "/" HARROWDIG_FFMPEG_MODULE_NAME);
    const std::string built = HARROWDIG_BUILD_DIR;
    if (dir == built || dir.starts_with(built + "/"))
        places.push_back(HARROWDIG_FFMPEG_MODULE_BUILT);
    return places;
}

Loaded load() {
    Loaded out;
    std::string why = "harrowdig-ffmpeg.so is not installed beside the program";
    for (const std::string& path : modulePlaces()) {
        if (access(path.c_str(), F_OK) != 0) continue;
        // Never closed: readers it made may outlive any caller.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* e = dlerror();
            why = e ? e : path;
            continue;
        }
        using Entry = const ff::Api* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, "harrowdig_ffmpeg_api"));
        const ff::Api* api = entry ? entry() : nullptr;
        if (api && api->version == ff::kApiVersion) {
            out.api = api;
            return out;
        }
        why = path + " is of another build";
    }
    out.why = why;
    return out;
}

#endif

const Loaded& module() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

Error unavailable(const std::string& file) {
    return Error::make(kPathFileAccess, file,
                       "FFmpeg's decoders cannot be loaded: " + module().why);
}

}  // namespace

Result<Sound> decodeWithFfmpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                               SoundKind kind) {
    if (!module().api) return unavailable(file);
    return module().api->decodeWithFfmpeg(bytes, file, kind);
}

Result<Sound> decodeSoundTrack(std::span<const std::uint8_t> bytes, const std::string& file,
                               const char* format, bool required) {
    if (!module().api) return unavailable(file);
    return module().api->decodeSoundTrack(bytes, file, format, required);
}

bool canWriteWebm() {
    return module().api && module().api->canWriteWebm();
}

Result<MovieSummary> movieToWebm(std::span<const std::uint8_t> bytes, const std::string& file,
                                 std::vector<std::uint8_t>& webm) {
    if (!module().api) return unavailable(file);
    return module().api->movieToWebm(bytes, file, webm);
}

Result<std::unique_ptr<MovieReader>> MovieReader::open(std::span<const std::uint8_t> bytes,
                                                       const std::string& file) {
    if (!module().api) return unavailable(file);
    return module().api->openMovie(bytes, file);
}

Result<Sound> movieSound(std::span<const std::uint8_t> bytes, const std::string& file) {
    return decodeSoundTrack(bytes, file, nullptr, false);
}

}  // namespace hd
