// The identity of NTXKRYAlgorithm and its kinds.
#include "kit/core/kry/ntxkryalgorithm.h"

// Gives the algorithm base class and its fifteen kinds their names and a type test that works on
// those names. isKindOf compares the asked name with the class's own getClassName and then hands
// it to the base, so an object answers to its own kind and to NTXKRYAlgorithm. getInstanceName
// returns the same text through a virtual call, for a caller that holds only a base pointer.
NTXKRYAlgorithm::~NTXKRYAlgorithm() {}

bool NTXKRYAlgorithm::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXString NTXKRYAlgorithm::getInstanceName() const { return getClassName(); }

NTXString NTXKRYAlgorithm::getClassName() { return "NTXKRYAlgorithm"; }

// #Kind makes the name string from the macro argument, so class and name stay in step. Asked for
// "NTXKRYAlgorithm", a digest object fails the first compare and matches in the base call.
#define NTXKRY_KIND_DEFINE(Kind)                                                                              \
  bool Kind::isKindOf(const NTXString& name) const {                                                          \
    return name.compare(getClassName()) == 0 || NTXKRYAlgorithm::isKindOf(name);                              \
  }                                                                                                           \
  NTXString Kind::getInstanceName() const { return getClassName(); }                                          \
  NTXString Kind::getClassName() { return #Kind; }

NTXKRY_KIND_DEFINE(NTXKRYCompressionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYDecodeAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYDecompressionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYDecryptionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYAEADDecryptionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYDigestAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYEncodeAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYEncryptionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYAEADEncryptionAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYPublicKeyComputeAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYPublicKeyGenAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYRandomDataGenAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYSecretKeyGenAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYSignatureAlgorithm)
NTXKRY_KIND_DEFINE(NTXKRYVerificationAlgorithm)
