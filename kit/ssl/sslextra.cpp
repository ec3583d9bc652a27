#include "kit/ssl/sslextra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/core/keystore/ntxstashmask.h"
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
  if (!name || !*name) return nullptr;
  traceInfo(name);
  const std::string path = ssl_stashFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "fopen failed: errno is %d", errno);
    traceInfo(text);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    traceInfo("Stash file refused: not a regular file of this user closed to group and others");
    ::close(fd);
    return nullptr;
  }
  unsigned char work[NTX_STASH_LENGTH];
  std::size_t got = 0;
  while (got < sizeof work) {
    ssize_t r = ::read(fd, work + got, sizeof work - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got < sizeof work) {
    ntx_memset(work, 0, sizeof work, nullptr);
    traceInfo("Incorrect file length");
    return nullptr;
  }
  for (unsigned char& b : work) b ^= NTX_STASH_MASK;
  // Without a zero byte the whole 129 bytes are the password; never read past them.
  std::size_t len = 0;
  while (len < sizeof work && work[len] != 0) ++len;
  char* out = static_cast<char*>(ntx_malloc(len + 1, nullptr));
  if (!out) {
    ntx_memset(work, 0, sizeof work, nullptr);
    traceInfo("Memory allocation failed");
    return nullptr;
  }
  std::memcpy(out, work, len);
  out[len] = '\0';
  ntx_memset(work, 0, sizeof work, nullptr);
  return out;
}

void S_Zfree(void** buffer, unsigned long length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "S_Zfree");
  if (!buffer || !*buffer) return;
  ntx_memset(*buffer, 0, length, nullptr);
  ntx_free(*buffer, nullptr);
  *buffer = nullptr;
}
