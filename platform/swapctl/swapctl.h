// The swap table as the inventory library asks for it, answered from the host's
// /proc/swaps (one device a line; its sizes in KiB become pages of sysconf(_SC_PAGESIZE))
// and, for SC_AINFO, from SwapTotal and SwapFree of /proc/meminfo; both read below the
// host root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#define SC_LIST 2
#define SC_GETNSWP 3
#define SC_AINFO 5

struct swapent {
  char* ste_path;  // the caller's buffer, at least 1024 bytes
  off_t ste_start;
  off_t ste_length;
  long ste_pages;
  long ste_free;
  int ste_flags;
};

struct swaptable {
  int swt_n;  // entries of swt_ent the caller made room for
  struct swapent swt_ent[1];
};

struct anoninfo {
  unsigned long ani_max;
  unsigned long ani_free;
  unsigned long ani_resv;
};

// SC_GETNSWP: the number of devices (arg unused).  SC_LIST: fills at most swt_n entries
// (paths cut to 1023 bytes) and returns how many.  SC_AINFO: fills the anoninfo; 0.
// -1 with errno when the files cannot be read (SC_LIST, SC_AINFO) or for another command.
int swapctl(int command, void* arg);

// One device line of /proc/swaps.
struct SwapDevice {
  std::string path;
  unsigned long long sizeKiB;
  unsigned long long usedKiB;
};
// The device lines of a /proc/swaps text (the header and lines without two numbers are
// left out; octal escapes of the path kept as they are).
std::vector<SwapDevice> swapDevicesFromText(const std::string& text);
// The value in kB of the meminfo line named key ("SwapTotal"); false when missing.
bool meminfoValue(const std::string& text, const char* key, unsigned long long& kib);
