// crxs_exitprobe LIBRARY: loads the crypto binding library, makes and releases a context and
// exits; every dlclose on the way (the library's exit handler closes the crypto library
// build) is reported on standard output as "dlclose NAME" with the file name of the library.
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

#include "crypto-binding/crxs.h"

extern "C" int dlclose(void* handle) {
  static auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  const char* name = "?";
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    const char* slash = std::strrchr(map->l_name, '/');
    name = slash ? slash + 1 : map->l_name;
  }
  std::printf("dlclose %s\n", name);
  std::fflush(stdout);
  return real(handle);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* dl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl == nullptr) return 1;
  auto init = reinterpret_cast<decltype(&CRX_Init)>(dlsym(dl, "CRX_Init"));
  auto cleanup = reinterpret_cast<decltype(&CRX_Cleanup)>(dlsym(dl, "CRX_Cleanup"));
  CRX_STATUS_t st;
  crxContext ctx = init(&st, nullptr);
  if (ctx == nullptr) return 1;
  cleanup(ctx, &st);
  std::printf("exit\n");
  std::fflush(stdout);
  return 0;
}
