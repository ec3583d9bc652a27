// For the tests that reach the provider plug-in's classes: providers attached to the
// crypto library in the build tree's kit folder (the binding with both builds).
#pragma once

#include <memory>

#include "crx_test_util.h"
#include "kit/provider/crxkryfactory.h"

// A provider in FIPS or standard mode (the attachment is shared per mode by
// reference, as the plug-in's own cache shares it).
inline std::unique_ptr<CRXKRYAlgorithmFactory> crxProvider(bool fips, int prng = 0) {
  const NTXKRYAttachInfo::CRX d(false, fips, false, prng, 0, false);
  if (fips) return std::make_unique<CRXFIPSKRYAlgorithmFactory>(d);
  return std::make_unique<CRXKRYAlgorithmFactory>(d);
}

// Both modes, for the tables that must hold in each.
class CrxBothModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { d_provider = crxProvider(GetParam()); }
  const CRXKRYAlgorithmFactory& provider() const { return *d_provider; }
  const CRXKRYAPI& api() const { return d_provider->getAPI(); }

 private:
  std::unique_ptr<CRXKRYAlgorithmFactory> d_provider;
};

inline std::string crxModeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Fips" : "Standard";
}
