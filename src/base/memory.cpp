#include "base/memory.h"

#include <malloc.h>

namespace quillfin {

void ConfigureAllocator() {
  // Fixing the thresholds also stops glibc from raising the mapping
  // threshold to the largest block freed so far, which is what keeps a
  // burst of 8 MiB bodies resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace quillfin
