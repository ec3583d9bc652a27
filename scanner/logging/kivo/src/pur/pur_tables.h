// Built-in EBCDIC tables of the text services.
#pragma once

#include <stdint.h>

namespace pur {

extern const uint16_t def_eb_to_ucs[256];
extern const uint8_t def_ucs_to_eb[256];
extern const uint8_t invar_eb_to_ucs[256];  // 1 for the invariant EBCDIC bytes
extern const uint8_t invar_ucs_to_eb[256];  // 1 for the invariant UCS values

}  // namespace pur
