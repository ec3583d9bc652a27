// Words the loader attaches to the configuration for the provider and the scan cache.
#pragma once

struct FsGlue {
  void* hashFilter = nullptr;  // a FileHashBlackBox, or null
  unsigned valueMask = 31;
  unsigned reserved1 = 0;
  unsigned reserved2 = 0;  // the cache reads its first byte as a flag
  unsigned reserved3 = 0;
};
static_assert(sizeof(FsGlue) == sizeof(void*) + 4 * sizeof(unsigned), "FsGlue layout");
