// The requests of the snapshot-writer and drive queries: a type field, or nothing.
#include "common/com/sess.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"

namespace {

// The type field at off of the received verb: 0, or 136 (the state table chose the
// verb by its code).  A verb too short to hold the field is refused: its type would be
// read from the bytes an earlier verb left in the buffer.
int typeOf(Sess_o* gui, unsigned off, unsigned short* type) {
  const unsigned char* v = gui->sessGetBufferP();
  diTraceVerb(v);
  try {
    *type = diReader(v, 0).u16(off);
  } catch (int c) {
    return c;
  }
  return 0;
}

}  // namespace

int dicuGetVSSQryRequest(Sess_o* gui, unsigned short* type) { return typeOf(gui, 14, type); }

int dicuGetVSSQryComponentsRequest(Sess_o* gui, unsigned short* type) {
  return typeOf(gui, 16, type);
}

int dicuGetVSSQryManagedCapacityRequest(Sess_o* gui, unsigned short* type) {
  return typeOf(gui, 16, type);
}

int dicuGetCRemovableDrRequest(Sess_o* gui) {
  diTraceVerb(gui->sessGetBufferP());
  return 0;
}
