// Requests, PKCS#8 keys, PKCS#7 messages and key records around openssl-made
// material: decoded, checked and written back byte for byte; BER written as the DER
// openssl makes of it.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit_openssl.h"

namespace {

// Expands to two arguments, the arc array and its number of arcs, as is_equal takes them. It works
// only where the array's full type is visible, since sizeof a pointer would give a wrong count.
#define OID(name) NTXASNOID::VALUE_##name, sizeof NTXASNOID::VALUE_##name / sizeof(unsigned)

// The tests share one temporary directory filled once per suite, because key generation is slow.
// Tests add their own files to it, so a new file name must not collide with one that another test
// relies on.
class OpensslPkcs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new KitTempDir;
    // Must come first: the commands below use ca.pem, ca.key, ca.cnf and db/index.txt relative to
    // this directory.
    kitMakeCa(*dir);
    // The attrs section yields the challengePassword attribute and the ext section the extension
    // request, which are the two attributes the request test counts. With prompt = no, the subject
    // is taken from the dn section as written.
    kitWriteFile(dir->file("req.cnf"),
                 "[req]\ndistinguished_name = dn\nattributes = attrs\nreq_extensions = ext\nprompt = no\n"
                 "string_mask = default\n[dn]\nC = US\nO = Widgets\nCN = request.example\n"
                 "[attrs]\nchallengePassword = secret123\n"
                 "[ext]\nsubjectAltName = DNS:request.example\nkeyUsage = digitalSignature\n");
    // The && chain stops at the first command that fails. The leaf gets serial 77, and the index
    // line marks serial 4D, which is 77 in hex, as revoked, so the CRL lists the leaf certificate.
    kitSh(*dir,
          "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out leaf.key "
          "&& openssl req -new -config req.cnf -key leaf.key -outform DER -out req.der "
          "&& openssl req -new -config req.cnf -key leaf.key -out req.pem "
          "&& openssl x509 -req -in req.pem -CA ca.pem -CAkey ca.key -set_serial 77 -days 30 -outform DER -out leaf.der "
          "&& openssl x509 -inform DER -in leaf.der -out leaf.pem "
          "&& printf 'hello world\\n' > msg.txt "
          "&& printf 'R\\t491231235959Z\\t240101000000Z,keyCompromise\\t4D\\tunknown\\t/CN=x\\n' > db/index.txt "
          "&& openssl ca -config ca.cnf -gencrl -out crl.pem");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static KitTempDir* dir;
};

// A static data member that is not inline needs this definition outside the class. It stays null
// until SetUpTestSuite runs.
KitTempDir* OpensslPkcs::dir = nullptr;

TEST_F(OpensslPkcs, CertificationRequestWithChallengeAndExtensions) {
  const std::string d = kitFile(*dir, "req.der");
  NTXASNCertificationRequest r;
  ASSERT_EQ(kitDecodeAll(r, d), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(r)), kitHex(d));
  const NTXASNCertificationRequestInfo& info = r.certificationRequestInfo;
  // RFC 2253 strings list the name from its last component to its first, so the C, O, CN order of
  // the configuration comes out as CN, O, C.
  EXPECT_EQ(std::string(info.subject.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()),
            "CN=request.example,O=Widgets,C=US");
  const NTXASNAttributes& attrs = info.attributes.inner;
  ASSERT_EQ(attrs.get_child_count(), 2);
  // The attributes are recognised by OID, not by position, since a SET gives no order to rely on.
  // With exactly two children, both flags being true means one attribute of each kind.
  bool challenge = false, extensions = false;
  for (int i = 0; i < attrs.get_child_count(); ++i) {
    const NTXASNAttribute& a = *attrs.get_element(static_cast<unsigned>(i));
    // An attribute keeps its values as an unread encoding, so they are written out and decoded
    // again with the type that fits the OID.
    const std::string values = kitEncodeBytes(a.values);
    if (a.type.is_equal(NTXASNOID::VALUE_PKCS9extensionReq, 7)) {
      // The values field is a SET holding a single extension list, and that list holds the two
      // extensions from the configuration, subjectAltName first.
      NTXASNSetOf<NTXASNx509Extensions> sets;
      ASSERT_EQ(kitDecodeAll(sets, values), 0);
      ASSERT_EQ(sets.get_child_count(), 1);
      const NTXASNx509Extensions& exts = *sets.get_element(0);
      ASSERT_EQ(exts.get_child_count(), 2);
      EXPECT_TRUE(exts.get_element(0)->extnID.is_equal(OID(SubjectAlternativeName)));
      EXPECT_EQ(kitEncodeBytes(sets), values);
      extensions = true;
    } else {
      const unsigned challengeOid[] = {1, 2, 840, 113549, 1, 9, 7};
      ASSERT_TRUE(a.type.is_equal(challengeOid, 7));
      // A directory string may be one of several string types; get_value_IA5 yields the text
      // without the test having to know which one openssl chose.
      NTXASNSetOf<NTXASNDirectoryString> v;
      ASSERT_EQ(kitDecodeAll(v, values), 0);
      NTXASNBuffer text;
      v.get_element(0)->get_value_IA5(text);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.get_storage()), text.get_length()), "secret123");
      challenge = true;
    }
  }
  EXPECT_TRUE(challenge && extensions);
}

TEST_F(OpensslPkcs, PrivateKeysPlainAndEncrypted) {
  // The same key is written twice, once in the clear and once encrypted under a password, to cover
  // both PKCS#8 forms.
  kitSh(*dir, "openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out k8.der "
              "&& openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -passout pass:pw -in leaf.key -outform DER -out k8e.der");
  const std::string plain = kitFile(*dir, "k8.der");
  NTXASNPrivateKeyInfo k(NTXASN_SENSITIVE);
  ASSERT_EQ(kitDecodeAll(k, plain), 0);
  EXPECT_TRUE(k.privateKeyAlgorithm.algorithm.is_equal(OID(RSA)));
  // openssl gives no attributes here, so the [0] field must stay absent when written, or the byte
  // comparison below would fail.
  EXPECT_FALSE(k.attributes.is_present());
  EXPECT_EQ(kitEncodeBytes(k), plain);
  const std::string enc = kitFile(*dir, "k8e.der");
  NTXASNEncryptedPrivateKeyInfo e;
  ASSERT_EQ(kitDecodeAll(e, enc), 0);
  // The openssl name PBE-SHA1-3DES is the PKCS#12 scheme with three-key triple DES. Reading the
  // structure needs no password, because the ciphertext stays an opaque OCTET STRING.
  EXPECT_TRUE(e.encryptionAlgorithm.algorithm.is_equal(OID(PKCS12pbeWithSHAAnd3KeyTripleDESCBC)));
  EXPECT_EQ(kitEncodeBytes(e), enc);
}

// crl2pkcs7 writes its certificates in the order given, not in the DER order of a SET
// OF: the message is written as openssl's own DER form of it ("cms -cmsout").
TEST_F(OpensslPkcs, CertificatesAndCrlsMessage) {
  // The first command makes signed data that only carries certificates and a CRL, without signers.
  // The second rewrites it in DER, which gives the expected output.
  kitSh(*dir, "openssl crl2pkcs7 -in crl.pem -certfile ca.pem -certfile leaf.pem -outform DER -out certs.p7b "
              "&& openssl cms -cmsout -inform DER -in certs.p7b -outform DER -out certs.der");
  const std::string in = kitFile(*dir, "certs.p7b"), d = kitFile(*dir, "certs.der");
  NTXASNPKCS7 m;
  ASSERT_EQ(kitDecodeAll(m, in), 0);
  EXPECT_TRUE(m.contentType.is_equal(OID(PKCS7SignedDataID)));
  ASSERT_EQ(m.typedContent.inner.selected(), 3);
  const NTXASNPKCS7SignedData& s = m.typedContent.inner.signedData;
  ASSERT_EQ(s.certificates.inner.get_child_count(), 2);
  // Reading keeps the input order, CA before leaf as given on the command line; sorting happens
  // only on writing.
  EXPECT_EQ(kitEncodeBytes(*s.certificates.inner.get_element(0)), kitFile(*dir, "ca.der"));
  EXPECT_EQ(kitEncodeBytes(*s.certificates.inner.get_element(1)), kitFile(*dir, "leaf.der"));
  ASSERT_EQ(s.crls.inner.get_child_count(), 1);
  EXPECT_EQ(s.signerInfos.get_child_count(), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(m)), kitHex(d));
  // Input that is already in DER order must come back unchanged.
  NTXASNPKCS7 sorted;
  ASSERT_EQ(kitDecodeAll(sorted, d), 0);
  EXPECT_EQ(kitEncodeBytes(sorted), d);
  // The general content information type must read the unsorted input and write the same sorted
  // DER as the PKCS#7 message does.
  NTXASNContentInfo c;
  ASSERT_EQ(kitDecodeAll(c, in), 0);
  EXPECT_EQ(c.content.inner.selected(), 3);
  EXPECT_EQ(kitEncodeBytes(c), d);
  // The signed-data message binds its content: another message type does not read into it.
  EXPECT_NE(kitDecodeAll(m, kitFile(*dir, "req.der")), 0);
}

// Every content type openssl makes, read as a content information; signed, data and
// encrypted data also as a PKCS#7 message.
TEST_F(OpensslPkcs, ContentTypes) {
  // The two types support different sets of content: NTXASNContentInfo reads every row, while
  // NTXASNPKCS7 refuses the enveloped and digested ones.
  struct Row {
    const char* name;
    const char* cmd;
    int contentInfoAlternative;
    int messageAlternative;  // -1: ASN_NO_SELECTION
  } rows[] = {
      {"signed", "openssl cms -sign -in msg.txt -signer ca.pem -inkey ca.key -certfile leaf.pem -outform DER -out m.der",
       3, 3},
      {"signed_attached", "openssl cms -sign -nodetach -in msg.txt -signer ca.pem -inkey ca.key -outform DER -out m.der",
       3, 3},
      {"enveloped", "openssl cms -encrypt -aes128 -in msg.txt -recip leaf.pem -outform DER -out m.der", 4, -1},
      {"encrypted",
       "openssl cms -EncryptedData_encrypt -aes128 -secretkey 000102030405060708090A0B0C0D0E0F -in msg.txt "
       "-outform DER -out m.der",
       1, 1},
      {"digested", "openssl cms -digest_create -in msg.txt -outform DER -out m.der", 2, -1},
      {"data", "openssl cms -data_create -in msg.txt -outform DER -out m.der", 0, 0},
  };
  for (const Row& r : rows) {
    // Each command writes m.der again, so a row has to be read before the next one runs.
    kitSh(*dir, r.cmd);
    const std::string d = kitFile(*dir, "m.der");
    NTXASNContentInfo c;
    ASSERT_EQ(kitDecodeAll(c, d), 0) << r.name;
    EXPECT_EQ(c.content.inner.selected(), r.contentInfoAlternative) << r.name;
    EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(d)) << r.name;
    NTXASNPKCS7 m;
    // A refused message has nothing to write back, so only the error code is checked before moving
    // to the next row.
    if (r.messageAlternative < 0) {
      EXPECT_EQ(kitDecodeAll(m, d), ASN_NO_SELECTION) << r.name;
      continue;
    }
    ASSERT_EQ(kitDecodeAll(m, d), 0) << r.name;
    EXPECT_EQ(m.typedContent.inner.selected(), r.messageAlternative) << r.name;
    EXPECT_EQ(kitHex(kitEncodeBytes(m)), kitHex(d)) << r.name;
  }
}

TEST_F(OpensslPkcs, SignedAttributes) {
  // Signing with the leaf certificate makes its serial number, 77, and its issuer, the test CA,
  // appear in the signer information below.
  kitSh(*dir, "openssl cms -sign -in msg.txt -signer leaf.pem -inkey leaf.key -md sha256 -outform DER -out sa.der");
  const std::string d = kitFile(*dir, "sa.der");
  NTXASNPKCS7 m;
  ASSERT_EQ(kitDecodeAll(m, d), 0);
  const NTXASNPKCS7SignedData& s = m.typedContent.inner.signedData;
  ASSERT_EQ(s.signerInfos.get_child_count(), 1);
  const NTXASNPKCS7SignerInfo& si = *s.signerInfos.get_element(0);
  // openssl's own listing provides the expected number of signed attributes, so the test does not
  // depend on which ones this openssl adds.
  const std::string listing = kitSh(*dir, "openssl cms -cmsout -inform DER -in sa.der -noout -print");
  // "unsignedAttrs:" contains "signedAttrs:", so this relies on find returning the first match and
  // on openssl printing the signed attributes first.
  const size_t from = listing.find("signedAttrs:"), to = listing.find("unsignedAttrs:");
  ASSERT_NE(from, std::string::npos);
  int signedAttrs = 0;
  // Counts the "object: " lines between the two headings. When no more are found, find returns
  // npos, the largest size_t, so at < to is false and the loop ends.
  for (size_t at = listing.find("object: ", from); at < to; at = listing.find("object: ", at + 1)) ++signedAttrs;
  EXPECT_EQ(si.authenticatedAttributes.inner.get_child_count(), signedAttrs);
  // The lower bound keeps the comparison above from passing with both counts at zero.
  EXPECT_GE(signedAttrs, 3);
  EXPECT_FALSE(si.unauthenticatedAttributes.is_present());
  EXPECT_TRUE(si.digestAlgorithm.algorithm.is_equal(OID(SHA256DigestAlgorithm)));
  // The slash form keeps the order of the encoded name, C first, unlike the RFC 2253 form in the
  // request test.
  NTXASNBuffer issuer;
  si.issuerAndSerialNumber.issuer.get_value_IA5(issuer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(issuer.get_storage()), issuer.get_length()),
            "/C=US/O=Kit Tests/CN=Test CA");
  long serial = 0;
  si.issuerAndSerialNumber.serialNumber.get_value(serial);
  EXPECT_EQ(serial, 77);
  EXPECT_EQ(kitEncodeBytes(m), d);
}

// A streamed (indefinite-length BER) message is written as the DER openssl makes of it.
TEST_F(OpensslPkcs, StreamedSignatureBecomesDer) {
  // The -nodetach option embeds the content so that it can be checked, and -binary keeps its
  // single line feed from becoming CR LF.
  kitSh(*dir, "openssl cms -sign -stream -nodetach -binary -in msg.txt -signer ca.pem -inkey ca.key -outform DER -out s.ber "
              "&& openssl cms -cmsout -inform DER -in s.ber -outform DER -out s.der");
  const std::string ber = kitFile(*dir, "s.ber"), expected = kitFile(*dir, "s.der");
  // Byte 0 is the tag and byte 1 the length. This guards the premise of the test: with a definite
  // length here, the conversion to DER would not be exercised. The cast matters because char may
  // be signed, which would turn 0x80 into -128.
  ASSERT_EQ(static_cast<unsigned char>(ber[1]), 0x80u);  // indefinite length
  NTXASNPKCS7 m;
  ASSERT_EQ(kitDecodeAll(m, ber), 0);
  ASSERT_EQ(m.typedContent.inner.selected(), 3);
  const NTXASNSignedContent& content = m.typedContent.inner.signedData.contentInfo.content.inner;
  ASSERT_EQ(content.selected(), 0);
  unsigned char* p;
  unsigned n;
  // Streamed content is an OCTET STRING that may arrive in segments; get_value must give its
  // contents alone, here 12 bytes, without segment headers.
  content.data.get_value(p, n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "hello world\n");
  EXPECT_EQ(kitHex(kitEncodeBytes(m)), kitHex(expected));
  NTXASNContentInfo c;
  ASSERT_EQ(kitDecodeAll(c, ber), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(expected));
}

// Key-database records built around openssl-made certificates, keys and requests.
TEST_F(OpensslPkcs, KeyRecordsAroundOpensslMaterial) {
  // Makes its own encrypted key rather than using the one from the private key test, so it also
  // passes when run alone.
  kitSh(*dir, "openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -passout pass:pw -in leaf.key -outform DER -out rec.key");
  const std::string cert = kitFile(*dir, "leaf.der"), key = kitFile(*dir, "rec.key"), req = kitFile(*dir, "req.der");

  // Each openssl file is decoded straight into its slot inside the record, and select then names
  // the alternative to write. The certificate and the key must both be filled before encoding.
  NTXASNKeyRecord withKey;
  withKey.version.set_value(0L);
  ASSERT_EQ(kitDecodeAll(withKey.entry.certificateWithPrivateKey.inner.certificate, cert), 0);
  ASSERT_EQ(kitDecodeAll(withKey.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo, key), 0);
  withKey.entry.select(NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY);
  // The @ sign is not in the PrintableString character set, so this label uses the visible
  // alternative, number 1.
  withKey.label.visible.set_value_visible("leaf@example");
  withKey.label.select(1);
  withKey.flags.set_value(0x02);
  // There is no openssl form of this record to compare with. The test instead reads it back,
  // checks that the embedded parts equal the openssl files, and writes it again.
  const std::string record = kitEncodeBytes(withKey);
  NTXASNKeyRecord back;
  ASSERT_EQ(kitDecodeAll(back, record), 0);
  EXPECT_EQ(kitEncodeBytes(back.getCertificate()), cert);
  EXPECT_EQ(kitEncodeBytes(*back.getEncryptedPrivateKeyInfo()), key);
  EXPECT_EQ(kitEncodeBytes(back), record);
  // Decoding keeps the bytes of the signed part of the certificate; this checks only that they are
  // not empty.
  EXPECT_EQ(kitHex(back.getCertificate().tbsCertificate.encodingAsRead).size() > 0, true);

  NTXASNKeyPairRecord pending;
  pending.version.set_value(0L);
  ASSERT_EQ(kitDecodeAll(pending.entry.keyPair.inner.certificationRequest, req), 0);
  ASSERT_EQ(kitDecodeAll(pending.entry.keyPair.inner.encryptedPrivateKeyInfo, key), 0);
  pending.entry.select(NTXASNKeyRecordEntry::KEY_PAIR);
  pending.label.printable.set_value_printable("pending request");
  pending.label.select(0);
  // Zero is a value like any other and is written as an empty BIT STRING, 03 01 00. It differs
  // from flags that were never set, for which get_value reports an error.
  pending.flags.set_value(0);
  const std::string pair = kitEncodeBytes(pending);
  NTXASNKeyPairRecord pairBack;
  ASSERT_EQ(kitDecodeAll(pairBack, pair), 0);
  EXPECT_EQ(kitEncodeBytes(pairBack.getKeyPair().certificationRequest), req);
  EXPECT_EQ(kitEncodeBytes(pairBack), pair);

  // The suite's setup leaves the CRL in PEM, while the decoder and the byte comparisons need DER.
  kitSh(*dir, "openssl crl -in crl.pem -outform DER -out crl.der");
  NTXASNCRLRecord crlRecord;
  crlRecord.version.set_value(0L);
  // The CRL stands in its record without a context tag, so it is decoded directly into the field,
  // with no entry to select.
  ASSERT_EQ(kitDecodeAll(crlRecord.crl, kitFile(*dir, "crl.der")), 0);
  crlRecord.label.printable.set_value_printable("ca crl");
  crlRecord.label.select(0);
  const std::string c = kitEncodeBytes(crlRecord);
  NTXASNCRLRecord crlBack;
  ASSERT_EQ(kitDecodeAll(crlBack, c), 0);
  EXPECT_EQ(kitEncodeBytes(crlBack.crl), kitFile(*dir, "crl.der"));
  EXPECT_EQ(kitEncodeBytes(crlBack), c);
}

}  // namespace
