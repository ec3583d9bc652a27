// The typed decoders of certificates, CRLs (kept and decoded forms), requests,
// PKCS#7 and content information, PKCS#8, key-database records, general names and
// extension values.  The first input byte picks the type (modulo the number of
// types); the rest is the DER or BER.  Every accepted input that writes must read
// back and write the same octets again; the kept CRL form is also searched.
#include <cstdint>
#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"

namespace {

typedef NTXASNObject* (*Make)();

template <class T>
NTXASNObject* make() {
  return new T;
}

const Make kTypes[] = {
    make<NTXASNx509Certificate>,       make<NTXASNCertificateList>,     make<NTXASNCertificateListEx>,
    make<NTXASNCertificationRequest>,  make<NTXASNPKCS7>,               make<NTXASNContentInfo>,
    make<NTXASNPrivateKeyInfo>,        make<NTXASNEncryptedPrivateKeyInfo>, make<NTXASNKeyRecord>,
    make<NTXASNKeyPairRecord>,         make<NTXASNCRLRecord>,           make<NTXASNGeneralNames>,
    make<NTXASNXAuthorityKeyID>,       make<NTXASNCertificatePolicies>, make<NTXASNXNameConstraints>,
    make<NTXASNCRLDistributionPoints>, make<NTXASNXIssuingDistributionPoint>, make<NTXASNAuthorityInfoAccess>,
    make<NTXASNXBasicConstraints>,     make<NTXASNXKeyUsage>,           make<NTXASNCertificatePair>,
    make<NTXASNXPolicyConstraints>,    make<NTXASNPolicyMappings>,      make<NTXASNXPrivateKeyUsagePeriod>,
};

// Reads one element of the type; 0 and how many octets it took.
int readAll(NTXASNObject& o, const unsigned char* p, unsigned n, unsigned& used) {
  NTXASNCBuffer c(p, n);
  const int rc = o.read(c);
  used = n - c.length();
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const unsigned which = data[0] % (sizeof kTypes / sizeof *kTypes);
  const unsigned char* p = data + 1;
  const unsigned n = static_cast<unsigned>(size - 1);
  std::unique_ptr<NTXASNObject> first(kTypes[which]());
  unsigned used = 0;
  if (readAll(*first, p, n, used) != 0) return 0;
  if (used > n) __builtin_trap();

  if (NTXASNCertificateList* crl = dynamic_cast<NTXASNCertificateList*>(first.get())) {
    NTXASNInteger serial;
    const unsigned char s[2] = {static_cast<unsigned char>(n > 1 ? p[n - 1] : 1),
                                static_cast<unsigned char>(n > 2 ? p[n - 2] : 1)};
    serial.set_value(s, 2);
    NTXASNRevokedCertificate entry;
    for (bool indirect : {false, true}) {
      try {
        crl->tbsCertList.findRevokedCertificate(serial, entry, indirect, crl->tbsCertList.issuer);
      } catch (const NTXASNException&) {
        // an entry that does not decode: revocation undetermined
      }
    }
  }

  NTXASNBuffer out1;
  if (first->write(out1) != 0) return 0;  // a value the engine reads but cannot write (two-arc OID)
  std::unique_ptr<NTXASNObject> second(kTypes[which]());
  if (readAll(*second, out1.get_storage(), out1.get_length(), used) != 0) __builtin_trap();
  if (used != out1.get_length()) __builtin_trap();
  NTXASNBuffer out2;
  if (second->write(out2) != 0) __builtin_trap();
  if (out1.get_length() != out2.get_length() ||
      std::memcmp(out1.get_storage(), out2.get_storage(), out1.get_length()) != 0)
    __builtin_trap();
  return 0;
}
