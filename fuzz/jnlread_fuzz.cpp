// Feeds arbitrary bytes to the journal client's answer reader as the daemon would write
// them into a response pipe: a real FIFO in a private folder, filled with the input and
// closed before the reads.  Byte 0 chooses the reader: 0 jnlRead until the stream ends,
// 1 the expire-directory list (jnlNextExpireResp until it gives no directory), 2 the
// expire-directory count; the rest is the stream.  A read is started only while a whole
// header waits in the pipe.  Every answer read has a length between the header's and
// the largest verb and keeps its kind's layout; the count form gives the pipe up only
// after an answer of its kind.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/ba/journal/jnlcomm.h"
#include "common/com/comm.h"
#include "common/com/npcomm.h"
#include "common/filem/fmname.h"
#include "fuzz/fuzz_util.h"

namespace {

// Bytes waiting in the FIFO, seen through a reader of the harness's own that never reads.
int waiting(int watch) {
  int n = 0;
  return ioctl(watch, FIONREAD, &n) == 0 ? n : 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const bool folder = [] {
    jnlSetPipeFolder((zorfuzz::TempDir("jnlread") + "/pipes").c_str());
    return true;
  }();
  (void)folder;
  char stem[JNL_PIPE_FIELD] = "";
  Comm_p* resp = jnlInitInbound(stem);
  if (!resp) return 0;
  const std::string path = resp->info.np.pipeName;
  if (NpOpenReader(resp) != 0) {
    jnlClose(nullptr, resp);
    return 0;
  }
  const int watch = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  size_t put = 0;
  while (w >= 0 && put < size - 1) {
    const ssize_t n = write(w, data + 1 + put, size - 1 - put);
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  if (w >= 0) close(w);
  if (watch < 0 || put != size - 1) {
    if (watch >= 0) close(watch);
    jnlClose(nullptr, resp);
    return 0;
  }

  unsigned char buf[JNL_MAX_VERB + 2];
  switch (data[0] % 3) {
    case 0:
      for (int reads = 0; reads < 64 && waiting(watch) >= static_cast<int>(JNL_HDR_LEN); ++reads) {
        unsigned len = 0;
        std::memset(buf, 0, sizeof buf);
        if (jnlRead(nullptr, resp, buf, &len) != 0) break;
        uint32_t head;
        std::memcpy(&head, buf, 4);
        if (len < JNL_HDR_LEN || len > JNL_MAX_VERB || head != len) __builtin_trap();
        if (!validateResponseVerb(buf)) __builtin_trap();
      }
      break;
    case 1:
      for (int reads = 0; reads < 64 && waiting(watch) >= static_cast<int>(JNL_HDR_LEN); ++reads) {
        fileSpec_t* dir = jnlNextExpireResp(nullptr, resp, nullptr);
        if (!dir) break;
        fmDeleteFileSpec(dir);
      }
      break;
    default:
      if (waiting(watch) >= static_cast<int>(JNL_HDR_LEN)) {
        const unsigned char kind = size > 5 ? data[5] : 0;
        uint32_t count = 0;
        if (jnlNextExpireResp(nullptr, resp, &count) != nullptr) __builtin_trap();
        if (!exists(path)) {
          // Given up: the first answer was a count answer.
          if (kind != JV_QUERY_INC_NEEDED_RESP) __builtin_trap();
          resp = nullptr;
        }
      }
      break;
  }
  close(watch);
  if (resp) jnlClose(nullptr, resp);
  return 0;
}
