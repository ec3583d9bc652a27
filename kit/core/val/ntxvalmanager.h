// NTXVALManager: one validation request over an ordered list of validators.  A
// certificate is valid when one validator accepts it; a revoked verdict ends the walk
// (chains too); otherwise the last validator's code stands, 575008 for none.
#pragma once

#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

typedef NTXPrioritySet<NTXValidator*> NTXValidatorSet;
typedef NTXPtrContainer<NTXValidatorSet> NTXValidatorContainer;

class NTXVALManager {
 public:
  enum Ownership { REFERENCE = 0, OWNER = 1 };

  // Throws NTXVALException 571002 "Validator list cannot be NULL" for a null list.
  NTXVALManager(NTXValidatorContainer* validators, const Ownership& ownership);
  // An owning manager deletes its list (which deletes the validators it owns).
  virtual ~NTXVALManager();
  NTXVALManager(const NTXVALManager&) = delete;
  NTXVALManager& operator=(const NTXVALManager&) = delete;

  // A new owning manager over duplicates of the validators, in order.
  virtual NTXVALManager* duplicate() const;
  // 0 at the first validator that accepts, 575032 at the first that finds it revoked,
  // else the last validator's code; 575008 for an empty list.
  virtual int validateCertificate(const NTXASNx509Certificate& certificate, const NTXASNCertificateContainer* extra);
  // The same over a chain given anchor first.
  virtual int validateCertificateChain(const NTXASNCertificateContainer& chain);
  // The first chain built with 0, else the last validator's pair (chains of the pairs
  // it replaced are deleted), else (null, 575008).
  virtual NTXValidator::ChainResult buildCertificateChain(const NTXASNx509Certificate& certificate,
                                                          const NTXASNCertificateContainer* extra);

  NTXValidatorContainer* list;
  Ownership ownership;
};
