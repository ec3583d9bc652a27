// The PKCS#12 structures against openssl's files (plain bags, the legacy shrouded key
// and encrypted safe, no MAC), every inner type read and written back byte for byte,
// and the blob lists of NTXASNPFX.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit_der.h"
#include "kit_openssl.h"

namespace {

// Expands to two arguments, the array of arcs and its element count, as is_equal takes them. The
// count comes from sizeof, so it holds only while each VALUE_ constant is visible as a real array;
// through a pointer it would be wrong.
#define OID(name) NTXASNOID::VALUE_##name, sizeof NTXASNOID::VALUE_##name / sizeof(unsigned)

std::string derOf(const NTXASNObject& o) { return kitBytesOf(NTXASNUtility::getDEREncoding(o)); }
// Copies the value out with its explicit length, so zero bytes inside it survive and the string no
// longer depends on the object.
std::string octets(const NTXASNOctetString& o) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  EXPECT_EQ(o.get_value(p, n), 0);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads der into T, which must write it back unchanged.
template <class T>
void roundTrip(T& object, const std::string& der, const char* what) {
  // A fatal failure here leaves only this helper, not the test that called it. On success the
  // object stays decoded, and the tests go on to read its fields. The bytes are compared as hex so
  // that a mismatch is readable.
  ASSERT_EQ(kitDecodeAll(object, der), 0) << what;
  EXPECT_EQ(kitHex(kitEncodeBytes(object)), kitHex(der)) << what;
}

// The openssl files are made once for the whole suite and only read by the tests, so the tests do
// not depend on each other's order. What openssl wrote serves as the expected value: c.der and
// k.p8 for the contents of the bags, info.txt for the local key id.
class Pkcs12Openssl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new KitTempDir;
    // The commands are chained with &&, so each one runs only if those before it succeeded. With
    // NONE for both PBE options the key and certificate stay unencrypted in plain.p12 and can be
    // compared byte for byte. info.txt collects both output streams, since openssl splits what it
    // tells between them.
    kitSh(*dir,
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
          "-subj '/CN=PKCS12 Test' -days 30 && "
          "openssl x509 -in c.pem -outform DER -out c.der && "
          "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8 && "
          "openssl pkcs12 -export -in c.pem -inkey k.pem -name 'Kit Key' -keypbe NONE -certpbe NONE "
          "-passout pass:pw -out plain.p12 && "
          "openssl pkcs12 -export -in c.pem -inkey k.pem -name 'Kit Key' -legacy -passout pass:pw -out legacy.p12 && "
          "openssl pkcs12 -export -in c.pem -inkey k.pem -keypbe NONE -certpbe NONE -nomac -passout pass: "
          "-out nomac.p12 && "
          "openssl pkcs12 -in plain.p12 -passin pass:pw -info -nodes -nokeys > info.txt 2>&1");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Static because SetUpTestSuite runs before a fixture object exists, and all tests of the suite
  // share the one directory.
  static KitTempDir* dir;

  // localKeyID as openssl -info shows it ("localKeyID: AB CD ...").
  static std::string opensslKeyId() {
    // Takes the first line that has the label; 11 is the length of "localKeyID:", so the hex
    // digits after it are what gets parsed. Without such a line the result is empty, which the
    // caller catches by asking for 20 bytes.
    std::istringstream in(kitFile(*dir, "info.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("localKeyID:");
      if (at != std::string::npos) return kitBytes(line.substr(at + 11));
    }
    return "";
  }

  // The safes of a PFX: its authenticated safe's content types and contents.
  static void safesOf(const NTXASNPFX& pfx, NTXASNContents& safes) {
    // The content is a choice, so both the type and the selected alternative are checked before
    // inner.data is read. Its octet string holds another complete DER encoding, which is why the
    // safes need a decode of their own.
    ASSERT_TRUE(pfx.authSafe.contentType.is_equal(OID(PKCS7DataID)));
    ASSERT_EQ(pfx.authSafe.content.inner.selected(), 0);
    roundTrip(safes, octets(pfx.authSafe.content.inner.data), "authenticated safe");
  }
};
KitTempDir* Pkcs12Openssl::dir = nullptr;

// Walks the file from the outside in: PFX, authenticated safe, safe contents, bag, bag value,
// attributes. The layers wrapped in an octet string have to be unpacked and decoded again, and
// each structure on the way must write back the bytes it was read from.
TEST_F(Pkcs12Openssl, PlainBagsHoldOpensslsKeyAndCertificate) {
  NTXASNPFX pfx;
  roundTrip(pfx, kitFile(*dir, "plain.p12"), "PFX");
  long version = 0;
  EXPECT_EQ(pfx.version.get_value(version), 0);
  EXPECT_EQ(version, 3);
  ASSERT_TRUE(pfx.macData.is_present());
  NTXASNMACData mac;
  roundTrip(mac, derOf(pfx.macData), "MAC data");
  // Either digest passes, because the default for the MAC depends on the openssl release that made
  // the file.
  EXPECT_TRUE(mac.mac.digestAlgorithm.algorithm.is_equal(OID(SHA256DigestAlgorithm)) ||
              mac.mac.digestAlgorithm.algorithm.is_equal(OID(SHA1DigestAlgorithm)));

  NTXASNContents safes;
  safesOf(pfx, safes);
  // openssl puts the certificate and the key into a safe each, hence two.
  ASSERT_EQ(safes.get_child_count(), 2);
  const std::string keyId = opensslKeyId();
  // The id openssl assigns is a SHA-1 hash of the certificate, so 20 bytes; this also stops the
  // test if the label was not found in info.txt.
  ASSERT_EQ(keyId.size(), 20u);
  int certs = 0, keys = 0;
  for (int i = 0; i < safes.get_child_count(); ++i) {
    const NTXASNContentInfo& info = *safes.get_element(i);
    ASSERT_TRUE(info.contentType.is_equal(OID(PKCS7DataID)));
    NTXASNSafeContents bags;
    roundTrip(bags, octets(info.content.inner.data), "safe contents");
    for (int b = 0; b < bags.get_child_count(); ++b) {
      const NTXASNSafeBag& bag = *bags.get_element(b);
      // Decodes the bag a second time from its own encoding, to show that it also stands alone
      // outside the list.
      NTXASNSafeBag copy;
      roundTrip(copy, derOf(bag), "safe bag");
      if (bag.bagId.is_equal(OID(PKCS12KeyBag))) {
        ++keys;
        // The value of a key bag is the PKCS#8 structure itself, so it must equal k.p8 without
        // further unpacking.
        EXPECT_EQ(kitHex(derOf(bag.bagValue.inner)), kitHex(kitFile(*dir, "k.p8")));
      } else {
        // Anything that is not a key bag must be a certificate bag; a third kind ends the test.
        ASSERT_TRUE(bag.bagId.is_equal(OID(PKCS12CertBag)));
        ++certs;
        NTXASNCertBag cert;
        roundTrip(cert, derOf(bag.bagValue.inner), "certificate bag");
        EXPECT_TRUE(cert.certId.is_equal(OID(PKCS9x509Certificate)));
        // The certificate sits one level deeper than the key: certValue holds an octet string, and
        // only its content is the X.509 DER to compare with c.der.
        NTXASNOctetString value;
        ASSERT_EQ(kitDecodeAll(value, derOf(cert.certValue.inner)), 0);
        EXPECT_EQ(kitHex(octets(value)), kitHex(kitFile(*dir, "c.der")));
      }
      // Both bags carry the name as BMPString and openssl's local key id.
      ASSERT_TRUE(bag.bagAttributes.is_present());
      // Attributes form a set, so their order is not relied on; the flags record which were seen,
      // and other attributes are passed over.
      bool named = false, identified = false;
      for (int a = 0; a < bag.bagAttributes.get_child_count(); ++a) {
        const NTXASNAttribute& attribute = *bag.bagAttributes.get_element(a);
        if (attribute.type.is_equal(OID(PKCS9friendlyName))) {
          NTXASNP12FriendlyNames names;
          roundTrip(names, derOf(attribute.values), "friendly names");
          ASSERT_EQ(names.get_child_count(), 1);
          // A BMPString has two bytes for each character, high byte first: the 7 characters of
          // "Kit Key" give 14 bytes. The length is given because the literal begins with a zero
          // byte.
          EXPECT_EQ(kitHex(octets(*names.get_element(0))), kitHex(std::string("\0K\0i\0t\0 \0K\0e\0y", 14)));
          named = true;
        } else if (attribute.type.is_equal(OID(PKCS9localKeyID))) {
          NTXASNP12KeyIDs ids;
          roundTrip(ids, derOf(attribute.values), "key ids");
          ASSERT_EQ(ids.get_child_count(), 1);
          EXPECT_EQ(kitHex(octets(*ids.get_element(0))), kitHex(keyId));
          identified = true;
        }
      }
      EXPECT_TRUE(named && identified);
    }
  }
  EXPECT_EQ(certs, 1);
  EXPECT_EQ(keys, 1);
}

// Looks at the algorithms and parameters around the encrypted parts without decrypting them. The
// two flags at the end make sure that both kinds of protection were really met in the loops.
TEST_F(Pkcs12Openssl, LegacyShroudedKeyAndEncryptedSafe) {
  NTXASNPFX pfx;
  roundTrip(pfx, kitFile(*dir, "legacy.p12"), "PFX");
  NTXASNContents safes;
  safesOf(pfx, safes);
  bool encryptedSafe = false, shrouded = false;
  for (int i = 0; i < safes.get_child_count(); ++i) {
    const NTXASNContentInfo& info = *safes.get_element(i);
    NTXASNContentInfo copy;
    roundTrip(copy, derOf(info), "content info");
    // The bags of this safe are ciphertext, so only its algorithm, parameters and the presence of
    // the content are checked; the continue keeps it from being read as plain safe contents below.
    if (info.contentType.is_equal(OID(PKCS7EncryptedDataID))) {
      encryptedSafe = true;
      const NTXASNEncryptedData& e = info.content.inner.encryptedData;
      EXPECT_TRUE(e.encryptedContentInfo.contentType.is_equal(OID(PKCS7DataID)));
      EXPECT_TRUE(e.encryptedContentInfo.contentEncryptionAlgorithm.algorithm.is_equal(OID(PKCS12pbeWithSHAAnd40BitRC2CBC)));
      NTXASNPKCS12PBEParams params;
      roundTrip(params, derOf(e.encryptedContentInfo.contentEncryptionAlgorithm.parameters), "PBE parameters");
      EXPECT_EQ(octets(params.salt).size(), 8u);
      EXPECT_TRUE(e.encryptedContentInfo.encryptedContent.is_present());
      continue;
    }
    NTXASNSafeContents bags;
    roundTrip(bags, octets(info.content.inner.data), "safe contents");
    for (int b = 0; b < bags.get_child_count(); ++b) {
      const NTXASNSafeBag& bag = *bags.get_element(b);
      // The safe itself is readable here; it is the key inside the bag that is encrypted.
      if (!bag.bagId.is_equal(OID(PKCS12ShroudedKeyBag))) continue;
      shrouded = true;
      NTXASNEncryptedPrivateKeyInfo key;
      roundTrip(key, derOf(bag.bagValue.inner), "shrouded key");
      EXPECT_TRUE(key.encryptionAlgorithm.algorithm.is_equal(OID(PKCS12pbeWithSHAAnd3KeyTripleDESCBC)));
      NTXASNPKCS12PBEParams params;
      roundTrip(params, derOf(key.encryptionAlgorithm.parameters), "PBE parameters");
      long iterations = 0;
      EXPECT_EQ(params.iterations.get_value(iterations), 0);
      // The count openssl uses when the command line names none.
      EXPECT_EQ(iterations, 2048);
    }
  }
  EXPECT_TRUE(encryptedSafe);
  EXPECT_TRUE(shrouded);
}

// A decode tells the iteration counts of the file's MAC and encrypted safe; an encode
// given them writes them, one without them the counts of a new file.
TEST_F(Pkcs12Openssl, TheIterationCountsOfAFileAreKeptWhenAsked) {
  // decode and encode take the password in this converted form, not as the plain text; the same
  // buffer serves all calls below.
  const NTXBuffer pw = NTXKRYUtility::getVirtualPassword("pw");
  const std::string legacy = kitFile(*dir, "legacy.p12");
  NTXASNPFX pfx;
  // Zero means that no count is known yet, as nothing has been decoded.
  EXPECT_EQ(pfx.macIterations(), 0);
  ASSERT_EQ(pfx.decode(pw, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(legacy.data()),
                                         static_cast<unsigned>(legacy.size())), 79),
            0);
  EXPECT_EQ(pfx.macIterations(), 2048);
  EXPECT_EQ(pfx.safeIterations(), 2048);
  // The first row repeats the counts just read, 2048 and 2048. The second uses two different
  // numbers, so that a mix-up of MAC and safe would show. The zeros of the third are not passed
  // on: they select the encode without counts.
  const struct {
    int64_t mac, safe;
  } rows[] = {{pfx.macIterations(), pfx.safeIterations()}, {100000, 3000}, {0, 0}};
  for (const auto& r : rows) {
    NTXBuffer out;
    if (r.mac == 0)
      ASSERT_EQ(pfx.encode(pw, out, 79), 0);
    else
      ASSERT_EQ(pfx.encode(pw, out, 79, r.mac, r.safe), 0);
    NTXASNPFX again;
    ASSERT_EQ(again.decode(pw, out.get(), 79), 0);
    // Without counts the result has 1024 for both, although pfx was decoded from a file with 2048:
    // the counts read are not applied unless handed back.
    EXPECT_EQ(again.macIterations(), r.mac == 0 ? 1024 : r.mac);
    EXPECT_EQ(again.safeIterations(), r.safe == 0 ? 1024 : r.safe);
    EXPECT_EQ(again.certs().size(), pfx.certs().size());
  }
  NTXBuffer out;
  // A MAC count of 0 is refused with an exception and does not mean "use the default".
  EXPECT_THROW(pfx.encode(pw, out, 79, 0, 1024), NTXException);
}

TEST_F(Pkcs12Openssl, WithoutMac) {
  NTXASNPFX pfx;
  roundTrip(pfx, kitFile(*dir, "nomac.p12"), "PFX");
  // The MAC is an optional field; its absence must survive the round trip and leave the safes
  // readable.
  EXPECT_FALSE(pfx.macData.is_present());
  NTXASNContents safes;
  safesOf(pfx, safes);
  EXPECT_EQ(safes.get_child_count(), 2);
}

TEST_F(Pkcs12Openssl, BlobListsAddGetDuplicateClear) {
  NTXASNx509Certificate cert;
  ASSERT_EQ(kitDecodeAll(cert, kitFile(*dir, "c.der")), 0);
  // Marked sensitive from the start; further down the copy handed out and its encoding must still
  // carry that mark.
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  ASSERT_EQ(kitDecodeAll(key, kitFile(*dir, "k.p8")), 0);
  NTXASNEncryptedPrivateKeyInfo shrouded;
  // A minimal but well-formed structure: the algorithm takes 11 bytes and the two-byte octet
  // string 4, together the 15 of the outer length 0F. No real ciphertext is needed, since nothing
  // here decrypts it.
  ASSERT_EQ(kitDecodeAll(shrouded, kitBytes("30 0F 30 09 06 05 2B 0E 03 02 1A 05 00 04 02 01 02")), 0);
  // noName and noId are never set, which is how a caller says that a blob has no name or id.
  NTXASNBMPString name, noName;
  ASSERT_EQ(kitDecodeAll(name, kitBytes("1E 02 00 41")), 0);
  NTXASNOctetString id, noId;
  ASSERT_EQ(kitDecodeAll(id, kitBytes("04 01 07")), 0);

  NTXASNPFX pfx;
  // Each row: an operation on pfx, then how many blobs a get of each list hands out.
  const struct {
    // The rows run in order on the same pfx and build on each other, so they cannot be reordered:
    // the counts grow until "clear" brings them back to zero.
    const char* name;
    std::function<void()> step;
    int certs, keys, shroudeds;
  } rows[] = {
      {"fresh", [] {}, 0, 0, 0},
      {"certificate without name or id", [&] { EXPECT_EQ(pfx.addCert(cert, noName, noId), 0); }, 1, 0, 0},
      {"same certificate again, named", [&] { EXPECT_EQ(pfx.addCert(cert, name, id), 0); }, 2, 0, 0},
      {"private key", [&] { EXPECT_EQ(pfx.addPrivateKey(key, name, id), 0); }, 2, 1, 0},
      {"shrouded key", [&] { EXPECT_EQ(pfx.addEncryptedPrivateKey(shrouded, noName, id), 0); }, 2, 1, 1},
      {"clear", [&] { pfx.clear(); }, 0, 0, 0},
      {"key after clear", [&] { pfx.addPrivateKey(key, noName, noId); }, 0, 1, 0},
  };
  for (const auto& r : rows) {
    r.step();
    // New containers for each row, so that the sizes below count only what this row's calls added.
    NTXASNP12CertificateBlobContainer certs(NTXOWNERSHIP_OWNER);
    NTXASNP12PrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
    NTXASNP12EncryptedPrivateKeyInfoBlobContainer shroudeds(NTXOWNERSHIP_OWNER);
    EXPECT_EQ(pfx.getCerts(certs), 0);
    EXPECT_EQ(pfx.getCerts(certs), 0);  // appended again, not replaced
    EXPECT_EQ(pfx.getPrivateKeys(keys), 0);
    EXPECT_EQ(pfx.getEncryptedPrivateKeys(shroudeds), 0);
    // Twice the number because getCerts ran twice: with 2 certificates in the list, 4 blobs are
    // expected.
    EXPECT_EQ(certs.size(), 2u * r.certs) << r.name;
    EXPECT_EQ(keys.size(), static_cast<uint64_t>(r.keys)) << r.name;
    EXPECT_EQ(shroudeds.size(), static_cast<uint64_t>(r.shroudeds)) << r.name;
    // The caller owns the duplicate, so the unique_ptr frees it at the end of the row.
    std::unique_ptr<NTXASNPFX> copy(pfx.duplicate());
    NTXASNP12CertificateBlobContainer copied(NTXOWNERSHIP_OWNER);
    copy->getCerts(copied);
    EXPECT_EQ(copied.size(), static_cast<uint64_t>(r.certs)) << r.name;
    for (uint64_t i = 0; i < copied.size(); ++i)
      EXPECT_EQ(derOf(*copied[i]), derOf(*certs[i])) << r.name;
  }

  // The blobs handed out are copies with the name and id as given.
  pfx.clear();
  pfx.addCert(cert, name, id);
  pfx.addCert(cert, noName, noId);
  pfx.addPrivateKey(key, name, noId);
  NTXASNP12CertificateBlobContainer certs(NTXOWNERSHIP_OWNER);
  pfx.getCerts(certs);
  ASSERT_EQ(certs.size(), 2u);
  auto* first = static_cast<NTXASNP12CertificateBlob*>(certs[0]);
  auto* second = static_cast<NTXASNP12CertificateBlob*>(certs[1]);
  EXPECT_TRUE(first->friendlyName.is_present());
  EXPECT_EQ(kitHex(octets(first->localKeyId)), "07");
  EXPECT_FALSE(second->friendlyName.is_present());
  EXPECT_FALSE(second->localKeyId.is_present());
  EXPECT_EQ(kitHex(derOf(first->certificate)), kitHex(kitFile(*dir, "c.der")));
  // Writes to the blob handed out; a fresh get must still show 07, or the list and its copies
  // would share data.
  first->localKeyId.set_value(reinterpret_cast<const unsigned char*>("\x09"), 1);  // changes only the copy
  NTXASNP12CertificateBlobContainer again(NTXOWNERSHIP_OWNER);
  pfx.getCerts(again);
  EXPECT_EQ(kitHex(octets(static_cast<NTXASNP12CertificateBlob*>(again[0])->localKeyId)), "07");
  NTXASNP12PrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
  pfx.getPrivateKeys(keys);
  ASSERT_EQ(keys.size(), 1u);
  auto* k = static_cast<NTXASNP12PrivateKeyInfoBlob*>(keys[0]);
  EXPECT_EQ(k->get_secure(), NTXASN_SENSITIVE);
  EXPECT_TRUE(NTXASNUtility::getDEREncoding(*k).isSensitiveData());
  EXPECT_EQ(kitHex(derOf(k->privateKeyInfo)), kitHex(kitFile(*dir, "k.p8")));

  // A decoded PFX is duplicated with its value.
  NTXASNPFX decoded;
  ASSERT_EQ(kitDecodeAll(decoded, kitFile(*dir, "plain.p12")), 0);
  std::unique_ptr<NTXASNPFX> dup(decoded.duplicate());
  EXPECT_EQ(kitHex(kitEncodeBytes(*dup)), kitHex(kitFile(*dir, "plain.p12")));
  // A copy that cannot be made is reported under this file's name; nothing is added.
  NTXASNx509Certificate unset;
  // An unset certificate is reported by an exception, not by a return code like the successful
  // adds. The two certificates added above must be the only ones left afterwards.
  try {
    pfx.addCert(unset, noName, noId);
    ADD_FAILURE() << "an unset certificate was added";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), ASN_VALUE_NOT_SET);
    EXPECT_EQ(e.getFile().compare("ntxasnpkcs12"), 0);
  }
  NTXASNP12CertificateBlobContainer after(NTXOWNERSHIP_OWNER);
  pfx.getCerts(after);
  EXPECT_EQ(after.size(), 2u);

  // The lists read in place hold what the copies hold; truncate frees what came after
  // the sizes given and leaves a list no longer than its size alone.
  ASSERT_EQ(pfx.certs().size(), 2u);
  EXPECT_EQ(derOf(*pfx.certs()[1]), derOf(*after[1]));
  pfx.addPrivateKey(key, noName, noId);
  // Starts from 2 certificates and 2 private keys. The certificates shrink to 1, the keys stay at
  // 2 because 5 is more than there are, and it is the first certificate that remains.
  pfx.truncate(1, 5, 0);
  ASSERT_EQ(pfx.certs().size(), 1u);
  EXPECT_EQ(derOf(*pfx.certs()[0]), derOf(*after[0]));
  EXPECT_EQ(pfx.privateKeys().size(), 2u);
  EXPECT_EQ(pfx.encryptedPrivateKeys().size(), 0u);
  pfx.truncate(0, 0, 0);
  EXPECT_EQ(pfx.certs().size(), 0u);
  EXPECT_EQ(pfx.privateKeys().size(), 0u);
}

// A bag's friendly name and local key id are the first value of their attribute's
// value set; the values after it may be of any type.
TEST(Pkcs12Bags, AttributesTakeTheFirstValueOfTheirSet) {
  const std::string shrouded = kitBytes("30 0F 30 09 06 05 2B 0E 03 02 1A 05 00 04 02 01 02");
  const std::string nameOid = kitOid("2A 86 48 86 F7 0D 01 09 14");
  const std::string idOid = kitOid("2A 86 48 86 F7 0D 01 09 15");
  const std::string bmpA = kitTlv(0x1E, std::string("\0A", 2));
  // Only the first value counts. In "first value not a name" a valid name follows the integer, yet
  // the name must stay absent. An attribute that cannot be used does not fail the decode either:
  // the key is expected in every row.
  const struct {
    const char* name;
    std::string attributes;
    std::string friendlyName, localKeyId;  // DER; empty: absent
  } rows[] = {
      {"name, then a value of another type", kitSeq(nameOid + kitSet(bmpA + kitInt(1))), bmpA, ""},
      {"key id, then a NULL", kitSeq(idOid + kitSet(kitTlv(0x04, "\x07") + kitBytes("05 00"))), "",
       kitTlv(0x04, "\x07")},
      {"first value not a name", kitSeq(nameOid + kitSet(kitInt(1) + bmpA)), "", ""},
      {"empty value set", kitSeq(nameOid + kitSet("")), "", ""},
      {"value set not a SET", kitSeq(nameOid + kitSeq(bmpA)), "", ""},
      {"both, one value each", kitSeq(nameOid + kitSet(bmpA)) + kitSeq(idOid + kitSet(kitTlv(0x04, "\x09"))), bmpA,
       kitTlv(0x04, "\x09")},
  };
  for (const auto& r : rows) {
    // A bag is a sequence of its type, the value inside an explicit [0] tag (A0) and the set of
    // attributes; the last row puts two attributes into that set.
    const std::string bag =
        kitSeq(kitOid("2A 86 48 86 F7 0D 01 0C 0A 01 02") + kitTlv(0xA0, shrouded) + kitSet(r.attributes));
    NTXASNSafeContents contents;
    ASSERT_EQ(kitDecodeAll(contents, kitSeq(bag)), 0) << r.name;
    NTXASNPFX pfx;
    ASSERT_EQ(pfx.decodeP12SafeContents(contents), 0) << r.name;
    ASSERT_EQ(pfx.encryptedPrivateKeys().size(), 1u) << r.name;
    const auto& blob = *static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(pfx.encryptedPrivateKeys()[0]);
    EXPECT_EQ(kitHex(derOf(blob.encryptedPrivateKeyInfo)), kitHex(shrouded)) << r.name;
    // An empty expected string stands for an absent field, so presence is checked first and the
    // bytes only where there are some.
    EXPECT_EQ(blob.friendlyName.is_present(), !r.friendlyName.empty()) << r.name;
    if (!r.friendlyName.empty()) {
      EXPECT_EQ(kitHex(derOf(blob.friendlyName)), kitHex(r.friendlyName)) << r.name;
    }
    EXPECT_EQ(blob.localKeyId.is_present(), !r.localKeyId.empty()) << r.name;
    if (!r.localKeyId.empty()) {
      EXPECT_EQ(kitHex(derOf(blob.localKeyId)), kitHex(r.localKeyId)) << r.name;
    }
  }
}

}  // namespace
