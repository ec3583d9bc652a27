// The network collectors' readers over any bytes.  The first byte chooses: 0 the ifconfig
// parser with merging (and getScope, convertMacToCanonical on its tokens), 1 the IPv4
// netstat reader, 2 the IPv6 netstat reader, 3 resolv.conf, 4 the hostname6 and hosts
// files.  Properties: no more records than lines and no two of one name, canonical MACs of
// 17 characters, a gateway only from the listing, every copy within its buffer.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/NetIfList.h"

namespace {

// A fixture root of the harness's own, removed at exit.
const std::string& Root() {
  static std::string root = [] {
    std::string r = zorfuzz::TempDir("hwnetwork");
    mkdir((r + "/etc").c_str(), 0755);
    return r;
  }();
  return root;
}

void Write(const std::string& abs, const std::string& text) {
  FILE* f = fopen((Root() + abs).c_str(), "w");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  switch (data[0] % 5) {
    case 0: {
      IfInfoList list;
      parseIfconfigText(text.c_str(), list);
      if (static_cast<size_t>(list.count) > lines) __builtin_trap();
      for (int i = 0; i < list.count; ++i) {
        const IfInfo* r = list.get(i);
        if (!r || !r->name || find_if(r->name, list) != r) __builtin_trap();
        if (r->mac && strlen(r->mac) > 19) __builtin_trap();
        for (const IPv6_entry& e : r->ipv6List)
          if (e.scope != getScope(e.addr.c_str())) __builtin_trap();
        std::string mac = r->mac ? r->mac : "";
        mac.resize(mac.size() + 1);
        if (convertMacToCanonical(&mac[0]) == 0 && strlen(mac.c_str()) != 17) __builtin_trap();
      }
      break;
    }
    case 1: {
      shellSetAnswer("netstat -nr -f inet", text.c_str());
      IpAddressGroup g;  // empties the gateway list
      char out[8] = "";
      getGateway(out, sizeof out, "10.0.0.1", "0.0.0.0");
      if (strlen(out) >= sizeof out) __builtin_trap();
      if (out[0] && text.find(out) == std::string::npos) __builtin_trap();
      break;
    }
    case 2: {
      shellSetAnswer("netstat -nr -f inet6", text.c_str());
      resetIpv6GatewaysForTests();
      char out[255] = "";
      getIpv6Gateway("fe80::1/64", "e0", out);
      if (out[0] && text.find(out) == std::string::npos) __builtin_trap();
      break;
    }
    case 3: {
      Write("/etc/resolv.conf", text);
      hostroot::setRoot(Root().c_str());
      char p[20] = "", s[20] = "", d[128] = "";
      getNameservers(p, s, d);
      hostroot::setRoot(nullptr);
      break;
    }
    default: {
      size_t cut = text.find('|');
      Write("/etc/hostname6.e0", text.substr(0, cut));
      Write("/etc/hosts", cut == std::string::npos ? "" : text.substr(cut + 1));
      hostroot::setRoot(Root().c_str());
      char host[255] = "", domain[255] = "";
      hostNameFromFiles("e0", "2001:db8::1", host, domain);
      hostroot::setRoot(nullptr);
      if (strlen(host) > 254 || strlen(domain) > 254 || strchr(host, '\n')) __builtin_trap();
      break;
    }
  }
  return 0;
}
