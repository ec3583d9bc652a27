// The swap table as the inventory library asks for it.
#include "platform/swapctl/swapctl.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/hostroot/hostroot.h"

namespace {

// Answers three swap requests by reading the host's tables as text. The device lines of
// /proc/swaps stay in KiB while they are parsed, and swapctl turns them into pages only as it
// fills the caller's structures; the totals take a separate path through /proc/meminfo. Nothing is
// kept between calls, so a count from SC_GETNSWP may no longer match what a later SC_LIST finds.
bool Devices(std::vector<SwapDevice>& out) {
  std::string text;
  if (!hostroot::readFile("/proc/swaps", text, 1u << 20)) return false;
  out = swapDevicesFromText(text);
  return true;
}

// With 4096-byte pages, 2097148 KiB become 524287 pages; a partial page is dropped. The cap keeps
// the result within a 32-bit long.
long Pages(unsigned long long kib) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  unsigned long long pages = kib * 1024 / static_cast<unsigned long long>(page);
  return pages > 0x7fffffffULL ? 0x7fffffffL : static_cast<long>(pages);
}

}  // namespace

std::vector<SwapDevice> swapDevicesFromText(const std::string& text) {
  std::vector<SwapDevice> out;
  for (const std::string& line : hostroot::lines(text)) {
    // path type size used priority
    std::vector<std::string> words;
    size_t p = 0;
    while (p < line.size() && words.size() < 4) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      size_t start = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
      if (p > start) words.push_back(line.substr(start, p - start));
    }
    if (words.size() < 4) continue;
    char* end = nullptr;
    errno = 0;
    unsigned long long size = strtoull(words[2].c_str(), &end, 10);
    // The header line has enough words to get this far and is dropped here, since its size column
    // is no number. The digit test is needed because strtoull also takes a sign and would turn
    // "-1" into a huge value.
    if (errno || *end || words[2][0] < '0' || words[2][0] > '9') continue;
    unsigned long long used = strtoull(words[3].c_str(), &end, 10);
    if (errno || *end || words[3][0] < '0' || words[3][0] > '9') continue;
    // Used never exceeds size in an entry, so the unsigned subtraction for ste_free cannot wrap.
    out.push_back({words[0], size, used > size ? size : used});
  }
  return out;
}

bool meminfoValue(const std::string& text, const char* key, unsigned long long& kib) {
  // The colon makes the whole key match, not just a prefix of a longer one.
  std::string k = std::string(key) + ":";
  for (const std::string& line : hostroot::lines(text)) {
    if (line.compare(0, k.size(), k) != 0) continue;
    const char* p = line.c_str() + k.size();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    kib = strtoull(p, nullptr, 10);
    return errno == 0;
  }
  return false;
}

int swapctl(int command, void* arg) {
  std::vector<SwapDevice> devices;
  if (command == SC_GETNSWP) {
    // An unreadable table counts as no devices here, while SC_LIST reports it as an error.
    if (!Devices(devices)) return 0;
    return static_cast<int>(devices.size());
  }
  if (command == SC_LIST) {
    swaptable* table = static_cast<swaptable*>(arg);
    if (!table) {
      errno = EFAULT;
      return -1;
    }
    if (!Devices(devices)) {
      errno = ENOENT;
      return -1;
    }
    int n = 0;
    for (const SwapDevice& d : devices) {
      if (n >= table->swt_n) break;
      swapent& e = table->swt_ent[n++];
      // A null ste_path skips only the name; the numbers are still filled in.
      if (e.ste_path) {
        size_t len = d.path.size() < 1023 ? d.path.size() : 1023;
        memcpy(e.ste_path, d.path.data(), len);
        e.ste_path[len] = 0;
      }
      e.ste_start = 0;
      e.ste_length = 0;
      e.ste_pages = Pages(d.sizeKiB);
      e.ste_free = Pages(d.sizeKiB - d.usedKiB);
      e.ste_flags = 0;
    }
    return n;
  }
  if (command == SC_AINFO) {
    anoninfo* info = static_cast<anoninfo*>(arg);
    std::string text;
    unsigned long long total = 0, free = 0;
    if (!info) {
      errno = EFAULT;
      return -1;
    }
    if (!hostroot::readFile("/proc/meminfo", text, 1u << 20) || !meminfoValue(text, "SwapTotal", total) ||
        !meminfoValue(text, "SwapFree", free)) {
      errno = ENOSYS;
      return -1;
    }
    info->ani_max = static_cast<unsigned long>(Pages(total));
    info->ani_free = static_cast<unsigned long>(Pages(free > total ? total : free));
    info->ani_resv = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}
