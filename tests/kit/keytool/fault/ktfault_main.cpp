// The key-database tool with chosen write failures, for tests of what each failure
// leaves on disk.  NTXKT_FAULT=POINT:N:ACTION fails the Nth pass of POINT ("write",
// "sync", "rename" or "renamed") of the key-database files and the PKCS#12 files
// together with the error number ACTION, or ends the process there when ACTION is
// "kill".  A run whose Nth pass came says so on standard error ("fault at POINT N").
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/keystore/ntxp12fault.h"
#include "kit/keytool/ntxcapicmd.h"

namespace {

std::string g_point;
long g_at = 0;
std::string g_action;
std::atomic<long> g_passes{0};

int hook(const char* point) {
  if (g_point != point) return 0;
  const long pass = ++g_passes;
  if (pass != g_at) return 0;
  std::fprintf(stderr, "fault at %s %ld\n", point, pass);
  std::fflush(stderr);
  if (g_action == "kill") kill(getpid(), SIGKILL);
  return std::atoi(g_action.c_str());
}

// The key-database plug-in's test build (it has the hook), loaded now: its load
// registers its entry, so the kit's registry hands that one out and never loads the
// installed plug-in.
void armDatabaseFiles() {
  void* lib = dlopen(ZOR_KDB_FAULT_LIB, RTLD_NOW | RTLD_GLOBAL);
  typedef int (*Hook)(const char*);
  auto set = lib ? reinterpret_cast<Hook (*)(Hook)>(dlsym(lib, "ntxdbfl_set_fault_hook")) : nullptr;
  if (!set) {
    std::fprintf(stderr, "no fault hook in the key-database plug-in: %s\n", dlerror());
    std::exit(99);
  }
  set(&hook);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* f = std::getenv("NTXKT_FAULT")) {
    const std::string s(f);
    const size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) {
      std::fprintf(stderr, "NTXKT_FAULT=POINT:N:ACTION\n");
      return 99;
    }
    g_point = s.substr(0, a);
    g_at = std::atol(s.substr(a + 1, b - a - 1).c_str());
    g_action = s.substr(b + 1);
    armDatabaseFiles();
    ntxp12_set_fault_hook(&hook);
  }
  return ntxcapiMain(argc, argv);
}
