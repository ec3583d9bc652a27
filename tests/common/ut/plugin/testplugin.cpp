// One test plug-in, built several times with different identities.
#include <cstdio>
#include <cstring>

#include "common/ut/svc/plugin.h"

#ifndef PI_NO_QUERY
// Answers 0 when the block is filled in, and 1 for a null or differently versioned request.
extern "C" int piQueryApp(piQueryAppIn_t* in, piQueryAppOut_t* out) {
  if (!in || in->structVersion != 1) return 1;
  out->structVersion = 3;
  std::snprintf(out->pluginName, sizeof out->pluginName, "Test%d", PI_TYPE);
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiTest%d", PI_TYPE);
  std::snprintf(out->banner, sizeof out->banner, "Test plug-in of type %d", PI_TYPE);
  out->version = PI_VERSION;
  out->release = PI_RELEASE;
  out->level = 4;
  // Bits 0x1 and 0x4 are set and 0x2 is not, which the entry filter tests rely on.
  out->funcMap = 0x5;
  out->type = PI_TYPE;
  out->subLevel = 9;
  std::snprintf(out->versionText, sizeof out->versionText, "v-text");
#ifdef PI_SNAP
  // Static, because the caller keeps the pointer after this function returns.
  static piSnapSpecific_t snap{1, 2, 3, 0x10, {}};
  out->specificInfo = &snap;
#endif
  return 0;
}
#endif

#ifdef PI_INIT
static int gInits = 0;
// Reports how often it has run through structVersion; the return code is fixed for each build.
extern "C" uint16_t PI_INIT(piInitIn_t*, piInitOut_t* out) {
  ++gInits;
  if (out) out->structVersion = static_cast<uint16_t>(gInits);
  return PI_INIT_RC;
}
extern "C" void piTerminate() {}
#endif
