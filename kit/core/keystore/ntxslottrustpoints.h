// NTXSlotTrustPoints: the self-signed certificates on one PKCS#11 token as trust
// anchors for validation, by subject (every one for the empty name).  Only the
// signature decides: a certificate whose signature verifies under its own key is
// returned, whatever its flags.  No user certificates and no CRLs; those questions
// never reach the token.  It holds its own slot manager and provider duplicates.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxslotmanager.h"

class NTXKRYAlgorithmFactory;

class NTXSlotTrustPoints : public NTXDataSource {
 public:
  // Duplicates of the slot manager and of the provider (null: the default provider).
  NTXSlotTrustPoints(const NTXSlotManager& slotManager, const NTXKRYAlgorithmFactory* provider);
  NTXSlotTrustPoints(const NTXSlotTrustPoints& other);
  ~NTXSlotTrustPoints() override;
  NTXDataSource* duplicate() const override;
  // Failures of the token, of decoding or of the signature test pass to the caller.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  // Empty lists.
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  // The source's own slot manager.
  NTXSlotManager& getSlotManager();
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXSlotManager* d_slotManager;         // owned duplicate
  NTXKRYAlgorithmFactory* d_provider;    // owned duplicate
};
