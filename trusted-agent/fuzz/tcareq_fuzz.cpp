// Feeds arbitrary request bytes to the agent's request reader: the first byte picks the
// request letter (A to F, or another), the rest arrives on the request pipe.  The reply
// pipe is drained; the password file holds one node password and one key.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/enc/crypto.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "trusted-agent/tca.h"

namespace {
char gDir[] = "/tmp/zor_fuzz_tcareq.XXXXXX";
std::string gFile;
void removeAll() {
  unlink(gFile.c_str());
  unlink((std::string(gDir) + "/kvtpswd.lck").c_str());
  rmdir(gDir);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static PasswordFile* pf = [] {
    if (!mkdtemp(gDir)) abort();
    gFile = std::string(gDir) + "/KVT.PWD";
    atexit(removeAll);
    pswdFMutexInit();
    auto* p = new psPasswordFile(gFile.c_str());
    p->writePassword(0, "secret", "NODE", "SRV", nullptr);
    p->writePassword(1, "key", "NODE", "SRV", nullptr);
    return p;
  }();
  const std::string saved = [] {
    std::string s;
    if (FILE* f = fopen(gFile.c_str(), "rb")) {
      char b[4096];
      size_t n;
      while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
      fclose(f);
    }
    return s;
  }();
  static const char kLetters[] = "ABCDEFZ";
  const char req = kLetters[data[0] % 7];
  int in[2], out[2];
  if (pipe(in) != 0) return 0;
  if (pipe2(out, O_NONBLOCK) != 0) {
    close(in[0]);
    close(in[1]);
    return 0;
  }
  fcntl(out[1], F_SETPIPE_SZ, 1 << 16);
  if (write(in[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) abort();
  close(in[1]);
  tcaState st{in[0], out[1], static_cast<unsigned char>(data[0] & 0x80 ? CRYPTO_DES56 : CRYPTO_AES256), "NODE", "SRV",
              pf};
  tcaServe(req, &st);
  close(in[0]);
  close(out[1]);
  char b[512];
  while (read(out[0], b, sizeof b) > 0) {
  }
  close(out[0]);
  // Request C may have stored a new password: put the file back.
  if (FILE* f = fopen(gFile.c_str(), "wb")) {
    fwrite(saved.data(), 1, saved.size(), f);
    fclose(f);
  }
  return 0;
}
