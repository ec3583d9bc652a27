// The IPv6 Address table: one row per IPv6 address of the interface list, loopback
// excluded, and the IPv6 gateways of the routing table.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/NetIfList.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "Ipv6AddressGroup";
const char kMethod[] = "getTable()";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// One gateway route; scope is that of the gateway address, not of the destination.
struct ipv6_gateway_t {
  std::string dest, scope, gateway, ifname;
};

// Filled by the first look-up that finds it empty. Once it has entries, later look-ups reuse them
// without running netstat, until it is cleared.
std::vector<ipv6_gateway_t> ipv6_gateways_solaris;

// Bounded takes this as the size of its target without being told, so each buffer passed to it,
// also through hostNameFromFiles and getIpv6Gateway, must have at least 255 bytes.
enum { kBuf = 255 };

void Bounded(char* out, const std::string& text) { snprintf(out, kBuf, "%s", text.c_str()); }

// Host name and domain from a found name: the domain after the first dot.
void SplitName(char* host, char* domain) {
  // "web6.example.com" leaves "web6" in host and "example.com" in domain. A name without a dot
  // changes neither.
  if (char* dot = strchr(host, '.')) {
    Bounded(domain, dot + 1);
    *dot = 0;
  }
}

// Lines of a file below the host root, each at most 254 characters (a longer line's rest
// is dropped), until keep says stop.
template <class Keep>
bool EachLine(const std::string& abs, Keep keep) {
  FILE* f = fopen(hostroot::path(abs).c_str(), "r");
  if (!f) return false;
  char line[kBuf];
  bool lineStart = true;
  while (fgets(line, sizeof line, f)) {
    bool starts = lineStart;
    // Must be worked out before keep runs, because keep may cut the line and remove the newline.
    lineStart = strchr(line, '\n') != nullptr;
    if (starts && !keep(line)) break;
  }
  fclose(f);
  // True means the file was opened, not that keep accepted a line.
  return true;
}

// Takes the first line without "addif" as the host name, cut at a "#". Reading stops there even if
// nothing is left of the line; host is then empty and the caller goes on to the next source.
void FromHostname6(const char* ifname, char* host, char* domain) {
  std::string path = std::string("/etc/hostname6.") + ifname;
  bool opened = EachLine(path, [&](char* line) {
    if (strstr(line, "addif")) return true;
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "#")] = 0;
    Bounded(host, line);
    SplitName(host, domain);
    return false;
  });
  if (!opened) Hw()->traceMAX(__LINE__, kUnit, kMethod, "hardware %s %s", "problem opening hostname6.<interface> file",
                              path.c_str());
}

void FromHosts(const char* address, char* host, char* domain) {
  Hw()->traceMAX(__LINE__, kUnit, kMethod, "hardware %s", "trying to resolve hostname based on /etc/inet/ipnodes");
  auto keep = [&](char* line) {
    char* save = nullptr;
    char* first = strtok_r(line, " \t\n", &save);
    // Compares text, not addresses: another spelling of the same IPv6 address does not match.
    if (!first || strcmp(first, address) != 0) return true;
    // A blank is not a separator here, so the token can hold several names. From "2001:db8::5
    // web6.example.com web6" it is "web6.example.com web6"; the cut below keeps the first name,
    // which splits into "web6" and "example.com".
    char* token = strtok_r(nullptr, "\t\n", &save);
    if (!token) return true;
    token[strcspn(token, "\n")] = 0;
    token[strcspn(token, "#")] = 0;
    while (*token == ' ' || *token == '\t' || *token == '\n') ++token;
    // Nothing but a comment followed the address, so the search goes on with the next line.
    if (!*token) return true;
    std::string name = token;
    if (name.find_first_of(" \t") != std::string::npos) {
      size_t sp = name.find(' ', 1);
      if (sp != std::string::npos) name.resize(sp);
      size_t tab = name.find('\t', 1);
      if (tab != std::string::npos) name.resize(tab);
      Bounded(host, name);
      SplitName(host, domain);
    } else {
      Bounded(host, name);
    }
    return false;
  };
  if (EachLine("/etc/inet/ipnodes", keep)) return;
  Hw()->traceMAX(__LINE__, kUnit, kMethod, "hardware %s", "problem opening /etc/inet/ipnodes file");
}

void ReadGateways() {
  FILE* f = shellOpen("/usr/bin/netstat -nr -f inet6");
  if (!f) return;
  char line[1024];
  // The four header lines, at most 1023 characters each.
  for (int i = 0; i < 4; ++i)
    if (!fgets(line, sizeof line, f)) break;
  char w[6][kBuf];
  // Reads six words at a time without regard to line ends, so each route must have six columns;
  // the first incomplete group ends the loop. Word 1 is the destination, 2 the gateway, 3 the
  // flags and 6 the interface. The width 254 leaves room for the zero in kBuf bytes.
  while (fscanf(f, "%254s %254s %254s %254s %254s %254s", w[0], w[1], w[2], w[3], w[4], w[5]) == 6) {
    if (strchr(w[2], 'U') && strchr(w[2], 'G')) ipv6_gateways_solaris.push_back({w[0], getScope(w[1]), w[1], w[5]});
  }
  shellClose(f);
}

}  // namespace

// Tries the interface's own file, then the address list, each only while host is still empty. A
// name already found by the resolver is therefore kept.
void hostNameFromFiles(const char* ifname, const char* address, char* host, char* domain) {
  if (!host[0]) FromHostname6(ifname, host, domain);
  if (!host[0]) FromHosts(address, host, domain);
}

// Prefers a gateway on the same interface with the address's scope, and only then a default route
// whose gateway has that scope. Within each pass the first in netstat's order wins. out stays as
// it was when neither pass matches.
void getIpv6Gateway(const char* address, const char* ifname, char* out) {
  if (ipv6_gateways_solaris.empty()) ReadGateways();
  // The list can still be empty after reading; the null checks must come before getScope is given
  // the address.
  if (ipv6_gateways_solaris.empty() || !address || !out) return;
  std::string scope = getScope(address);
  for (const ipv6_gateway_t& g : ipv6_gateways_solaris) {
    if (g.scope == scope && ifname && g.ifname == ifname) {
      Bounded(out, g.gateway);
      return;
    }
  }
  for (const ipv6_gateway_t& g : ipv6_gateways_solaris) {
    if (g.dest == "default" && getScope(g.gateway.c_str()) == scope) {
      Bounded(out, g.gateway);
      return;
    }
  }
}

// Walks the interfaces and, within each, their IPv6 addresses, making one row per address. Host
// names come from the resolver first and from files second. The returned table is new and never
// null, but may have no rows.
KelTable* Ipv6AddressGroup::getTable() {
  const char* m = kMethod;
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "Ipv6AddressGroup");
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  IfInfoList list;
  populateIfInfoList(list);
  // Runs on across interfaces and grows only with an added row.
  unsigned long index = 1;
  for (int i = 0; i < list.count; ++i) {
    const IfInfo* r = list.get(i);
    if (!r) continue;
    // These belong to the interface, not to one address: domain starts as the resolver
    // configuration's and is replaced when a host name with a dot is found.
    char primary[kBuf] = "", secondary[kBuf] = "", domain[kBuf] = "", mac[kBuf] = "";
    if (getNameservers(primary, kBuf, secondary, kBuf, domain, kBuf) == 0)
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "done parsing resolv.conf...");
    else
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "error during resolv.conf parsing..");
    if (r->ipv6List.empty()) continue;
    for (const IPv6_entry& e : r->ipv6List) {
      char host[kBuf] = "", address[kBuf] = "", prefix[kBuf] = "", scope[kBuf] = "", adapter[kBuf] = "";
      char gateway[kBuf] = "";
      if (e.addr.empty()) continue;
      size_t slash = e.addr.find('/');
      // "fe80::1/64" gives address "fe80::1" and prefix "64". Without a slash the whole text is
      // the address and the prefix stays "".
      Bounded(address, e.addr.substr(0, slash));
      if (slash != std::string::npos) Bounded(prefix, e.addr.substr(slash + 1));
      if (strncmp(address, "::1", 3) == 0) continue;
      in6_addr a;
      // A text that does not parse only skips the reverse look-up; the row is still made, and the
      // files may yet supply a name.
      if (inet_pton(AF_INET6, address, &a) != 1) {
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "inet_pton failed");
      } else if (hostent* h = gethostbyaddr(&a, sizeof a, AF_INET6); h && h->h_name) {
        Bounded(host, h->h_name);
        SplitName(host, domain);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Hostname", host);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "DomainName", domain);
      } else {
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Can't resolve address");
      }
      const char* name = r->name ? r->name : "";
      hostNameFromFiles(name, address, host, domain);
      Bounded(scope, e.scope);
      Bounded(adapter, name);
      Bounded(mac, r->mac ? r->mac : "");
      // A logical interface such as "eth0:1" without a MAC of its own takes the one of "eth0", if
      // that is in the list.
      if (!mac[0] && strchr(adapter, ':')) {
        std::string physical(adapter, strcspn(adapter, ":"));
        if (const IfInfo* p = find_if(physical.c_str(), list)) Bounded(mac, p->mac ? p->mac : "");
      }
      // Passes the address with its prefix length still attached, unlike the look-ups above.
      getIpv6Gateway(e.addr.c_str(), adapter, gateway);
      KelTableRow* row = new KelTableRow();
      row->addAttrib(new KelTableAttrib(1, index));
      row->addAttrib(new KelTableAttrib(2, address));
      row->addAttrib(new KelTableAttrib(3, host));
      row->addAttrib(new KelTableAttrib(4, domain));
      row->addAttrib(new KelTableAttrib(5, prefix));
      row->addAttrib(new KelTableAttrib(6, gateway));
      row->addAttrib(new KelTableAttrib(7, primary));
      row->addAttrib(new KelTableAttrib(8, secondary));
      // The MAC is attribute 9 here but 10 in the IPv4 table, so the numbers cannot be carried
      // over between the two.
      row->addAttrib(new KelTableAttrib(9, mac));
      row->addAttrib(new KelTableAttrib(10, scope));
      row->addAttrib(new KelTableAttrib(11, adapter));
      table->addRow(row);
      ++index;
    }
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Ipv6AddressGroup");
  return table;
}

// Tests: the gateway table read again at the next look-up.
void resetIpv6GatewaysForTests() { ipv6_gateways_solaris.clear(); }
