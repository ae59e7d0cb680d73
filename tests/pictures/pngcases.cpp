// Writes pictures decoded from writer-made files as PNGs, each beside its
// expected pixels (NAME.rgba: width and height as 32-bit little-endian, then
// RGBA rows), for check_png.py to compare through its own decoder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bam.h"
#include "image.h"
#include "picturewriter.h"
#include "png.h"
#include "pvrz.h"
#include "tis.h"

namespace t = hd::testing;

namespace {

int failures = 0;

void emit(const std::filesystem::path& dir, const std::string& name,
          const hd::Result<hd::Image>& img) {
    if (!img) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), hd::describe(img.error()).c_str());
        ++failures;
        return;
    }
    if (auto r = hd::writePng(*img, dir / (name + ".png")); !r) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), hd::describe(r.error()).c_str());
        ++failures;
        return;
    }
    t::Bytes raw;
    for (std::uint32_t v :
         {static_cast<std::uint32_t>(img->width), static_cast<std::uint32_t>(img->height)})
        for (int i = 0; i < 4; ++i)
            raw.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    raw.insert(raw.end(), img->rgba.begin(), img->rgba.end());
    t::writeFile(dir / (name + ".rgba"), raw);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictures_pngcases DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const t::Palette colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

    // A BAM cycle as a sheet: two frames with different centres and
    // transparent runs.
    t::BamSpec bam;
    bam.palette = colours;
    t::BamFrameSpec a{5, 4, 2, 2, {}, true}, b{3, 7, 0, 5, {}, true};
    for (int k = 0; k < 20; ++k)
        a.indices.push_back(static_cast<std::uint8_t>(k % 5));
    for (int k = 0; k < 21; ++k)
        b.indices.push_back(static_cast<std::uint8_t>((k * 7) % 5));
    bam.frames = {a, b};
    bam.cycles = {{0, 1}};
    auto anim = hd::decodeBam(t::bamBytes(bam), "SHEET.BAM");
    emit(dir, "bam_sheet", anim ? hd::cycleSheet(*anim, 0) : hd::Result<hd::Image>(anim.error()));

    // A tileset laid out by its WED, every tile a gradient of its palette.
    std::vector<t::TisTileSpec> tiles(5);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        for (int i = 0; i < 256; ++i)
            tiles[k].palette.push_back({static_cast<std::uint8_t>(i),
                                        static_cast<std::uint8_t>(k * 50),
                                        static_cast<std::uint8_t>(255 - i)});
        for (int i = 0; i < 4096; ++i)
            tiles[k].indices.push_back(static_cast<std::uint8_t>((i * (k + 3)) % 256));
    }
    auto resolve = [](std::string_view, std::uint16_t type) -> std::optional<t::Bytes> {
        if (type == hd::kTypeWed) return t::wedBytes(2, 3);
        return std::nullopt;
    };
    auto tis = hd::decodeTis(t::tisBytes(tiles), "AR0100", resolve);
    emit(dir, "tis_wed",
         tis ? hd::Result<hd::Image>(tis->image) : hd::Result<hd::Image>(tis.error()));

    // A DXT5 page with alpha.
    t::PageSpec page;
    page.width = 16, page.height = 12, page.format = 11;
    for (int k = 0; k < 12; ++k) {
        page.blockColours.push_back(colours[static_cast<std::size_t>(k % 5)]);
        page.blockAlphas.push_back(static_cast<std::uint8_t>(k * 20));
    }
    emit(dir, "dxt5_page", hd::decodePvrz(t::pvrzBytes(page), "MOS0000.PVRZ"));

    // Noise, so that every row filter has work.
    hd::Image noise(37, 23);
    t::Bytes n = t::pattern(noise.rgba.size(), 7);
    std::copy(n.begin(), n.end(), noise.rgba.begin());
    emit(dir, "noise", noise);
    return failures ? 1 : 0;
}
