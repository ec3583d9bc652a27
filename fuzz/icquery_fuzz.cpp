// Feeds an outside verb to every reader of the query and guest-scan answers.  The first
// input byte chooses the answer's code, the rest is the verb from offset 4 on; the
// harness writes the header (as the receive guarantees).  Texts must end inside their
// fields and binary lengths stay within their buffers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cu/icverbs.h"
#include "fuzz/icfuzz.h"

namespace {

// Takes the array by reference so that N is the field's declared size. A field filled to its last
// byte without a zero traps.
template <size_t N>
void ends(const char (&s)[N]) {
  if (memchr(s, 0, N) == nullptr) __builtin_trap();
}

// The order is part of the input format: the first byte modulo 9 is the index, so byte 10 gives
// entry 1, the VSS components answer. Reordering or adding entries changes what saved inputs
// exercise. The last code has no case of its own and is served by the default branch.
const unsigned kCodes[] = {VB_diBackQryResp, VB_diVSSQryComponentsResp, VB_diVSSQryManagedCapacityResp,
                           VB_diQueryVMInfoResp, VB_diQueryGuestInfoResp, VB_diQueryVMInstantInfoResp,
                           VB_diQueryVappInfoResp, VB_diQueryFileLevelRestoreResp, VB_diStartGuestScanResp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // IcVerb reads data[0], so an empty input must stop here. The largest input, 131071 bytes, makes
  // a verb of 131074.
  if (size < 1 || size > 0x1FFFF) return 0;
  unsigned code = 0;
  const std::vector<unsigned char> v = zorfuzz::IcVerb(data, size, kCodes, &code);
  const unsigned char* p = v.data();
  switch (code) {
    case VB_diBackQryResp: {
      auto r = std::make_unique<backQryResp_t>();
      // The checks below also run after a raised code, when the reader may have filled only some
      // fields. Zeroing first means an untouched text counts as ended and an untouched length as
      // 0.
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackBackQryResp(p, r.get()); });
      ends(r->node);
      ends(r->hl);
      ends(r->realFsName);
      // Binary data has no terminator to look for, so its length is compared with the buffer;
      // exactly full is allowed.
      if (r->objInfoLength > sizeof r->objInfo || r->baseObjInfoLength > sizeof r->baseObjInfo) __builtin_trap();
      break;
    }
    case VB_diVSSQryComponentsResp: {
      auto r = std::make_unique<vssQryComponentsResp_t>();
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackVssQryComponentsResp(p, r.get()); });
      ends(r->request);
      break;
    }
    case VB_diVSSQryManagedCapacityResp: {
      vssQryManagedCapacityResp_t r{};
      zorfuzz::Guarded([&] { iccuUnpackVssQryManagedCapacityResp(p, &r); });
      ends(r.volumeName);
      break;
    }
    case VB_diQueryVMInfoResp: {
      auto r = std::make_unique<vmInfoQryResp_t>();
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackVmInfoQryResp(p, r.get()); });
      ends(r->vmID);
      ends(r->errorMessage);
      break;
    }
    case VB_diQueryGuestInfoResp: {
      auto r = std::make_unique<guestInfoQryResp_t>();
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackGuestInfoQryResp(p, r.get()); });
      ends(r->errorMessage);
      break;
    }
    case VB_diQueryVMInstantInfoResp: {
      auto r = std::make_unique<vmInstantInfoQryResp_t>();
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackVmInstantInfoQryResp(p, r.get()); });
      ends(r->diskInfo);
      break;
    }
    case VB_diQueryVappInfoResp: {
      vappInfoQryResp_t r{};
      zorfuzz::Guarded([&] { iccuUnpackVappInfoQryResp(p, &r); });
      ends(r.vappName);
      break;
    }
    case VB_diQueryFileLevelRestoreResp: {
      auto r = std::make_unique<fileLevelRestoreQryResp_t>();
      memset(r.get(), 0, sizeof *r);
      zorfuzz::Guarded([&] { iccuUnpackFileLevelRestoreQryResp(p, r.get()); });
      ends(r->mountPointInfo);
      break;
    }
    default: {
      startScanResp_t r{};
      // Set before the call; the check below searches the same 129 bytes, so the two numbers must
      // change together.
      r.scanTokenSize = 129;
      // The token is checked only when the reader returns 0. This call is not wrapped in Guarded,
      // so a raised code would end the run.
      if (iccuUnpackStartScanResp(p, &r) == 0 && memchr(r.scanToken, 0, 129) == nullptr) __builtin_trap();
      break;
    }
  }
  return 0;
}
