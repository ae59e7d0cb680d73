// png NAME.EXT...: pictures of the game as PNG files.
#ifdef HARROWDIG_PICTURES
#include "png.h"
#include "gameresolver.h"
#include "picture.h"
#include "resource.h"
#endif
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "command.h"
#include "extract.h"
#include "hostfs.h"
#include "parallel.h"
#include "resindex.h"
#include "text.h"

namespace hd::cli {
namespace {

void checkPng(const Args& a) {
    if (a.words.empty() && !a.has("--type")) throw UsageError{"png needs a name"};
    typeOption(a);
    if (a.has("--frames") && a.has("--sheet"))
        throw UsageError{"--frames and --sheet: one or the other"};
    if (a.has("--columns")) numberOption(a, "--columns", 1, 4096);
    if (a.has("--jobs")) numberOption(a, "--jobs", 1, 1024);
}

int runPng(Context& c, const Args& a) {
    const std::vector<std::string>& patterns = a.words;
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override"), sheet = a.has("--sheet");
    const std::optional<std::string> out = a.value("--out");
    const int columns = a.has("--columns") ? numberOption(a, "--columns", 1, 4096) : 0;
    const int jobs = a.has("--jobs") ? numberOption(a, "--jobs", 1, 1024) : defaultJobs();
#ifdef HARROWDIG_PICTURES
    const auto start = std::chrono::steady_clock::now();
    auto index = ResourceIndex::build(c.game(useOverride));
    if (!index) return c.fail(index.error());
    c.warn(index->sources());
    std::vector<std::string> missing;
    const auto chosen = c.select(*index, patterns, type, useOverride, missing);
    HostPath dir;
    if (!chosen.empty() && !c.writeFolder(out, dir)) return kFailed;
    int status = kOk;
    std::int64_t pictures = 0, files = 0, tried = 0;
    FolderNames folder(dir);
    std::set<std::string> used;
    // One file name a picture: NAME made safe, numbered when two come out alike.
    auto fileFor = [&](const std::string& stem) {
        std::string file = safeComponent(stem + ".png");
        for (int n = 2; !used.insert(asciiLower(file)).second; ++n)
            file = safeComponent(stem + "~" + std::to_string(n) + ".png");
        return folder.resolve(file);
    };
    TisOptions tis;
    tis.columns = columns;

    // Each picture is read, decoded and written on one of the threads; its
    // files are named in the order of the pictures (a turn each), and what it
    // gave is reported in that order too, so any number of jobs writes the
    // same files and the same lines as one.
    struct Converted {
        std::vector<std::string> errors;   // lines for the error output, in order
        std::optional<Error> readFailure;  // reported by archive
        std::int64_t files = 0;
        bool tried = false;  // a picture, read
    };
    // Each thread reads through its own reader: a reader keeps its archives open.
    const int workers = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(jobs), std::max<std::size_t>(chosen.size(), 1)));
    std::vector<std::unique_ptr<ResourceReader>> readers;
    std::vector<Resolver> resolvers;
    for (int w = 0; w < workers; ++w) {
        readers.push_back(std::make_unique<ResourceReader>(*index));
        resolvers.push_back(indexResolver(*index, *readers.back(), useOverride));
    }
    std::vector<std::int64_t> sizes(chosen.size(), 0);
    if (c.showProgress() && !chosen.empty()) {
        std::int64_t total = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (!isPictureType(static_cast<std::uint16_t>(chosen[i]->type))) continue;
            if (auto p = readers.front()->place(*chosen[i], useOverride)) sizes[i] = p->size;
            total += sizes[i];
        }
        c.bar.start(cp1252ToUtf8(chosen.front()->text()), total);
    }
    Turns naming;
    auto convert = [&](std::size_t i, int worker) {
        const IndexedResource* r = chosen[i];
        Converted out;
        const std::string text = cp1252ToUtf8(r->text());
        std::vector<HostPath> paths;
        std::optional<Animation> picture;
        auto gather = [&]() -> void {
            if (!isPictureType(static_cast<std::uint16_t>(r->type))) {
                // A pattern such as AR0100.* names pictures and the rest alike:
                // only a name given whole makes the rest an error.
                if (givenWhole(patterns, text))
                    out.errors.push_back(text + ": not a picture (BMP, BAM, MOS, TIS or PVRZ)");
                return;
            }
            out.tried = true;
            auto bytes = readers[worker]->read(*r, kMaxWholeResource, useOverride);
            if (!bytes) {
                out.readFailure = bytes.error();
                return;
            }
            auto decoded =
                decodePicture(*bytes, cp1252ToUtf8(r->name()), static_cast<std::uint16_t>(r->type),
                              resolvers[worker], tis);
            if (!decoded) {
                Error e = decoded.error();
                if (e.file.empty()) e.file = text;
                // A file the picture needs (a texture page) is named after the picture.
                out.errors.push_back(iequals(e.file, text) ? describe(e)
                                                           : text + ": " + describe(e));
                return;
            }
            picture.emplace(std::move(*decoded));
        };
        gather();
        // A still is NAME, an animation NAME-F a frame or NAME-cC a cycle.
        const std::string name = cp1252ToUtf8(r->name());
        const bool sheets = picture && r->type == kTypeBam && picture->frames.size() != 1 && sheet;
        std::vector<std::string> stems;
        std::vector<std::size_t> parts;  // the frame or cycle of each stem
        if (!picture) {
        } else if (r->type != kTypeBam || picture->frames.size() == 1) {
            if (!picture->frames.empty()) stems.push_back(name), parts.push_back(0);
        } else if (sheets) {
            for (std::size_t k = 0; k < picture->cycles.size(); ++k) {
                // Real animations leave cycles empty: no sheet, and no failure.
                if (picture->cycles[k].empty()) continue;
                stems.push_back(name + "-c" + std::to_string(k));
                parts.push_back(k);
            }
        } else {
            for (std::size_t k = 0; k < picture->frames.size(); ++k)
                stems.push_back(name + "-" + std::to_string(k)), parts.push_back(k);
        }
        naming.take(i, [&] {
            for (const auto& stem : stems)
                paths.push_back(fileFor(stem));
        });
        bool reported = false;  // a failure of this picture already has its line
        for (std::size_t n = 0; n < paths.size(); ++n) {
            const std::size_t k = parts[n];
            // Each sheet is written as it is made and let go: the cycles'
            // sheets together may be many times the animation.
            std::optional<Image> made;
            if (sheets) {
                auto img = cycleSheet(*picture, k);
                if (!img) {
                    // A cycle dropped is a failure, not a smaller success.
                    out.errors.push_back(text + ": cycle " + std::to_string(k) + ": " +
                                         describe(img.error()));
                    reported = true;
                    continue;
                }
                made.emplace(std::move(*img));
            }
            const Image& img = sheets ? *made : picture->frames[k].image;
            if (img.width <= 0 || img.height <= 0) continue;  // an empty frame has no PNG
            if (auto w = writePng(img, paths[n]); !w) {
                out.errors.push_back(describe(w.error()));
                reported = true;
                continue;
            }
            ++out.files;
        }
        if (picture && out.files == 0 && !reported) {
            // A BAM of no frames, a tileset of no tiles: nothing was made.
            out.errors.push_back(
                text + ": holds no pixels to write (" + std::to_string(picture->frames.size()) +
                (picture->frames.size() == 1 ? " frame" : " frames") + ", none of them drawn)");
        }
        return out;
    };
    inOrder<Converted>(chosen.size(), workers, convert, [&](std::size_t i, Converted& done) {
        if (!done.errors.empty() || done.readFailure) c.bar.finish();
        // One line for an archive that fails every picture in it.
        if (done.readFailure) c.failFor(*done.readFailure);
        for (const auto& line : done.errors)
            c.fail(line);
        if (!done.errors.empty()) status = kFailed;
        if (done.tried) ++tried;
        files += done.files;
        if (done.files > 0) ++pictures;
        if (c.showProgress()) {
            c.bar.setLabel(cp1252ToUtf8(chosen[i]->text()));
            c.bar.add(sizes[i]);
        }
    });
    c.bar.finish();
    if (c.reportFailures() != kOk) status = kFailed;
    if (tried == 0 && !chosen.empty() && status == kOk) {
        // "png '*'" over resources that are none of them pictures.
        status = c.fail("none of the " + resources(static_cast<std::int64_t>(chosen.size())) +
                        " named is a picture (BMP, BAM, MOS, TIS or PVRZ)");
    }
    if (!missing.empty()) status = c.reportMissing(missing, type, useOverride);
    if (!c.quiet && files > 0) {
        c.io.out << "Wrote " << files << (files == 1 ? " PNG file" : " PNG files") << " of "
                 << pictures << (pictures == 1 ? " picture" : " pictures") << " into "
                 << (out ? displayPath(dir) : std::string(kWorkDir)) << ", in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return status;
#else
    (void)patterns, (void)type, (void)useOverride, (void)out, (void)sheet, (void)columns,
        (void)jobs;
    return c.fail("png: this build has no picture decoders");
#endif
}

}  // namespace

extern const Command pngCommand{
    "png",
    "  png NAME.EXT... [--type EXT] [--no-override] [--out DIR] [--frames|--sheet]\n"
    "      [--columns N] [--jobs N]  pictures (BMP, BAM, MOS, TIS, PVRZ) as PNG files,\n"
    "                                found as get finds them, into WorkDir or DIR: a\n"
    "                                still as NAME.png, an animation as one NAME-F.png\n"
    "                                a frame, or with --sheet one NAME-cC.png a cycle\n"
    "                                (its frames side by side); a tileset laid out as\n"
    "                                its area's WED, or N tiles a row; N pictures at\n"
    "                                a time (default: one per core)\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--out", "--frames", "--sheet", "--columns", "--jobs"},
    checkPng,
    runPng};

}  // namespace hd::cli
