// PFX bytes of any kind imported into a database that lives in memory only (a
// PKCS#12 store without a file behind an open-database handle): a return code, and
// on a refusal of the data nothing in the database.
#include <cstdint>
#include <cstdlib>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = NTXKM_Init();
  if (init != 0) abort();
  if (size > 1 << 16) return 0;
  auto* store = new NTXP12DataStore(NTXKRYUtility::getPasswordAsBuffer("fuzz"),
                                    NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC);
  int handle = 0;
  if (DBList_add(5, "memory.p12", "fuzz", 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr, store,
                 nullptr, &handle) != 0) {
    delete store;
    return 0;
  }
  const int rc = NTXKM_ImportKeysFromPFXData(handle, data, static_cast<int32_t>(size), "fuzz", 0);
  NTXKM_LabelList* labels = nullptr;
  if (NTXKM_GetKeyDbLabelList(handle, &labels) != 0) abort();
  if ((rc == NTXKM_ERR_INVALID_PKCS12_DATA || rc == NTXKM_ERR_PKCS12_PWD_CORRUPTION) && labels) abort();
  NTXKM_FreeLabelList(labels);
  DBList_remove(handle);
  return 0;
}
