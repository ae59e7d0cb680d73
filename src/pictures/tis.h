// Tilesets (TIS): an area's 64 x 64 tiles. V1 tiles carry a palette and 4096
// indices (5120 bytes); the Enhanced Editions' tiles are 12 bytes pointing
// into texture pages. The tiles are laid out as the area shows them when its
// WED (same name) is found, else in file order in a row-wise grid.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace hd {

struct TisOptions {
    int columns = 0;  // tiles a row, in file order; 0: the area's WED, else the grid
    // The tile record size of a tileset without its header (as archives
    // store them): 5120 or 12; 0 guesses from the size.
    std::uint32_t headerlessTileSize = 0;
};

struct Tileset {
    enum class Layout { Columns, Wed, Grid };
    Image image;
    int tiles = 0;
    int columns = 0;
    int rows = 0;
    Layout layout = Layout::Grid;  // where the column count came from
};

// The column count of the grid when nothing else gives one: a square, as near
// as the count allows.
int gridColumns(int tiles);

// The name of page `page` of a V2 tileset: the tileset's first character, the
// name after its first two ("AR2600" -> "A2600"), and the page in 2 digits.
std::string tisPageName(std::string_view tisName, std::uint32_t page);

// The area as its WED lays out the tileset: the first overlay's width and
// height in tiles and, for each of its cells row by row, the tile the game
// shows there (the first of the cell's run in the tile lookup table), or -1
// for a cell of no tiles.
struct WedMap {
    int width = 0, height = 0;
    std::vector<int> cells;
};

// Nothing when the bytes are not a WED or its first overlay, tile map or
// lookup table is cut short.
std::optional<WedMap> wedMap(std::span<const std::uint8_t> wed);

// Decodes the tileset named `name` (the resource name, no extension): its
// WED and its pages come through `resolve`.
Result<Tileset> decodeTis(std::span<const std::uint8_t> bytes, std::string_view name,
                          const Resolver& resolve = {}, const TisOptions& options = {});

}  // namespace hd
