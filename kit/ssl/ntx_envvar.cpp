#include "kit/ssl/ntx_envvar.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

char* sslLibraryLoadedFrom() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "sslLibraryLoadedFrom");
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&sslLibraryLoadedFrom), &info) == 0 || !info.dli_fname || !*info.dli_fname)
    return nullptr;
  char* resolved = realpath(info.dli_fname, nullptr);
  if (!resolved) return nullptr;
  const std::size_t n = std::strlen(resolved) + 1;
  char* copy = static_cast<char*>(ntx_malloc(n, nullptr));
  if (copy) std::memcpy(copy, resolved, n);
  std::free(resolved);
  return copy;
}
