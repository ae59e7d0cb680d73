#include "tis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "fields.h"
#include "mos.h"
#include "pvrz.h"

namespace hd {
namespace {

using pictures::badField;
using pictures::Fields;
using pictures::inside;

constexpr int kTile = 64;
constexpr std::uint32_t kPaletteTile = 1024 + 4096;
constexpr std::uint32_t kPageTile = 12;

void drawPaletteTile(const std::uint8_t* t, Image& img, int x0, int y0) {
    const int clear = greenIndex(t);
    std::array<std::uint8_t, 256 * 4> palette;
    for (int i = 0; i < 256; ++i) {
        palette[i * 4] = t[i * 4 + 2], palette[i * 4 + 1] = t[i * 4 + 1];
        palette[i * 4 + 2] = t[i * 4], palette[i * 4 + 3] = 255;
    }
    if (clear >= 0) std::fill_n(&palette[clear * 4], 4, 0);
    const std::uint8_t* src = t + 1024;
    for (int y = 0; y < kTile; ++y) {
        std::uint8_t* out = img.pixel(x0, y0 + y);
        for (int x = 0; x < kTile; ++x, out += 4)
            std::copy_n(&palette[*src++ * 4], 4, out);
    }
}

}  // namespace

int gridColumns(int tiles) {
    int c = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(tiles, 1)))));
    return std::max(c, 1);
}

// Near Infinity forms the page name from the tileset's first character and
// its name from the third on; InfinityAreas from the first character and the
// area's digits. Both give "A2600nn" for AR2600; for a night tileset
// ("AR2600N") we keep the suffix, as Near Infinity does.
std::string tisPageName(std::string_view tisName, std::uint32_t page) {
    std::string name;
    if (!tisName.empty()) name += tisName[0];
    if (tisName.size() > 2) name += tisName.substr(2);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u", page);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name + digits;
}

// WED: "WED V1.3", overlay count, door count, overlays' offset. An overlay
// (24 bytes): width and height in tiles, the tileset's name, two 16-bit
// fields, then the offsets of its tile map (10 bytes a cell: the start and
// length of the cell's run in the lookup table, its alternate tile, flags)
// and of its lookup table (16-bit tile numbers).
std::optional<WedMap> wedMap(std::span<const std::uint8_t> wed) {
    Fields f(wed, {});
    if (f.text(8, "the signature") != "WED V1.3") return std::nullopt;
    const std::uint32_t overlays = f.u32("the overlay count");
    f.u32("the door count");
    const std::uint32_t offset = f.u32("the overlay offset");
    if (f.failed() || overlays == 0 || !f.seek(offset, "the first overlay")) return std::nullopt;
    WedMap m;
    m.width = f.u16("the overlay width");
    m.height = f.u16("the overlay height");
    f.text(12, "the rest of the overlay's header");
    const std::uint32_t mapOffset = f.u32("the tile map offset");
    const std::uint32_t lookupOffset = f.u32("the lookup table offset");
    const std::uint64_t cells = std::uint64_t(m.width) * m.height;
    if (f.failed() || cells == 0 || !inside(mapOffset, cells * 10, wed.size())) return std::nullopt;
    m.cells.reserve(static_cast<std::size_t>(cells));
    Fields cell(wed, {}, mapOffset);
    for (std::uint64_t k = 0; k < cells; ++k) {
        const std::uint16_t start = cell.u16("a cell's first lookup entry");
        const std::uint16_t count = cell.u16("a cell's lookup entry count");
        cell.text(6, "the rest of a cell");
        if (count == 0) {
            m.cells.push_back(-1);
            continue;
        }
        LeReader entry(wed);
        std::optional<std::uint16_t> tile;
        if (entry.seek(std::size_t{lookupOffset} + std::size_t{start} * 2)) tile = entry.u16();
        if (!tile) return std::nullopt;
        m.cells.push_back(*tile);
    }
    if (cell.failed()) return std::nullopt;
    return m;
}

Result<Tileset> decodeTis(std::span<const std::uint8_t> bytes, std::string_view name,
                          const Resolver& resolve, const TisOptions& options) {
    const std::string file = std::string(name) + ".TIS";
    std::uint64_t count = 0;
    std::uint32_t tileSize = 0, dataOffset = 0;
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "TIS ")) {
        Fields h(bytes, file);
        const std::string sig = h.text(8, "the signature");
        count = h.u32("the tile count");
        tileSize = h.u32("the tile size");
        dataOffset = h.u32("the tile data offset");
        const std::uint32_t dimension = h.u32("the tile dimension");
        if (h.failed()) return h.error();
        if (sig != "TIS V1  ") return badField(file, 4, "a tileset version other than V1");
        if (tileSize != kPaletteTile && tileSize != kPageTile)
            return badField(
                file, 12,
                "a tile size of " + std::to_string(tileSize) + " bytes (5120 or 12 are read)");
        if (dimension != kTile)
            return badField(file, 20, "tiles of " + std::to_string(dimension) + " pixels");
    } else {
        // Archives keep tilesets without their header.
        tileSize = options.headerlessTileSize;
        if (tileSize == 0)
            tileSize = bytes.size() % kPaletteTile == 0 ? kPaletteTile
                       : bytes.size() % kPageTile == 0  ? kPageTile
                                                        : 0;
        if (tileSize != kPaletteTile && tileSize != kPageTile)
            return badField(file, 0, "neither a tileset header nor whole tiles");
        count = bytes.size() / tileSize;
    }
    if (!inside(dataOffset, count * tileSize, bytes.size()))
        return Error::make(kInputPastEnd, file,
                           "the " + std::to_string(count) + " tiles of " +
                               std::to_string(tileSize) + " bytes run past the end of the " +
                               std::to_string(bytes.size()) + "-byte data",
                           dataOffset);
    if (count * kTile * kTile > kMaxPixels)
        return badField(file, 8, std::to_string(count) + " tiles are more than a picture holds");

    // Each cell of the picture and the tile it shows. The games show an
    // area's overlay through its WED's map, which leaves out the door and
    // animation tiles that tilesets keep at their end (48 of 91 released
    // tilesets with a WED): laid out in file order, they would make a
    // partial extra row.
    Tileset t;
    t.tiles = static_cast<int>(count);
    std::vector<int> cells;
    std::optional<WedMap> map;
    if (options.columns <= 0 && resolve)
        if (auto wed = resolve(name, kTypeWed)) map = wedMap(*wed);
    if (map) {
        t.layout = Tileset::Layout::Wed;
        t.columns = map->width;
        t.rows = map->height;
    } else {
        t.layout = options.columns > 0 ? Tileset::Layout::Columns : Tileset::Layout::Grid;
        t.columns = options.columns > 0 ? options.columns : gridColumns(t.tiles);
        t.columns = std::max(1, std::min(t.columns, std::max(t.tiles, 1)));
        t.rows = (t.tiles + t.columns - 1) / t.columns;
    }
    // A laid-out picture may hold more cells than tiles (a wide last row, a
    // large area): it is capped too.
    const std::uint64_t cellCount = std::uint64_t(t.columns) * static_cast<std::uint64_t>(t.rows);
    if (cellCount * kTile * kTile > kMaxPixels)
        return badField(map ? std::string(name) + ".WED" : file, 0,
                        "an area of " + std::to_string(t.columns) + " x " + std::to_string(t.rows) +
                            " tiles is more than a picture holds");
    if (map) {
        cells = std::move(map->cells);
    } else {
        cells.resize(static_cast<std::size_t>(cellCount));
        for (std::size_t k = 0; k < cells.size(); ++k)
            cells[k] = k < static_cast<std::size_t>(t.tiles) ? static_cast<int>(k) : -1;
    }
    t.image = Image(t.columns * kTile, t.rows * kTile);

    std::vector<PvrzBlock> blocks;
    blocks.reserve(tileSize == kPageTile ? cells.size() : 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const int k = cells[c];
        if (k < 0 || k >= t.tiles) continue;  // a cell of no tile, or of one the set lacks
        const int x0 = static_cast<int>(c % static_cast<std::size_t>(t.columns)) * kTile;
        const int y0 = static_cast<int>(c / static_cast<std::size_t>(t.columns)) * kTile;
        const std::size_t at = dataOffset + static_cast<std::size_t>(k) * tileSize;
        if (tileSize == kPaletteTile) {
            drawPaletteTile(bytes.data() + at, t.image, x0, y0);
            continue;
        }
        Fields f(bytes, file, at);
        const std::uint32_t page = f.u32("a tile's page");
        const std::uint32_t x = f.u32("a tile's x"), y = f.u32("a tile's y");
        if (f.failed()) return f.error();
        if (page == 0xFFFFFFFF) {
            // A tile of no page is solid black (Near Infinity, InfinityAreas).
            for (int yy = 0; yy < kTile; ++yy)
                for (int xx = 0; xx < kTile; ++xx) {
                    std::uint8_t* p = t.image.pixel(x0 + xx, y0 + yy);
                    p[0] = p[1] = p[2] = 0, p[3] = 255;
                }
            continue;
        }
        blocks.push_back({page, x, y, kTile, kTile, static_cast<std::uint32_t>(x0),
                          static_cast<std::uint32_t>(y0), at});
    }
    std::vector<PvrzDraw> draws;
    for (const auto& b : blocks)
        draws.push_back({&b, &t.image});
    PvrzPages pages(resolve, file);
    if (auto r = drawPvrzBlocks(pages, draws, BlockFit::Strict, file,
                                [&](std::uint32_t page) { return tisPageName(name, page); });
        !r)
        return r.error();
    return t;
}

}  // namespace hd
