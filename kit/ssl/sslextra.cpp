#include "kit/ssl/sslextra.h"

#include <cstring>
#include <string>

#include "kit/core/keystore/ntxstashfile.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

void traceInfo(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kSsl, NTXTRACE_TYPE_MESSAGE))
    t->write(kSsl, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}

}  // namespace

std::string ssl_stashFileName(const std::string& name) {
  const std::size_t n = name.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    if (name[n - back] == '.') return name.substr(0, n - back + 1) + "sth";
  }
  return name + ".sth";
}

char* recoverStashFile(const char* name) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "recoverStashFile");
  if (!name) return nullptr;
  traceInfo(name);
  if (!*name) return nullptr;
  // Read as the key library reads it: whoever owns it and however it is reached.
  const std::string path = ssl_stashFileName(name);
  char* password = nullptr;
  int error = 0;
  const NTXStashResult result = ntx_read_stash_file(path.c_str(), &password, &error);
  switch (result) {
    case NTXStashResult::OK:
      break;
    case NTXStashResult::MISSING:
    case NTXStashResult::NOT_OPENED:
      traceInfo(("fopen failed: errno is " + std::to_string(error)).c_str());
      break;
    case NTXStashResult::SHORT:
      traceInfo("Incorrect file length");
      break;
    case NTXStashResult::NO_MEMORY:
      traceInfo("Memory allocation failed");
      break;
  }
  return password;
}

void S_Zfree(void** buffer, unsigned long length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "S_Zfree");
  if (!buffer || !*buffer) return;
  ntx_memset(*buffer, 0, length, nullptr);
  ntx_free(*buffer, nullptr);
  *buffer = nullptr;
}
