// The build's message catalogue (ZOR_NLS_DIR) for tests and benchmarks.  The catalogue
// object is the process's one: several tests in one process share what the first opened,
// since making the object again would drop the open catalogues.
#pragma once

#include "common/nls/nlcat.h"

namespace testcat {

// 0 when a catalogue is open (this call's or an earlier one's), else nlinit's code.
inline int OpenCatalogueOnce(cliType_t client, const char* file = nullptr) {
  const nlsObject_t* open = getNlsGlobalObjectHandle();
  if (open && open->initialised) return 0;
  newNlsGlobalObject(nullptr, 1);
  return nlinit("en_US", 10, ZOR_NLS_DIR, client, 0, 0, 0, nullptr, file);
}

}  // namespace testcat
