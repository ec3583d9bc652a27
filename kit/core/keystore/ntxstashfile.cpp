// The stash file reader shared by the key-management and SSL libraries.
#include "kit/core/keystore/ntxstashfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/runtime/ntxsyslayer.h"

NTXStashResult ntx_read_stash_file(const char* path, char** password, int* error) {
  *password = nullptr;
  *error = 0;
  struct stat st;
  if (::stat(path, &st) != 0) {
    *error = errno;
    return NTXStashResult::MISSING;
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return NTXStashResult::NOT_OPENED;
  }
  unsigned char work[NTX_STASH_LENGTH];
  std::size_t got = 0;
  while (got < sizeof work) {
    const ssize_t r = ::read(fd, work + got, sizeof work - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  NTXStashResult result = NTXStashResult::SHORT;
  if (got == sizeof work) {
    for (unsigned char& b : work) b ^= NTX_STASH_MASK;
    std::size_t len = 0;
    while (len < sizeof work && work[len] != 0) ++len;
    char* copy = static_cast<char*>(ntx_malloc(len + 1, nullptr));
    result = NTXStashResult::NO_MEMORY;
    if (copy) {
      std::memcpy(copy, work, len);
      copy[len] = '\0';
      *password = copy;
      result = NTXStashResult::OK;
    }
  }
  ntx_memset(work, 0, sizeof work, nullptr);
  return result;
}
