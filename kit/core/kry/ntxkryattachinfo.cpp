// The attach descriptors.
#include "kit/core/kry/ntxkryattachinfo.h"

namespace {

// The selection setters accept 0, 1 and 2 only.
bool storeSelection(int32_t& field, int32_t v) {
  // A refused value leaves the field as it was: with 1 stored, a call with 3 returns false and the
  // field is still 1.
  if (v < 0 || v > 2) return false;
  field = v;
  // The result is the stored value as a bool, so 2 gives true while an accepted 0 gives false,
  // just as a refusal does. The getter tells the two apart.
  return field != 0;
}

}  // namespace

NTXKRYAttachInfo::OBJECT::~OBJECT() {}
bool NTXKRYAttachInfo::OBJECT::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
NTXString NTXKRYAttachInfo::OBJECT::getInstanceName() const { return getClassName(); }
// Names carry the outer class as a prefix: isKindOf matches "NTXKRYAttachInfo::PKCS11", not
// "PKCS11".
NTXString NTXKRYAttachInfo::OBJECT::getClassName() { return "NTXKRYAttachInfo::OBJECT"; }

// Base is the class asked next. For QRN_SOFTWARE_CSP that is CDSA_CSP, so it answers to three
// names: its own, CDSA_CSP's and OBJECT's.
#define NTXKRY_ATTACH_DEFINE(Class, Base)                                                     \
  bool NTXKRYAttachInfo::Class::isKindOf(const NTXString& name) const {                       \
    return name.compare(getClassName()) == 0 || Base::isKindOf(name);                         \
  }                                                                                           \
  NTXString NTXKRYAttachInfo::Class::getInstanceName() const { return getClassName(); }       \
  NTXString NTXKRYAttachInfo::Class::getClassName() { return "NTXKRYAttachInfo::" #Class; }

// Copies through the class's own copy constructor, which carries over its fields; the copy
// constructor of OBJECT has nothing to copy.
#define NTXKRY_ATTACH_DUPLICATE(Class) \
  NTXKRYAttachInfo::OBJECT* NTXKRYAttachInfo::Class::duplicate() const { return new Class(*this); }

NTXKRY_ATTACH_DEFINE(SOFTWARE, OBJECT)
NTXKRY_ATTACH_DEFINE(BSAFE, OBJECT)
NTXKRY_ATTACH_DEFINE(RAINBOW, OBJECT)
NTXKRY_ATTACH_DEFINE(NCIPHER, OBJECT)
NTXKRY_ATTACH_DEFINE(PKCS11, OBJECT)
NTXKRY_ATTACH_DEFINE(MSCAPI, OBJECT)
NTXKRY_ATTACH_DEFINE(MSCNG, OBJECT)
NTXKRY_ATTACH_DEFINE(CRX, OBJECT)
NTXKRY_ATTACH_DEFINE(CDSA_CSP, OBJECT)
NTXKRY_ATTACH_DEFINE(QRN_SOFTWARE_CSP, CDSA_CSP)

NTXKRY_ATTACH_DUPLICATE(SOFTWARE)
NTXKRY_ATTACH_DUPLICATE(BSAFE)
NTXKRY_ATTACH_DUPLICATE(RAINBOW)
NTXKRY_ATTACH_DUPLICATE(NCIPHER)
NTXKRY_ATTACH_DUPLICATE(PKCS11)
NTXKRY_ATTACH_DUPLICATE(MSCAPI)
NTXKRY_ATTACH_DUPLICATE(MSCNG)
NTXKRY_ATTACH_DUPLICATE(CRX)
NTXKRY_ATTACH_DUPLICATE(CDSA_CSP)

NTXKRYAttachInfo::SOFTWARE::SOFTWARE(bool nonBlinding, int32_t prng, int32_t trng, bool aesniDisabled)
    : d_nonBlinding(nonBlinding), d_prng(prng), d_trng(trng), d_aesniDisabled(aesniDisabled) {}
bool NTXKRYAttachInfo::SOFTWARE::setPrngSelection(int32_t v) { return storeSelection(d_prng, v); }
bool NTXKRYAttachInfo::SOFTWARE::setTrngSelection(int32_t v) { return storeSelection(d_trng, v); }

NTXKRYAttachInfo::BSAFE::BSAFE(bool nonBlinding) : d_nonBlinding(nonBlinding) {}

// The switch defaults are written out again in the next constructor, so a changed default has to
// be changed in both.
NTXKRYAttachInfo::PKCS11::PKCS11()
    : d_slotId(0), d_symmetric(false), d_digest(true), d_random(true), d_publicKeyGen(true), d_rsaSafeGuard(true) {}

// Where unsigned long has 64 bits, a slot id of 0x100000002 becomes slot 2.
NTXKRYAttachInfo::PKCS11::PKCS11(const NTXString& dllName, unsigned long slotId, const NTXBuffer& pin)
    : d_dllName(dllName), d_slotId(static_cast<uint32_t>(slotId)), d_pin(pin), d_symmetric(false), d_digest(true),
      d_random(true), d_publicKeyGen(true), d_rsaSafeGuard(true) {}

void NTXKRYAttachInfo::PKCS11::setAccelMode(bool symmetric, bool digest, bool random, bool publicKeyGen) {
  d_symmetric = symmetric;
  d_digest = digest;
  d_random = random;
  d_publicKeyGen = publicKeyGen;
}

NTXKRYAttachInfo::MSCAPI::MSCAPI(const NTXString& cspName) : d_cspName(cspName) {}

// A bool member has no value until it is set, and duplicate() copies it, so it is set here; the
// buffers construct themselves.
NTXKRYAttachInfo::MSCNG::MSCNG() : d_switch(false) {}

NTXKRYAttachInfo::CRX::CRX()
    : d_onlyFIPS(false), d_fips(true), d_nonBlinding(false), d_prng(0), d_trng(0), d_aesniDisabled(false) {}

// Both selections are stored as given; the 0 to 2 range is applied by the two setters below.
NTXKRYAttachInfo::CRX::CRX(bool onlyFIPSMode, bool fipsMode, bool nonBlinding, int32_t prng, int32_t trng,
                           bool aesniDisabled)
    : d_onlyFIPS(onlyFIPSMode), d_fips(fipsMode), d_nonBlinding(nonBlinding), d_prng(prng), d_trng(trng),
      d_aesniDisabled(aesniDisabled) {}
bool NTXKRYAttachInfo::CRX::setPrngSelection(int32_t v) { return storeSelection(d_prng, v); }
bool NTXKRYAttachInfo::CRX::setTrngSelection(int32_t v) { return storeSelection(d_trng, v); }

NTXKRYAttachInfo::CDSA_CSP::CDSA_CSP(const NTXBuffer& guid, const NTXBuffer& loginUserId,
                                     const NTXBuffer& loginPassword)
    : d_guid(guid), d_user(loginUserId), d_password(loginPassword) {}

NTXKRYAttachInfo::QRN_SOFTWARE_CSP::QRN_SOFTWARE_CSP() : CDSA_CSP(NTXBuffer(), NTXBuffer(), NTXBuffer()) {}
