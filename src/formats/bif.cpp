#include "bif.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <tuple>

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

namespace {

// A temporary file of a free random name, removed when this is dropped.
struct TempFile {
    HostPath path;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    Result<OutputFile> create() {
        thread_local std::mt19937_64 rng{std::random_device{}()};
        HostPath dir = std::filesystem::temp_directory_path();
        for (int i = 0; i < 16; ++i) {
            HostPath p = dir / ("harrowdig-" + std::to_string(rng()) + ".bif");
            std::error_code ec;
            if (!std::filesystem::exists(p, ec)) {
                path = p;
                return OutputFile::begin(p);
            }
        }
        return Error::make(kFileExists, displayPath(dir), "no free temporary name");
    }
};

// The bytes of an archive: a whole file, or a stored zip entry read in place
// at its offset inside the zip. Reads stop at the window's end.
struct Window {
    File file;
    std::int64_t base = 0;
    std::int64_t length = 0;
    HostPath shown;  // the file, or "the.zip/data/X.bif"

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) {
        if (pos < 0) return Error::make(kBadRecord, displayPath(shown), "negative position", pos);
        if (pos >= length) return std::size_t{0};
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(length - pos, static_cast<std::int64_t>(buf.size())));
        return file.readAt(base + pos, buf.first(n));
    }
    Result<void> readExact(std::int64_t pos, std::span<std::uint8_t> buf, std::string_view what) {
        auto n = readAt(pos, buf);
        if (!n) return n.error();
        if (*n != buf.size())
            return Error::make(kInputPastEnd, displayPath(shown),
                               std::string(what) + " runs past the end of the file", pos);
        return {};
    }
    std::int64_t size() const { return length; }
    const HostPath& path() const { return shown; }
};

}  // namespace

struct Archive::Impl {
    virtual ~Impl() = default;
    virtual Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) = 0;
    virtual Result<std::span<const std::uint8_t>> view(std::int64_t, std::size_t) {
        return std::span<const std::uint8_t>();
    }
    virtual std::int64_t size() const = 0;
    virtual File* plain() { return nullptr; }
    virtual void readAhead(std::span<const std::pair<std::int64_t, std::int64_t>>, int) {}
    virtual void endReadAhead() {}
    virtual std::int64_t plainBase() const { return 0; }
};

namespace {

struct PlainImpl : Archive::Impl {
    explicit PlainImpl(Window f) : file(std::move(f)) {}
    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        return file.readAt(pos, buf);
    }
    std::int64_t size() const override { return file.size(); }
    File* plain() override { return &file.file; }
    std::int64_t plainBase() const override { return file.base; }
    Window file;
};

// Blocks of {inflated size, deflated size, zlib data} from offset 12. A read
// inflates only the blocks it covers, found through an index built once. A
// pass over many resources announces them (readAhead): their blocks are then
// inflated in runs ("chunks") by a few threads, ahead of the reads, in the
// order the reads will want them.
struct BifcImpl : Archive::Impl {
    struct Block {
        std::int64_t start;  // in the plain view
        std::int64_t at;     // of the zlib data in the file
        std::uint32_t packed;
        std::uint32_t size;
    };

    // A run of consecutive blocks inflated together: up to this many bytes,
    // so that a thread's hand-over costs little against its inflation, and
    // at most a 64th of the archive, so that a small one is shared out too.
    static constexpr std::int64_t kChunkBytes = 512 << 10;
    static constexpr std::int64_t kMinChunkBytes = 16 << 10;
    // Chunks in flight per thread: enough that the reader seldom waits, few
    // enough that memory stays a few MiB.
    static constexpr std::size_t kChunksPerThread = 4;

    struct Chunk {
        std::size_t first = 0, last = 0;  // block indexes
        std::int64_t start = 0, end = 0;  // in the plain view
        std::unique_ptr<std::uint8_t[]> bytes;
        // The blocks that did not inflate, in order: a read reaching one gets
        // the error that reading it alone gives.
        std::vector<std::pair<std::size_t, Error>> failed;
        bool ready = false;    // under ReadAhead::m
        bool dropped = false;  // passed by the reader before a thread took it

        const Error* failure(std::size_t b) const {
            for (const auto& [block, error] : failed)
                if (block == b) return &error;
            return nullptr;
        }
    };

    struct ReadAhead {
        std::mutex m;
        std::condition_variable work, ready;
        std::vector<std::pair<std::size_t, std::size_t>> plan;  // chunks, in reading order
        std::size_t planned = 0;                                // the next one handed out
        std::deque<std::shared_ptr<Chunk>> window;              // handed out, reading order
        std::deque<std::shared_ptr<Chunk>> todo;                // not yet taken by a thread
        std::int64_t windowBytes = 0;
        std::size_t maxChunks = 0;
        std::int64_t maxBytes = 0;
        bool stop = false;
        std::vector<std::thread> threads;
    };

    BifcImpl(Window f, std::int64_t total)
        : file(std::move(f)), name(displayPath(file.path())), total(total) {}
    ~BifcImpl() override { endReadAhead(); }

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

    std::size_t blockAt(std::int64_t pos) const {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), pos,
                                   [](std::int64_t p, const Block& b) { return p < b.start; });
        return static_cast<std::size_t>(it - blocks.begin()) - 1;
    }

    // The file is read by the reader and the threads alike; Windows reads at
    // a position by seeking first, so one read at a time.
    Result<void> readFile(std::int64_t at, std::span<std::uint8_t> buf) {
        std::lock_guard lock(fileLock);
        return file.readExact(at, buf, "a compressed block");
    }

    Result<void> inflateBlock(std::size_t b, std::span<const std::uint8_t> packed,
                              std::uint8_t* out) {
        const Block& blk = blocks[b];
        return inflateExact(packed, std::span(out, blk.size), name, blk.at - 8);
    }

    Result<void> load(std::size_t b) {
        if (cached == b) return {};
        const Block& blk = blocks[b];
        packedBuf.resize(blk.packed);
        if (auto r = readFile(blk.at, packedBuf); !r) return r;
        cache.resize(blk.size);
        cached = SIZE_MAX;
        if (auto r = inflateBlock(b, packedBuf, cache.data()); !r) return r;
        cached = b;
        return {};
    }

    // ---- reading ahead

    void readAhead(std::span<const std::pair<std::int64_t, std::int64_t>> ranges,
                   int threads) override {
        endReadAhead();
        if (threads <= 0 || blocks.empty()) return;
        auto ra = std::make_unique<ReadAhead>();
        auto& plan = ra->plan;
        const std::int64_t chunkBytes = std::clamp(total / 64, kMinChunkBytes, kChunkBytes);
        for (auto [offset, size] : ranges) {
            if (size <= 0 || offset < 0 || offset >= total) continue;
            const std::size_t b0 = blockAt(offset);
            const std::size_t b1 = blockAt(offset + std::min(size, total - offset) - 1);
            for (std::size_t b = b0; b <= b1; ++b) {
                if (!plan.empty() && plan.back().second == b) continue;
                if (!plan.empty() && plan.back().second + 1 == b &&
                    blocks[b].start - blocks[plan.back().first].start < chunkBytes) {
                    plan.back().second = b;
                    continue;
                }
                plan.emplace_back(b, b);
            }
        }
        if (plan.empty()) return;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(threads), plan.size());
        ra->maxChunks = kChunksPerThread * n;
        ra->maxBytes = static_cast<std::int64_t>(ra->maxChunks) * chunkBytes;
        ahead_ = std::move(ra);
        {
            std::lock_guard lock(ahead_->m);
            refill();
        }
        try {
            for (std::size_t i = 0; i < n; ++i)
                ahead_->threads.emplace_back([this] { inflateAhead(); });
        } catch (const std::system_error&) {
            // The system gives no more threads: those it gave do the work,
            // and with none every block is inflated as it is read.
            if (ahead_->threads.empty()) ahead_.reset();
        }
    }

    void endReadAhead() override {
        if (!ahead_) return;
        {
            std::lock_guard lock(ahead_->m);
            ahead_->stop = true;
        }
        ahead_->work.notify_all();
        for (auto& t : ahead_->threads)
            t.join();
        ahead_.reset();
        current_.reset();
    }

    // Hands out the next chunks of the plan while the window has room; under m.
    void refill() {
        ReadAhead& ra = *ahead_;
        while (ra.planned < ra.plan.size() && ra.window.size() < ra.maxChunks &&
               (ra.window.size() < 2 || ra.windowBytes < ra.maxBytes)) {
            auto c = std::make_shared<Chunk>();
            std::tie(c->first, c->last) = ra.plan[ra.planned++];
            c->start = blocks[c->first].start;
            c->end = blocks[c->last].start + blocks[c->last].size;
            ra.windowBytes += c->end - c->start;
            ra.window.push_back(c);
            ra.todo.push_back(std::move(c));
            ra.work.notify_one();
        }
    }

    // One thread of the read-ahead: takes chunks in reading order.
    void inflateAhead() {
        std::vector<std::uint8_t> packed;
        for (;;) {
            std::shared_ptr<Chunk> c;
            {
                std::unique_lock lock(ahead_->m);
                ahead_->work.wait(lock, [&] { return ahead_->stop || !ahead_->todo.empty(); });
                if (ahead_->stop) return;
                c = std::move(ahead_->todo.front());
                ahead_->todo.pop_front();
                if (c->dropped) continue;
            }
            inflateChunk(*c, packed);
            {
                std::lock_guard lock(ahead_->m);
                c->ready = true;
            }
            ahead_->ready.notify_all();
        }
    }

    void inflateChunk(Chunk& c, std::vector<std::uint8_t>& packed) {
        c.bytes.reset(new std::uint8_t[static_cast<std::size_t>(c.end - c.start)]);
        // The chunk's packed bytes lie together in the file, block headers
        // between them: one read for all, unless empty blocks between them
        // claim much more than the chunk's own data.
        const std::int64_t from = blocks[c.first].at;
        const std::int64_t to = blocks[c.last].at + blocks[c.last].packed;
        std::int64_t own = 0;
        for (std::size_t b = c.first; b <= c.last; ++b)
            own += blocks[b].packed + 8;
        bool together = to - from <= 2 * own;
        if (together) {
            packed.resize(static_cast<std::size_t>(to - from));
            together = static_cast<bool>(readFile(from, packed));
        }
        std::vector<std::uint8_t> one;
        for (std::size_t b = c.first; b <= c.last; ++b) {
            const Block& blk = blocks[b];
            std::span<const std::uint8_t> in;
            if (together) {
                in = std::span<const std::uint8_t>(packed).subspan(
                    static_cast<std::size_t>(blk.at - from), blk.packed);
            } else {
                // Block by block, so that a read failing fails as it would alone.
                one.resize(blk.packed);
                if (auto r = readFile(blk.at, one); !r) {
                    c.failed.emplace_back(b, r.error());
                    continue;
                }
                in = one;
            }
            if (auto r = inflateBlock(b, in, c.bytes.get() + (blk.start - c.start)); !r)
                c.failed.emplace_back(b, r.error());
        }
    }

    // The ready chunk that holds block b, when the read-ahead planned it: the
    // chunks before it are passed and make room for more. Null when it did not.
    Chunk* ahead(std::size_t b) {
        if (current_ && current_->first <= b && b <= current_->last) return current_.get();
        if (!ahead_) return nullptr;
        ReadAhead& ra = *ahead_;
        std::unique_lock lock(ra.m);
        std::size_t i = 0;
        while (i < ra.window.size() && !(ra.window[i]->first <= b && b <= ra.window[i]->last))
            ++i;
        if (i == ra.window.size()) return nullptr;
        for (; i > 0; --i) {
            ra.window.front()->dropped = true;
            ra.windowBytes -= ra.window.front()->end - ra.window.front()->start;
            ra.window.pop_front();
        }
        current_ = ra.window.front();
        refill();
        ra.ready.wait(lock, [&] { return current_->ready; });
        return current_.get();
    }

    // Where the good bytes from block b of chunk c end: at the first block
    // after it that failed, or at the chunk's end.
    static std::int64_t goodEnd(const Chunk& c, std::size_t b, const std::vector<Block>& blocks) {
        std::int64_t end = c.end;
        for (const auto& [block, error] : c.failed)
            if (block > b) end = std::min(end, blocks[block].start);
        return end;
    }

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        if (pos < 0) return Error::make(kBadRecord, name, "negative position", pos);
        std::size_t done = 0;
        while (done < buf.size() && pos < total) {
            const std::size_t b = blockAt(pos);
            const std::uint8_t* from;
            std::int64_t until;
            if (Chunk* c = ahead(b)) {
                if (const Error* e = c->failure(b)) return *e;
                from = c->bytes.get() + (pos - c->start);
                until = goodEnd(*c, b, blocks);
            } else {
                if (auto r = load(b); !r) return r.error();
                from = cache.data() + (pos - blocks[b].start);
                until = blocks[b].start + blocks[b].size;
            }
            std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buf.size() - done), until - pos));
            std::memcpy(buf.data() + done, from, n);
            done += n;
            pos += static_cast<std::int64_t>(n);
        }
        return done;
    }

    Result<std::span<const std::uint8_t>> view(std::int64_t pos, std::size_t max) override {
        if (!ahead_ || pos < 0 || pos >= total || max == 0) return std::span<const std::uint8_t>();
        const std::size_t b = blockAt(pos);
        Chunk* c = ahead(b);
        if (!c) return std::span<const std::uint8_t>();
        if (const Error* e = c->failure(b)) return *e;
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(max, 1u << 30)),
                                   goodEnd(*c, b, blocks) - pos);
        return std::span<const std::uint8_t>(c->bytes.get() + (pos - c->start),
                                             static_cast<std::size_t>(n));
    }

    std::int64_t size() const override { return total; }

    Window file;
    std::mutex fileLock;
    std::string name;
    std::int64_t total;
    std::vector<Block> blocks;
    std::vector<std::uint8_t> packedBuf, cache;
    std::size_t cached = SIZE_MAX;
    std::unique_ptr<ReadAhead> ahead_;
    std::shared_ptr<Chunk> current_;  // the ready chunk the reader is in
};

// ---- BIF V1.0: one zlib stream

// The plain archive a stream inflates to: in memory up to kStreamInMemory,
// else in a scratch file that has no name.
struct Inflated {
    std::unique_ptr<std::uint8_t[]> memory;
    std::int64_t size = 0;
    std::optional<File> scratch;
    std::mutex scratchLock;  // one read at a time: Windows seeks to read

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) {
        if (scratch) {
            std::lock_guard lock(scratchLock);
            return scratch->readAt(pos, buf);
        }
        if (pos < 0) return Error::make(kBadRecord, {}, "negative position", pos);
        if (pos >= size) return std::size_t{0};
        std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), size - pos));
        if (n > 0) std::memcpy(buf.data(), memory.get() + pos, n);  // an empty span may be null
        return n;
    }
};

// What makes two opens the same stream: the file's identity and time, and
// the stream's own place, sizes and closing checksum.
struct StreamKey {
    std::string path;
    std::int64_t fileSize = 0, modified = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t at = 0;
    std::uint32_t packed = 0, total = 0, checksum = 0;
    bool operator==(const StreamKey&) const = default;
};

// The streams inflated last, so that a command opening one archive for every
// resource inflates it once.
class InflatedStreams {
  public:
    std::shared_ptr<Inflated> find(const StreamKey& key) {
        std::lock_guard lock(m_);
        for (const auto& [k, v] : kept_)
            if (k == key) return v;
        return nullptr;
    }
    void keep(const StreamKey& key, std::shared_ptr<Inflated> v) {
        std::lock_guard lock(m_);
        kept_.emplace_front(key, std::move(v));
        if (kept_.size() > kKept) kept_.pop_back();
    }

  private:
    static constexpr std::size_t kKept = 2;
    std::mutex m_;
    std::deque<std::pair<StreamKey, std::shared_ptr<Inflated>>> kept_;
};

std::atomic<std::int64_t> inflatedCount{0};

InflatedStreams& inflatedStreams() {
    static InflatedStreams streams;
    return streams;
}

// The key names the file the window lies in and the stream's place in that
// file, so two archives stored in one zip are told apart.
Result<StreamKey> streamKey(Window& w, std::int64_t at, std::uint32_t packed, std::uint32_t total) {
    File& f = w.file;
    StreamKey key;
    std::error_code ec;
    const HostPath absolute = std::filesystem::absolute(f.path(), ec);
    key.path = displayPath(ec ? f.path() : absolute);
    key.fileSize = f.size();
    key.at = w.base + at;
    key.packed = packed;
    key.total = total;
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(f.descriptor(), &st) == 0) key.modified = st.st_mtime;
#else
    struct stat st;
    if (::fstat(f.descriptor(), &st) == 0) {
        key.modified =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    }
#endif
    // A zlib stream ends in the checksum of all it inflates to.
    if (packed >= 4) {
        std::uint8_t b[4];
        if (auto r = w.readExact(at + packed - 4, b, "the compressed stream"); !r) return r.error();
        key.checksum = *LeReader(b).u32();
    }
    return key;
}

Result<std::shared_ptr<Inflated>> inflateStream(Window& file, std::int64_t at, std::uint32_t packed,
                                                std::uint32_t total) {
    const std::string name = displayPath(file.path());
    auto inflated = std::make_shared<Inflated>();
    if (total <= kStreamInMemory) {
        // Not zeroed first: the stream fills it, and a stream that falls
        // short is refused. Without the memory, a scratch file does.
        inflated->memory.reset(new (std::nothrow) std::uint8_t[std::max<std::uint32_t>(total, 1)]);
    }
    if (!inflated->memory) {
        auto scratch = File::scratch(name);
        if (!scratch) return scratch.error();
        inflated->scratch.emplace(std::move(*scratch));
    }
    InflateStream z;
    std::vector<std::uint8_t> in(1 << 16), outBuf(1 << 16);
    std::int64_t pos = at, left = packed, written = 0;
    bool ended = false;
    std::size_t have = 0, used = 0;
    while (!ended) {
        if (used == have && left > 0) {
            auto n = file.readAt(
                pos, std::span(in.data(),
                               static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 16))));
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
        if (step->written > static_cast<std::uint64_t>(total - written)) {
            written += static_cast<std::int64_t>(step->written);
            break;
        }
        if (inflated->scratch) {
            if (auto r = inflated->scratch->append(std::span(outBuf.data(), step->written)); !r)
                return r.error();
        } else {
            std::memcpy(inflated->memory.get() + written, outBuf.data(), step->written);
        }
        written += static_cast<std::int64_t>(step->written);
        ended = step->ended;
        if (!ended && step->taken == 0 && step->written == 0 && used == have && left == 0)
            break;  // the stream is cut short
    }
    if (!ended || written != total) {
        return damaged(file.path(),
                       "its compressed stream does not inflate to the " + std::to_string(total) +
                           " bytes its header gives",
                       at);
    }
    inflated->size = total;
    ++inflatedCount;
    return inflated;
}

// One zlib stream, inflated once into memory or a scratch file and read as a
// plain archive.
struct StreamImpl : Archive::Impl {
    explicit StreamImpl(std::shared_ptr<Inflated> in) : inflated(std::move(in)) {}

    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf) override {
        return inflated->readAt(pos, buf);
    }
    Result<std::span<const std::uint8_t>> view(std::int64_t pos, std::size_t max) override {
        if (!inflated->memory || pos < 0 || pos >= inflated->size)
            return std::span<const std::uint8_t>();
        return std::span<const std::uint8_t>(
            inflated->memory.get() + pos,
            static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(max), inflated->size - pos)));
    }
    std::int64_t size() const override { return inflated->size; }

    std::shared_ptr<Inflated> inflated;
};

}  // namespace

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(const HostPath& path) {
    auto file = File::openRead(path);
    if (!file) return file.error();
    const std::int64_t size = file->size();
    return openWindow(std::move(*file), 0, size, path);
}

Result<Archive> Archive::openWindow(File file, std::int64_t base, std::int64_t length,
                                    const HostPath& path) {
    if (base < 0 || length < 0 || base > file.size() || length > file.size() - base)
        return Error::make(kInputPastEnd, displayPath(path), "lies outside its file", base);
    std::optional<Window> f(Window{std::move(file), base, length, path});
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
        auto key = streamKey(*f, at + 8, packed, total);
        if (!key) return key.error();
        auto inflated = inflatedStreams().find(*key);
        if (!inflated) {
            auto made = inflateStream(*f, at + 8, packed, total);
            if (!made) return made.error();
            inflated = std::move(*made);
            inflatedStreams().keep(*key, inflated);
        }
        impl = std::make_unique<StreamImpl>(std::move(inflated));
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

BifFileEntry parseEntry(std::span<const std::uint8_t> record) {
    LeReader rd(record);
    BifFileEntry e;
    e.locatorlow = *rd.i16();
    e.locatorhigh = *rd.i16();
    e.offset = *rd.i32();
    e.size = *rd.i32();
    e.restype = *rd.i16();
    return e;
}

BifTileset parseTileset(std::span<const std::uint8_t> record) {
    LeReader rd(record);
    BifTileset t;
    t.locator = *rd.u32();
    t.offset = *rd.i32();
    t.count = *rd.i32();
    t.size = *rd.i32();
    t.restype = *rd.i16();
    return t;
}

Result<BifFileEntry> Archive::entry(std::int64_t k) {
    std::uint8_t b[14];
    if (auto r = readExact(entryOffset(k), b, "the file-entry table"); !r) return r.error();
    return parseEntry(b);
}

Result<BifTileset> Archive::tileset(std::int64_t k) {
    std::uint8_t b[18];
    if (auto r = readExact(tilesetOffset(k), b, "the tileset table"); !r) return r.error();
    return parseTileset(b);
}

Result<ArchiveTables> Archive::tables() {
    if (auto r = checkTables(); !r) return r.error();
    constexpr auto entry = static_cast<std::size_t>(kEntrySize);
    constexpr auto tileset = static_cast<std::size_t>(kTilesetSize);
    const auto n = static_cast<std::size_t>(entryCount_);
    const auto t = static_cast<std::size_t>(tilesetCount_);
    std::vector<std::uint8_t> bytes(entry * n + tileset * t);
    if (auto r = readExact(tableOffset_, bytes, "the archive's tables"); !r) return r.error();
    const std::span<const std::uint8_t> all(bytes);
    ArchiveTables out;
    out.entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        out.entries.push_back(parseEntry(all.subspan(entry * k, entry)));
    out.tilesets.reserve(t);
    for (std::size_t k = 0; k < t; ++k)
        out.tilesets.push_back(parseTileset(all.subspan(entry * n + tileset * k, tileset)));
    return out;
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

std::int64_t streamsInflated() {
    return inflatedCount;
}

Result<std::span<const std::uint8_t>> Archive::view(std::int64_t pos, std::size_t max) {
    return impl_->view(pos, max);
}

File* Archive::plainFile() {
    return impl_->plain();
}

void Archive::readAhead(std::span<const std::pair<std::int64_t, std::int64_t>> ranges,
                        int threads) {
    impl_->readAhead(ranges, threads);
}

void Archive::endReadAhead() {
    impl_->endReadAhead();
}

std::int64_t Archive::plainBase() const {
    return impl_->plainBase();
}

Result<Archive> Archive::openInZip(const ZipFile& zip, const ZipEntry& e) {
    const HostPath shown = hostPathFromUtf8(zip.shown(e));
    auto file = File::openRead(zip.path());
    if (!file) return file.error();
    if (e.method == kZipStored && !e.encrypted() && e.packedSize == e.size) {
        auto data = zip.dataOffset(*file, e);
        if (!data) return data.error();
        return openWindow(std::move(*file), *data, static_cast<std::int64_t>(e.size), shown);
    }
    // A deflated entry is inflated once into a temporary file, which the
    // archive then reads as a file of its own and removes when it closes.
    auto temp = std::make_shared<TempFile>();
    auto out = temp->create();
    if (!out) return out.error();
    if (auto r =
            zip.readEntry(*file, e, [&](std::span<const std::uint8_t> b) { return out->write(b); });
        !r)
        return r.error();
    if (auto r = out->commit(); !r) return r.error();
    auto inner = File::openRead(temp->path);
    if (!inner) return inner.error();
    const std::int64_t size = inner->size();
    auto a = openWindow(std::move(*inner), 0, size, shown);
    if (!a) return a.error();
    a->keep_ = std::move(temp);
    return a;
}

}  // namespace hd
