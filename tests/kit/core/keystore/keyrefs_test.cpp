// The key reference records built by the kit: the token record (writing side, the
// subject conversion, the dump) and the CryptoAPI and CNG records, byte for byte, with
// round trips and the failures of fields never set.
#include <gtest/gtest.h>

#include <sstream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxwinkeyrecords.h"
#include "kit_test_util.h"

namespace {

NTXBuffer refBytes(const std::string& hex) {
  const std::string b = kitBytes(hex);
  // The length is passed explicitly, so zero bytes inside a record, such as the second byte of 30
  // 00, are kept.
  return NTXBuffer(b.data(), static_cast<unsigned long>(b.size()));
}
NTXBuffer refText(const std::string& t) { return NTXBuffer(t.data(), static_cast<unsigned long>(t.size())); }
std::string refHex(const NTXBuffer& b) { return kitHex(kitBytesOf(b)); }

// Returns the error code of an NTXASNException, or 0 when nothing is thrown. Exceptions of
// unrelated types pass through and fail the test.
template <class F>
int refCode(F f) {
  try {
    f();
  } catch (const NTXASNException& e) {
    return e.getError();
  }
  return 0;
}

// Decodes a stored subject into a Name and prints it, so subjects can be compared by meaning. RFC
// 2253 text lists the last RDN first.
std::string rfc2253(const NTXBuffer& der) {
  NTXASNx500Name n;
  NTXASNUtility::setDEREncoding(der.get(), n);
  return NTXASNUtility::getRFC2253String(n, false, NTXASN_STRREP_UTF8).c_str();
}

TEST(KeyRefToken, TheFifteenByteRecordIsBuiltAndReadBack) {
  const NTXPKCS11ASNKeyRecord r("T", refBytes("01 02"), 2048, NTXBuffer());
  // The sequence length 0D is 13: object id 4 bytes, label 3, key size 4 (2048 is 08 00) and
  // subject 2. An empty subject buffer becomes the empty Name 30 00, not a missing field.
  EXPECT_EQ(refHex(r.getBuffer()), "30 0D 04 02 01 02 04 01 54 02 02 08 00 30 00");
  EXPECT_EQ(refHex(r.getSubjectName()), "30 00");
  const NTXPKCS11ASNKeyRecord back(r.getBuffer());
  EXPECT_EQ(refHex(back.getObjectId()), "01 02");
  EXPECT_EQ(std::string(back.getTokenLabel().c_str()), "T");
  EXPECT_EQ(back.getKeySize(), 2048u);
  EXPECT_EQ(refHex(back.getBuffer()), refHex(r.getBuffer()));
  std::ostringstream dump;
  back.dump(dump);
  std::ostringstream id;
  refBytes("01 02").dump(id);
  // The empty Name prints as nothing, so the dump ends right after the subject heading.
  EXPECT_EQ(dump.str(), "\n  TokenLabel: T\n  ObjectId  : " + id.str() + "\n  KeySize   : 2048\n  Subject   : ");
  EXPECT_EQ(refCode([] { NTXPKCS11ASNKeyRecord().getBuffer(); }), ASN_VALUE_NOT_SET);
}

// The subject conversion, shared by the three records.
struct SubjectCase {
  const char* name;
  std::string given;
  std::string expectedText;  // RFC 2253 of the stored Name
  bool sameBytes;            // stored exactly as given
};

TEST(KeyRefToken, SubjectsFromDerTextOrAnyBytes) {
  NTXASNx500Name two;
  NTXASNUtility::setRFC2253CName(two, "CN=Key,O=Kit", false);
  // The reference encoding: O first, then CN, which is the reverse of the text order.
  const std::string twoDer = kitBytesOf(NTXASNUtility::getDEREncoding(two));
  const SubjectCase cases[] = {
      {"ADerName", twoDer, "CN=Key,O=Kit", true},
      {"ADerNameWithBytesAfterIt", twoDer + std::string("\x05\x00", 2), "CN=Key,O=Kit", false},
      {"DistinguishedNameText", "/O=Kit/CN=Key", "CN=Key,O=Kit", false},
      {"APlainWord", "mykey", "CN=mykey", false},
  };
  // Runs each subject through all three record types, since they must agree on the Name: a DER
  // Name is used as it is, slash text is split into RDNs, and a plain word such as "mykey" becomes
  // a CN.
  for (const SubjectCase& c : cases) {
    NTXPKCS11ASNKeyRecord token("t", refBytes("01"), 1, refText(c.given));
    EXPECT_EQ(rfc2253(token.getSubjectName()), c.expectedText) << c.name;
    // Byte equality is asked only where the input is already a bare DER Name; in the other rows
    // the stored bytes differ from the input.
    if (c.sameBytes) {
      EXPECT_EQ(kitBytesOf(token.getSubjectName()), c.given) << c.name;
    }
    NTXCAPIASNKeyRecord capi("t", refBytes("01"), 1, refText(c.given));
    EXPECT_EQ(rfc2253(capi.getSubjectName()), c.expectedText) << c.name;
    NTXMSCNGASNKeyRecord cng("t", 1, refText(c.given));
    EXPECT_EQ(rfc2253(cng.getSubjectName()), c.expectedText) << c.name;
  }
  // A Name with bytes after it is the token record's subject as given: the Name it begins with.
  const std::string trailing = twoDer + "\x05\x00";
  const NTXPKCS11ASNKeyRecord withTail("t", refBytes("01"), 1, refText(trailing));
  EXPECT_EQ(kitBytesOf(withTail.getSubjectName()), twoDer);
  // Two RDNs of text stay two.
  NTXPKCS11ASNKeyRecord token;
  // The setter goes through the same conversion as the constructor. The result equals the encoding
  // made from "CN=Key,O=Kit", because slash text runs in encoding order and RFC 2253 text in
  // reverse.
  token.setSubjectName(refText("/O=Kit/CN=Key"));
  EXPECT_EQ(kitBytesOf(token.getSubjectName()), twoDer);
}

TEST(KeyRefWindows, TheCryptoApiRecordByteForByte) {
  const NTXCAPIASNKeyRecord r("t", refBytes("01"), 1024, NTXBuffer());
  // The same layout as the token record: 3 + 3 + 4 + 2 bytes give the length 0C, with 1024 stored
  // as 04 00.
  EXPECT_EQ(refHex(r.getBuffer()), "30 0C 04 01 01 04 01 74 02 02 04 00 30 00");
  NTXCAPIASNKeyRecord back(r.getBuffer());
  EXPECT_EQ(refHex(back.getBuffer()), "30 0C 04 01 01 04 01 74 02 02 04 00 30 00");
  EXPECT_EQ(std::string(back.getTokenLabel().c_str()), "t");
  EXPECT_EQ(refHex(back.getObjectId()), "01");
  EXPECT_EQ(back.getKeySize(), 1024u);
  EXPECT_EQ(refHex(back.getSubjectName()), "30 00");
  // A label given as a string is stored without its terminating NUL.
  back.setTokenLabel(NTXString("container"));
  EXPECT_EQ(std::string(back.getTokenLabel().c_str()), "container");
  // The string comparison above stops at a NUL and would not notice one stored in the label; the
  // length of 9 does.
  EXPECT_EQ(back.getTokenLabel().length(), 9u);
  std::ostringstream dump;
  const NTXCAPIASNKeyRecord named("t", refBytes("01"), 1024, refText("CN=Key"));
  named.dump(dump);
  std::ostringstream id;
  refBytes("01").dump(id);
  EXPECT_EQ(dump.str(),
            "\n  TokenLabel: t\n  ObjectId  : " + id.str() + "\n  KeySize   : 1024\n  Subject   : CN=Key");
  // A record built without values can be constructed, but encoding it or reading a field reports
  // the missing value instead of returning an empty one.
  EXPECT_EQ(refCode([] { NTXCAPIASNKeyRecord().getBuffer(); }), ASN_VALUE_NOT_SET);
  EXPECT_EQ(refCode([] { NTXCAPIASNKeyRecord().getObjectId(); }), ASN_VALUE_NOT_SET);
  EXPECT_EQ(refCode([] { NTXCAPIASNKeyRecord().getTokenLabel(); }), ASN_VALUE_NOT_SET);
  // The sequence ends after the object id, so reading the label finds no more data. The
  // constructor decodes at once and throws.
  EXPECT_EQ(refCode([] { NTXCAPIASNKeyRecord(refBytes("30 03 04 01 01")); }), ASN_NO_MORE_DATA);
}

TEST(KeyRefWindows, TheCngRecordWithItsOptionalFields) {
  const struct {
    const char* name;
    // False or a null subject leaves that field unset, and an unset field is omitted from the
    // encoding.
    bool size;
    const char* subject;
    const char* hex;
  } rows[] = {
      {"LabelOnly", false, nullptr, "30 04 04 02 61 62"},
      {"LabelAndSize", true, nullptr, "30 08 04 02 61 62 02 02 08 00"},
      {"LabelSizeSubject", true, "CN=k",
       "30 16 04 02 61 62 02 02 08 00 30 0C 31 0A 30 08 06 03 55 04 03 13 01 6B"},
  };
  for (const auto& row : rows) {
    NTXMSCNGASNKeyRecord r;
    r.setLabel("ab");
    if (row.size) r.setKeySize(2048);
    if (row.subject) r.setSubjectName(refText(row.subject));
    // The length grows with the fields: 4 for the label, 8 with the size, and 22 (hex 16) with the
    // 14-byte Name.
    EXPECT_EQ(refHex(r.getBuffer()), row.hex) << row.name;
    NTXMSCNGASNKeyRecord back(r.getBuffer());
    EXPECT_EQ(refHex(back.getBuffer()), row.hex) << row.name;
    EXPECT_EQ(std::string(back.getLabel().c_str()), "ab") << row.name;
    // The size is read back only where it was set, because reading an absent one throws.
    if (row.size) {
      EXPECT_EQ(back.getKeySize(), 2048u) << row.name;
    }
  }
  // The SSL environment's record: the label alone.  No key size to read, and the dump
  // stops there after the heading.
  NTXMSCNGASNKeyRecord only;
  only.setLabel(NTXString("ab"));
  EXPECT_EQ(refCode([&] { only.getKeySize(); }), ASN_VALUE_NOT_SET);
  std::ostringstream dump;
  // Each heading is written before its field is read, so the output so far stays in the stream
  // when the key size throws.
  EXPECT_EQ(refCode([&] { only.dump(dump); }), ASN_VALUE_NOT_SET);
  EXPECT_EQ(dump.str(), "\n  Label: ab\n  KeySize   : ");
  // An empty subject buffer leaves the subject out.
  const NTXMSCNGASNKeyRecord full("ab", 2048, NTXBuffer());
  // Unlike the other two records, which store 30 00 for an empty subject buffer, this one omits
  // the field.
  EXPECT_EQ(refHex(full.getBuffer()), "30 08 04 02 61 62 02 02 08 00");
  // The first element is an INTEGER where the label's OCTET STRING must stand, so the type check
  // fails.
  EXPECT_EQ(refCode([] { NTXMSCNGASNKeyRecord(refBytes("30 02 02 00")); }), ASN_WRONG_TYPE);
}

}  // namespace
