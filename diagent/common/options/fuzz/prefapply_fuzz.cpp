// The agent's writing of a GUI preferences document into the options files
// (prefApplyDocument, which reads the document over the current option data and saves
// the changes through setCommonGuiData), on a system and a user options file of the
// process's own folder, named by the environment as the agent's.
//
// Input: byte 0 bits 0-1 choose the files' starting texts (below; 3: the last lines end in
// a bare carriage return); the rest is the document.
//
// Property: a document refused leaves both files as they were.  A document saved stays
// saved (the call confirms the save) even when writing it out afterwards fails.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "diagent/agent/dipref.h"
#include "fuzz/fuzz_util.h"

namespace {

struct Start {
  const char* sys;
  const char* user;
};
const Start kStarts[] = {
    {"SERVERNAME STANDIN\n   TCPSERVERADDRESS standin.example\n   TCPPORT 1500\n", "SERVERNAME STANDIN\n"},
    {"SERVERNAME STANDIN\r\n   NODENAME N1\r\n   PASSWORDACCESS GENERATE\r\n", "SERVERNAME STANDIN\r\nSUBDIR yes\r\n"},
    {"", ""},
    {"SERVERNAME STANDIN\n   TCPPORT 1500\r", "SERVERNAME STANDIN\r"},
};

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  static const std::string dir = [] {
    const std::string d = zorfuzz::TempDir("prefapply");
    setenv("ZOR_DIR", d.c_str(), 1);
    setenv("ZOR_CONFIG", (d + "/zor.opt").c_str(), 1);
    euGetEnvironment(nullptr);
    return d;
  }();
  const std::string sys = dir + "/zor.sys", user = dir + "/zor.opt";
  const Start& start = kStarts[data[0] & 3];
  if (!zorfuzz::WriteFile(sys, start.sys, strlen(start.sys)) || !zorfuzz::WriteFile(user, start.user, strlen(start.user)))
    return 0;
  clientOptions o;
  if (!o.usable()) return 0;
  std::snprintf(o.optFile, sizeof o.optFile, "%s", user.c_str());
  std::snprintf(o.clientDir, sizeof o.clientDir, "%s", dir.c_str());
  std::string parsed;
  std::vector<std::string> refusals;
  bool saved = false;
  const int rc = prefApplyDocument(
      &o, reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1),
      [&saved] {
        saved = true;
        return 0;
      },
      &parsed, &refusals);
  if (rc != 0 && !saved && (readAll(sys) != start.sys || readAll(user) != start.user)) __builtin_trap();
  return 0;
}
