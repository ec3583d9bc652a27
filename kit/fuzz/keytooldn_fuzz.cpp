// The "-dn" parser of the key-database tool: any text either fails cleanly or gives a
// record with a common name, which is then released.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4000) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  NTXKM_DNItem* dn = nullptr;
  int rc = NTXCmd::getDnDetails(&dn, text.c_str());
  if (rc == 0) {
    if (!dn || !dn->commonName || !dn->orgUnit || !dn->domainComponent) std::abort();
    NTXKM_FreeDNItem(dn);
  } else if (dn) {
    std::abort();
  }
  return 0;
}
