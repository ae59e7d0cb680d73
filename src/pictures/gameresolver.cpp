/*
 * Builds Resolver callbacks that fetch another game resource's bytes by name and type.
 * gameResolver keeps one shared state object, so the lambda and every copy of it share a single
 * index and reader that are built on the first call. indexResolver instead captures an existing
 * index and reader by reference. Both convert the UTF-8 name to CP1252, look it up by type, and
 * read the resource up to kMaxWholeResource. A missing index, an unknown name or a failed read
 * each give nullopt.
 */
#include "gameresolver.h"

#include <memory>
#include <optional>

#include "resindex.h"
#include "resource.h"
#include "text.h"

namespace hd {

Resolver gameResolver(const std::string& bgpath) {
    struct Game {
        std::string bgpath;
        std::optional<ResourceIndex> index;
        std::unique_ptr<ResourceReader> reader;
        bool tried = false;
    };
    // The state is held through shared_ptr because a std::function may be copied, and every copy
    // must see the same lazily built index.
    auto game = std::make_shared<Game>();
    game->bgpath = bgpath;
    return [game](std::string_view name,
                  std::uint16_t type) -> std::optional<std::vector<std::uint8_t>> {
        if (!game->tried) {
            // tried is set before the build, so an index that cannot be built is not retried on
            // every call; the resolver then answers nothing.
            game->tried = true;
            if (auto built = ResourceIndex::build(game->bgpath)) {
                game->index.emplace(std::move(*built));
                game->reader = std::make_unique<ResourceReader>(*game->index);
            }
        }
        if (!game->index) return std::nullopt;
        // The index holds the key's own 8-bit names.
        const IndexedResource* r =
            game->index->find(utf8ToCp1252(name), static_cast<std::int16_t>(type));
        if (!r) return std::nullopt;
        auto bytes = game->reader->read(*r, kMaxWholeResource);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
}

Resolver indexResolver(const ResourceIndex& index, ResourceReader& reader, bool useOverride) {
    return [&index, &reader, useOverride](
               std::string_view name,
               std::uint16_t type) -> std::optional<std::vector<std::uint8_t>> {
        const IndexedResource* r = index.find(utf8ToCp1252(name), static_cast<std::int16_t>(type));
        if (!r) return std::nullopt;
        // useOverride is passed to the reader unchanged, which lets the caller choose whether
        // override copies are considered.
        auto bytes = reader.read(*r, kMaxWholeResource, useOverride);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
}

}  // namespace hd
