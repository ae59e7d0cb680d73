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

}  // namespace hd
