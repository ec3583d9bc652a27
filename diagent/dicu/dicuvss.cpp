// The requests of the snapshot-writer and drive queries: a type field, or nothing.
#include "common/com/sess.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"
#include "diagent/dicu/diverbcodes.h"

namespace {

// The type field at off of the verb code: 0, or 136.
int typeOf(Sess_o* gui, uint32_t code, unsigned off, unsigned short* type) {
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != code) return RC_PROTOCOL;
  diTraceVerb(v);
  try {
    *type = diReader(v, 0).u16(off);
  } catch (int c) {
    return c;
  }
  return 0;
}

}  // namespace

int dicuGetVSSQryRequest(Sess_o* gui, unsigned short* type) { return typeOf(gui, diverb::VSSQry, 14, type); }

int dicuGetVSSQryComponentsRequest(Sess_o* gui, unsigned short* type) {
  return typeOf(gui, diverb::VSSQryComponents, 16, type);
}

int dicuGetVSSQryManagedCapacityRequest(Sess_o* gui, unsigned short* type) {
  return typeOf(gui, diverb::VSSQryManagedCapacity, 16, type);
}

int dicuGetCRemovableDrRequest(Sess_o* gui) {
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::CRemovableDrQry) return RC_PROTOCOL;
  diTraceVerb(v);
  return 0;
}
