// The kernel statistics stand-in over a fixture machine of four processors (two packages,
// one offline) whose /proc/cpuinfo and /proc/stat are the input: cpuinfo up to the first
// NUL byte, stat after it.  Properties: one cpu_info record per processor, each string
// value terminated within its length, a clock only in the range the reader accepts, and
// every record readable.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/hostroot/hostroot.h"
#include "platform/kstat/kstat.h"

namespace {

const std::string& Root() {
  static const std::string root = [] {
    const std::string r = zorfuzz::TempDir("kstatcpu");
    for (const char* d : {"/proc", "/sys", "/sys/devices", "/sys/devices/system", "/sys/devices/system/cpu"})
      mkdir((r + d).c_str(), 0755);
    for (int id = 0; id < 4; ++id) {
      const std::string cpu = r + "/sys/devices/system/cpu/cpu" + std::to_string(id);
      mkdir(cpu.c_str(), 0755);
      mkdir((cpu + "/topology").c_str(), 0755);
      const std::string package = std::to_string(id / 2) + "\n", core = std::to_string(id % 2) + "\n";
      zorfuzz::WriteFile(cpu + "/topology/physical_package_id", package.data(), package.size());
      zorfuzz::WriteFile(cpu + "/topology/core_id", core.data(), core.size());
      if (id > 0) {
        const char* online = id == 3 ? "0\n" : "1\n";
        zorfuzz::WriteFile(cpu + "/online", online, 2);
      }
    }
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string root = Root();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string cpuinfo = input.substr(0, nul);
  const std::string stat = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  zorfuzz::WriteFile(root + "/proc/cpuinfo", cpuinfo.data(), cpuinfo.size());
  zorfuzz::WriteFile(root + "/proc/stat", stat.data(), stat.size());
  hostroot::setRoot(root.c_str());

  for (const CpuTicks& t : cpuTicksFromProcStat(stat))
    if (t.cpu < 0) __builtin_trap();

  kstat_ctl_t* kc = kstat_open();
  if (!kc) __builtin_trap();  // the fixture always has processors
  int cpus = 0;
  for (kstat_t* k = kc->kc_chain; k; k = k->ks_next) {
    if (kstat_read(kc, k, nullptr) != 0) __builtin_trap();
    if (std::strcmp(k->ks_module, "cpu_info") != 0) continue;
    ++cpus;
    const auto* named = static_cast<const kstat_named_t*>(k->ks_data);
    for (unsigned i = 0; i < k->ks_ndata; ++i) {
      const kstat_named_t& n = named[i];
      if (n.data_type == KSTAT_DATA_STRING) {
        const char* s = n.value.str.addr.ptr;
        if (!s || n.value.str.len == 0 || std::strlen(s) + 1 != n.value.str.len) __builtin_trap();
      }
      if (std::strcmp(n.name, "clock_MHz") == 0 && (n.value.i64 < 0 || n.value.i64 > 1000000000)) __builtin_trap();
    }
  }
  if (cpus != 4) __builtin_trap();
  kstat_close(kc);
  hostroot::setRoot(nullptr);
  return 0;
}
