#include "platform/shellcmd/diskcmd.h"

#include <vector>

#include "platform/dkio/dkio.h"
#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/netcmd.h"

namespace diskcmd {

namespace {

// A sysfs text on one line: control bytes replaced, blanks at the ends dropped.
std::string Field(const std::string& abs) {
  std::string t;
  if (!hostroot::readFile(abs, t, 256)) return "";
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  t = netcmd::printable(t);
  size_t b = t.find_first_not_of(' ');
  return b == std::string::npos ? "" : t.substr(b);
}

}  // namespace

std::string iostat() {
  std::string out;
  for (const std::string& entry : dkio::rdskEntries()) {
    std::string disk;
    int slice;
    if (!dkio::lookup(entry, disk, slice) || slice != 0 || disk.compare(0, 2, "sr") != 0) continue;
    std::string dev = "/sys/block/" + disk + "/device/";
    long sectors = 0;
    hostroot::readInt("/sys/block/" + disk + "/size", sectors);
    unsigned long long bytes = sectors > 0 ? static_cast<unsigned long long>(sectors) * 512 : 0;
    char size[64];
    snprintf(size, sizeof size, "%.2fGB", static_cast<double>(bytes) / 1e9);
    std::string name = entry.substr(0, entry.size() - 2);  // without s0
    out += name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') +
           "Soft Errors: 0 Hard Errors: 0 Transport Errors: 0 \n";
    out += "Vendor: " + Field(dev + "vendor") + " Product: " + Field(dev + "model") + " Revision: " + Field(dev + "rev") +
           " Serial No: " + Field(dev + "serial") + " \n";
    out += std::string("Size: ") + size + " <" + std::to_string(bytes) + " bytes>\n";
    out += "Media Error: 0 Device Not Ready: 0 No Device: 0 Recoverable: 0 \n";
    out += "Illegal Request: 0 Predictive Failure Analysis: 0 \n";
  }
  return out;
}

std::string floppyLine() {
  for (const std::string& n : hostroot::folder("/sys/block"))
    if (n.size() > 2 && n.compare(0, 2, "fd") == 0 && n[2] >= '0' && n[2] <= '9')
      return "brw-rw----   1 root     disk       2,  0 Jan  1 00:00 " + netcmd::printable(n) + "\n";
  return "";
}

std::string pcmciaLine() {
  std::vector<std::string> devices = hostroot::folder("/sys/bus/pcmcia/devices");
  if (devices.empty()) return "";
  return "drwxr-xr-x   2 root     root           0 Jan  1 00:00 pcmcia\n";
}

}  // namespace diskcmd
