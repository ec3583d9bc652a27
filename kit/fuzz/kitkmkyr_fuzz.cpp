// Key-ring files of any bytes: the harness fixes the password check of the header and
// the trailer up for the input's bytes, so the reader gets past both and meets every
// record; then the records are converted.  A code, or a ring that frees cleanly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmwebdb.h"

namespace {

std::string md5(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = NTXKM_Init();
  if (init != 0) abort();
  if (size < 16 || size > 1 << 16) return 0;
  const std::string password = "fuzz";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes[0] = 0x37;
  bytes[1] = 0x48;
  bytes[2] = 1;
  bytes[3] = 1;
  bytes.replace(8, 8, md5(password + bytes.substr(0, 8)).substr(0, 8));
  // The trailer after the first end marker, when the input holds one on a record
  // boundary it cannot know: appended after the whole input instead.
  bytes += md5(password + bytes);
  static const std::string path = [] {
    char tmpl[] = "/tmp/kitkmkyr_fuzz.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  WebDbKeyRing ring{};
  const int rc = WebDb_ReadKeyRing(path.c_str(), password.c_str(), &ring);
  if (rc != 0 && ring.entries) abort();
  WebDb_FreeKeyRing(&ring);
  NTXASNKeyRecordContainer keys(NTXOWNERSHIP_OWNER);
  NTXASNKeyPairRecordContainer pairs(NTXOWNERSHIP_OWNER);
  NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
  int64_t expiry = 0;
  WebDb_ReadRecords(path.c_str(), password.c_str(), &expiry, keys, pairs, crls);
  return 0;
}
