// PKCS#7 data of any bytes read as a certificate chain: a list of whole certificate
// records, or a refusal code and no list.
#include <cstdint>
#include <cstdlib>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmp7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = NTXKM_Init();
  if (init != 0) abort();
  if (size == 0 || size > 1 << 16) return 0;
  NTXKM_CertItemList* list = nullptr;
  const int rc = NTXKM_ExtractCertListFromPKCS7Data(data, static_cast<int>(size), &list);
  if (rc != 0) {
    if (list) abort();
    return 0;
  }
  if (!list) abort();
  // Every node holds a whole certificate record.
  for (NTXKM_CertItemList* n = list; n; n = n->next)
    if (!n->item || !n->item->der || !n->item->subject || !n->item->issuer) abort();
  NTXKM_FreeCertItemList(list);
  return 0;
}
