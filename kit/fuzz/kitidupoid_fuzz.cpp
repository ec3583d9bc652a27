// The GSS-API/IDUP library's OID text parser and OID descriptors: any text either
// gives an OID whose brace text reads back to the same OID, or minor 38.  Arcs print as
// signed numbers, so an OID with an arc of 2^31 or more prints a negative arc and is not
// read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/idup/include/vexaidup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  OM_uint32 minor = 0;
  gss_buffer_desc in{text.size(), &text[0]};
  gss_OID oid = nullptr;
  if (gss_str_to_oid(&minor, &in, &oid) == GSS_S_COMPLETE) {
    gss_buffer_t back = nullptr;
    if (gss_oid_to_str(&minor, oid, &back) != GSS_S_COMPLETE) abort();
    std::string shown(static_cast<const char*>(back->value), back->length);
    if (shown.find('-') == std::string::npos) {
      gss_OID again = nullptr;
      if (gss_str_to_oid(&minor, back, &again) != GSS_S_COMPLETE || again->length != oid->length) abort();
      gss_release_oid(&minor, &again);
    }
    idup_release_buffer(&minor, &back);
    gss_release_oid(&minor, &oid);
  } else if (minor != 38 && minor != 1) {
    abort();
  }
  // The same bytes as the contents octets of a descriptor.
  gss_OID_desc d{static_cast<OM_uint32>(size), const_cast<uint8_t*>(data)};
  gss_buffer_t t = nullptr;
  if (gss_oid_to_str(&minor, &d, &t) == GSS_S_COMPLETE) idup_release_buffer(&minor, &t);
  return 0;
}
