// The security kit from end to end in a program linked only with the core library, in
// the installed layout: a new RSA 2048 pair is checked and signs through the built-in
// provider as openssl does, its key is written under a password for openssl and into
// a PKCS#12 file with an openssl-issued certificate that openssl reads back; an
// openssl PKCS#12 file decodes to the same key; the password waits in a password
// holder meanwhile; the self-test passes at the end.
#include <memory>

#include "child_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxpasswordencryptor.h"

namespace {

using U = NTXKRYUtility;
using O = NTXASNOID;

TEST(KitEndToEndLayout, KeysSignaturesAndFiles) {
  TableDir d;
  const NTXPasswordEncryptor holder(NTXBuffer("Pass word", 9ul));
  auto password = [&] { return crxBytes(holder.getPassword()); };

  const NTXKRYKeyPair pair = U::generateKeyPair_RSA(2048, nullptr);
  ASSERT_TRUE(U::checkKeyPair(pair, nullptr));
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  U::convertPrivateKey(pair.getPrivateKey(), key);
  const std::string p8 = crxDer(key);
  d.write("key.p8.der", p8);
  d.sh("openssl pkey -inform DER -in key.p8.der -out key.pem");

  // The built-in provider's signature is openssl's, byte for byte.
  const std::string data = crxPattern(1000, 5);
  d.write("data", data);
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  std::unique_ptr<NTXKRYSignatureAlgorithm> signer(builtin.make_SHA256WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
  ASSERT_TRUE(signer);
  EXPECT_EQ(crxBytes(signer->signData(crxView(data))), d.sh("openssl dgst -sha256 -sign key.pem data"));

  // The key under scheme 81: openssl opens it to the same PKCS#8.
  NTXASNEncryptedPrivateKeyInfo shrouded;
  U::getEncryptedPrivateKeyInfo(O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, key, crxView(password()), shrouded, nullptr);
  d.write("e.der", crxDer(shrouded));
  d.sh("openssl pkcs8 -inform DER -in e.der -passin 'pass:" + password() +
       "' | openssl pkcs8 -topk8 -nocrypt -outform DER -out back.der && cmp back.der key.p8.der");

  // With a certificate openssl issued for it, into a type-81 file openssl reads back.
  kitMakeCa(d.dir());
  d.sh("openssl req -new -key key.pem -subj /CN=kit-end-to-end -out req.pem && openssl x509 -req -in req.pem "
       "-CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -outform DER -out cert.der");
  NTXASNx509Certificate certificate;
  NTXASNUtility::setDEREncoding(crxView(d.read("cert.der")), certificate);
  NTXASNPFX pfx;
  pfx.addPrivateKey(key, NTXASNBMPString(), NTXASNOctetString());
  pfx.addCert(certificate, NTXASNBMPString(), NTXASNOctetString());
  NTXBuffer file;
  ASSERT_EQ(pfx.encode(password().c_str(), file, O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC), 0);
  d.write("kit.p12", crxBytes(file));
  const std::string pass = " -passin 'pass:" + password() + "'";
  d.sh("openssl pkcs12 -in kit.p12 -nokeys" + pass + " | openssl x509 -outform DER -out c.der && cmp c.der cert.der");
  d.sh("openssl pkcs12 -in kit.p12 -nocerts -nodes" + pass +
       " | openssl pkcs8 -topk8 -nocrypt -outform DER -out k.der && cmp k.der key.p8.der");

  // openssl's file decodes to the same key.
  d.sh("openssl x509 -inform DER -in cert.der -out cert.pem && openssl pkcs12 -export -legacy -inkey key.pem "
       "-in cert.pem -passout 'pass:" + password() + "' -out theirs.p12");
  NTXASNPFX theirs;
  ASSERT_EQ(theirs.decode(password().c_str(), crxView(d.read("theirs.p12"))), 0);
  NTXASNP12EncryptedPrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
  theirs.getEncryptedPrivateKeys(keys);
  ASSERT_EQ(keys.size(), 1u);
  NTXASNPrivateKeyInfo opened(NTXASN_SENSITIVE);
  U::getPrivateKeyInfo(static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(keys[0])->encryptedPrivateKeyInfo,
                       crxView(password()), opened, nullptr);
  EXPECT_EQ(crxDer(opened), p8);

  EXPECT_TRUE(U::selftestKRY(nullptr));
}

}  // namespace
