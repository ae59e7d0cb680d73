// png NAME.EXT...: pictures of the game as PNG files.
#ifdef HARROWDIG_PICTURES
#include "png.h"
#include "gameresolver.h"
#include "picture.h"
#include "resource.h"
#endif
#include <chrono>
#include <cstdint>
#include <set>
#include <utility>

#include "command.h"
#include "extract.h"
#include "hostfs.h"
#include "resindex.h"
#include "text.h"

namespace hd::cli {
namespace {

void check(const Args& a) {
    if (a.words.empty() && !a.has("--type")) throw UsageError{"png needs a name"};
    typeOption(a);
    if (a.has("--frames") && a.has("--sheet"))
        throw UsageError{"--frames and --sheet: one or the other"};
    if (a.has("--columns")) numberOption(a, "--columns", 1, 4096);
}

int run(Context& c, const Args& a) {
    const std::vector<std::string>& patterns = a.words;
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override"), sheet = a.has("--sheet");
    const std::optional<std::string> out = a.value("--out");
    const int columns = a.has("--columns") ? numberOption(a, "--columns", 1, 4096) : 0;
#ifdef HARROWDIG_PICTURES
    const auto start = std::chrono::steady_clock::now();
    auto index = ResourceIndex::build(c.bgpath, useOverride);
    if (!index) return c.fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = c.select(*index, patterns, type, useOverride, missing);
    HostPath dir;
    if (!chosen.empty() && !c.writeFolder(out, dir)) return kFailed;
    int status = kOk;
    std::int64_t pictures = 0, files = 0;
    FolderNames folder(dir);
    ResourceReader reader(*index);
    const Resolver resolve = indexResolver(*index, reader, useOverride);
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
    for (const IndexedResource* r : chosen) {
        const std::string text = cp1252ToUtf8(r->text());
        if (!isPictureType(static_cast<std::uint16_t>(r->type))) {
            // A pattern such as AR0100.* names pictures and the rest alike:
            // only a name given whole makes the rest an error.
            bool named = false;
            for (const auto& p : patterns)
                named = named || iequals(p, text);
            if (named) {
                c.fail(text + ": not a picture (BMP, BAM, MOS, TIS or PVRZ)");
                status = kFailed;
            }
            continue;
        }
        auto bytes = reader.read(*r, kMaxWholeResource, useOverride);
        if (!bytes) {
            c.fail(bytes.error());
            status = kFailed;
            continue;
        }
        const std::string name = cp1252ToUtf8(r->name());
        auto picture =
            decodePicture(*bytes, name, static_cast<std::uint16_t>(r->type), resolve, tis);
        if (!picture) {
            Error e = picture.error();
            if (e.file.empty()) e.file = text;
            c.fail(e);
            status = kFailed;
            continue;
        }
        std::vector<std::pair<HostPath, Image>> outputs;
        const bool animation = r->type == kTypeBam;
        if (!animation || picture->frames.size() == 1) {
            if (!picture->frames.empty())
                outputs.emplace_back(fileFor(name), std::move(picture->frames.front().image));
        } else if (sheet) {
            for (std::size_t c = 0; c < picture->cycles.size(); ++c) {
                auto img = cycleSheet(*picture, c);
                if (img)
                    outputs.emplace_back(fileFor(name + "-c" + std::to_string(c)), std::move(*img));
            }
        } else {
            for (std::size_t f = 0; f < picture->frames.size(); ++f)
                outputs.emplace_back(fileFor(name + "-" + std::to_string(f)),
                                     std::move(picture->frames[f].image));
        }
        bool wrote = false;
        for (const auto& [path, img] : outputs) {
            if (img.width <= 0 || img.height <= 0) continue;  // an empty frame has no PNG
            if (auto w = writePng(img, path); !w) {
                c.fail(w.error());
                status = kFailed;
                continue;
            }
            ++files;
            wrote = true;
        }
        if (wrote) ++pictures;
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
    (void)patterns, (void)type, (void)useOverride, (void)out, (void)sheet, (void)columns;
    return c.fail("png: this build has no picture decoders");
#endif
}

}  // namespace

extern const Command pngCommand{
    "png",
    "  png NAME.EXT... [--type EXT] [--no-override] [--out DIR] [--frames|--sheet]\n"
    "      [--columns N]             pictures (BMP, BAM, MOS, TIS, PVRZ) as PNG files,\n"
    "                                found as get finds them, into WorkDir or DIR: a\n"
    "                                still as NAME.png, an animation as one NAME-F.png\n"
    "                                a frame, or with --sheet one NAME-cC.png a cycle\n"
    "                                (its frames side by side); a tileset laid out as\n"
    "                                its area's WED, or N tiles a row\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--out", "--frames", "--sheet", "--columns"},
    check,
    run};

}  // namespace hd::cli
