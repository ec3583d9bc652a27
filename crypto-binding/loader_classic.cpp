// The classic build's loader: "C/crx/crxlib/libcrxlib082.so", entries METAC_.
#define CRXS_LOADER_NS crxclassic
#define CRXS_NEW 0
#define CRXS_PREFIX CRXLIB_CLASSIC_PREFIX
#define CRXS_FILE CRXLIB_CLASSIC_FILE
#define CRXS_CHECK1 CRXLIB_CLASSIC_CHECK1
#define CRXS_CHECK2 CRXLIB_CLASSIC_CHECK2
#include "crypto-binding/loader.inc"
