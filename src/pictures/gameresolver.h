// Other resources a picture points at (its area's WED, its texture pages),
// found in the game as the game finds them: override first, then the
// archives.
#pragma once

#include <string>

#include "image.h"

namespace hd {

// A resolver over the game at bgpath. The game's index is built at the first
// question and kept by the resolver; a game without a key resolves nothing.
Resolver gameResolver(const std::string& bgpath);

class ResourceIndex;
class ResourceReader;

// A resolver over an index already built, reading through reader (both must
// outlive it).
Resolver indexResolver(const ResourceIndex& index, ResourceReader& reader, bool useOverride);

}  // namespace hd
