// wav NAME.EXT|PATH...: sounds, music pieces and playlists as 16-bit PCM WAV
// files.
#ifdef HARROWDIG_MEDIA
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "playlist.h"
#include "resource.h"
#include "soundfile.h"
#include "wavwriter.h"
#endif
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

#include "command.h"
#include "extract.h"
#include "hostfs.h"
#include "resindex.h"
#include "text.h"

namespace hd::cli {
namespace {

// Checked before the game is looked for. With no words, --type alone selects every resource of
// that type. --type and --jobs are parsed here only so bad values fail early, in the same 1 to
// 1024 range that runWav uses.
void checkWav(const Args& a) {
    if (a.words.empty() && !a.has("--type")) throw UsageError{"wav needs a name"};
    typeOption(a);
    if (a.has("--jobs")) numberOption(a, "--jobs", 1, 1024);
}

#ifdef HARROWDIG_MEDIA

// One sound to convert: a resource of the game or a file.
struct Item {
    // The label also names the item in error messages and on the progress bar.
    std::string label;  // as shown: NAME.EXT or the path given
    // Set for game resources; it stays null for a file on disk, which file then names.
    const IndexedResource* resource = nullptr;
    HostPath file;          // when no resource
    bool named = false;     // given whole: not being a sound is an error
    std::int64_t size = 0;  // its bytes, for the progress line
    // Resolved before any conversion starts, so each worker writes its own distinct path.
    HostPath target;        // NAME.wav in the output folder
};

// NotASound is kept apart from Failed, so a pattern's matches that are not sounds can be passed
// over without an error.
enum class Outcome { Written, NotASound, Failed };

struct Done {
    Outcome outcome = Outcome::Failed;
    Error error;
    // The length of the decoded sound, summed for the closing line.
    double seconds = 0;
};

// Decodes one item and writes its WAV file, named only once it is complete.
Done convert(const Item& item, ResourceReader* reader, bool useOverride) {
    // Starts as Failed, so every early return reports a failure unless an outcome is set first.
    Done d;
    // Holds an error until one of the branches below decodes a sound.
    Result<Sound> sound = Error{};
    if (item.resource) {
        auto bytes = reader->read(*item.resource, kMaxWholeResource, useOverride);
        if (!bytes) {
            d.error = bytes.error();
            return d;
        }
        // Resources are checked by content before decoding, so the non-sounds a pattern picks up
        // cost no decode attempt.
        if (soundKind(*bytes) == SoundKind::None) {
            d.outcome = Outcome::NotASound;
            return d;
        }
        sound = decodeSound(*bytes, item.label);
    } else {
        // Files are not checked first; the decoder's own error shows whether a file is a sound.
        sound = decodeSoundFile(item.file);
    }
    if (!sound) {
        d.error = sound.error();
        // An error that names no file gets the item's label, so the message says which sound
        // failed.
        if (d.error.file.empty()) d.error.file = item.label;
        // The decoder's detail text is what tells a file that is no sound apart from one that
        // failed to decode; this comparison depends on that exact wording.
        if (d.error.detail == "not a sound this program reads") d.outcome = Outcome::NotASound;
        return d;
    }
    auto out = OutputFile::begin(item.target);
    // When begin fails, its error is carried into w, so a single check covers both opening and
    // writing.
    Result<void> w = out ? writeWav(*sound, item.label, *out) : Result<void>(out.error());
    // Commit runs only after the whole WAV was written, which is what names the target file.
    if (w) w = out->commit();
    if (!w) {
        d.error = w.error();
        return d;
    }
    d.outcome = Outcome::Written;
    d.seconds = sound->seconds();
    return d;
}

int runWav(Context& c, const Args& a) {
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override");
    const std::optional<std::string> out = a.value("--out");
    int jobs = a.has("--jobs") ? numberOption(a, "--jobs", 1, 1024) : 1;
    const auto start = std::chrono::steady_clock::now();

    std::vector<std::string> patterns, paths;
    // A word with a slash or backslash is a file; any other word is a resource pattern.
    for (const std::string& w : a.words)
        (isPath(w) ? paths : patterns).push_back(w);
    // The game is needed for names and for paths relative to its folder.
    const bool needsGame =
        !patterns.empty() || a.words.empty() ||
        std::any_of(paths.begin(), paths.end(), [](const auto& p) { return !isAbsolute(p); });
    // The game is looked for only when it is needed: absolute paths alone convert without a game
    // folder.
    if (needsGame && !c.findGame(a)) return kFailed;

    std::optional<ResourceIndex> index;
    std::vector<Item> items;
    std::vector<std::string> missing;
    // No words at all selects every resource, because select treats an empty list as "*"; --type
    // narrows that selection.
    if (!patterns.empty() || a.words.empty()) {
        auto built = ResourceIndex::build(c.game(useOverride));
        if (!built) return c.fail(built.error());
        index.emplace(std::move(*built));
        c.warn(index->sources());
        for (const IndexedResource* r : c.select(*index, patterns, type, useOverride, missing)) {
            Item it;
            it.label = cp1252ToUtf8(r->text());
            it.resource = r;
            // A resource counts as named when a word equals its whole NAME.EXT, with case ignored.
            it.named = givenWhole(patterns, it.label);
            items.push_back(std::move(it));
        }
    }
    for (const std::string& p : paths) {
        Item it;
        it.label = p;
        // A relative path is joined to bgpath, which findGame leaves ending in a separator.
        it.file = isAbsolute(p) ? mapToHost(p) : mapToHost(c.bgpath + p);
        it.named = true;
        // A probe error and a file that is not there are both reported as missing.
        if (auto there = probeFile(it.file); !there || !*there) {
            missing.push_back(p);
            continue;
        }
        items.push_back(std::move(it));
    }

    HostPath dir;
    // The output folder is made or prepared only when there is something to write.
    if (!items.empty() && !c.writeFolder(out, dir)) return kFailed;
    {
        // One NAME.wav a sound, numbered when two come out alike.
        FolderNames folder(dir);
        // Holds lowered names, so names that differ only in case are numbered too. For example,
        // stems A, a and A give A.wav, a~2.wav and A~3.wav.
        std::set<std::string> used;
        // A reader of its own, used only to look up sizes; there is none when only files were
        // given.
        std::optional<ResourceReader> sizes;
        if (index) sizes.emplace(*index);
        for (Item& it : items) {
            std::string stem =
                it.resource ? cp1252ToUtf8(it.resource->name()) : displayPath(it.file.stem());
            std::string file = safeComponent(stem + ".wav");
            for (int n = 2; !used.insert(asciiLower(file)).second; ++n)
                file = safeComponent(stem + "~" + std::to_string(n) + ".wav");
            it.target = folder.resolve(file);
            if (it.resource) {
                // A resource whose place cannot be found keeps size 0, so it adds nothing to the
                // progress total.
                if (auto p = sizes->place(*it.resource, useOverride)) it.size = p->size;
            } else if (auto n = fileLength(it.file)) {
                it.size = *n;
            }
        }
    }

    // The sum of all sizes is the progress bar's full length.
    std::int64_t total = 0;
    for (const Item& it : items)
        total += it.size;
    if (c.showProgress() && !items.empty()) c.bar.start(items.front().label, total);
    std::vector<Done> results(items.size());
    // Shared work counter: each thread takes the next unclaimed index, so every item is converted
    // exactly once, whatever the number of threads.
    std::atomic<std::size_t> next{0};
    std::mutex barLock;
    // Clamped to the item count, with a floor of 1, so no idle threads start. For example, --jobs
    // 8 with 3 items gives 3.
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs),
                                                  std::max<std::size_t>(items.size(), 1)));
    // Each thread builds its own reader from the shared index. results[k] is written only by the
    // thread that claimed k, so only the bar needs the lock.
    auto work = [&] {
        std::optional<ResourceReader> reader;
        if (index) reader.emplace(*index);
        // k is assigned in the condition; the loop ends once the counter passes the last item.
        for (std::size_t k; (k = next++) < items.size();) {
            results[k] = convert(items[k], reader ? &*reader : nullptr, useOverride);
            if (c.showProgress()) {
                std::lock_guard<std::mutex> hold(barLock);
                c.bar.setLabel(items[k].label);
                c.bar.add(items[k].size);
            }
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread is the last worker, so jobs threads run in all: jobs minus 1 helpers plus
    // this one.
    for (int j = 1; j < jobs; ++j)
        helpers.emplace_back(work);
    work();
    for (auto& t : helpers)
        t.join();
    c.bar.finish();

    int status = kOk;
    std::int64_t written = 0;
    double length = 0;
    // Results are read in item order, so messages come out in selection order, not in the order
    // the threads finished.
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Done& d = results[k];
        if (d.outcome == Outcome::Written) {
            ++written;
            length += d.seconds;
        } else if (d.outcome == Outcome::NotASound) {
            // A pattern such as AR0100* names sounds and the rest alike: only
            // a name given whole makes the rest an error.
            if (items[k].named) {
                c.fail(items[k].label +
                       ": not a sound (WAVC, ACM, RIFF WAVE, Ogg Vorbis or a "
                       "playlist)");
                status = kFailed;
            }
        } else {
            c.fail(d.error);
            status = kFailed;
        }
    }
    // Status still kOk here means nothing failed, so every item was an unnamed non-sound.
    if (written == 0 && !items.empty() && status == kOk) {
        // "wav '*'" over resources that are none of them sounds, as png says it.
        status = c.fail("none of the " + resources(static_cast<std::int64_t>(items.size())) +
                        " named is a sound (WAVC, ACM, RIFF WAVE, Ogg Vorbis or a playlist)");
    }
    // Missing paths get a "no such file" line each; missing names go through reportMissing, with
    // the type and override wording.
    if (!missing.empty()) {
        for (const auto& m : missing)
            if (isPath(m)) c.fail(m + ": no such file");
        std::vector<std::string> names;
        for (const auto& m : missing)
            if (!isPath(m)) names.push_back(m);
        if (!names.empty()) c.reportMissing(names, type, useOverride);
        status = kFailed;
    }
    // The summary is printed only when something was written; the total length is shown to one
    // decimal place, and jobs shows the clamped count.
    if (!c.quiet && written > 0) {
        char len[32];
        std::snprintf(len, sizeof len, "%.1f", length);
        c.io.out << "Wrote " << written << (written == 1 ? " WAV file" : " WAV files") << " ("
                 << len << " s of sound) into " << (out ? displayPath(dir) : std::string(kWorkDir))
                 << ", " << jobs << " at a time, in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return status;
}

#else

// In builds without the media decoders, checkWav still validates the arguments before this single
// failure.
int runWav(Context& c, const Args&) {
    return c.fail(
        "wav: this build has no sound decoders (they need FFmpeg's libraries; see the README "
        "for building them on Windows)");
}

#endif

}  // namespace

extern const Command wavCommand{
    "wav",
    "  wav NAME.EXT|PATH... [--type EXT] [--no-override] [--out DIR] [--jobs N]\n"
    "                                sounds (WAVC, ACM, RIFF WAVE, Ogg Vorbis), music\n"
    "                                pieces and playlists (.MUS, its pieces in order\n"
    "                                once) as 16-bit PCM NAME.wav files at their own\n"
    "                                rate and channels, into WorkDir or DIR. Names are\n"
    "                                found as get finds them, and a pattern passes over\n"
    "                                what is no sound; an argument with a / or \\ is a\n"
    "                                file, relative to the game folder or absolute.\n"
    "                                N sounds side by side\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--out", "--jobs"},
    checkWav,
    runWav,
    false};

}  // namespace hd::cli
