#include "bif.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "inflate.h"
#include "reader.h"

namespace hd {
namespace {

constexpr char kPlainSig[] = "BIFFV1  ";
constexpr char kBifcSig[] = "BIFCV1.0";
constexpr char kBifV1Sig[] = "BIF V1.0";

// No archive writer makes blocks this large; a header that says so is lying,
// and believing it would cost that much memory.
constexpr std::uint32_t kMaxBlock = 32u << 20;

std::string shown(const std::uint8_t* b, std::size_t n) {
    std::string text = "\"";
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = b[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text + "\"";
}

Error damaged(const HostPath& p, const std::string& what, std::int64_t at = -1) {
    return Error::make(kInputPastEnd, displayPath(p), what, at);
}

}  // namespace

const char* formatName(ArchiveFormat f) {
    switch (f) {
        case ArchiveFormat::Bifc:
            return "BIFC";
        case ArchiveFormat::BifV1:
            return "BIF V1.0";
        default:
            return "plain";
    }
}

std::int64_t BifTileset::tisSize() const {
    return kTisHeader + static_cast<std::int64_t>(count) * size;
}

std::vector<std::uint8_t> tisHeader(const BifTileset& t) {
    std::vector<std::uint8_t> h(kTisHeader, 0);
    std::memcpy(h.data(), "TIS V1  ", 8);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(8, static_cast<std::uint32_t>(t.count));
    put(12, static_cast<std::uint32_t>(t.size));
    put(16, kTisHeader);  // where the tiles begin
    put(20, 64);          // a tile's edge in pixels
    return h;
}

bool rangeInside(std::int64_t offset, std::int64_t size, std::int64_t total) {
    if (size == 0) return true;
    return offset >= 0 && size > 0 && size <= total && offset <= total - size;
}

// ---- the three forms behind one plain view

struct Archive::Impl {
    virtual ~Impl() = default;
    virtual Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) = 0;
    virtual std::int64_t size() const = 0;
    virtual File* plain() { return nullptr; }
};

namespace {

struct PlainImpl : Archive::Impl {
    explicit PlainImpl(File f) : file(std::move(f)) {}
    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        return file.readAt(pos, buf);
    }
    std::int64_t size() const override { return file.size(); }
    File* plain() override { return &file; }
    File file;
};

// Blocks of {inflated size, deflated size, zlib data} from offset 12. A read
// inflates only the blocks it covers, found through an index built once.
struct BifcImpl : Archive::Impl {
    struct Block {
        std::int64_t start;  // in the plain view
        std::int64_t at;     // of the zlib data in the file
        std::uint32_t packed;
        std::uint32_t size;
    };

    BifcImpl(File f, std::int64_t total) : file(std::move(f)), total(total) {}

    Result<void> index() {
        std::vector<std::uint8_t> window;
        std::int64_t windowAt = 0;
        std::int64_t pos = 12, start = 0;
        const std::int64_t end = file.size();
        while (start < total) {
            if (end - pos < 8) {
                return damaged(file.path(),
                               "its blocks end after " + std::to_string(start) + " of the " +
                                   std::to_string(total) + " bytes its header gives",
                               pos);
            }
            if (pos < windowAt || pos + 8 > windowAt + static_cast<std::int64_t>(window.size())) {
                window.resize(1 << 20);
                auto n = file.readAt(pos, window);
                if (!n) return n.error();
                window.resize(*n);
                windowAt = pos;
            }
            LeReader rd(window, static_cast<std::size_t>(pos - windowAt));
            std::uint32_t size = *rd.u32();
            std::uint32_t packed = *rd.u32();
            if (size > kMaxBlock || packed > kMaxBlock) {
                return damaged(file.path(),
                               "a block claims " + std::to_string(std::max(size, packed)) +
                                   " bytes, more than any archive holds",
                               pos);
            }
            if (packed > end - pos - 8)
                return damaged(file.path(), "a block runs past the end of the file", pos);
            if (size > total - start) {
                return damaged(file.path(),
                               "its blocks hold more than the " + std::to_string(total) +
                                   " bytes its header gives",
                               pos);
            }
            if (size > 0) blocks.push_back({start, pos + 8, packed, size});
            start += size;
            pos += 8 + static_cast<std::int64_t>(packed);
        }
        return {};
    }

    Result<void> load(std::size_t b) {
        if (cached == b) return {};
        const Block& blk = blocks[b];
        packedBuf.resize(blk.packed);
        if (auto r = file.readExact(blk.at, packedBuf, "a compressed block"); !r) return r;
        cache.resize(blk.size);
        cached = SIZE_MAX;
        if (auto r = inflateExact(packedBuf, cache, displayPath(file.path()), blk.at - 8); !r)
            return r;
        cached = b;
        return {};
    }

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        if (pos < 0)
            return Error::make(kBadRecord, displayPath(file.path()), "negative position", pos);
        std::size_t done = 0;
        while (done < buf.size() && pos < total) {
            auto it = std::upper_bound(blocks.begin(), blocks.end(), pos,
                                       [](std::int64_t p, const Block& b) { return p < b.start; });
            std::size_t b = static_cast<std::size_t>(it - blocks.begin()) - 1;
            if (auto r = load(b); !r) return r.error();
            std::size_t from = static_cast<std::size_t>(pos - blocks[b].start);
            std::size_t n = std::min(buf.size() - done, cache.size() - from);
            std::memcpy(buf.data() + done, cache.data() + from, n);
            done += n;
            pos += static_cast<std::int64_t>(n);
        }
        return done;
    }
    std::int64_t size() const override { return total; }

    File file;
    std::int64_t total;
    std::vector<Block> blocks;
    std::vector<std::uint8_t> packedBuf, cache;
    std::size_t cached = SIZE_MAX;
};

// One zlib stream, inflated once into a temporary file that is read as a
// plain archive: the archive never has to fit in memory.
struct StreamImpl : Archive::Impl {
    explicit StreamImpl(File f) : file(std::move(f)) {}
    ~StreamImpl() override {
        inner.reset();  // Windows removes no file that is still open
        if (!temp.empty()) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
        }
    }

    Result<void> unpack(std::int64_t at, std::uint32_t packed, std::uint32_t total) {
        thread_local std::mt19937_64 rng{std::random_device{}()};
        HostPath dir = std::filesystem::temp_directory_path();
        HostPath path;
        auto out = [&]() -> Result<OutputFile> {
            for (int i = 0; i < 16; ++i) {
                path = dir / ("harrowdig-" + std::to_string(rng()) + ".bif");
                std::error_code ec;
                if (!std::filesystem::exists(path, ec)) return OutputFile::begin(path);
            }
            return Error::make(kFileExists, displayPath(dir), "no free temporary name");
        }();
        if (!out) return out.error();
        const std::string name = displayPath(file.path());
        InflateStream z;
        std::vector<std::uint8_t> in(1 << 16), outBuf(1 << 16);
        std::int64_t pos = at, left = packed, written = 0;
        bool ended = false;
        std::size_t have = 0, used = 0;
        while (!ended) {
            if (used == have && left > 0) {
                auto n = file.readAt(
                    pos, std::span(in.data(), static_cast<std::size_t>(
                                                  std::min<std::int64_t>(left, 1 << 16))));
                if (!n) return n.error();
                if (*n == 0) break;
                have = *n;
                used = 0;
                pos += static_cast<std::int64_t>(*n);
                left -= static_cast<std::int64_t>(*n);
            }
            auto step = z.step(std::span(in.data() + used, have - used), outBuf, name);
            if (!step) return step.error();
            used += step->taken;
            written += static_cast<std::int64_t>(step->written);
            if (written > total) break;
            if (auto r = out->write(std::span(outBuf.data(), step->written)); !r) return r;
            ended = step->ended;
            if (!ended && step->taken == 0 && step->written == 0 && used == have && left == 0)
                break;  // the stream is cut short
        }
        if (!ended || written != total) {
            return damaged(file.path(),
                           "its compressed stream does not inflate to the " +
                               std::to_string(total) + " bytes its header gives",
                           at);
        }
        if (auto r = out->commit(); !r) return r;
        temp = path;
        auto f = File::openRead(path);
        if (!f) return f.error();
        inner.emplace(std::move(*f));
        return {};
    }

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        return inner->readAt(pos, buf);
    }
    std::int64_t size() const override { return inner->size(); }

    File file;
    std::optional<File> inner;
    HostPath temp;
};

}  // namespace

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(const HostPath& path) {
    auto f = File::openRead(path);
    if (!f) return f.error();
    std::uint8_t sig[8] = {};
    auto n = f->readAt(0, sig);
    if (!n) return n.error();
    auto is = [&](const char* s) { return *n == 8 && std::memcmp(sig, s, 8) == 0; };

    std::unique_ptr<Impl> impl;
    ArchiveFormat format = ArchiveFormat::Plain;
    if (is(kPlainSig)) {
        impl = std::make_unique<PlainImpl>(std::move(*f));
    } else if (is(kBifcSig)) {
        std::uint8_t b[4];
        if (auto r = f->readExact(8, b, "the inflated size"); !r) return r.error();
        auto bifc = std::make_unique<BifcImpl>(std::move(*f), *LeReader(b).u32());
        if (auto r = bifc->index(); !r) return r.error();
        impl = std::move(bifc);
        format = ArchiveFormat::Bifc;
    } else if (is(kBifV1Sig)) {
        std::uint8_t b[4];
        if (auto r = f->readExact(8, b, "the name length"); !r) return r.error();
        std::int64_t at = 12 + static_cast<std::int64_t>(*LeReader(b).u32());
        std::uint8_t sizes[8];
        if (auto r = f->readExact(at, sizes, "the stream sizes"); !r) return r.error();
        LeReader rd(sizes);
        std::uint32_t total = *rd.u32(), packed = *rd.u32();
        if (packed > f->size() - at - 8)
            return damaged(path, "its compressed stream runs past the end of the file", at + 8);
        auto stream = std::make_unique<StreamImpl>(std::move(*f));
        if (auto r = stream->unpack(at + 8, packed, total); !r) return r.error();
        impl = std::move(stream);
        format = ArchiveFormat::BifV1;
    } else {
        return Error::make(kBadFormat, displayPath(path),
                           "is not an archive: it begins with " + shown(sig, *n) +
                               ", not \"BIFFV1  \", \"BIFCV1.0\" or \"BIF V1.0\"");
    }

    Archive a(std::move(impl));
    a.format_ = format;
    a.path_ = path;
    a.size_ = a.impl_->size();
    if (format != ArchiveFormat::Plain) {
        std::uint8_t inner[8] = {};
        auto got = a.readAt(0, inner);
        if (!got) return got.error();
        if (*got != 8 || std::memcmp(inner, kPlainSig, 8) != 0)
            return damaged(path,
                           "its compressed data holds no plain archive but " + shown(inner, *got));
    }
    std::uint8_t head[12];
    if (auto r = a.readExact(8, head, "the archive header"); !r) return r.error();
    LeReader rd(head);
    a.entryCount_ = *rd.i32();
    a.tilesetCount_ = *rd.i32();
    a.tableOffset_ = *rd.u32();
    return a;
}

Result<void> Archive::checkTables() const {
    if (entryCount_ < 0 || tilesetCount_ < 0) {
        return damaged(path_, "its header gives " + std::to_string(entryCount_) + " entries and " +
                                  std::to_string(tilesetCount_) + " tilesets");
    }
    std::int64_t bytes = kEntrySize * entryCount_ + kTilesetSize * tilesetCount_;
    if (tableOffset_ > size_ || bytes > size_ - tableOffset_) {
        return damaged(path_, "its table of " + std::to_string(entryCount_) + " entries and " +
                                  std::to_string(tilesetCount_) + " tilesets at offset " +
                                  std::to_string(tableOffset_) + " runs past the end of the " +
                                  std::to_string(size_) + "-byte archive");
    }
    return {};
}

Result<BifFileEntry> Archive::entry(std::int64_t k) {
    std::uint8_t b[14];
    if (auto r = readExact(entryOffset(k), b, "the file-entry table"); !r) return r.error();
    LeReader rd(b);
    BifFileEntry e;
    e.locatorlow = *rd.i16();
    e.locatorhigh = *rd.i16();
    e.offset = *rd.i32();
    e.size = *rd.i32();
    e.restype = *rd.i16();
    return e;
}

Result<BifTileset> Archive::tileset(std::int64_t k) {
    std::uint8_t b[18];
    if (auto r = readExact(tilesetOffset(k), b, "the tileset table"); !r) return r.error();
    LeReader rd(b);
    BifTileset t;
    t.locator = *rd.u32();
    t.offset = *rd.i32();
    t.count = *rd.i32();
    t.size = *rd.i32();
    t.restype = *rd.i16();
    return t;
}

Result<std::size_t> Archive::readAt(std::int64_t pos, std::span<std::uint8_t> buf) {
    return impl_->readAt(pos, buf);
}

Result<void> Archive::readExact(std::int64_t pos, std::span<std::uint8_t> buf,
                                std::string_view what) {
    auto n = readAt(pos, buf);
    if (!n) return n.error();
    if (*n != buf.size())
        return damaged(path_, std::string(what) + " runs past the end of the archive", pos);
    return {};
}

File* Archive::plainFile() {
    return impl_->plain();
}

}  // namespace hd
