// Known answers of the public-key algorithms against openssl, both directions: RSA
// signatures and encryption, DSA-SHA1 verification, ECDSA on three curves, ECDH
// secrets, and generated key pairs that openssl checks.
#include <functional>
#include <memory>

#include "child_util.h"

namespace {

using Key = NTXKRYKey;
using SignMaker = std::function<NTXKRYSignatureAlgorithm*(const NTXKRYAlgorithmFactory&, const Key&)>;
using VerifyMaker = std::function<NTXKRYVerificationAlgorithm*(const NTXKRYAlgorithmFactory&, const Key&)>;

// One digest as both sides know it: the name that goes after "openssl dgst -", and two callbacks
// that build the kit's signer and verifier from a factory and a key. The callbacks return raw
// pointers that the caller owns, so bothDirections puts them straight into unique_ptr.
struct SignRow {
  const char* openssl;
  SignMaker sign;
  VerifyMaker verify;
};

// Sig is pasted into the factory's method names: CRX_ROW("sha256", SHA256WithRSA) calls
// make_SHA256WithRSA_SignatureAlgorithm and make_SHA256WithRSA_VerificationAlgorithm. A name the
// factory does not declare therefore fails to compile.
#define CRX_ROW(md, Sig)                                                                                    \
  {md, [](const NTXKRYAlgorithmFactory& p, const Key& k) { return p.make_##Sig##_SignatureAlgorithm(k); },    \
   [](const NTXKRYAlgorithmFactory& p, const Key& k) { return p.make_##Sig##_VerificationAlgorithm(k); }}

const SignRow kRsa[] = {CRX_ROW("md5", MD5WithRSA),       CRX_ROW("sha1", SHA1WithRSA),
                        CRX_ROW("sha224", SHA224WithRSA), CRX_ROW("sha256", SHA256WithRSA),
                        CRX_ROW("sha384", SHA384WithRSA), CRX_ROW("sha512", SHA512WithRSA)};
const SignRow kEcdsa[] = {CRX_ROW("sha1", ECDSAWithSHA1),     CRX_ROW("sha224", ECDSAWithSHA224),
                          CRX_ROW("sha256", ECDSAWithSHA256), CRX_ROW("sha384", ECDSAWithSHA384),
                          CRX_ROW("sha512", ECDSAWithSHA512)};

// Signs with the kit and with openssl, verifies each with the other.
void bothDirections(const NTXKRYAlgorithmFactory& p, const TableDir& d, const std::string& keyName,
                    const CrxKeyPair& key, const SignRow& row, const std::string& label) {
  // 333 bytes is no multiple of a 64 or 128 byte hash block, so the digests have to pad a partly
  // filled last block.
  const std::string message = crxPattern(333, 7);
  d.write("msg", message);
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(row.sign(p, key.privateKey));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(row.verify(p, key.publicKey));
  // A failed ASSERT leaves only this helper; the caller's loop still goes on to its next row.
  ASSERT_TRUE(s && v) << label;
  d.write("kit.sig", crxBytes(s->signData(crxView(message))));
  // keyName.key must already be in the directory, so the key has to be made under this same name
  // first. The Rsa test also reads the rsa.pub.pem left behind here.
  d.sh("openssl pkey -in " + keyName + ".key -pubout -out " + keyName + ".pub.pem");
  const std::string verified = d.sh(std::string("openssl dgst -") + row.openssl + " -verify " + keyName +
                                    ".pub.pem -signature kit.sig msg");
  EXPECT_NE(verified.find("Verified OK"), std::string::npos) << label << ": " << verified;
  d.sh(std::string("openssl dgst -") + row.openssl + " -sign " + keyName + ".key -out ssl.sig msg");
  const std::string theirs = d.read("ssl.sig");
  // Signatures are verified across, never compared byte by byte, because ECDSA normally draws a
  // fresh random number per signature and two correct ones differ.
  EXPECT_TRUE(v->verifyData(crxView(message), crxView(theirs))) << label;
  // One extra byte changes the digest, which catches a verifier that accepts whatever it is given.
  EXPECT_FALSE(v->verifyData(crxView(message + "x"), crxView(theirs))) << label;
  // Streamed, the same answer.
  v->verifyDataInit();
  // The cut at 100 falls inside a hash block for both block sizes (64 + 36, or 100 of 128), so the
  // first update must leave buffered bytes for the second. The same object has just refused a
  // message, so Init must also start from a clean state.
  v->verifyDataUpdate(crxView(message.substr(0, 100)));
  v->verifyDataUpdate(crxView(message.substr(100)));
  EXPECT_TRUE(v->verifyDataFinal(crxView(theirs))) << label;
}

TEST(CrxTables, Rsa) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  const CrxKeyPair key = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  for (const SignRow& row : kRsa) bothDirections(p, d, "rsa", key, row, std::string("RSA ") + row.openssl);
  // MD2 is the crypto library's own: the make operations succeed.
  EXPECT_EQ(crxCode([&] { delete p.make_MD2WithRSA_SignatureAlgorithm(key.privateKey); }), 0);
  EXPECT_EQ(crxCode([&] { delete p.make_MD2WithRSA_VerificationAlgorithm(key.publicKey); }), 0);
  // openssl has no MD2: the signature's DigestInfo, recovered by openssl, holds the MD2 of "abc".
  {
    std::unique_ptr<NTXKRYSignatureAlgorithm> s(p.make_MD2WithRSA_SignatureAlgorithm(key.privateKey));
    std::unique_ptr<NTXKRYVerificationAlgorithm> v(p.make_MD2WithRSA_VerificationAlgorithm(key.publicKey));
    ASSERT_TRUE(s && v);
    std::string sig;
    // The signature is made inside crxCode so that a throw shows up as a nonzero code; sig would
    // then stay empty and the checks below would fail.
    EXPECT_EQ(crxCode([&] { sig = crxBytes(s->signData(crxView("abc"))); }), 0);
    d.write("md2.sig", sig);
    d.sh("openssl pkey -in rsa.key -pubout -out rsa.pub.pem");
    // Without a digest option verifyrecover removes only the padding, so the algorithm identifier
    // is compared along with the digest. od and tr turn the output into one line of hex.
    EXPECT_EQ(d.sh("openssl pkeyutl -verifyrecover -pubin -inkey rsa.pub.pem -in md2.sig | od -An -tx1 | tr -d ' \\n'"),
              "3020300c06082a864886f70d020205000410da853b0d3f88d99b30283a69e6ded6bb");
    EXPECT_TRUE(v->verifyData(crxView("abc"), crxView(sig)));
    EXPECT_FALSE(v->verifyData(crxView("abd"), crxView(sig)));
  }
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(p.make_SHA256WithRSA_SignatureAlgorithm(key.privateKey));
  // An RSA signature is as long as the modulus whatever the message: 2048 / 8 = 256 bytes, even
  // for empty input.
  EXPECT_EQ(s->signData(crxView("")).getLength(), 256u);

  // PKCS#1 v1.5 and raw encryption against pkeyutl, with the public and the private key.
  const std::string secret = crxPattern(48, 3);
  d.write("secret", secret);
  // Each key is tried in both roles. What the kit encrypts with the public key openssl decrypts
  // with the private one; what it encrypts with the private key is padded like a signature, so
  // openssl's counterpart is verifyrecover.
  for (const Key* k : {&key.publicKey, &key.privateKey}) {
    const bool pub = k == &key.publicKey;
    std::unique_ptr<NTXKRYEncryptionAlgorithm> e(p.make_RSAPKCS_EncryptionAlgorithm(*k));
    ASSERT_TRUE(e);
    d.write("kit.enc", crxBytes(e->encryptData(crxView(secret))));
    d.sh(pub ? "openssl pkeyutl -decrypt -inkey rsa.key -in kit.enc -out kit.dec"
             : "openssl pkeyutl -verifyrecover -pubin -inkey rsa.pub.pem -in kit.enc -out kit.dec");
    EXPECT_EQ(d.read("kit.dec"), secret) << (pub ? "public" : "private");
    // The reverse direction: the kit's public key opens what openssl signed, its private key what
    // openssl encrypted. Given no digest, -sign pads the 48 bytes as they are, so the secret
    // itself comes back.
    d.sh(pub ? "openssl pkeyutl -sign -inkey rsa.key -in secret -out ssl.enc"
             : "openssl pkeyutl -encrypt -pubin -inkey rsa.pub.pem -in secret -out ssl.enc");
    std::unique_ptr<NTXKRYDecryptionAlgorithm> x(p.make_RSAPKCS_DecryptionAlgorithm(*k, nullptr));
    ASSERT_TRUE(x);
    const NTXBuffer recovered = x->decryptData(crxView(d.read("ssl.enc")));
    EXPECT_EQ(crxBytes(recovered), secret) << (pub ? "public" : "private");
    EXPECT_FALSE(recovered.isSensitiveData());  // an ordinary output buffer, as for every RSA operation
    // Raw: one whole block below the modulus.
    const std::string block = std::string(1, '\0') + crxPattern(255, 9);
    // The zero byte in front keeps the 256-byte number below 2^2040, while a 2048-bit modulus is
    // at least 2^2047. A number not below the modulus could not be recovered.
    d.write("block", block);
    std::unique_ptr<NTXKRYEncryptionAlgorithm> raw(p.make_RSA_EncryptionAlgorithm(*k));
    d.write("kit.raw", crxBytes(raw->encryptData(crxView(block))));
    d.sh(pub ? "openssl pkeyutl -decrypt -inkey rsa.key -pkeyopt rsa_padding_mode:none -in kit.raw -out kit.rawdec"
             : "openssl pkeyutl -verifyrecover -pubin -inkey rsa.pub.pem -pkeyopt rsa_padding_mode:none -in kit.raw "
               "-out kit.rawdec");
    EXPECT_EQ(crxHex(d.read("kit.rawdec")), crxHex(block));
    d.sh(pub ? "openssl rsautl -sign -raw -inkey rsa.key -in block -out ssl.raw"
             : "openssl pkeyutl -encrypt -pubin -inkey rsa.pub.pem -pkeyopt rsa_padding_mode:none -in block -out "
               "ssl.raw");
    std::unique_ptr<NTXKRYDecryptionAlgorithm> rawBack(p.make_RSA_DecryptionAlgorithm(*k, nullptr));
    // The leading zero must come back too: a result trimmed to 255 bytes would fail here.
    EXPECT_EQ(crxHex(rawBack->decryptData(crxView(d.read("ssl.raw")))), crxHex(block));
  }
}

TEST(CrxTables, Dsa) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  d.sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 "
       "-out dsa.param && openssl genpkey -paramfile dsa.param -out dsa.key && openssl pkey -in dsa.key -pubout "
       "-outform DER -out dsa.pub.der");
  const Key pub = crxPublicKey(d.read("dsa.pub.der"));
  const std::string message = crxPattern(1000, 11);
  d.write("msg", message);
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(p.make_SHA1WithDSA_VerificationAlgorithm(pub));
  ASSERT_TRUE(v);
  // DSA signatures are normally randomized and their two DER integers vary in length, so several
  // rounds give one verifier different encodings of the same message.
  for (int i = 0; i < 3; ++i) {
    d.sh("openssl dgst -sha1 -sign dsa.key -out dsa.sig msg");
    EXPECT_TRUE(v->verifyData(crxView(message), crxView(d.read("dsa.sig")))) << i;
  }
  // dsa.sig still holds the last round's signature; the message now lacks its first byte.
  EXPECT_FALSE(v->verifyData(crxView(message.substr(1)), crxView(d.read("dsa.sig"))));
  // For these two requests the factory must return null and not throw; an exception would fail the
  // test.
  EXPECT_EQ(p.make_SHA1WithDSA_SignatureAlgorithm(pub), nullptr);
  EXPECT_EQ(p.make_SHA256WithDSA_VerificationAlgorithm(pub), nullptr);
}

TEST(CrxTables, Ecdsa) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  for (const char* curve : {"P-256", "P-384", "P-521"}) {
    // curve + 2 skips "P-", so P-256 gives the files ec256.key and ec256.pub.pem.
    const std::string name = std::string("ec") + (curve + 2);
    const CrxKeyPair key = crxOpensslKey(d.dir(), name, std::string("-algorithm EC -pkeyopt ec_paramgen_curve:") + curve);
    // Every digest runs on every curve, so some are longer than the curve's order and must be cut
    // to its leftmost bits (SHA-512 on P-256), others much shorter (SHA-1 on P-521).
    for (const SignRow& row : kEcdsa) bothDirections(p, d, name, key, row, std::string(curve) + " " + row.openssl);
  }
}

TEST(CrxTables, Ecdh) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  // length is the field size in whole bytes: 521 bits need 66. The shared secret keeps its leading
  // zeros, so it always has this length.
  const struct {
    const char* curve;
    unsigned length;
  } kCurves[] = {{"P-256", 32}, {"P-384", 48}, {"P-521", 66}};
  for (const auto& c : kCurves) {
    const std::string opt = std::string("-algorithm EC -pkeyopt ec_paramgen_curve:") + c.curve;
    const CrxKeyPair a = crxOpensslKey(d.dir(), "a", opt);
    const CrxKeyPair b = crxOpensslKey(d.dir(), "b", opt);
    d.sh("openssl pkeyutl -derive -inkey a.key -peerkey b.pub.der -peerform DER -out shared");
    const std::string expected = d.read("shared");
    EXPECT_EQ(expected.size(), c.length) << c.curve;
    // The algorithm is built from the peer's public key and computeKey takes one's own key: ab
    // joins a's secret with b's public key, ba the reverse. Both must give openssl's value.
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ab(p.make_ECDH_PublicKeyComputeAlgorithm(b.publicKey));
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ba(p.make_ECDH_PublicKeyComputeAlgorithm(a.publicKey));
    ASSERT_TRUE(ab && ba) << c.curve;
    for (const Key& secret : {ab->computeKey(a.ownCurveKey), ba->computeKey(b.ownCurveKey)}) {
      // The computed key's blob is a SubjectPublicKeyInfo structure, with the raw secret in its
      // bit string.
      NTXASNSubjectPublicKeyInfo info;
      NTXASNUtility::setDEREncoding(secret.getKeyBlob().get(), info);
      unsigned char* bits = nullptr;
      unsigned count = 0;
      ASSERT_EQ(info.subjectPublicKey.get_value(bits, count), 0);
      // get_value reports the length in bits, 528 for P-521, hence the division by 8 below.
      EXPECT_EQ(count, 8 * c.length) << c.curve;
      EXPECT_EQ(crxHex(std::string(reinterpret_cast<char*>(bits), count / 8)), crxHex(expected)) << c.curve;
      EXPECT_TRUE(secret.getKeyBlob().isSensitiveData());
    }
  }
}

TEST(CrxTables, KeyPairs) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> rsa(p.make_RSA_PublicKeyGenAlgorithm(2048));
  ASSERT_TRUE(rsa);
  const NTXKRYKeyPair pair = rsa->generateKeyPair();
  d.write("rsa.p8", crxBytes(pair.getPrivateKey().getKeyBlob()));
  d.write("rsa.pub", crxBytes(pair.getPublicKey().getKeyBlob()));
  // -check tests that the private key's numbers fit together, which merely parsing the file would
  // not show.
  EXPECT_NE(d.sh("openssl pkey -inform DER -in rsa.p8 -check -noout").find("Key is valid"), std::string::npos);
  const std::string text = d.sh("openssl pkey -inform DER -pubin -in rsa.pub -noout -text");
  EXPECT_NE(text.find("Exponent: 65537"), std::string::npos) << text;
  EXPECT_NE(text.find("(2048 bit)"), std::string::npos) << text;
  EXPECT_TRUE(pair.getPrivateKey().getKeyBlob().isSensitiveData());
  // The request is not always the curve's size: 512 selects the 521-bit curve.
  const struct {
    unsigned long bits;
    const char* curve;
  } kEc[] = {{256, "prime256v1"}, {384, "secp384r1"}, {512, "secp521r1"}};
  for (const auto& c : kEc) {
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> ec(p.make_ECDSA_PublicKeyGenAlgorithm(c.bits));
    ASSERT_TRUE(ec) << c.bits;
    const NTXKRYKeyPair k = ec->generateKeyPair();
    d.write("ec.p8", crxBytes(k.getPrivateKey().getKeyBlob()));
    d.write("ec.pub", crxBytes(k.getPublicKey().getKeyBlob()));
    const std::string check = d.sh("openssl pkey -inform DER -in ec.p8 -check -noout -text");
    EXPECT_NE(check.find("Key is valid"), std::string::npos) << check;
    // openssl prints this line for a key that names its curve, so spelled-out curve parameters
    // would fail here.
    EXPECT_NE(check.find(std::string("ASN1 OID: ") + c.curve), std::string::npos) << check;
    const std::string pub = d.sh("openssl pkey -inform DER -pubin -in ec.pub -noout -text");
    EXPECT_NE(pub.find(std::string("ASN1 OID: ") + c.curve), std::string::npos) << pub;
    // The pair signs and verifies.
    std::unique_ptr<NTXKRYSignatureAlgorithm> s(p.make_ECDSAWithSHA256_SignatureAlgorithm(k.getPrivateKey()));
    std::unique_ptr<NTXKRYVerificationAlgorithm> v(p.make_ECDSAWithSHA256_VerificationAlgorithm(k.getPublicKey()));
    ASSERT_TRUE(s && v);
    // The buffer signData returns lives until the end of the full expression, so the view from
    // get() stays valid during verifyData.
    EXPECT_TRUE(v->verifyData(crxView("pair"), s->signData(crxView("pair")).get()));
  }
}

}  // namespace
