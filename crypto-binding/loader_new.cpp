// The new build's loader: "N/crx/crxlib/libcrxlib083.so", entries METAN_.
#define CRXS_LOADER_NS crxnew
#define CRXS_NEW 1
#define CRXS_PREFIX CRXLIB_NEW_PREFIX
#define CRXS_FILE CRXLIB_NEW_FILE
#define CRXS_CHECK1 CRXLIB_NEW_CHECK1
#define CRXS_CHECK2 CRXLIB_NEW_CHECK2
#include "crypto-binding/loader.inc"
