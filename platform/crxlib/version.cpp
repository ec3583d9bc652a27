// The version text of one build (compiled once per build and fixture).
#include "platform/crxlib/internal.h"

namespace crxlib {
#if defined(CRXLIB_OLD_FIXTURE)
extern const char* const kVersionText = CRXLIB_OLD_VERSION;
#elif CRXLIB_NEW
extern const char* const kVersionText = CRXLIB_NEW_VERSION;
#else
extern const char* const kVersionText = CRXLIB_CLASSIC_VERSION;
#endif
}  // namespace crxlib
