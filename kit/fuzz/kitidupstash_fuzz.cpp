// The GSS-API/IDUP library's stash reader on a file of any bytes: a file of 129
// bytes or more with a zero byte among them gives the unmasked text before it, any
// other file status 10; nothing is read past the 129 bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/keystore/ntxstashmask.h"

unsigned vexaReadStash(const char* db, char** password);

namespace {
const std::string& base() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/kitidupstash_fuzz.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp") + "/k";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sth = base() + ".sth";
  const int fd = open(sth.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);
  char* pw = nullptr;
  const unsigned rc = vexaReadStash((base() + ".kdb").c_str(), &pw);
  std::size_t zero = 0;
  while (zero < size && zero < NTX_STASH_LENGTH && (data[zero] ^ NTX_STASH_MASK) != 0) ++zero;
  const bool readable = size >= NTX_STASH_LENGTH && zero < NTX_STASH_LENGTH;
  if ((rc == 0) != readable) abort();
  if (rc == 0) {
    if (std::strlen(pw) != zero) abort();
    for (std::size_t i = 0; i < zero; ++i)
      if (static_cast<unsigned char>(pw[i]) != (data[i] ^ NTX_STASH_MASK)) abort();
    std::free(pw);
  }
  return 0;
}
