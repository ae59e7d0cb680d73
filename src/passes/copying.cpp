#include "copying.h"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <unistd.h>
#endif

namespace hd {

namespace {

// The pieces of 65,535 bytes from done to count, read from a file or an
// archive's plain view alike; progress after each read, before each write.
template <typename Source>
Result<void> pieces(Source& src, std::int64_t offset, std::int64_t done, std::int64_t count,
                    OutputFile& out, std::vector<std::uint8_t>& buffer, const ProgressFn& progress,
                    const std::function<void(std::int64_t)>& copied) {
    buffer.resize(kPiece);
    while (done < count) {
        std::size_t piece = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kPiece), count - done));
        std::span<std::uint8_t> bytes(buffer.data(), piece);
        if (auto r = src.readExact(offset + done, bytes, "the resource"); !r) return r.error();
        done += static_cast<std::int64_t>(piece);
        if (progress)
            progress(
                static_cast<float>(static_cast<double>(done) / static_cast<double>(count) * 100.0));
        if (auto r = out.write(bytes); !r) return r.error();
        if (copied) copied(static_cast<std::int64_t>(piece));
    }
    return {};
}

}  // namespace

Result<void> copyPieces(File& src, std::int64_t offset, std::int64_t count, OutputFile& out,
                        std::vector<std::uint8_t>& buffer, const ProgressFn& progress) {
    return pieces(src, offset, 0, count, out, buffer, progress, {});
}

namespace {

#ifdef __linux__
// Copies inside the kernel. Returns the bytes copied before the system said it
// cannot (then the caller copies the rest itself), or an error.
Result<std::int64_t> kernelCopy(File& src, std::int64_t offset, std::int64_t count, OutputFile& out,
                                const std::function<void(std::int64_t)>& copied) {
    std::int64_t done = 0;
    loff_t in = offset;
    while (done < count) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        ssize_t n = ::copy_file_range(src.descriptor(), &in, out.descriptor(), nullptr, want, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF || errno == EPERM)
                return done;  // not here: copy by reading and writing
            return hostError({errno, std::generic_category()}, src.path(), "copying");
        }
        if (n == 0) {
            return Error::make(kInputPastEnd, displayPath(src.path()),
                               "the resource runs past the end of the file", offset + done);
        }
        done += n;
        if (copied) copied(n);
    }
    return done;
}
#endif

}  // namespace

Result<void> copyArchiveRange(Archive& src, std::int64_t offset, std::int64_t count,
                              OutputFile& out, std::vector<std::uint8_t>& buffer,
                              const ProgressFn& progress,
                              const std::function<void(std::int64_t)>& copied, bool fast) {
    std::int64_t done = 0;
#ifdef __linux__
    if (fast && count > 0) {
        if (File* plain = src.plainFile()) {
            auto n = kernelCopy(*plain, src.plainBase() + offset, count, out, copied);
            if (!n) return n.error();
            done = *n;
            if (done == count) {
                if (progress) progress(100.0f);
                return {};
            }
        }
    }
#else
    (void)fast;
#endif
    // Bytes the archive holds inflated already (a compressed archive reading
    // ahead, a stream in memory) are written from where they lie. Not when
    // progress is shown by pieces: its steps stay those of the pieces.
    while (!progress && done < count) {
        auto bytes = src.view(offset + done, static_cast<std::size_t>(count - done));
        if (!bytes) return bytes.error();
        if (bytes->empty()) break;
        if (auto r = out.write(*bytes); !r) return r.error();
        done += static_cast<std::int64_t>(bytes->size());
        if (copied) copied(static_cast<std::int64_t>(bytes->size()));
    }
    return pieces(src, offset, done, count, out, buffer, progress, copied);
}

Result<void> copyrange(std::string_view source, std::string_view destination, std::int32_t offset,
                       std::int32_t count, const ProgressFn& progress) {
    auto run = [&]() -> Result<void> {
        auto src = File::openRead(mapToHost(source));
        if (!src) return src.error();
        if (offset < 0 || count < 0 || count > src->size() || offset > src->size() - count) {
            return Error::make(kInputPastEnd, displayPath(src->path()),
                               "the range at offset " + std::to_string(offset) + " of " +
                                   std::to_string(count) + " bytes reaches outside the file");
        }
        auto out = OutputFile::begin(mapToHost(destination));
        if (!out) return out.error();
        std::vector<std::uint8_t> buffer;
        if (auto r = copyPieces(*src, offset, count, *out, buffer, progress); !r) return r;
        return out->commit();
    };
    auto result = run();
    if (progress) progress(0.0f);
    return result;
}

}  // namespace hd
