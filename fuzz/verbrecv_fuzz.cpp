// Feeds arbitrary bytes to the receive path of a session: one verb after another
// is read from a buffer-backed source (header checks, CRC verbs, size limits) and
// every descriptor slot of each verb is extracted as every field type.  The first
// byte chooses large buffers (bit 0), the CRC mode (bits 1-2), the receive buffer
// (bits 3-4) and the number of descriptor slots (bits 5-7).  Nothing may read past
// the verb or the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"

namespace {

class FuzzSess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int a) override { return a == SESS_ATTR_SERVER_CODESET ? cs : 2; }
  bool sessGetBool(int) override { return false; }
  uint8_t cs = 21;
};

struct Source {
  const uint8_t* p;
  size_t n;
};

int readSource(void* ctx, unsigned char* buf, unsigned len) {
  Source* s = static_cast<Source*>(ctx);
  if (s->n < len) return -72;
  memcpy(buf, s->p, len);
  s->p += len;
  s->n -= len;
  return 0;
}

void extractAll(const unsigned char* verb, unsigned slots, FuzzSess* sess) {
  unsigned len = GetVerbLen(verb), hdr = GetVerbHdrLen(verb);
  if (len < hdr + 4 * slots) slots = (len - hdr) / 4;
  const unsigned char* dataP = verb + hdr + 4 * slots;
  char narrow[64];
  wchar_t wide[64];
  unsigned char bin[300];
  for (unsigned i = 0; i < slots; i++) {
    const unsigned char* vc = verb + hdr + 4 * i;
    unsigned char kind = static_cast<unsigned char>((verb[hdr] + i) % 30);
    try { cuExtractVcharFunc(kind, verb, vc, dataP, narrow, sizeof narrow, sess, 0, ctCLBackup, "f", "z", 1); } catch (int) {}
    try { cuExtractVcharFunc(kind, verb, vc, dataP, wide, 64, sess, i & 1, ctCLBackup, "f", "z", 1); } catch (int) {}
    try { vscuExtractVcharFunc(kind, verb, vc, dataP, narrow, sizeof narrow, 22, 1, 0, "f", "z", 1); } catch (int) {}
    try { cuExtractUCSFunc(verb, vc, dataP, narrow, sizeof narrow, "f", "z", 1); } catch (int) {}
    try { cuExtractUCSFunc(verb, vc, dataP, wide, 64, "f", "z", 1); } catch (int) {}
    try { cuVchar2MemFunc(verb, vc, dataP, bin, sizeof bin, "f", "z", 1); } catch (int) {}
    try {
      const unsigned char* f = nullptr;
      unsigned short n = cuGetVcharFunc(verb, vc, dataP, &f, "f", "z", 1);
      unsigned sum = 0;
      for (unsigned k = 0; k < n; k++) sum += f[k];
      volatile unsigned sink = sum;
      (void)sink;
    } catch (int) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const unsigned kSizes[4] = {1024, 40000, VB_MAX_LEN + 8, VB_BUFFER_SIZE};
  uint8_t flags = data[0];
  unsigned bufSize = kSizes[(flags >> 3) & 3];
  std::vector<unsigned char> buffer(bufSize);
  Source src{data + 1, size - 1};
  unsigned char crcMode = (flags >> 1) & 3;
  vbRecvArgs args{readSource, &src, flags & 1, &crcMode};
  FuzzSess sess;
  sess.cs = (flags & 0x80) ? 22 : 21;
  for (int i = 0; i < 16; i++) {
    int close = 0;
    int rc = vbRecvVerb(args, buffer.data(), bufSize, &close);
    if (rc != 0 && close) break;
    if (rc == 0) extractAll(buffer.data(), (flags >> 5) & 7, &sess);
  }
  return 0;
}
