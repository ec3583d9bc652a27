// The readers of the host's system files behind the small inventory collectors, over any
// bytes.  The first byte chooses the reader: 0 the processor lines of /proc/stat, 1 the
// device lines of /proc/swaps, 2 a /proc/meminfo value, 3 the keyboard search over
// /proc/bus/input/devices, 4 the run-level record of a utmp file.  Properties: no more
// processors or devices than lines, no device with more used than its size, a run-level
// line of the form "who -r" prints.
#include <cstdint>
#include <string>

#include "platform/kbd/kbd.h"
#include "platform/kstat/kstat.h"
#include "platform/swapctl/swapctl.h"
#include "platform/sysinfo/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  switch (data[0] % 5) {
    case 0:
      if (cpuTicksFromProcStat(text).size() > lines) __builtin_trap();
      break;
    case 1: {
      std::vector<SwapDevice> devices = swapDevicesFromText(text);
      if (devices.size() > lines) __builtin_trap();
      for (const SwapDevice& d : devices)
        if (d.usedKiB > d.sizeKiB || d.path.empty()) __builtin_trap();
      break;
    }
    case 2: {
      unsigned long long kib = 0;
      meminfoValue(text, "SwapTotal", kib);
      break;
    }
    case 3: inputDevicesHaveKeyboard(text); break;
    default: {
      std::string line;
      long seconds = 0;
      if (runLevelFromUtmp(text, line, seconds) && (line.compare(0, 10, "run-level ") != 0 || line.size() > 11))
        __builtin_trap();
      break;
    }
  }
  return 0;
}
