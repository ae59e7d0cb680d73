// Writes the fuzz targets' seed corpus with the tests' game-file writer:
// make-fuzz-seeds DIR makes DIR/{key,archive,tlk,registry,pictures,sav,zip,sounds}/.
#include <cstdio>
#include <filesystem>
#include <string>

#include "gamewriter.h"
#include "picturewriter.h"
#include "zipwriter.h"
#include "soundwriter.h"

using namespace hd::testing;
namespace fs = std::filesystem;

namespace {

// Four BIF paths and seven resources, one of them named with an embedded NUL (three bytes, "A",
// NUL, "B") and two of them tilesets.
KeySpec sampleKey() {
    KeySpec k;
    k.bifs = {{"data\\DEFAULT.bif"},
              {"data\\AREA0100.bif"},
              {"movies\\MOVIECD1.bif"},
              {"data\\AREA010A.bif"}};
    k.resources = {res("AR0100", 1010, 1, 0), res("AR0100", 1001, 1, 1),
                   res("OTHER", 4, 0, 0),     res(std::string("A\0B", 3), 1000, 1, 2),
                   res("SWORD1", 1005, 1, 3), tilesetRes("AR0100", 1, 0),
                   tilesetRes("AR0101", 1, 5)};
    return k;
}

// Entries 0 to 3, with entry 2 empty, so a zero-length resource is in the corpus.
BifSpec sampleBif() {
    BifSpec b;
    b.entries = {entry(0, 1010, pattern(40)), entry(1, 1001, pattern(70)), entry(2, 1000, {}),
                 entry(3, 1005, pattern(30))};
    return b;
}

// Laid out as the Enhanced Editions do, with two tilesets (the second's
// index reaching into its locator's high half).
BifSpec areaBif() {
    BifSpec b = sampleBif();
    b.tableAtEnd = true;
    b.tilesets = {tileset(0, 5120, pattern(5120, 2)), tileset(5, 12, pattern(36, 3))};
    return b;
}

// Writes straight through writeFile; pictureSeeds shadows it with a lambda that numbers the seeds.
void put(const fs::path& p, const Bytes& b) {
    writeFile(p, b);
}

// A picture seed: type selector, columns, the resource's length, the
// resource, then what the resolver serves.
Bytes pictureSeed(std::uint8_t selector, const Bytes& resource, const Bytes& other = {}) {
    // The four header bytes fuzz_pictures reads: the selector (an index into its types, 0 BMP, 1
    // BAM, 2 MOS, 3 TIS, 4 PVRZ), a column count of 0, and the resource's length low byte first.
    Bytes b = {selector, 0, static_cast<std::uint8_t>(resource.size()),
               static_cast<std::uint8_t>(resource.size() >> 8)};
    b.insert(b.end(), resource.begin(), resource.end());
    b.insert(b.end(), other.begin(), other.end());
    return b;
}

// Hostile pictures that once aborted or ran for hours, named for what they
// are: the resolver serves their one page under every page name.
void hostileSeeds(const fs::path& dir) {
    // These seeds get descriptive names, not numbers.
    auto named = [&](const char* name, const Bytes& b) { writeFile(dir / name, b); };
    // A MOSC of 65535 x 65535 pixels in 16 x 16 blocks of 4096.
    Bytes mos = {'M', 'O', 'S', ' ', 'V', '1',  ' ', ' ', 0xFF, 0xFF, 0xFF, 0xFF,
                 16,  0,   16,  0,   0,   0x10, 0,   0,   24,   0,    0,    0};
    mos.resize(mos.size() + 256 * 1028 + 4096, 0);
    named("hostile-mosc-65535-square", pictureSeed(2, compressedBytes("MOSC", mos)));
    // 400 blocks alternating between two pages that are not kept together.
    const Bytes big = pvrzFromBlocks(8192, 4100, 7, Bytes(std::size_t{2048} * 1025 * 8, 0));
    std::vector<BlockSpec> blocks;
    // Block k uses page k % 2, so neighbours switch pages, and its last two values step by 64
    // across a grid 20 blocks wide: k = 21 lands at (64, 64), and 400 blocks fill the 1280 x 1280
    // picture.
    for (std::uint32_t k = 0; k < 400; ++k)
        blocks.push_back({k % 2, 0, 0, 64, 64, k % 20 * 64, k / 20 * 64});
    named("hostile-mos-v2-pages-alternate", pictureSeed(2, mosV2Bytes(1280, 1280, blocks), big));
    // 1,800 blocks each covering the whole 4096 x 4096 picture.
    const Bytes page = pvrzFromBlocks(4096, 4096, 7, Bytes(std::size_t{1024} * 1024 * 8, 0));
    // The 1,800 blocks are all copies of one block on page 0.
    named("hostile-mos-v2-blocks-repeat",
          pictureSeed(
              2, mosV2Bytes(4096, 4096, std::vector<BlockSpec>(1800, {0, 0, 0, 4096, 4096, 0, 0})),
              page));
}

void pictureSeeds(const fs::path& dir) {
    const Palette colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    BmpSpec bmp;
    bmp.width = 3, bmp.height = 2, bmp.bpp = 4, bmp.palette = colours,
    bmp.pixels = {0, 1, 2, 3, 2, 1};
    BamSpec bam;
    bam.palette = colours;
    bam.frames = {{3, 2, 1, 1, {0, 0, 1, 2, 0, 3}, true}, {2, 2, 0, 0, {1, 2, 3, 0}, false}};
    bam.cycles = {{0, 1}, {1}};
    MosSpec mos;
    mos.width = 66, mos.height = 3, mos.palettes = {colours};
    mos.indices.assign(66 * 3, 1);
    TisTileSpec tile;
    tile.palette = colours;
    PageSpec page;
    page.width = 64, page.height = 64, page.format = 11;
    const Bytes pvrz = pvrzBytes(page);
    // k runs from 1, so the files are seed-1, seed-2 and on.
    int k = 0;
    auto put = [&](const Bytes& b) { writeFile(dir / ("seed-" + std::to_string(++k)), b); };
    put(pictureSeed(0, bmpBytes(bmp)));
    put(pictureSeed(1, bamBytes(bam)));
    put(pictureSeed(1, compressedBytes("BAMC", bamBytes(bam))));
    put(pictureSeed(2, mosBytes(mos)));
    put(pictureSeed(2, compressedBytes("MOSC", mosBytes(mos))));
    // The TIS seed gets a WED as the resolver's bytes; the version 2 seeds below get the PVRZ
    // page.
    put(pictureSeed(3, tisBytes({tile}), wedBytes(1, 1)));
    put(pictureSeed(4, pvrz));
    put(pictureSeed(3, tisV2Bytes({{0, 0, 0}, {0xFFFFFFFF, 0, 0}}), pvrz));
    put(pictureSeed(2, mosV2Bytes(20, 10, {{0, 0, 0, 10, 10, 0, 0}}), pvrz));
    put(pictureSeed(1, bamV2Bytes({{4, 4, 1, 1, 0, 1}}, {{1, 0}}, {{0, 0, 0, 4, 4, 0, 0}}), pvrz));
    hostileSeeds(dir);
}

// Sounds: a bare stream using every packer through the transform, a WAVC
// sound, and a playlist with its piece.
void soundSeeds(const fs::path& dir) {
    AcmSpec acm;
    acm.level = 2;
    acm.rows = 3;
    acm.samples = 20;
    const int packers[] = {0,        3,        8,        16,       kPackK13, kPackK12,
                           kPackT15, kPackK24, kPackK23, kPackT27, kPackK35, kPackK34,
                           kPackK45, kPackK44, kPackT37, 5};
    // Sixteen packers fill 4 blocks of 4 columns, block b column c taking packers[b * 4 + c]:
    // block 2 column 1 takes index 9, kPackT27.
    for (int b = 0; b < 4; ++b) {
        AcmBlock block{7, 3, {}};
        for (int c = 0; c < 4; ++c) {
            const int p = packers[b * 4 + c];
            block.columns.push_back(
                {p, p == 0 ? std::vector<int>{0, 0, 0} : std::vector<int>{1, 0, -1}});
        }
        acm.blocks.push_back(block);
    }
    const Bytes stream = acmBytes(acm);
    // Selector 0 is even, so fuzz_sounds decodes the remaining bytes as one sound.
    Bytes bare = {0};
    bare.insert(bare.end(), stream.begin(), stream.end());
    // Also selector 0: soundKind tells WAVC from bare ACM.
    Bytes wavc = {0};
    const Bytes w = wavcBytes({2, 22050}, stream);
    wavc.insert(wavc.end(), w.begin(), w.end());
    const std::string mus = "BM1\r\n2\r\nA\r\nB  @TAG END\r\n";
    // Selector 1, then the playlist's 16-bit length with a high byte of 0, the text, and the
    // stream served for every piece it names.
    Bytes playlist = {1, static_cast<std::uint8_t>(mus.size()), 0};
    playlist.insert(playlist.end(), mus.begin(), mus.end());
    playlist.insert(playlist.end(), stream.begin(), stream.end());
    put(dir / "seed-1", bare);
    put(dir / "seed-2", wavc);
    put(dir / "seed-3", playlist);
}

// The fuzz_archive input: the key's length in two bytes, low first, then the key, then the
// archive.
Bytes withLength(const Bytes& key, const Bytes& bif) {
    Bytes b = {static_cast<std::uint8_t>(key.size()), static_cast<std::uint8_t>(key.size() >> 8)};
    b.insert(b.end(), key.begin(), key.end());
    b.insert(b.end(), bif.begin(), bif.end());
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    // The same key and BIF feed the key, archive and zip corpora.
    Bytes key = keyBytes(sampleKey());
    Bytes bif = bifBytes(sampleBif());
    pictureSeeds(dir / "pictures");
    soundSeeds(dir / "sounds");

    Bytes keyIn = {16};  // archive code 16: AREA0100's table position
    keyIn.insert(keyIn.end(), key.begin(), key.end());
    put(dir / "key" / "seed-1", keyIn);
    KeySpec cut = sampleKey();
    cut.truncateTo = 60;
    // An odd first byte makes fuzz_key scan with kNoBiffid.
    Bytes cutIn = {1};
    Bytes cutKey = keyBytes(cut);
    cutIn.insert(cutIn.end(), cutKey.begin(), cutKey.end());
    put(dir / "key" / "seed-2", cutIn);
    // Names past byte 32,767, found only through the 32-bit offset field.
    KeySpec many;
    for (int k = 0; k < 1400; ++k)
        many.bifs.push_back({"data\\A" + std::to_string(k) + ".bif"});
    // First byte 0 is even, so the scan asks for archive code 0 * 16 = 0.
    Bytes manyIn = {0};
    Bytes manyKey = keyBytes(many);
    manyIn.insert(manyIn.end(), manyKey.begin(), manyKey.end());
    put(dir / "key" / "names-past-32767", manyIn);

    put(dir / "archive" / "seed-1", withLength(key, bif));
    BifSpec bad = sampleBif();
    // Entry 1 claims 1 MiB but holds 70 bytes.
    bad.entries[1].size = 1 << 20;
    put(dir / "archive" / "seed-2", withLength(key, bifBytes(bad)));
    KeySpec hostile = sampleKey();
    // A resource name with parent steps, so extraction must still write nothing outside its output
    // folder.
    hostile.resources[0].name = "..\\..\\x";
    put(dir / "archive" / "seed-3", withLength(keyBytes(hostile), bif));
    // The compressed forms, in blocks small enough that fields straddle them.
    Bytes area = bifBytes(areaBif());
    // The BIFC form is built in 512-byte blocks.
    put(dir / "archive" / "seed-4", withLength(key, bifcBytes(area, 512)));
    put(dir / "archive" / "seed-5", withLength(key, cbfBytes(area, "data\\AREA0100.bif")));

    TlkSpec tlk{{"Hello", "", "Long Sword +1", std::string("a\0b", 3)}};
    // String number 2, low byte first, selects "Long Sword +1".
    Bytes tlkIn = {2, 0};
    Bytes tlkBytesOut = tlkBytes(tlk);
    tlkIn.insert(tlkIn.end(), tlkBytesOut.begin(), tlkBytesOut.end());
    put(dir / "tlk" / "seed-1", tlkIn);

    // A DLC: its key, a stored and a deflated archive, a deflated loose file; and zip64.
    ZipSpec dlc;
    dlc.items = {stored("mod.key", key), stored("data/AREA0100.bif", area),
                 deflated("data/DEFAULT.bif", bif), deflated("override/SWORD1.ITM", pattern(50))};
    put(dir / "zip" / "seed-1", zipBytes(dlc));
    // The same items again, written with zip64 records.
    dlc.zip64 = true;
    put(dir / "zip" / "seed-2", zipBytes(dlc));

    SavSpec sav;
    sav.entries = {{"AR2600.ARE", compressible(3000, 1)}, {"AR2600.STO", pattern(40, 2)}};
    put(dir / "sav" / "seed-1", savBytes(sav));
    // The second entry's data are garbled in this seed.
    sav.entries[1].garbled = true;
    put(dir / "sav" / "seed-2", savBytes(sav));

    // A string value, an expandable hex value continued onto a second line, and a dword value.
    const std::string reg =
        "WINE REGISTRY Version 2\n\n"
        "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate] 1700000000\n"
        "\"Path\"=\"C:\\\\Program Files\\\\BG\\\\\"\n"
        "\"Other\"=hex(2):43,00,3a,00,\\\n  00,00\n"
        "\"Count\"=dword:0000012c\n";
    put(dir / "registry" / "seed-1", Bytes(reg.begin(), reg.end()));
    return 0;
}
