// Key blobs and the structures inside them: the first input byte picks a
// SubjectPublicKeyInfo, a PKCS#8 PrivateKeyInfo, an ECPrivateKey, a PKCS#1 RSA
// private or public key, DSA parameters or a token key reference record (modulo
// seven); the rest is the DER.  An accepted structure writes, reads back and writes
// the same octets again; an accepted SubjectPublicKeyInfo or PrivateKeyInfo whose
// algorithm the crypto layer knows becomes a key object and back to the same DER (an
// EC public key not in DER, or with bytes after it, keeps the bytes as read in its
// object), and the dump of a private key never shows its bytes; a token record's
// fields read and dump.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit_roundtrip.h"

namespace {

template <class T>
NTXASNObject* make() {
  return new T(NTXASN_SENSITIVE);
}
NTXASNObject* makeRecord() { return new NTXPKCS11ASNKeyRecord; }

const KitFuzzMake kTypes[] = {make<NTXASNSubjectPublicKeyInfo>, make<NTXASNPrivateKeyInfo>, make<NTXASNECPrivateKey>,
                       make<NTXASNRSAPrivateKey>,        make<NTXASNRSAPublicKey>,   make<NTXASNDssParms>,
                       makeRecord};

std::string der(const NTXASNObject& o) {
  NTXASNBuffer out;
  if (o.write(out) != 0) return std::string();
  return std::string(reinterpret_cast<const char*>(out.get_storage()), out.get_length());
}

void checkKey(const NTXKRYKey& key, const std::string& encoding, bool isPrivate) {
  if (std::string(reinterpret_cast<const char*>(key.getKeyBlob().getValue()), key.getKeyBlob().getLength()) !=
      encoding)
    __builtin_trap();
  std::ostringstream dump;
  key.dump(dump);
  // The private key octets (long enough to be told apart) never appear in the dump.
  if (isPrivate && encoding.size() >= 8) {
    std::ostringstream hex;
    NTXBuffer(encoding.data(), encoding.size()).dump(hex);
    std::string digits = hex.str();
    digits.erase(std::remove(digits.begin(), digits.end(), '\n'), digits.end());
    if (dump.str().find(digits.substr(0, 16)) != std::string::npos) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const unsigned which = data[0] % (sizeof kTypes / sizeof *kTypes);
  std::unique_ptr<NTXASNObject> first(kTypes[which]());
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (first->read(in) != 0) return 0;
  const std::string once = kitFuzzRoundTrip(*first, kTypes[which]);
  if (once.empty()) return 0;

  try {
    if (which == 0) {
      const auto& info = static_cast<const NTXASNSubjectPublicKeyInfo&>(*first);
      const NTXKRYKey key = NTXKRYUtility::convertPublicKey(info);
      // The key holds the DER, whatever form the input had.
      checkKey(key, once, false);
      NTXASNSubjectPublicKeyInfo back;
      NTXKRYUtility::convertPublicKey(key, back);
      if (der(back) != once) __builtin_trap();
    } else if (which == 1) {
      const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(static_cast<NTXASNPrivateKeyInfo&>(*first));
      if (!key.getKeyBlob().isSensitiveData()) __builtin_trap();
      checkKey(key, once, true);
      NTXASNPrivateKeyInfo back(NTXASN_SENSITIVE);
      NTXKRYUtility::convertPrivateKey(key, back);
      if (der(back) != once) __builtin_trap();
    } else if (which == 6) {
      const NTXPKCS11ASNKeyRecord& record = static_cast<NTXPKCS11ASNKeyRecord&>(*first);
      record.getObjectId();
      record.getTokenLabel();
      try {
        record.getKeySize();
      } catch (const NTXException&) {
      }
      const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                          NTXASNCBuffer(reinterpret_cast<const unsigned char*>(once.data()),
                                        static_cast<unsigned>(once.size())));
      std::ostringstream dump;
      key.dump(dump);
    }
  } catch (const NTXException&) {
    // An algorithm the layer does not know, or a token size that does not fit.
  }
  return 0;
}
