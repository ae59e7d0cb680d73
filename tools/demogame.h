// The demo game: a small game folder shaped like Baldur's Gate, for trying
// Harrowdig without the game. Every byte is made here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hd::demo {

struct DemoArchive {
    std::string keyName;   // as chitin.key stores it, e.g. "data\Items.bif"
    bool present = false;  // written to disk
};

// Writes chitin.key, Dialog.tlk, data\ and movies\ into dir (created when
// missing; files of the same names are replaced). Returns the key's archive
// table in order: the classic game's 141 records, then four archives in the
// layouts and forms of later games (the table at the end, BIFCV1.0, BIF V1.0
// as .cbf, and an area archive of tilesets), then Gallery.bif, a picture of
// every kind: animations (BAM, BAMC, BAM V2), screens (MOS, MOSC, MOS V2) and
// an Enhanced Edition area's tileset with its WED and texture pages.
std::vector<DemoArchive> writeDemoGame(const std::filesystem::path& dir);

// Resource bytes, each a real file of its type.
std::vector<unsigned char> bmpPicture(int width, int height);
std::vector<unsigned char> wavTone(double hertz, double seconds);

}  // namespace hd::demo
