// NTXKRYAlgorithmFactory: every make operation offers nothing.
#include "kit/core/kry/ntxkryfactory.h"

// Supplies the null-returning body of each make operation by expanding the shared operation list,
// so an operation added to that list gets its default here, and isKindOf at this level matches
// only the base class name.
NTXKRYAlgorithmFactory::~NTXKRYAlgorithmFactory() {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define NTXKRY_DEFINE_MAKE(id, op, Kind, params, args) \
  Kind* NTXKRYAlgorithmFactory::op params const { return nullptr; }
NTXKRY_MAKE_OPERATIONS(NTXKRY_DEFINE_MAKE)
#undef NTXKRY_DEFINE_MAKE
#pragma GCC diagnostic pop

bool NTXKRYAlgorithmFactory::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXString NTXKRYAlgorithmFactory::getInstanceName() const { return getClassName(); }

NTXString NTXKRYAlgorithmFactory::getClassName() { return "NTXKRYAlgorithmFactory"; }
