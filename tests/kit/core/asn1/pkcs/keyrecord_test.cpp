// Key-database records: the hand-built layouts, the accessors and the flags.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit_der.h"

namespace {

// AlgorithmIdentifier for sha256WithRSAEncryption with NULL parameters. The certificate, request
// and CRL builders below share it, so their inner and outer algorithm fields match.
const std::string kSha256RsaAlg = kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 0B") + kitTlv(0x05, ""));

// Builds a version 1 certificate: the [0] version field is left out, so the serial number comes
// first. The key is a BIT STRING of 00 30 00, meaning no unused bits and then an empty SEQUENCE.
// Each call gives the same bytes, so tests compare re-encoded output with a second call.
std::string certificate() {
  const std::string tbs = kitSeq(kitInt(9) + kSha256RsaAlg + kitName({{"55 04 03", "CA"}}) +
                                 kitSeq(kitUtc("240101000000Z") + kitUtc("340101000000Z")) +
                                 kitName({{"55 04 03", "Me"}}) +
                                 kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, "")) +
                                        kitTlv(0x03, kitBytes("00 30 00"))));
  return kitSeq(tbs + kSha256RsaAlg + kitTlv(0x03, kitBytes("00 01")));
}

// The salt is eight bytes and the iteration count 5. Nothing here decrypts the value, so the four
// ciphertext bytes can be arbitrary.
std::string encryptedKey() {
  return kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 0C 01 03") + kitSeq(kitTlv(0x04, "saltsalt") + kitInt(5))) +
                kitTlv(0x04, kitBytes("DE AD BE EF")));
}

// The closing A0 00 is the empty [0] attribute set, which a request carries even when it has no
// attributes.
std::string request() {
  const std::string info =
      kitSeq(kitInt(0) + kitName({{"55 04 03", "Req"}}) +
             kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, "")) + kitTlv(0x03, kitBytes("00 30 00"))) +
             kitBytes("A0 00"));
  return kitSeq(info + kSha256RsaAlg + kitTlv(0x03, kitBytes("00 02")));
}

// Two fields with different value types, a UTF8String (0x0C) and an INTEGER, so the round trip
// covers values of mixed type.
std::string userFields() {
  return kitSeq(kitSeq(kitOid("2A 03 04") + kitTlv(0x0C, "note")) + kitSeq(kitOid("2A 03 05") + kitInt(3)));
}

// Mask bit 0 is the first, most significant bit of the BIT STRING, and trailing zero bits are
// dropped. Mask 0x01 gives 80 with 7 unused bits, 0x03 gives C0 with 6, and 0x7F gives FE with 1.
// Only seven bits are written, so 0x80 encodes like 0, as 03 01 00.
TEST(KeyRecordFlags, Layouts) {
  struct Row {
    long mask;
    const char* der;
  } rows[] = {{0x01, "03 02 07 80"}, {0x03, "03 02 06 C0"}, {0x02, "03 02 06 40"}, {0, "03 01 00"},
              {0x80, "03 01 00"},    {0x7F, "03 02 01 FE"}};
  for (const Row& r : rows) {
    NTXASNKeyRecordFlags f;
    ASSERT_EQ(f.set_value(r.mask), 0);
    EXPECT_EQ(kitEncodeChecked(f), r.der) << r.mask;
    NTXASNKeyRecordFlags d;
    ASSERT_EQ(kitDecodeAll(d, kitBytes(r.der)), 0);
    // Starts at -1 so that a get_value that stored nothing would also fail the rows expecting 0.
    long m = -1;
    ASSERT_EQ(d.get_value(m), 0);
    EXPECT_EQ(m, r.mask & 0x7F) << r.mask;
  }
  // Two content bytes 80 80 with 7 unused bits set bits 0 and 8. get_value reports only bit 0,
  // giving 0x01, yet writing the value back keeps both bytes as they were read.
  NTXASNKeyRecordFlags withBit8;
  ASSERT_EQ(kitDecodeAll(withBit8, kitBytes("03 03 07 80 80")), 0);
  long m = 0;
  ASSERT_EQ(withBit8.get_value(m), 0);
  EXPECT_EQ(m, 0x01);
  EXPECT_EQ(kitEncodeChecked(withBit8), "03 03 07 80 80");
  NTXASNKeyRecordFlags none;
  EXPECT_EQ(none.get_value(m), ASN_VALUE_NOT_SET);
}

// The context tag on the entry picks the alternative, and selected() equals the tag number: A0 key
// pair, A1 certificate, A2 certificate with key. The label is chosen by its own string tag:
// PrintableString is 0 and VisibleString (0x1A) is 1.
TEST(KeyRecord, EveryAlternativeAndLabel) {
  struct Row {
    const char* name;
    std::string entry, label;
    bool withFields;
    int selected;
    unsigned labelAlt;
  } rows[] = {
      {"certificate, printable label", kitTlv(0xA1, certificate()), kitPrintable("My cert"), false, 1, 0},
      {"certificate with key, visible label", kitTlv(0xA2, kitSeq(certificate() + encryptedKey())),
       kitTlv(0x1A, "me@host"), true, 2, 1},
      {"key pair", kitTlv(0xA0, kitSeq(request() + encryptedKey())), kitPrintable("pending"), true, 0, 0},
  };
  for (const Row& r : rows) {
    const std::string der =
        kitSeq(kitInt(0) + r.entry + r.label + kitBytes("03 02 06 C0") + (r.withFields ? userFields() : ""));
    NTXASNKeyRecord k;
    ASSERT_EQ(kitDecodeAll(k, der), 0) << r.name;
    EXPECT_EQ(k.entry.selected(), r.selected) << r.name;
    EXPECT_EQ(static_cast<unsigned>(k.label.selected()), r.labelAlt) << r.name;
    EXPECT_EQ(k.userFields.is_present(), r.withFields) << r.name;
    EXPECT_EQ(kitEncodeChecked(k), kitHex(der)) << r.name;
    long flags = 0;
    k.flags.get_value(flags);
    EXPECT_EQ(flags, 0x03);
    switch (r.selected) {
      case 1:
        EXPECT_EQ(kitEncodeChecked(k.getCertificate()), kitHex(certificate()));
        // A record with only a certificate answers a null pointer here, while the key-pair record
        // below throws.
        EXPECT_EQ(k.getEncryptedPrivateKeyInfo(), nullptr);
        break;
      case 2:
        EXPECT_EQ(kitEncodeChecked(k.getCertificate()), kitHex(certificate()));
        ASSERT_NE(k.getEncryptedPrivateKeyInfo(), nullptr);
        EXPECT_EQ(kitEncodeChecked(*k.getEncryptedPrivateKeyInfo()), kitHex(encryptedKey()));
        break;
      default:
        // A key-pair record does hold an encrypted key, but both accessors refuse it. The same
        // bytes read as NTXASNKeyPairRecord give the parts through getKeyPair.
        EXPECT_THROW(k.getCertificate(), NTXASNException);
        EXPECT_THROW(k.getEncryptedPrivateKeyInfo(), NTXASNException);
        NTXASNKeyPairRecord p;
        ASSERT_EQ(kitDecodeAll(p, der), 0);
        EXPECT_EQ(kitEncodeChecked(p.getKeyPair().certificationRequest), kitHex(request()));
        EXPECT_EQ(kitEncodeChecked(p), kitHex(der));
    }
  }
}

TEST(KeyRecord, AccessorsOfEmptyAndWrongRecords) {
  NTXASNKeyRecord k;
  EXPECT_THROW(k.getCertificate(), NTXASNException);
  // Caught by hand because EXPECT_THROW checks only the exception type, and the error code matters
  // here too.
  try {
    k.getEncryptedPrivateKeyInfo();
    FAIL();
  } catch (const NTXASNException& e) {
    EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
  }
  NTXASNKeyPairRecord p;
  EXPECT_THROW(p.getKeyPair(), NTXASNException);
  // A certificate record decodes into NTXASNKeyPairRecord without error; the mismatch shows only
  // when getKeyPair is called.
  const std::string der = kitSeq(kitInt(0) + kitTlv(0xA1, certificate()) + kitPrintable("x") + kitBytes("03 01 00"));
  ASSERT_EQ(kitDecodeAll(p, der), 0);
  EXPECT_THROW(p.getKeyPair(), NTXASNException);
  // Neither a [3] entry nor an IA5String label (0x16) matches an alternative, so decoding itself
  // fails, before any accessor is involved.
  const std::string tagged3 = kitSeq(kitInt(0) + kitTlv(0xA3, certificate()) + kitPrintable("x") + kitBytes("03 01 00"));
  EXPECT_EQ(kitDecodeAll(k, tagged3), ASN_WRONG_TYPE);
  const std::string ia5Label = kitSeq(kitInt(0) + kitTlv(0xA1, certificate()) + kitTlv(0x16, "x") + kitBytes("03 01 00"));
  EXPECT_EQ(kitDecodeAll(k, ia5Label), ASN_WRONG_TYPE);
}

// Filling an alternative and selecting it are separate steps, for the entry as for the label. The
// certificate goes into inner without its A1 tag, which the writer adds.
TEST(KeyRecord, BuiltByTheWriterRules) {
  NTXASNKeyRecord k;
  k.version.set_value(0L);
  const std::string cert = certificate();
  NTXASNCBuffer c = kitCursor(cert);
  ASSERT_EQ(k.entry.certificate.inner.read(c), 0);
  k.entry.select(NTXASNKeyRecordEntry::CERTIFICATE);
  k.label.printable.set_value_printable("label");
  k.label.select(0);
  k.flags.set_value(0x01);
  EXPECT_EQ(kitEncodeChecked(k), kitHex(kitSeq(kitInt(0) + kitTlv(0xA1, cert) + kitPrintable("label") + kitBytes("03 02 07 80"))));
  // isSameClass accepts any choice object and tells a label string from a plain NTXASNChoice.
  EXPECT_TRUE(NTXASNLabelString::isSameClass(k.label));
  NTXASNChoice plain;
  EXPECT_FALSE(NTXASNLabelString::isSameClass(plain));
}

// A CRL record has no flags: the order is version, CRL, label, then optional user fields. This CRL
// is minimal, with no version, next update or revoked entries.
TEST(CrlRecord, WithAndWithoutUserFields) {
  const std::string crl = kitSeq(kitSeq(kSha256RsaAlg + kitName({{"55 04 03", "CA"}}) + kitUtc("240101000000Z")) + kSha256RsaAlg +
                                 kitTlv(0x03, kitBytes("00 05")));
  for (bool fields : {false, true}) {
    const std::string der = kitSeq(kitInt(0) + crl + kitPrintable("crl") + (fields ? userFields() : ""));
    NTXASNCRLRecord r;
    ASSERT_EQ(kitDecodeAll(r, der), 0);
    EXPECT_EQ(r.userFields.is_present(), fields);
    EXPECT_EQ(kitEncodeChecked(r), kitHex(der));
  }
}

}  // namespace
