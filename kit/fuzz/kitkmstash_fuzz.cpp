// The key-management library's stash reader on a file of any bytes: a file of 129
// bytes or more gives the unmasked text up to its first zero byte (at most 129
// characters), a shorter one no password; nothing else.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmcms.h"

namespace {

const std::string& scratch() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/kitkmstash_fuzz.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) {
      fchmod(fd, 0600);
      close(fd);
    }
    return std::string(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  int fd = open(scratch().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  const bool whole = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!whole) return 0;
  char* password = nullptr;
  if (KMCMS_RecoverKeyDbPwd(scratch().c_str(), &password) != 0) abort();
  if (size < NTX_STASH_LENGTH) {
    if (password) abort();
    return 0;
  }
  if (!password) abort();
  std::string want;
  for (size_t i = 0; i < NTX_STASH_LENGTH; ++i) {
    const char c = static_cast<char>(data[i] ^ NTX_STASH_MASK);
    if (!c) break;
    want += c;
  }
  if (want != password) abort();
  ntx_memset(password, 0, want.size(), nullptr);
  ntx_free(password, nullptr);
  return 0;
}
