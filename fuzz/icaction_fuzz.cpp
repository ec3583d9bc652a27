// Feeds an outside verb to every reader of the configuration and perform-action verbs.
// The first input byte chooses the code, the rest is the verb from offset 4 on; the
// harness writes the header.  Copied lengths stay within their buffers and texts end
// inside them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cu/icverbs.h"
#include "fuzz/icfuzz.h"

namespace {

// Traps unless a zero byte lies in the first n bytes of s; the search is bounded, so an
// unterminated text is caught without running off its buffer.
void ends(const char* s, size_t n) {
  if (memchr(s, 0, n) == nullptr) __builtin_trap();
}

// Each entry but the last has its own case in the switch below. A code added here without a case
// would fall to the default and be parsed by the VmResp reader.
const unsigned kCodes[] = {VB_icQryCfg, VB_icQryCfgFSResp, VB_icQryCfgHWResp, VB_icPerformAction,
                           VB_icPerformActionResp, VB_icPerformActionOrxResp, VB_icPerformActionLunResp,
                           VB_icPerformActionInitSnapResp, VB_icPerformActionHwResp, VB_icPerformActionVmResp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x1FFFF) return 0;
  unsigned code = 0;
  const std::vector<unsigned char> v = zorfuzz::IcVerb(data, size, kCodes, &code);
  const unsigned char* p = v.data();
  char t1[64], t2[64], t3[64], t4[64], t5[64], t6[64], t7[64], t8[64];
  // Both texts are checked after the switch whichever reader ran, and some cases, such as LunResp,
  // never pass t2. Starting them zeroed keeps an untouched text terminated.
  memset(t1, 0, sizeof t1);
  memset(t2, 0, sizeof t2);
  unsigned char b1[64], b2[64], b3[64];
  // Lengths start at the full buffer size, 64, so one the chosen reader leaves alone passes the
  // later check, while a returned 65 traps.
  uint32_t l1 = sizeof b1, l2 = sizeof b2, l3 = sizeof b3, u = 0, n1 = 0, n2 = 0, n3 = 0;
  int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  int16_t s1 = 0, s2 = 0;
  uint16_t w = 0;
  uint8_t c1 = 0, c2 = 0, c3 = 0;
  // Captures by reference, so the checks below see what the reader wrote.
  zorfuzz::Guarded([&] {
    switch (code) {
      case VB_icQryCfg:
        iccuUnpackQryCfg(p, &c1, &c2, &i1, t1, 64, &u, t2, 64, t3, 64, b1, &l1, &c3, t4, 64, t5, 64, t6, 64, t7, 64,
                         &i2, &i3);
        break;
      case VB_icQryCfgFSResp:
        iccuUnpackQryCfgFSResp(p, t1, 64, &u, &i1, &i2, &n1, &n2, t2, 64, t3, 64, &s1, &s2, &i4, t4, 64, t5, 64, &l1,
                               b1);
        break;
      case VB_icQryCfgHWResp:
        iccuUnpackQryCfgHWResp(p, t1, 64, &u, &i1, &i2, &w, t2, 64, t3, 64, &s1, t4, 64);
        break;
      case VB_icPerformAction: iccuUnpackPerformAction(p, &c1, &c2, t1, 64, &u, &l1, b1); break;
      case VB_icPerformActionResp: iccuUnpackPerformActionResp(p, t1, 64, &u, &s1, t2, 64); break;
      case VB_icPerformActionOrxResp:
        iccuUnpackPerformActionOrxResp(p, t1, 64, &u, &s1, &s2, &i1, t2, 64, t3, 64);
        break;
      case VB_icPerformActionLunResp: iccuUnpackPerformActionLunResp(p, t1, 64, &u, b1, &l1); break;
      case VB_icPerformActionInitSnapResp: iccuUnpackInitSnapResp(p, t1, 64, &u, &n1, &s1, t2, 64); break;
      case VB_icPerformActionHwResp: iccuUnpackPerformActionHwResp(p, t1, 64, &u, &w, &s1, &s2, t2, 64); break;
      default:
        iccuUnpackPerformActionVmResp(p, t1, 64, &u, &s1, &s2, t2, 64, b1, &l1, &n1, b2, &l2, &n2, b3, &l3, &n3);
        break;
    }
  });
  (void)t8;
  if (l1 > sizeof b1 || l2 > sizeof b2 || l3 > sizeof b3) __builtin_trap();
  // Texts from t3 on cannot be checked here: they start uninitialised and only some cases pass
  // them.
  ends(t1, 64);
  ends(t2, 64);
  return 0;
}
