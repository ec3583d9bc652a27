// The Network Adapter table, and the MAC look-ups of an interface: the ARP table, the
// ifconfig listing of one interface and the driver's link parameters.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/NetIfList.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

char IFR_NAME[20] = "";

namespace {

const char kUnit[] = "hardware/NetworkAdapterGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

char* Copy(const char* s) { return strdup(s ? s : ""); }

// The program's first output line (its newline kept), or false without one.
bool FirstLine(FILE* f, char* line, size_t size) { return f && fgets(line, static_cast<int>(size), f) != nullptr; }

}  // namespace

KelTable* NetworkAdapterGroup::getTable() {
  const char* m = "getTable()";
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "NetworkAdapterGroup");
  IfInfoList list;
  populateIfInfoList(list);
  unsigned long index = 0;
  for (int i = 0; i < list.count; ++i) {
    const IfInfo* r = list.get(i);
    if (!r) continue;
    const char* ip6 = r->ipv6List.empty() ? "" : r->ipv6List.front().addr.c_str();
    const char* ip4 = r->ipv4 ? r->ipv4 : "";
    char mac[20];
    snprintf(mac, sizeof mac, "%s", r->mac ? r->mac : "");
    convertMacToCanonical(mac);
    const char* name = r->name ? r->name : "";
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware ip6[%s] ip4[%s] mac[%s] adapter[%s]", ip6, ip4, mac, name);
    const char* address = *ip4 ? ip4 : *ip6 ? ip6 : "";
    if (strncmp(address, "::1", 3) == 0 || strcmp(address, "127.0.0.1") == 0) continue;
    char key[256];
    snprintf(key, sizeof key, "%s%s%s", name, address, mac);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware md5 calculation input %s", key);
    char* id = md5_checksum(key);
    KelTableRow* row = new KelTableRow();
    row->addAttrib(new KelTableAttrib(1, index));
    row->addAttrib(new KelTableAttrib(2, id));
    row->addAttrib(new KelTableAttrib(3, mac));
    row->addAttrib(new KelTableAttrib(4, mac));
    row->addAttrib(new KelTableAttrib(6, name));
    table->addRow(row);
    free(id);
    ++index;
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "NetworkAdapterGroup");
  return table;
}

char* getMac(const char* ifname, const char* ip) {
  const char* m = "getMac()";
  const char* text = ip ? ip : "";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %s", "ip=", text);
  arpreq req;
  memset(&req, 0, sizeof req);
  sockaddr_in* pa = reinterpret_cast<sockaddr_in*>(&req.arp_pa);
  pa->sin_family = AF_INET;
  pa->sin_addr.s_addr = inet_addr(text);
  if (pa->sin_addr.s_addr == INADDR_NONE) {
    hostent* h = gethostbyname(text);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) {
      Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s", text, ": unknown host");
      return Copy("");
    }
    memcpy(&pa->sin_addr, h->h_addr_list[0], sizeof pa->sin_addr);
  }
  // Linux answers a request without a device with ENODEV: name the physical interface.
  if (ifname) {
    size_t n = strcspn(ifname, ":");
    if (n >= sizeof req.arp_dev) n = sizeof req.arp_dev - 1;
    memcpy(req.arp_dev, ifname, n);
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "can't open datagram socket");
    return Copy("");
  }
  if (ioctl(s, SIOCGARP, &req) == 0) {
    close(s);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(req.arp_ha.sa_data);
    char* out = static_cast<char*>(malloc(20));
    if (!out) return nullptr;
    snprintf(out, 20, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s", "Return=", out);
    return out;
  }
  int err = errno;
  close(s);
  if (err == ENXIO) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s %s %s", text, "(", inet_ntoa(pa->sin_addr),
                       ")-- no entry, attempt to get MAC from ifconfig");
    return getIfcfgMac(ifname);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "SIOCGARP failed.");
  return Copy("");
}

char* getIfcfgMac(const char* ifname) {
  const char* m = "getIfcfgMac()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  // The name is one argument of the table's ifconfig: it never reaches a shell.  The trace
  // shows the command line as a shell would have been given it.
  std::string name = ifname ? ifname : IFR_NAME;
  std::string cli = std::string("(/usr/sbin/ifconfig ") + (ifname ? " " : "") + name + ") 2>/dev/null";
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "cli =", cli.c_str());
  FILE* f = shellOpenArgs("/usr/sbin/ifconfig", name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "perr after popen ifconfig is =", f ? 0 : 1);
  if (!f) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  }
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "buf =", line);
    char* ether = strstr(line, "ether");
    if (!ether || strlen(ether) < 10) continue;
    char* p = ether + 5;
    while (*p > 0 && *p <= ' ') ++p;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "tmpMacAddress is", p);
    long v[6];
    int n = 0;
    char* save = nullptr;
    for (char* t = strtok_r(p, ":", &save); t && n < 6; t = strtok_r(nullptr, ":", &save)) v[n++] = strtol(t, nullptr, 16);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "tmpMacAddress ok =", n == 6 ? 1 : 0);
    if (n < 6) continue;
    // Each number is printed whole, however wide: six of up to eight digits fit.
    char mac[64];
    snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(v[0]),
             static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2]), static_cast<unsigned>(v[3]),
             static_cast<unsigned>(v[4]), static_cast<unsigned>(v[5]));
    shellClose(f);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s", "Return ifcfg macAddress  =", mac);
    return Copy(mac);
  }
  shellClose(f);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware");
  return Copy("");
}

char* parse_ndd(char* ifname) {
  const char* m = "parse_ndd()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %s", "ifr_name=", ifname ? ifname : "");
  auto none = [&]() -> char* {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  };
  if (!ifname || !*ifname) return none();
  std::string driver(ifname, strnlen(ifname, 3));
  const char* digit = ifname + 1;
  while (*digit && (*digit < '0' || *digit > '9')) ++digit;
  if (!*digit) return none();
  int instance = *digit - '0';
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "interface no =", instance);
  // The driver and instance are arguments of the table's ndd, never a shell line.
  std::string device = "/dev/" + driver;
  auto run = [&](const std::vector<std::string>& args, const char* perr, char* line, size_t size) -> int {
    std::string cli = "(/usr/sbin/ndd";
    for (const std::string& a : args) cli += " " + a;
    cli += ") 2>/dev/null";
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "cli =", cli.c_str());
    FILE* f = shellOpenArgs("/usr/sbin/ndd", args);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", perr, f ? 0 : 1);
    if (!f) return -1;
    int got = 0;
    if (line) {
      got = FirstLine(f, line, size) ? 1 : 0;
      if (got) Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "|", line);
    } else {
      char skip[256];
      while (fgets(skip, sizeof skip, f)) {
      }
    }
    shellClose(f);
    return got;
  };
  if (run({"-set", device, "instance", std::to_string(instance)}, "perr after popen ndd is =", nullptr, 0) < 0)
    return none();
  char line[256];
  if (run({"-get", device, "link_speed"}, "perr after popen ndd is =", line, sizeof line) != 1) return none();
  const char* speed = line[0] == '1' ? "100 Mbps" : line[0] == '0' ? "10 Mbps" : nullptr;
  if (!speed) return none();
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "speed =", speed);
  std::string desc = driver + std::to_string(instance) + " " + speed;
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "newname =", desc.c_str());
  if (run({"-get", device, "link_mode"}, "perr after popen ndd (link_mode)is =", line, sizeof line) == 1) {
    const char* mode = line[0] == '1' ? " Full-Duplex" : line[0] == '0' ? " Half-Duplex" : "";
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "mode =", mode);
    desc += mode;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "newname =", desc.c_str());
  }
  if (run({"-get", device, "link_status"}, "perr after popen ndd (link_status)is =", line, sizeof line) == 1) {
    const char* status = line[0] == '1' ? " Link Up" : line[0] == '0' ? " Link Down" : "";
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "status =", status);
    desc += status;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "newname =", desc.c_str());
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "newname to be returned =", desc.c_str());
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s", "Return=", desc.c_str());
  return Copy(desc.c_str());
}
