// The rows of the snapshot file-copy benchmark, shared with its quick test: a seeded
// file of a given size, its copy through FileBackupCopy (the reader and writer threads)
// and by dd bs=256k, and the comparison of a copy with its source.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/ba/restore/restcopy.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"

namespace filecopyrun {

// Writes bytes seeded bytes to path, 1 MiB at a time: true when it worked.
inline bool MakeFile(const std::string& path, uint64_t bytes, unsigned seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::mt19937_64 g(seed);
  std::string block(1 << 20, '\0');
  bool ok = true;
  for (uint64_t done = 0; ok && done < bytes; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = g();
      memcpy(&block[i], &v, 8);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
    ok = fwrite(block.data(), 1, n, f) == n;
  }
  return fclose(f) == 0 && ok;
}

// FileBackupCopy of dir/from to dir/to (names starting with "/"): its result, -1 when
// the destination could not be closed.
inline int CopyByThreads(const std::string& dir, const char* from, const char* to) {
  fileSpec_t* in = fmNewFileSpec(dir.c_str(), "", from);
  fileSpec_t* out = fmNewFileSpec(dir.c_str(), "", to);
  Attrib a{};
  fioStream_t* src = nullptr;
  fioStream_t* dst = nullptr;
  int rc = in && out ? fioGetAttrib(in, &a, 1) : 102;
  if (rc == 0) rc = fioOpen(in, &a, FIO_OPEN_READ, nullptr, &src);
  if (rc == 0) rc = fioOpen(out, &a, 2, nullptr, &dst);
  if (rc == 0) {
    fileCopyReader_t r{src, nullptr};
    fileCopyWriter_t w{dst, nullptr, nullptr};
    rc = FileBackupCopy(&r, &w);
  }
  if (dst && fioClose(dst) != 0 && rc == 0) rc = -1;
  if (src) fioClose(src);
  fmDeleteFileSpec(in);
  fmDeleteFileSpec(out);
  return rc;
}

// dd bs=256k of from to to: 0 when it worked.
inline int CopyByDd(const std::string& from, const std::string& to) {
  const std::string in = "if=" + from, out = "of=" + to;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp("dd", "dd", in.c_str(), out.c_str(), "bs=256k", "status=none", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// True when both files hold the same bytes.
inline bool SameBytes(const std::string& a, const std::string& b) {
  return system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

}  // namespace filecopyrun
