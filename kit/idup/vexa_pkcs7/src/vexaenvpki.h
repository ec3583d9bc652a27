// NTXVEXAGSSEnvPKI: what the PKCS#7 builder asks one protection environment: the
// signing record, records by issuer and serial number or by label, certificate
// validation, the signer-certificate callbacks and the crypto provider.  It owns
// nothing; one is made per protect or unprotect call.
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/idup/vexa_gssenv/src/vexaelements.h"

class NTXVEXAInternalName;
class NTXASNx509Certificate;

class NTXVEXAGSSEnvPKI {
 public:
  NTXVEXAGSSEnvPKI();
  void setEnvHandle(VEXAEnvElement* const& handle);
  void setEnvHandle(idup_env_t handle, int unused);

  // The first record of the credential's element container (left unset when empty); 18.
  unsigned getSignerInfoFromCred(VEXAKeyRecord** out) const;
  unsigned getInfoByIssuerAndSNFromCred(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                        VEXAKeyRecord** out) const;
  unsigned getInfoByIssuerAndSNFromAllCert(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                           VEXAKeyRecord** out) const;
  unsigned getInfoByLabelFromAllCert(const NTXVEXAInternalName* name, VEXAKeyRecord** out) const;
  unsigned validateCert(const NTXASNx509Certificate& certificate, bool* valid) const;
  NTXVEXASignerCertCallbacks* getSignerCertCallback() const;
  const NTXKRYAlgorithmFactory* getAlgorithm() const;
  // 0 when the two INTEGERs are equal, ignoring leading zero octets.
  static int compareSerialNumbers(const NTXASNInteger& a, const NTXASNInteger& b);

 private:
  VEXAEnvElement* envHandle;
};
