// A password-protected key that decrypts to values that are no key (a damaged
// ciphertext: PBES1 has no integrity check) is refused, not handed back.
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "km_test.h"

namespace {

const std::string kPkcs8Pw = "Pkcs8-pass";
NTXASNCBuffer pkcs8Password() {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPkcs8Pw.data()), static_cast<unsigned>(kPkcs8Pw.size()));
}

// The key as a PKCS#8 EncryptedPrivateKeyInfo under the password.
void seal(const std::string& p8, NTXASNEncryptedPrivateKeyInfo& sealed) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(p8.data()), static_cast<unsigned>(p8.size())), info);
  NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, info, pkcs8Password(),
                                            sealed, KMCMS_GetAlgFactory());
}

// Sealed, then opened again: whether the key came back.
bool comesBack(const std::string& p8) {
  NTXASNEncryptedPrivateKeyInfo sealed;
  EXPECT_NO_THROW(seal(p8, sealed));
  NTXASNPrivateKeyInfo back(NTXASN_SENSITIVE);
  try {
    NTXKRYUtility::getPrivateKeyInfo(sealed, pkcs8Password(), back, KMCMS_GetAlgFactory());
    return true;
  } catch (const NTXException&) {
    return false;
  }
}

TEST(KmPkcs8, KeysThatAreNoKeysAreRefusedWhenTheyDecrypt) {
  kmInit();
  KitTempDir d;
  kitSh(d,
        "openssl ecparam -name prime256v1 -genkey -noout -out ec.pem "
        "&& openssl pkcs8 -topk8 -nocrypt -in ec.pem -outform DER -out ec.p8 "
        "&& openssl genrsa -out rsa.pem 1024 && openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out rsa.p8");
  const std::string ec = kitFile(d, "ec.p8"), rsa = kitFile(d, "rsa.p8");
  EXPECT_TRUE(comesBack(ec));
  EXPECT_TRUE(comesBack(rsa));
  // The EC key's public point ends the structure: its last byte changed puts it off
  // the curve.
  std::string offCurve = ec;
  offCurve.back() = static_cast<char>(offCurve.back() ^ 0x01);
  EXPECT_FALSE(comesBack(offCurve));
  // A byte in the middle of the RSA modulus (it starts after the version): the primes
  // no longer make it.
  std::string badModulus = rsa;
  badModulus[60] = static_cast<char>(badModulus[60] ^ 0x10);
  EXPECT_FALSE(comesBack(badModulus));
}

}  // namespace
