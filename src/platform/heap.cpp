#include "heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hd {

void keepFreedHeap() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    // Setting the first turns off glibc's rising threshold for mapping a
    // block apart: up to 32 MiB (its own ceiling) come from the heap too, so
    // a pass's read buffers and inflated runs are reused, not mapped anew.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace hd
