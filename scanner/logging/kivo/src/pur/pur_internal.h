// Shared inside the text services.
#pragma once

#include "scanner/logging/kivo/src/pur/pur.h"

namespace pur {

// The handle to use for a null argument (starts the services).
uc_ch_t* Resolve(uc_ch_t* h);
// The environment value, ignored in set-uid programs.
const char* Env(const char* name);

// Table image reads, each checked against the image's size.
bool Read16(const uc_ch_t* h, size_t offset, uint16_t* out);
bool Read32(const uc_ch_t* h, size_t offset, uint32_t* out);
bool Read8(const uc_ch_t* h, size_t offset, uint8_t* out);

}  // namespace pur

namespace pur {
// The handle of the OS locale's code set (starts the services).
uc_ch_t* OsLocale();
}  // namespace pur

// The conversion engines, one family per conversion class (the public forms pick one by
// the handle's class); the same arguments and results as the public resumable forms.
#define PUR_DECLARE_ENGINES(NAME)                                                                  \
  int NAME##_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft);  \
  int NAME##_from_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft); \
  int NAME##_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft); \
  int NAME##_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft);
PUR_DECLARE_ENGINES(ascii_sbcs)
PUR_DECLARE_ENGINES(ascii_dbcs)
PUR_DECLARE_ENGINES(ascii_mbcs)
PUR_DECLARE_ENGINES(ebcdic_dbcs)
PUR_DECLARE_ENGINES(ebcdic_sbcs)
PUR_DECLARE_ENGINES(ascii_gb18030)
PUR_DECLARE_ENGINES(os)
#undef PUR_DECLARE_ENGINES
int utf8_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft);
int utf8_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft);
int utf8_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft);
