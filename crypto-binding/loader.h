// The two loaders: crxnew (the new build, "N", METAN_) and crxclassic (the classic build,
// "C", METAC_), one module compiled twice (loader.inc).
#ifndef CRYPTO_BINDING_LOADER_H
#define CRYPTO_BINDING_LOADER_H

#include <stdint.h>

#include "platform/crxlib/crxlib.h"

#define CRXS_NS crxnew
#include "crypto-binding/loader_decl.h"
#undef CRXS_NS
#define CRXS_NS crxclassic
#include "crypto-binding/loader_decl.h"
#undef CRXS_NS

#endif
