// The GSS-API/IDUP library's certificate decoder and the names made from certificate
// bytes, DER and Base64: any bytes end in status 0, 1, 10 or 54.
#include <cstdint>
#include <cstdlib>

#include "kit/idup/include/vexaidup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gss_buffer_desc cert{size, const_cast<uint8_t*>(data)};
  gss_buffer_desc subject{0, nullptr}, issuer{0, nullptr}, serial{0, nullptr};
  OM_uint32 minor = 0;
  const OM_uint32 rc = ntxvexa_decode_cert(&cert, &subject, &issuer, &serial);
  if (rc != 0 && rc != 1 && rc != 54) abort();
  gss_release_buffer(&minor, &subject);
  gss_release_buffer(&minor, &issuer);
  gss_release_buffer(&minor, &serial);
  for (OM_uint32 type = 1; type <= 2; ++type) {
    gss_name_t name = nullptr;
    const OM_uint32 s = ntxvexa_import_name(&cert, type, &name);
    if (s == 0) gss_release_name(&minor, &name);
    else if (s != 1 && s != 54 && s != 10) abort();
  }
  return 0;
}
