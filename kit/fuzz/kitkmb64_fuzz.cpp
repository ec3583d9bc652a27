// The key-management library's Base64 decoder and armoured-file readers on any bytes:
// what decodes encodes back to text that decodes to the same bytes; the file readers
// take the same bytes as a file and never fail other than with their codes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"

namespace {

const std::string& scratch() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/kitkmb64_fuzz.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  unsigned char* out = nullptr;
  uint32_t outLength = 0;
  const int rc = KMB64_Decode(&out, &outLength, data, static_cast<uint32_t>(size));
  if (rc != 0 && rc != NTXKM_ERR_BASE64_DECODING) abort();
  if (rc == 0 && outLength) {
    unsigned char* text = nullptr;
    uint32_t textLength = 0;
    if (KMB64_Encode(&text, &textLength, out, outLength) != 0) abort();
    unsigned char* again = nullptr;
    uint32_t againLength = 0;
    if (KMB64_Decode(&again, &againLength, text, textLength) != 0) abort();
    if (againLength != outLength || std::memcmp(again, out, outLength) != 0) abort();
    NTXKM_Free(text);
    NTXKM_Free(again);
  }
  NTXKM_Free(out);
  int fd = open(scratch().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  const bool whole = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!whole) return 0;
  out = nullptr;
  const int fileRc = NTXKM_Base64DecodeFileToBuf(scratch().c_str(), &out, &outLength);
  if (fileRc != 0 && fileRc != NTXKM_ERR_BASE64_DECODING && fileRc != NTXKM_ERR_BASE64_INVALID_DATA) abort();
  if (fileRc != 0 && out) abort();
  NTXKM_Free(out);
  return 0;
}
