// Random data from the token's generator (C_GenerateRandom); seed material goes to it
// with C_SeedRandom.  Without a seed from the caller the object seeds the token once
// with the 15 digits of its built-in seed.  A token that takes no seed is accepted.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"

class SlotManager;

class PKCS11KRYRandomDataGenAlgorithm : public NTXKRYRandomDataGenAlgorithm {
 public:
  // seed may be null.  A failing clone throws; a failing seeding makes an object that
  // isValid() refuses.
  PKCS11KRYRandomDataGenAlgorithm(SlotManager* slotManager, const NTXASNCBuffer* seed);
  ~PKCS11KRYRandomDataGenAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // length bytes written by the token; 0 gives an empty buffer without a token call.
  NTXBuffer generateRandomData(uint64_t length) override;
  void updateSeed(const NTXASNCBuffer& seed) override;

  virtual bool isValid() const { return valid; }

 private:
  SlotManager* slotManager;
  bool valid;
};
