// The library's own location, the compression wrappers and the version objects.
#include <cstring>

#include "crypto-binding/crxs.h"
#include "crypto-binding/internal.h"

CRXS_EXPORT int ntxcrxs_path(char* buffer, int length) {
  if (buffer == nullptr || length < 0) return -1;
  if (length > 0) buffer[0] = '\0';
  char* own = crxs::ownLocation();
  if (own == nullptr) return 0;
  int written = 0;
  if (char* slash = std::strrchr(own, '/')) {
    *slash = '\0';
    if (length > 0) {
      size_t n = std::strlen(own);
      if (n > static_cast<size_t>(length) - 1) n = static_cast<size_t>(length) - 1;
      std::memcpy(buffer, own, n);
      buffer[n] = '\0';
      written = static_cast<int>(n);
    }
  }
  crxs::release(own);
  return written;
}

CRXS_EXPORT int ntxcrxs_deflateInit(z_stream* stream, int level) { return deflateInit(stream, level); }
CRXS_EXPORT int ntxcrxs_deflate(z_stream* stream, int flush) { return deflate(stream, flush); }
CRXS_EXPORT int ntxcrxs_deflateEnd(z_stream* stream) { return deflateEnd(stream); }
CRXS_EXPORT int ntxcrxs_inflateInit(z_stream* stream) { return inflateInit(stream); }
CRXS_EXPORT int ntxcrxs_inflate(z_stream* stream, int flush) { return inflate(stream, flush); }
CRXS_EXPORT int ntxcrxs_inflateEnd(z_stream* stream) { return inflateEnd(stream); }

namespace {
constexpr char kClassicInfo[] =
    "Crypto library, classic build (used for FIPS-approved operation)\n"
    "File: C" CRXLIB_CLASSIC_FILE "\n"
    "Entry prefix: " CRXLIB_CLASSIC_PREFIX "\n"
    "Version: " CRXLIB_CLASSIC_VERSION "\n";
constexpr char kNewInfo[] =
    "Crypto library, new build\n"
    "File: N" CRXLIB_NEW_FILE "\n"
    "Entry prefix: " CRXLIB_NEW_PREFIX "\n"
    "Version: " CRXLIB_NEW_VERSION "\n";
}  // namespace

CRXS_EXPORT const char* const ntxcrxs_Crypto_VersionInfo[3] = {kClassicInfo, kNewInfo, nullptr};
CRXS_EXPORT const char ntxcrxs_SCCSInfo[] =
    "libntx8crxs_64: crypto API binding and PKCS#11 software token, version 1.0\n";
CRXS_EXPORT const char ntxcrxs_LegalNotice[] =
    "Licensed material of the zor backup-archive client suite. All rights reserved.\n";
