// Feeds arbitrary configuration and password files to the stand-in's configuration
// reader.  The input is the configuration text, then optionally a 0x00 byte and the
// password file's text; the configuration names the password file on its first line.
// Whatever the reader accepts must hold values inside their documented ranges.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/server/svconfig.h"
#include "peers/server/svsched.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_standin_conf.XXXXXX";
std::string gConf, gPw;

void removeFiles() {
  unlink(gConf.c_str());
  unlink(gPw.c_str());
  rmdir(gDir);
}

bool writeFile(const std::string& path, const uint8_t* p, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, p, n) == static_cast<ssize_t>(n);
  close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    gConf = std::string(gDir) + "/server.conf";
    gPw = std::string(gDir) + "/passwords";
    atexit(removeFiles);
    return true;
  }();
  (void)made;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t confLen = zero ? static_cast<size_t>(zero - data) : size;
  std::string conf;
  if (zero) conf = "password_file = " + gPw + "\n";
  conf.append(reinterpret_cast<const char*>(data), confLen);
  if (!writeFile(gConf, reinterpret_cast<const uint8_t*>(conf.data()), conf.size())) abort();
  unlink(gPw.c_str());
  if (zero && !writeFile(gPw, zero + 1, size - confLen - 1)) abort();

  sv::Config cfg;
  std::string err;
  if (sv::LoadConfig(gConf, &cfg, &err) != 0) {
    if (err.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (cfg.serverName.empty() || cfg.serverName.size() > 64 || cfg.serverType.size() > 32 ||
      cfg.platform.size() > 16 || cfg.crcMode > 2 || cfg.authMethod > 2 || cfg.txnGroupLimit == 0 ||
      cfg.commTimeout == 0 || cfg.commTimeout > 86400 || cfg.idleTimeout == 0 || cfg.idleTimeout > 86400 ||
      cfg.maxSessions == 0 || cfg.maxSessions > 4096 || (cfg.codeSet != 21 && cfg.codeSet != 22) ||
      cfg.vere == 0 || cfg.verd == 0 || cfg.vere > 9999 || cfg.verd > 9999)
    __builtin_trap();
  for (int b : cfg.funcBits)
    if (b < 0 || b > 127) __builtin_trap();
  for (const sv::NodeConf& n : cfg.nodes) {
    if (n.name.empty() || n.name.size() > 64 || n.password.size() > 64) __builtin_trap();
    for (char ch : n.name)
      if (ch >= 'a' && ch <= 'z') __builtin_trap();  // names are kept upper-cased
  }
  for (const sv::FaultRule& r : cfg.faults)
    if (!sv::KnownFaultPoint(r.name) || r.in < 1 || r.in > 3) __builtin_trap();
  // Storage agents: at most 4, named apart from each other and from the server, upper case,
  // each pointing at a loopback server when it names one.
  if (cfg.agents.size() > 4) __builtin_trap();
  for (size_t i = 0; i < cfg.agents.size(); i++) {
    const sv::AgentConf& a = cfg.agents[i];
    uint16_t port = 0;
    if (a.name.empty() || a.name.size() > 64 || a.name == "SERVER" || a.name == cfg.serverName || a.ssl > 1 ||
        (a.serverHost.empty() != (a.serverPort == 0)) ||
        (!a.serverHost.empty() && !sv::LoopbackAddress(a.serverHost, std::to_string(a.serverPort), &port)))
      __builtin_trap();
    for (char ch : a.name)
      if (ch >= 'a' && ch <= 'z') __builtin_trap();
    for (size_t j = 0; j < i; j++)
      if (cfg.agents[j].name == a.name) __builtin_trap();
    for (int b : a.funcBits)
      if (b < 0 || b > 127) __builtin_trap();
  }
  for (const sv::FaultRule& r : cfg.faults) {
    if (r.on.empty() || r.on == "server") continue;
    bool named = false;
    for (const sv::AgentConf& a : cfg.agents) named = named || a.name == r.on;
    if (!named) __builtin_trap();  // on= names the server or a configured agent
  }
  unsigned char map[16];
  cfg.FuncMap(map);
  for (int b : cfg.funcBits)
    if (!sv::MapBit(map, b) || !cfg.HasBit(b)) __builtin_trap();
  return 0;
}
