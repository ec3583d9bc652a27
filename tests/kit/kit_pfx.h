// The three blob lists of a PKCS#12 object, copied out at once.
#pragma once

#include "kit/core/kry/ntxasnpkcs12.h"

struct KitPfxBlobs {
  explicit KitPfxBlobs(const NTXASNPFX& pfx)
      : certs(NTXOWNERSHIP_OWNER), keys(NTXOWNERSHIP_OWNER), shrouded(NTXOWNERSHIP_OWNER) {
    pfx.getCerts(certs);
    pfx.getPrivateKeys(keys);
    pfx.getEncryptedPrivateKeys(shrouded);
  }
  NTXASNP12CertificateBlobContainer certs;
  NTXASNP12PrivateKeyInfoBlobContainer keys;
  NTXASNP12EncryptedPrivateKeyInfoBlobContainer shrouded;
};
