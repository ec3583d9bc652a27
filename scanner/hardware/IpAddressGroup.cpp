// The IP Address table: one row per IPv4 address of the host's interfaces, and the IPv4
// gateways of the routing table.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <string>

#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/NetIfList.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "IpAddressGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// Cache of gateway addresses shared by the whole process. collectGateways fills it when getGateway
// finds it empty, and creating or destroying an IpAddressGroup empties it. An empty result is not
// remembered, so a host without gateway routes runs netstat again for each address looked up.
std::list<std::string> gw_list;

// Cuts text to size - 1 characters and takes null as "". Nothing is written when out is null or
// size is 0.
void Bounded(char* out, size_t size, const char* text) {
  if (out && size) snprintf(out, size, "%s", text ? text : "");
}

// Gives "" for a null address or another family; callers test for the empty text to learn that
// there is no IPv4 address.
std::string Dotted(const sockaddr* sa) {
  char buf[INET_ADDRSTRLEN] = "";
  if (sa && sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  return buf;
}

bool FourNumbers(const char* text, unsigned v[4]) {
  if (!text) return false;
  char tail;
  return sscanf(text, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) == 4;
}

// The netmask of an address under its interface or label name from the kernel's address
// list: a request by name answers for the name's first address only.
std::string NetmaskOf(const char* name, const std::string& address) {
  std::string out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // The loop ends at the first entry that yields a mask, as out is then no longer empty.
  for (ifaddrs* a = list; a && out.empty(); a = a->ifa_next)
    if (a->ifa_name && strcmp(a->ifa_name, name) == 0 && a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
        Dotted(a->ifa_addr) == address)
      out = Dotted(a->ifa_netmask);
  freeifaddrs(list);
  return out;
}

}  // namespace

// Clearing here makes a new collector read the routing table afresh instead of using gateways kept
// from an earlier one.
IpAddressGroup::IpAddressGroup() : KelGroup(KEL_GROUP_IP_ADDRESS, 1) { gw_list.clear(); }

IpAddressGroup::~IpAddressGroup() { gw_list.clear(); }

// Builds one row per entry of the kernel's interface list, joining the entry's address with its
// host name, netmask, name servers, gateway and MAC. The result is a new table, never null; it has
// no rows when the socket or the list request fails.
KelTable* IpAddressGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware IpAddressGroup");
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  IfInfoList list;
  populateIfInfoList(list);
  // The kernel writes its entries at the size of its own ifreq: 40 bytes on 64-bit Linux,
  // 32 on 32-bit; a fixed 32 would misread every entry after the first on 64-bit hosts.
  enum { kBuffer = 2000, kEntry = static_cast<int>(sizeof(ifreq)) };
  // Room for 50 entries at 40 bytes each, or 62 at 32 bytes.
  char buffer[kBuffer];
  memset(buffer, 0, sizeof buffer);
  ifconf conf;
  conf.ifc_len = kBuffer;
  conf.ifc_buf = buffer;
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "ifc_len=", kBuffer);
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock >= 0) {
    if (ioctl(sock, SIOCGIFCONF, &conf) == 0) {
      // The kernel has replaced ifc_len with the bytes it filled in: 80 bytes at 40 per entry make
      // 2 entries.
      int count = conf.ifc_len / kEntry;
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d %s %d", "ifc_len=", conf.ifc_len, "count=", count);
      // Advances only when a row is added, so skipped entries leave no gap in the numbering.
      unsigned long index = 1;
      for (int i = 0; i < count; ++i) {
        const ifreq* entry = reinterpret_cast<const ifreq*>(buffer + i * kEntry);
        char address[20] = "", netmask[20] = "", host[128] = "", domain[128] = "", resolvDomain[128] = "";
        char primary[20] = "", secondary[20] = "", gateway[255] = "";
        char name[IFNAMSIZ + 1];
        // The precision stops the read at IFNAMSIZ bytes even if the name fills the field without
        // a zero; the target has one byte more for the terminator.
        snprintf(name, sizeof name, "%.*s", IFNAMSIZ, entry->ifr_name);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "ifr_name=", name);
        char* base = nullptr;
        // Further unlabelled addresses share their interface's name: the answer's own
        // address of each entry, not a request by name, gives each its row.
        std::string addr = Dotted(&entry->ifr_addr);
        if (!addr.empty()) {
          Bounded(address, sizeof address, addr.c_str());
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "ip addr=", address);
          // A label such as "eth0:1" takes the address of "eth0", a plain name its own. The text
          // serves only the getMac call below and is on the heap in both cases, so one free at the
          // end of the pass covers them.
          base = strchr(name, ':') ? findBaseAddr(sock, name) : strdup(address);
          if (strcmp(address, "127.0.0.1") != 0) {
            in_addr a = reinterpret_cast<const sockaddr_in*>(&entry->ifr_addr)->sin_addr;
            // The answer lies in the resolver's static storage, which a later look-up overwrites,
            // so the name is copied at once.
            hostent* h = gethostbyaddr(&a, sizeof a, AF_INET);
            if (h && h->h_name) {
              Bounded(host, sizeof host, h->h_name);
              // Splits at the first dot: "web1.example.com" becomes host "web1" and domain
              // "example.com".
              if (char* dot = strchr(host, '.')) {
                Bounded(domain, sizeof domain, dot + 1);
                *dot = 0;
              }
              Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %s", "hostname=", host, "domain=", domain);
            }
          }
        }
        ifreq req;
        memset(&req, 0, sizeof req);
        memcpy(req.ifr_name, entry->ifr_name, IFNAMSIZ);
        std::string own = addr.empty() ? "" : NetmaskOf(name, addr);
        // The request by name is sent only when the address list gave no mask for this very
        // address.
        if (!own.empty() || ioctl(sock, SIOCGIFNETMASK, &req) == 0) {
          Bounded(netmask, sizeof netmask, own.empty() ? Dotted(&req.ifr_netmask).c_str() : own.c_str());
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "subnet=", netmask);
        }
        if (getNameservers(primary, sizeof primary, secondary, sizeof secondary, resolvDomain,
                           sizeof resolvDomain) == 0)
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "done parsing resolv.conf...");
        else
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "error during resolv.conf parsing..");
        // The resolver's domain is a fallback and does not replace one found by the reverse
        // look-up.
        if (!domain[0] && resolvDomain[0]) Bounded(domain, sizeof domain, resolvDomain);
        if (address[0] && strcmp(address, "127.0.0.1") != 0 && netmask[0]) {
          getGateway(gateway, sizeof gateway, address, netmask);
          const IfInfo* rec = findIPv4(list, address);
          char* mac = base ? getMac(name, base) : nullptr;
          KelTableRow* row = new KelTableRow();
          row->addAttrib(new KelTableAttrib(1, index));
          row->addAttrib(new KelTableAttrib(2, address));
          row->addAttrib(new KelTableAttrib(3, host));
          row->addAttrib(new KelTableAttrib(4, domain));
          row->addAttrib(new KelTableAttrib(5, netmask));
          row->addAttrib(new KelTableAttrib(6, gateway));
          row->addAttrib(new KelTableAttrib(7, primary));
          row->addAttrib(new KelTableAttrib(8, secondary));
          // The numbering goes from 8 to 10: this table sets no attribute 9.
          row->addAttrib(new KelTableAttrib(10, mac ? mac : ""));
          row->addAttrib(new KelTableAttrib(11, rec && rec->ipv6 ? rec->ipv6 : ""));
          table->addRow(row);
          free(mac);
          ++index;
        }
        free(base);
      }
    }
    close(sock);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "IpAddressGroup");
  return table;
}

// Returns the address of the interface a label belongs to, cutting the name at the colon: "eth0:1"
// asks for "eth0". The result is a heap string the caller frees, "" when the request fails.
char* findBaseAddr(int sock, char* name) {
  const char* m = "findBaseAddr()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %d %s %s", "sock=", sock, "ifrName=", name ? name : "");
  std::string baseName = name ? std::string(name, strcspn(name, ":")) : "";
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "baseIfrName=", baseName.c_str());
  ifreq req;
  memset(&req, 0, sizeof req);
  snprintf(req.ifr_name, sizeof req.ifr_name, "%s", baseName.c_str());
  char* result;
  if (ioctl(sock, SIOCGIFADDR, &req) == 0) {
    result = strdup(Dotted(&req.ifr_addr).c_str());
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware BaseIpAddress=%s", result);
  } else {
    result = strdup("");
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware Return IpAddress=%s", result);
  return result;
}

int match_ips(const char* a, const char* b, const char* mask) {
  unsigned x[4], y[4], k[4];
  if (!FourNumbers(a, x) || !FourNumbers(b, y) || !FourNumbers(mask, k)) return 0;
  for (int i = 0; i < 4; ++i)
    if ((x[i] & k[i]) != (y[i] & k[i])) return 0;
  return 1;
}

// Appends the gateway of each route whose flags hold both U and G, whatever its destination: "UG"
// and "UGH" count, "U" does not. Without netstat's output the list stays as it was.
void collectGateways() {
  FILE* f = shellOpen("/usr/bin/netstat -nr -f inet 2>/dev/null");
  if (!f) return;
  char line[1024];
  int skipped = 0;
  bool lineStart = true;
  while (fgets(line, sizeof line, f)) {
    bool starts = lineStart;
    // A piece without a newline means the next fgets returns the rest of the same line. Such rests
    // are passed over, so they neither count as header lines nor parse as routes.
    lineStart = strchr(line, '\n') != nullptr;
    if (!starts) continue;
    if (skipped < 4) {
      ++skipped;
      continue;
    }
    char dest[128], gw[128], flags[128], ref[10];
    if (sscanf(line, "%127s %127s %127s %9s", dest, gw, flags, ref) != 4) continue;
    if (strchr(flags, 'U') && strchr(flags, 'G')) gw_list.push_back(gw);
  }
  shellClose(f);
}

// Writes the first listed gateway in the address's own subnet, passing over the address itself.
// Without a match out is left untouched, so the caller must hand in an initialised buffer.
void getGateway(char* out, const int len, const char* ip, const char* mask) {
  if (gw_list.empty()) collectGateways();
  for (const std::string& gw : gw_list) {
    if (ip && gw != ip && match_ips(ip, gw.c_str(), mask)) {
      if (len > 0) Bounded(out, static_cast<size_t>(len < 128 ? len : 128), gw.c_str());
      return;
    }
  }
}

// Looks for the default route in the kernel's table and writes its gateway. On failure out keeps
// its contents, which getDefaultGateway relies on by clearing it first.
void getRouteDefault(char* out, int len) {
  const char* m = "getRouteDefault()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %s %s %d", "defgate=", out ? out : "", "len=", len);
  // A routing socket here is the netlink family, which takes no routing message of the
  // other form: the kernel's route view answers instead.
  std::string text;
  if (!hostroot::readFile("/proc/net/route", text, 1 << 20)) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "error opening routing socket");
    return;
  }
  std::vector<std::string> rows = hostroot::lines(text);
  // Row 0 holds the column headings.
  for (size_t i = 1; i < rows.size(); ++i) {
    char ifname[64];
    unsigned long dst, gw, flags, mask;
    // The three starred columns are read but not counted, so a complete row yields 5 items, the
    // mask last.
    if (sscanf(rows[i].c_str(), "%63s %lx %lx %lx %*s %*s %*s %lx", ifname, &dst, &gw, &flags, &mask) != 5) continue;
    // A default route has destination 0 and mask 0; the flag bits 1 (up) and 2 (gateway) must both
    // be set.
    if (dst != 0 || mask != 0 || (flags & 3) != 3) continue;
    in_addr a;
    // The file prints the network-order address as a native word, so it goes back without a byte
    // swap: on a little-endian host 0101A8C0 is stored as C0 A8 01 01, which is 192.168.1.1.
    a.s_addr = static_cast<uint32_t>(gw);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    if (len > 0) Bounded(out, static_cast<size_t>(len), buf);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s", "default gateway from route table is", out);
    return;
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "error getting default gateway from route table");
}

// Asks the kernel's routes first and reads /etc/defaultrouter only when they give nothing. out is
// "" if neither has an answer.
void getDefaultGateway(char* out, int len) {
  if (!out || len <= 0) return;
  memset(out, 0, static_cast<size_t>(len));
  getRouteDefault(out, len);
  if (out[0]) return;
  FILE* f = fopen(hostroot::path("/etc/defaultrouter").c_str(), "r");
  if (!f) return;
  char line[255];
  bool lineStart = true;
  while (fgets(line, sizeof line, f)) {
    bool starts = lineStart;
    lineStart = strchr(line, '\n') != nullptr;
    if (!starts) continue;
    const char* w = line + strspn(line, " \t\n");
    if (!*w || *w == '#') continue;
    snprintf(out, static_cast<size_t>(len), "%.*s", static_cast<int>(strcspn(w, " \t\n")), w);
    break;
  }
  fclose(f);
}
