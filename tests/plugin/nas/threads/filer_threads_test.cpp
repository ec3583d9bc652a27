// Eight threads open, query and close sessions of the NAS plug-in at once: the table
// grows under them while they look their handles up, and every handle stays its own.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "common/ut/pinas.h"
#include "common/ut/svc/plugin.h"
#include "fakeapi/fakeapi.h"

namespace {

TEST(FilerThreads, SessionsOnEightThreadsKeepTheirOwnHandles) {
  void* lib = dlopen(FILER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<piNasInitFn>(dlsym(lib, "piNasInit"));
  auto open = reinterpret_cast<piNasOpenFn>(dlsym(lib, "piNasOpen"));
  auto close = reinterpret_cast<piNasCloseFn>(dlsym(lib, "piNasClose"));
  auto begin = reinterpret_cast<piNasBeginQueryFn>(dlsym(lib, "piNasBeginQuery"));
  auto next = reinterpret_cast<piNasGetQueryRespFn>(dlsym(lib, "piNasGetQueryResp"));
  auto end = reinterpret_cast<piNasEndQueryFn>(dlsym(lib, "piNasEndQuery"));
  auto terminate = reinterpret_cast<piTermFn>(dlsym(lib, "piTerminate"));
  fakeApiReset();
  fakeApiAnswer("kvtGetNextQObj", 0, 121);
  piNasInitIn_t in = {};
  in.structVersion = 1;
  in.piVersion = 7;
  in.piRelease = 1;
  in.piLevel = 1;
  piNasInitOut_t out = {};
  ASSERT_EQ(init(&in, &out), 0);
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Several sessions at a time per thread make the table grow while others read it.
        uint32_t handles[3] = {};
        for (uint32_t& h : handles) {
          piNasOpenIn_t oi = {};
          oi.structVersion = 1;
          piNasOpenOut_t oo = {};
          if (open(&oi, &oo) != 0 || oo.handle == 0) ++failures;
          h = oo.handle;
        }
        for (uint32_t h : handles) {
          piNasBeginQueryIn_t q = {};
          q.structVersion = 1;
          q.handle = h;
          q.queryType = 2;
          std::snprintf(q.fsName, sizeof q.fsName, "*");
          piNasStatusOut_t so = {};
          if (begin(&q, &so) != 0) ++failures;
          piNasHandleIn_t hi = {1, h};
          piNasGetQueryRespOut r = {};
          if (next(&hi, &r) != 4122) ++failures;
          if (end(&hi, &so) != 0) ++failures;
          if (end(&hi, &so) != 4121) ++failures;  // this handle's query only
          if (close(&hi, &so) != 0) ++failures;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  terminate();
  dlclose(lib);
}

}  // namespace
