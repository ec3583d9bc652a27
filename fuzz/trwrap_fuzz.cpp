// Feeds arbitrary existing trace files to the opening of a wrapping trace file, which
// reuses a file whose header it accepts.  The first byte chooses the maximum size
// (1 to 4 MB) and how many lines are written after the open; the rest is the file as it
// was.  However the old file looked, the header of the file in use must name the offset
// of the end-of-data marker.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string readAt(const std::string& path, off_t off, size_t n) {
  std::string s(n, '\0');
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  ssize_t r = pread(fd, s.data(), n, off);
  close(fd);
  s.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string& dir = zorfuzz::TempDir("trwrap");
  std::string path = dir + "/wrap.trc";
  if (!zorfuzz::WriteFile(path, data + 1, size - 1)) return 0;
  const unsigned mb = 1 + (data[0] & 3);
  const int lines = (data[0] >> 2) & 7;

  delete_TraceObject();
  if (new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc) != 0) abort();
  TR_TIMESTAMP = TR_PREFIX = 0;
  trSetMaxTraceSize(mb);
  if (trBegin(path.c_str(), 0) == 0) {
    for (int i = 0; i < lines; ++i) trPrintf(trSrcFile, 1, "line %d of the trace\n", i);
    std::string head = readAt(path, 0, 24);
    if (head.compare(0, 12, "KVT Trace   ") != 0) __builtin_trap();
    char* end = nullptr;
    unsigned long off = std::strtoul(head.substr(12).c_str(), &end, 10);
    if (readAt(path, static_cast<off_t>(off), 14) != "\nEND OF DATA\n\n") __builtin_trap();
  }
  trClose(0);
  delete_TraceObject();
  return 0;
}
