// movie NAME.MVE|PATH...: movies as WebM files (VP8 pictures, Vorbis sound),
// the form ordinary players and browsers open.
#ifdef HARROWDIG_MEDIA
#include "movie.h"
#include "resource.h"
#include "soundfile.h"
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

// Converts movies to WebM files, each taken either from a game resource matched by a name pattern
// or from a file given by a path. runMovie first checks that the encoders exist and finds the game
// only when a name or a relative path needs it. It then gathers Items: resources from the index,
// with patterned matches of other types passed over, then files that exist. Each Item is read
// whole, converted by movieToWebm, given a case-insensitively distinct name and written through a
// committed OutputFile. A failure marks the status, but the loop goes on. Without HARROWDIG_MEDIA,
// runMovie only fails.
constexpr std::int16_t kMveType = 2, kWbmType = 1023;

// Only emptiness is checked here; runMovie decides which words are paths, by isPath.
void checkMovie(const Args& a) {
    if (a.words.empty()) throw UsageError{"movie needs a name"};
}

#ifdef HARROWDIG_MEDIA

int runMovie(Context& c, const Args& a) {
    const std::optional<std::string> out = a.value("--out");
    const auto start = std::chrono::steady_clock::now();
    if (!canWriteWebm())
        return c.fail(
            "movie: this FFmpeg lacks the libvpx or libvorbis encoder or the WebM writer");
    std::vector<std::string> patterns;
    bool needsGame = false;
    for (const std::string& w : a.words) {
        if (!isPath(w)) patterns.push_back(w);
        // A relative path is read from under c.bgpath, so it needs the game as much as a resource
        // name does; only absolute paths go without it.
        needsGame = needsGame || !isPath(w) || !isAbsolute(w);
    }
    if (needsGame && !c.findGame(a)) return kFailed;

    // What to convert: the label shown, its bytes' source, the file's stem.
    struct Item {
        std::string label, stem;
        const IndexedResource* resource = nullptr;
        HostPath file;
    };
    std::vector<Item> items;
    std::vector<std::string> missing;
    // The index and its reader exist only when some word is a resource name; a run of paths alone
    // never builds the index.
    std::optional<ResourceIndex> index;
    std::int64_t passedOver = 0;
    if (!patterns.empty()) {
        auto built = ResourceIndex::build(c.game());
        if (!built) return c.fail(built.error());
        index.emplace(std::move(*built));
        c.warn(index->sources());
        for (const IndexedResource* r : c.select(*index, patterns, std::nullopt, true, missing)) {
            const std::string label = cp1252ToUtf8(r->text());
            // A pattern such as INTRO* names movies and the rest alike: only a
            // name given whole has a resource of another type read as a movie.
            if (!givenWhole(patterns, label) && r->type != kMveType && r->type != kWbmType) {
                ++passedOver;
                continue;
            }
            items.push_back({label, cp1252ToUtf8(r->name()), r, {}});
        }
    }
    for (const std::string& w : a.words) {
        if (!isPath(w)) continue;
        HostPath p = isAbsolute(w) ? mapToHost(w) : mapToHost(c.bgpath + w);
        // probeFile can fail or report no file; either way the word fails at once and is also kept
        // in missing, which makes the status start as failed.
        if (auto there = probeFile(p); !there || !*there) {
            c.fail(w + ": no such file");
            missing.push_back(w);
            continue;
        }
        items.push_back({w, displayPath(p.stem()), nullptr, p});
    }
    // The run ends here only when nothing is left and something was passed over; a run with only
    // missing names goes on to report them below.
    if (items.empty() && passedOver > 0) {
        // "movie '*'" over resources that are none of them movies, as png says it.
        c.fail("none of the " + resources(passedOver) + " named is a movie (MVE or WBM)");
        std::vector<std::string> names;
        for (const auto& m : missing)
            if (!isPath(m)) names.push_back(m);
        if (!names.empty()) c.reportMissing(names, std::nullopt, true);
        return kFailed;
    }
    HostPath dir;
    if (!items.empty() && !c.writeFolder(out, dir)) return kFailed;
    FolderNames folder(dir);
    std::optional<ResourceReader> reader;
    if (index) reader.emplace(*index);
    int status = missing.empty() ? kOk : kFailed;
    std::set<std::string> used;
    std::int64_t written = 0;
    for (const Item& it : items) {
        // An Item with a resource exists only when the index was built, so reader is set whenever
        // it is used here.
        auto bytes = it.resource ? reader->read(*it.resource, kMaxWholeResource)
                                 : readWholeFile(it.file, kMaxWholeResource);
        if (!bytes) {
            c.fail(bytes.error());
            status = kFailed;
            continue;
        }
        std::vector<std::uint8_t> webm;
        auto summary = movieToWebm(*bytes, it.label, webm);
        if (!summary) {
            c.fail(summary.error());
            status = kFailed;
            continue;
        }
        std::string file = safeComponent(it.stem + ".webm");
        // The lowercased name is the key. Example: stems INTRO and intro give INTRO.webm, then
        // intro~2.webm, because intro.webm lowercases to a key already used; n counts up until the
        // insert succeeds.
        for (int n = 2; !used.insert(asciiLower(file)).second; ++n)
            file = safeComponent(it.stem + "~" + std::to_string(n) + ".webm");
        const HostPath target = folder.resolve(file);
        auto o = OutputFile::begin(target);
        Result<void> w = o ? o->write(webm) : Result<void>(o.error());
        if (w) w = o->commit();
        if (!w) {
            c.fail(w.error());
            status = kFailed;
            continue;
        }
        ++written;
        if (!c.quiet) {
            char len[32];
            // The length is printed with one decimal, so 12.345 seconds shows as 12.3.
            std::snprintf(len, sizeof len, "%.1f", summary->seconds);
            c.io.out << it.label << ": " << summary->width << " x " << summary->height << ", "
                     << summary->frames << " pictures (" << len << " s, " << summary->videoCodec
                     << ")"
                     << (summary->channels > 0 ? ", sound (" + summary->audioCodec + ")"
                                               : std::string(", no sound"))
                     << " -> " << displayPath(target) << "\n";
        }
    }
    if (!missing.empty()) {
        std::vector<std::string> names;
        for (const auto& m : missing)
            if (!isPath(m)) names.push_back(m);
        if (!names.empty()) c.reportMissing(names, std::nullopt, true);
    }
    if (!c.quiet && written > 0)
        c.io.out << "Wrote " << written << (written == 1 ? " WebM file" : " WebM files")
                 << " (VP8 and Vorbis) into " << (out ? displayPath(dir) : std::string(kWorkDir))
                 << ", in " << seconds(std::chrono::steady_clock::now() - start) << "\n";
    return status;
}

#else

int runMovie(Context& c, const Args&) {
    return c.fail(
        "movie: this build has no movie decoders (they need FFmpeg's libraries; see the README "
        "for building them on Windows)");
}

#endif

}  // namespace

extern const Command movieCommand{
    "movie",
    "  movie NAME.MVE|PATH... [--out DIR]\n"
    "                                movies (MVE, WBM, BIK) as WebM files (VP8 pictures,\n"
    "                                Vorbis sound) that ordinary players open, into\n"
    "                                WorkDir or DIR; a pattern passes over resources\n"
    "                                of other types; an argument with a / or \\ is a\n"
    "                                file, relative to the game folder or absolute\n",
    1,
    SIZE_MAX,
    "a name",
    {"--out"},
    checkMovie,
    runMovie,
    false};

}  // namespace hd::cli
