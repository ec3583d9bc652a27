// Feeds arbitrary argument vectors to the agent's reader of its arguments (the agent runs
// set-uid root for a caller who writes them).  The input is the arguments after the
// program name, separated by NUL bytes; each lies in a block of exactly its own size.
//
// Properties: fields come only from a vector of 19 arguments with the alert text; the
// descriptors taken are whole numbers from 3 up, the two the agent uses differ, and
// neither is among those it closes; every text points into the vector.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "fuzz/fuzz_util.h"
#include "trusted-agent/tca.h"

namespace {

bool inVector(const char* p, char** argv, int argc) {
  for (int i = 0; i < argc; i++)
    if (p == argv[i]) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::vector<std::string> parts = zorfuzz::Split(data, size, '\0', 30);
  std::vector<char*> argv;
  argv.push_back(strdup("zortca"));
  if (size > 0)
    for (const std::string& p : parts) {
      char* a = static_cast<char*>(malloc(p.size() + 1));
      memcpy(a, p.data(), p.size());
      a[p.size()] = '\0';
      argv.push_back(a);
    }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  tcaArgs a;
  tcaReadArgs(argc, argv.data(), &a);
  const bool alert = argc > 2 && strcmp(argv[2], ZOR_TCA_ALERT_STRING) == 0;
  if (a.alerted != alert || a.complete != (alert && argc == 19)) __builtin_trap();
  if (!a.complete && (a.numbersOk || a.nodeName || a.serverName || a.passwordFile || a.request)) __builtin_trap();
  if (a.complete) {
    if (!inVector(a.nodeName, argv.data(), argc) || !inVector(a.serverName, argv.data(), argc) ||
        !inVector(a.passwordFile, argv.data(), argc) || !inVector(a.buildDate, argv.data(), argc) ||
        !inVector(a.buildTime, argv.data(), argc) || a.request != argv[9][0])
      __builtin_trap();
    if (a.numbersOk) {
      if (a.inFd < 3 || a.outFd < 3 || a.inFd == a.outFd) __builtin_trap();
      for (int fd : a.closeFd)
        if (fd != -1 && (fd < 3 || fd == a.inFd || fd == a.outFd)) __builtin_trap();
      char* end = nullptr;
      if (strtol(argv[18], &end, 10) != a.cryptoType || *end != '\0') __builtin_trap();
      if (strtol(argv[3], nullptr, 10) != a.inFd || strtol(argv[6], nullptr, 10) != a.outFd) __builtin_trap();
    }
  }
  for (char* p : argv) free(p);
  return 0;
}
