// NTXKRYAlgorithmFactory: the provider interface, one make operation per algorithm
// (ntxkrymakeops.h gives them in slot order).  A make operation returns a new
// algorithm object of the kind named in the list, owned by the caller, or null when
// the provider does not offer the algorithm for these arguments.  Every make
// operation of this class answers null, so a provider overrides only what it offers.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrymakeops.h"

class NTXASNECParameters;

class NTXKRYAlgorithmFactory {
 public:
  NTXKRYAlgorithmFactory() {}
  virtual ~NTXKRYAlgorithmFactory();
  // A new provider of the same class and settings, owned by the caller.
  virtual NTXKRYAlgorithmFactory* duplicate() const = 0;

#define NTXKRY_DECLARE_MAKE(id, op, Kind, params, args) virtual Kind* op params const;
  NTXKRY_MAKE_OPERATIONS(NTXKRY_DECLARE_MAKE)
#undef NTXKRY_DECLARE_MAKE

  // True for "NTXKRYAlgorithmFactory"; a provider class adds its own name first.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 protected:
  NTXKRYAlgorithmFactory(const NTXKRYAlgorithmFactory&) {}
  NTXKRYAlgorithmFactory& operator=(const NTXKRYAlgorithmFactory&) = delete;
};
