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
