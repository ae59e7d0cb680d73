// How the C library's heap gives memory back to the system.
#pragma once

namespace hd {

// The passes allocate and free buffers of tens of KiB to a few MiB for every
// resource. glibc hands the top of its heap back to the system whenever more
// than 128 KiB of it is free, and takes it back zeroed, page by page, at the
// next allocation: half a million page faults and a third of the time of
// png over 20,000 frames. This keeps up to 64 MiB of freed heap for reuse,
// blocks of up to 32 MiB included.
// Nothing where the C library is not glibc.
void keepFreedHeap();

}  // namespace hd
