#include "copying.h"

#include <algorithm>

namespace hd {

Result<void> copyPieces(File& src, std::int64_t offset, std::int64_t count, OutputFile& out,
                        std::vector<std::uint8_t>& buffer, const ProgressFn& progress) {
    buffer.resize(kPiece);
    std::int64_t done = 0;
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
    }
    return {};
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
