#include "platform/shellcmd/netcmd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/hostroot/hostroot.h"

namespace netcmd {

namespace {

struct V4 {
  std::string label, addr, mask, broadcast;
};
struct V6 {
  std::string addr;
  int prefix;
};
struct Iface {
  std::string name;
  unsigned flags = 0;
  unsigned index = 0;
  int mtu = 0;
  std::string ether;  // "0:14:4f:f:9b:a6", empty without a 6-byte link address
  std::vector<V4> v4;
  std::vector<V6> v6;
};

std::string dotted(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (!sa) return "";
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

int prefixOf(const sockaddr* mask) {
  if (!mask || mask->sa_family != AF_INET6) return 0;
  const unsigned char* b = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
  int n = 0;
  for (int i = 0; i < 16; ++i) n += __builtin_popcount(b[i]);
  return n;
}

// The interface whose name is the label, else the longest one the label starts with
// followed by ':'.
Iface* owner(std::vector<Iface>& all, const std::string& label) {
  Iface* best = nullptr;
  for (Iface& i : all) {
    if (i.name == label) return &i;
    if (label.size() > i.name.size() && label.compare(0, i.name.size(), i.name) == 0 && label[i.name.size()] == ':' &&
        (!best || i.name.size() > best->name.size()))
      best = &i;
  }
  return best;
}

std::vector<Iface> interfaces() {
  std::vector<Iface> all;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return all;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    Iface i;
    i.name = printable(a->ifa_name);
    i.flags = a->ifa_flags;
    i.index = if_nametoindex(a->ifa_name);
    const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen == 6 && !(a->ifa_flags & IFF_LOOPBACK)) {
      char buf[32];
      snprintf(buf, sizeof buf, "%x:%x:%x:%x:%x:%x", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
               ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      i.ether = buf;
    }
    all.push_back(i);
  }
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || !a->ifa_addr) continue;
    std::string label = printable(a->ifa_name);
    Iface* i = owner(all, label);
    if (!i) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      V4 v{label, dotted(a->ifa_addr), "", ""};
      if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET) {
        char m[16];
        snprintf(m, sizeof m, "%08x",
                 ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr));
        v.mask = m;
      }
      if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr && a->ifa_broadaddr->sa_family == AF_INET)
        v.broadcast = dotted(a->ifa_broadaddr);
      i->v4.push_back(v);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      i->v6.push_back({dotted(a->ifa_addr), prefixOf(a->ifa_netmask)});
    }
  }
  freeifaddrs(list);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (Iface& i : all) {
    ifreq r;
    memset(&r, 0, sizeof r);
    strncpy(r.ifr_name, i.name.c_str(), IFNAMSIZ - 1);
    if (s >= 0 && ioctl(s, SIOCGIFMTU, &r) == 0) i.mtu = r.ifr_mtu;
  }
  if (s >= 0) close(s);
  std::stable_sort(all.begin(), all.end(), [](const Iface& a, const Iface& b) { return a.index < b.index; });
  return all;
}

std::string flagsText(unsigned flags, bool v6) {
  static const struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{IFF_UP, "UP"},         {IFF_BROADCAST, "BROADCAST"}, {IFF_LOOPBACK, "LOOPBACK"},
                {IFF_POINTOPOINT, "POINTOPOINT"}, {IFF_NOARP, "NOARP"}, {IFF_RUNNING, "RUNNING"},
                {IFF_MULTICAST, "MULTICAST"}};
  std::string names;
  for (const auto& n : kNames)
    if (flags & n.bit) names += std::string(names.empty() ? "" : ",") + n.name;
  names += names.empty() ? "" : ",";
  names += v6 ? "IPv6" : "IPv4";
  char hex[16];
  snprintf(hex, sizeof hex, "%x", (flags & 0xffff) | (v6 ? 0x2000000u : 0x1000000u));
  return std::string("flags=") + hex + "<" + names + ">";
}

std::string header(const std::string& name, const Iface& i, bool v6) {
  return name + ": " + flagsText(i.flags, v6) + " mtu " + std::to_string(i.mtu) + " index " +
         std::to_string(i.index) + "\n";
}

std::string inetLine(const V4& v) {
  std::string out = "\tinet " + v.addr + " netmask " + (v.mask.empty() ? "0" : v.mask);
  if (!v.broadcast.empty()) out += " broadcast " + v.broadcast;
  return out + "\n";
}

std::string etherLine(const Iface& i) { return i.ether.empty() ? "" : "\tether " + i.ether + " \n"; }

// The physical interface's IPv4 block: its own (unlabelled) first address.
std::string physical4(const Iface& i) {
  std::string out = header(i.name, i, false);
  for (const V4& v : i.v4)
    if (v.label == i.name) {
      out += inetLine(v);
      break;
    }
  return out + etherLine(i);
}

std::string logical4(const Iface& i, const V4& v, bool withEther) {
  return header(v.label, i, false) + inetLine(v) + (withEther ? etherLine(i) : "");
}

std::string block6(const Iface& i) {
  if (i.v6.empty()) return "";
  std::string out = header(i.name, i, true);
  for (const V6& v : i.v6) out += "\tinet6 " + v.addr + "/" + std::to_string(v.prefix) + " \n";
  return out + etherLine(i);
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string ifconfig(const std::string& name) {
  std::vector<Iface> all = interfaces();
  std::string out;
  if (name.empty()) {
    for (const Iface& i : all) {
      out += physical4(i);
      for (const V4& v : i.v4)
        if (v.label != i.name) out += logical4(i, v, false);
    }
    for (const Iface& i : all) out += block6(i);
    return out;
  }
  for (const Iface& i : all) {
    if (i.name == name) return physical4(i) + block6(i);
    for (const V4& v : i.v4)
      if (v.label == name && v.label != i.name) return logical4(i, v, true);
  }
  return out;
}

namespace {

std::string routeLine(const std::string& dest, const std::string& gw, const std::string& flags, unsigned long ref,
                      unsigned long use, const std::string& ifname) {
  char buf[512];
  snprintf(buf, sizeof buf, "%-20s %-20s %-5s %5lu %10lu %s\n", dest.c_str(), gw.c_str(), flags.c_str(), ref, use,
           printable(ifname).c_str());
  return buf;
}

std::string flagWord(unsigned long f) {
  std::string s = "U";
  if (f & 0x2) s += "G";
  if (f & 0x4) s += "H";
  return s;
}

bool hexWord(const std::string& w, unsigned long& v) {
  if (w.empty() || w.size() > 8) return false;
  char* end = nullptr;
  v = strtoul(w.c_str(), &end, 16);
  return end && *end == 0;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    size_t end = line.find_first_of(" \t", at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end;
  }
  return out;
}

bool hex128(const std::string& w, in6_addr& a) {
  if (w.size() != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned long b;
    if (!hexWord(w.substr(static_cast<size_t>(i) * 2, 2), b)) return false;
    a.s6_addr[i] = static_cast<unsigned char>(b);
  }
  return true;
}

}  // namespace

std::string netstat(bool v6) {
  std::string out = v6 ? "\nRouting Table: IPv6\n"
                         "  Destination/Mask            Gateway                   Flags Ref   Use    If\n"
                         "  --------------------------- --------------------------- ----- --- ------- -----\n"
                       : "\nRouting Table: IPv4\n"
                         "  Destination           Gateway           Flags  Ref     Use     Interface\n"
                         "  -------------------- -------------------- ----- ----- ---------- ---------\n";
  std::string text;
  if (!hostroot::readFile(v6 ? "/proc/net/ipv6_route" : "/proc/net/route", text, 1 << 20)) return out;
  std::vector<std::string> rows = hostroot::lines(text);
  for (size_t n = v6 ? 0 : 1; n < rows.size(); ++n) {
    std::vector<std::string> w = words(rows[n]);
    unsigned long flags, ref, use;
    if (!v6) {
      // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
      unsigned long dst, gw, mask;
      if (w.size() < 8 || !hexWord(w[1], dst) || !hexWord(w[2], gw) || !hexWord(w[3], flags) || !hexWord(w[7], mask))
        continue;
      if (!(flags & 0x1)) continue;
      ref = strtoul(w[4].c_str(), nullptr, 10);
      use = strtoul(w[5].c_str(), nullptr, 10);
      in_addr a, g;
      a.s_addr = static_cast<uint32_t>(dst);
      g.s_addr = static_cast<uint32_t>(gw);
      char ds[16], gs[16];
      inet_ntop(AF_INET, &a, ds, sizeof ds);
      inet_ntop(AF_INET, &g, gs, sizeof gs);
      out += routeLine(dst == 0 && mask == 0 ? "default" : ds, gs, flagWord(flags), ref, use, w[0]);
    } else {
      // dest plen src plen nexthop metric refcnt use flags device
      in6_addr dst, hop;
      unsigned long plen;
      if (w.size() < 10 || !hex128(w[0], dst) || !hexWord(w[1], plen) || !hex128(w[4], hop) ||
          !hexWord(w[6], ref) || !hexWord(w[7], use) || !hexWord(w[8], flags))
        continue;
      if (!(flags & 0x1) || (flags & 0x80000000UL) || (flags & 0x200)) continue;  // down, local or reject
      char ds[INET6_ADDRSTRLEN], gs[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &dst, ds, sizeof ds);
      inet_ntop(AF_INET6, &hop, gs, sizeof gs);
      bool zero = IN6_IS_ADDR_UNSPECIFIED(&dst) && plen == 0;
      out += routeLine(zero ? "default" : std::string(ds) + "/" + std::to_string(plen), gs, flagWord(flags), ref, use,
                       w[9]);
    }
  }
  return out;
}

std::string ndd(const std::vector<std::string>& args) {
  static std::map<std::string, long> selected;
  if (args.size() < 3 || args[1].compare(0, 5, "/dev/") != 0) return "";
  std::string driver = args[1].substr(5);
  if (driver.empty() || driver.find('/') != std::string::npos || driver[0] == '.') return "";
  if (args[0] == "-set") {
    if (args.size() == 4 && args[2] == "instance") selected[driver] = strtol(args[3].c_str(), nullptr, 10);
    return "";
  }
  if (args[0] != "-get") return "";
  std::string ifname = driver + std::to_string(selected[driver]);
  std::string base = "/sys/class/net/" + ifname + "/";
  const std::string& p = args[2];
  if (p == "link_speed") {
    long speed;
    if (!hostroot::readInt(base + "speed", speed) || speed < 0) return "";
    return speed >= 100 ? "1\n" : "0\n";
  }
  std::string t;
  if (p == "link_mode") {
    if (!hostroot::readFile(base + "duplex", t, 64)) return "";
    return t.compare(0, 4, "full") == 0 ? "1\n" : t.compare(0, 4, "half") == 0 ? "0\n" : "";
  }
  if (p == "link_status") {
    long carrier;
    if (!hostroot::readInt(base + "carrier", carrier)) return "";
    return carrier ? "1\n" : "0\n";
  }
  return "";
}

}  // namespace netcmd
