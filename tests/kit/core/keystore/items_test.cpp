// The store items: labels stored as UTF8String DER (trailing zero bytes dropped, an
// encoding taken as one), the class tests, copies and assignments with their flag
// rules, decoding only when read, and the dump texts.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit_kdb.h"
#include "kit_trace.h"

namespace {

// Renders the stored label as spaced hex pairs, so the expected encodings below can be written in
// readable form and a mismatch shows the exact byte.
std::string labelDer(const NTXStoreItem& i) { return kitHex(kitBytesOf(i.getLabelDER())); }

struct LabelCase {
  const char* name;
  // A std::string because the bytes may hold zeros: the first case passes its length of 5, so "k1"
  // keeps its three trailing zero bytes. The expected fields hold no zeros and can be plain C
  // strings.
  std::string given;
  const char* der;   // stored encoding
  const char* text;  // getLabel()
};

TEST(KdbItems, LabelsAreStoredAsUtf8StringsWithoutTrailingZeros) {
  const LabelCase cases[] = {
      {"TrailingZerosDropped", std::string("k1\0\0\0", 5), "0C 02 6B 31", "k1"},
      {"AnEncodingIsTakenAsOne", kitBytes("0C 02 6B 31"), "0C 02 6B 31", "k1"},
      {"BytesAfterTheEncodingIgnored", kitBytes("0C 02 6B 31 FF 00"), "0C 02 6B 31", "k1"},
      {"ZerosInsideTheEncodingDropped", kitBytes("0C 03 6B 31 00"), "0C 02 6B 31", "k1"},
      {"Empty", "", "0C 00", ""},
      {"OtherTagsAreText", kitBytes("13 02 6B 31"), "0C 04 13 02 6B 31", "\x13\x02k1"},
  };
  // Each row checks three views of one label: the stored DER, the raw text and the string form.
  // Input 0C 03 6B 31 00 is taken as an encoding, its content loses the last zero, and the length
  // is rewritten from 3 to 2. Input starting with tag 13 is not a UTF8String, so all four bytes
  // become the text.
  for (const LabelCase& c : cases) {
    NTXKeyItem item(NTXKRYKey(), kdbBuf(c.given));
    EXPECT_EQ(labelDer(item), c.der) << c.name;
    EXPECT_EQ(kitBytesOf(item.getLabel()), c.text) << c.name;
    EXPECT_EQ(std::string(item.getLabelAsString().c_str()), c.text) << c.name;
  }
  NTXASNUTF8String s;
  // The length 3 counts the zero after "ab", so the string object itself carries a trailing zero
  // that the item has to drop.
  s.set_value(reinterpret_cast<const unsigned char*>("ab\0"), 3);
  // The certificate may stay empty here, since neither constructing the item nor reading its label
  // decodes it.
  NTXCertItem fromString(NTXBuffer(), s);
  EXPECT_EQ(labelDer(fromString), "0C 02 61 62");
  // The setter must trim in the same way as the constructor.
  fromString.setLabel(s);
  EXPECT_EQ(labelDer(fromString), "0C 02 61 62");
  NTXASNUTF8String out;
  EXPECT_EQ(kitEncodeChecked(fromString.getLabel(out)), "0C 02 61 62");
}

TEST(KdbItems, AnItemNeverLabelledHasNoLabelToRead) {
  NTXKeyItem item;
  // Never labelled differs from labelled with an empty string: here the DER has length 0, while an
  // empty label is stored as the two bytes 0C 00. Only the latter can be decoded.
  EXPECT_EQ(item.getLabelDER().getLength(), 0u);
  std::string instance;
  EXPECT_NE(kitErrorOf([&] { item.getLabelAsString(); }, nullptr, &instance), 0);
  EXPECT_EQ(instance, "NTXASNException");
  std::ostringstream os;
  EXPECT_NE(kitErrorOf([&] { item.dump(os); }), 0);
  EXPECT_EQ(os.str(), "NTXKeyItem\n") << "the key item writes its class line before it decodes the label";
}

TEST(KdbItems, ClassTests) {
  NTXKeyItem k;
  NTXCertItem c;
  NTXKeyCertItem kc;
  NTXCrlItem crl;
  NTXKeyCertReqItem req;
  const NTXStoreItem* items[] = {&k, &c, &kc, &crl, &req};
  const char* names[] = {"NTXKeyItem", "NTXCertItem", "NTXKeyCertItem", "NTXCrlItem", "NTXKeyCertReqItem"};
  // Checks the full 5 by 5 table. An item answers to its own class name and to the base name, but
  // to no sibling: the key-with-certificate item is not a kind of NTXKeyItem or NTXCertItem.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(items[i]->isKindOf("NTXStoreItem")) << names[i];
    // Class names are compared with regard to case.
    EXPECT_FALSE(items[i]->isKindOf("ntxstoreitem")) << names[i];
    EXPECT_EQ(std::string(items[i]->getInstanceName().c_str()), names[i]);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(items[i]->isKindOf(names[j]), i == j) << names[i] << " " << names[j];
  }
  EXPECT_EQ(std::string(NTXStoreItem::getClassName().c_str()), "NTXStoreItem");
}

TEST(KdbItems, CopiesAndAssignmentsFollowTheirFlagRules) {
  const KdbMaterial& m = kdbMaterial();
  NTXKeyItem key(NTXKRYKey(), kdbBuf("k"));
  key.setDefault(true);
  NTXCertItem cert(kdbBuf(m.leafDer[0]), kdbBuf("c"));
  cert.setTrusted(true);
  cert.setDefault(true);
  // Two items: the certificate item's label and trusted flag, never default.
  NTXKeyCertItem two(key, cert);
  // The key is labelled "k" and the certificate "c", so this shows which of the two labels wins.
  // Both sources are default, yet the pair is not.
  EXPECT_EQ(std::string(two.getLabelAsString().c_str()), "c");
  EXPECT_TRUE(two.isTrusted());
  EXPECT_FALSE(two.isDefault());
  NTXASNUTF8String label;
  label.set_value(reinterpret_cast<const unsigned char*>("given"), 5);
  // With a label given explicitly, the trusted flag of the certificate item is not taken over
  // either, unlike in the two-argument form.
  NTXKeyCertItem three(key, cert, label);
  EXPECT_FALSE(three.isTrusted());
  EXPECT_FALSE(three.isDefault());
  EXPECT_EQ(kitBytesOf(three.getCertificateDER()), m.leafDer[0]);
  // The parts of a trusted default item are trusted and default.
  two.setDefault(true);
  // The source key was never trusted, so the flag seen on the extracted key item comes from the
  // pair.
  EXPECT_TRUE(two.getKeyItem().isTrusted() && two.getKeyItem().isDefault());
  EXPECT_TRUE(two.getCertItem().isTrusted() && two.getCertItem().isDefault());
  EXPECT_EQ(std::string(two.getCertItem().getLabelAsString().c_str()), "c");
  // A CRL item's copy starts without flags; its assignment keeps the target's.
  auto crl = kdbDecode<NTXASNCertificateList>(m.crlDer[0]);
  NTXCrlItem a(*crl, kdbBuf("a"));
  a.setTrusted(true);
  a.setDefault(true);
  NTXCrlItem copy(a);
  EXPECT_FALSE(copy.isTrusted() || copy.isDefault());
  NTXCrlItem target(*crl, kdbBuf("t"));
  target.setTrusted(true);
  NTXCrlItem plain(*crl, kdbBuf("p"));
  // The source has no flags and a different label, so the two checks below separate what
  // assignment copies (the label) from what it leaves alone (the trusted flag).
  target = plain;
  EXPECT_TRUE(target.isTrusted());
  EXPECT_EQ(std::string(target.getLabelAsString().c_str()), "p");
  // Certificate items copy their flags; self-assignment changes nothing.
  NTXCertItem certCopy(cert);
  EXPECT_TRUE(certCopy.isTrusted() && certCopy.isDefault());
  // Assignment has to cope with its own object as source: the certificate bytes and the label must
  // both survive.
  certCopy = certCopy;
  EXPECT_EQ(kitBytesOf(certCopy.getCertificateDER()), m.leafDer[0]);
  EXPECT_EQ(std::string(certCopy.getLabelAsString().c_str()), "c");
  // Deep: changing the copy leaves the source.
  certCopy.setCertificate(*kdbDecode<NTXASNx509Certificate>(m.leafDer[1]));
  EXPECT_EQ(kitBytesOf(cert.getCertificateDER()), m.leafDer[0]);
}

// Each operation traces its entry and exit under the common mask.
TEST(KdbItems, EveryOperationTracesItsEntryAndExit) {
  const KdbMaterial& m = kdbMaterial();
  NTXKeyItem key(NTXKRYKey(), kdbBuf("k"));
  NTXCertItem cert(kdbBuf(m.leafDer[0]), kdbBuf("c"));
  NTXKeyCertItem pair(key, cert);
  NTXKeyCertReqItem req(NTXKRYKey(), NTXKRYKey(), kdbBuf("\x30\x00"), kdbBuf("r"));
  const struct {
    // The function name as it appears in the trace records, which is why the copy constructor is
    // listed as copyCtor.
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"getLabelDER", [&] { key.getLabelDER(); }},
      {"setTrusted", [&] { key.setTrusted(true); }},
      {"isDefault", [&] { key.isDefault(); }},
      {"getKey", [&] { key.getKey(); }},
      {"copyCtor", [&] { NTXKeyItem copy(key); }},
      {"operator=", [&] { cert = cert; }},
      {"getCertificateDER", [&] { cert.getCertificateDER(); }},
      {"getCertItem", [&] { pair.getCertItem(); }},
      {"isKindOf", [&] { pair.isKindOf("NTXStoreItem"); }},
      {"getSubjectName", [&] { req.getSubjectName(); }},
      {"getAlgorithmIdentifier", [&] { NTXASNAlgorithmID a; req.getAlgorithmIdentifier(a); }},
      {"setAttributes", [&] { req.setAttributes(NTXASNAttributes()); }},
  };
  for (const auto& row : rows) {
    // A fresh capture for each row keeps the records of one operation from satisfying the check of
    // the next. The items are built before the loop, so their construction is not counted.
    KitTraceCapture trace;
    row.call();
    const auto records = trace.stop();
    // At least one record is required rather than exactly one, so an operation that calls another
    // of the same name still passes.
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_ENTRY, row.name), 1) << row.name;
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXIT, row.name), 1) << row.name;
  }
}

TEST(KdbItems, ContentIsDecodedWhenRead) {
  // The constructor accepts any bytes. The error appears only when the certificate is read, so a
  // caller must expect getCertificate and dump to throw.
  NTXCertItem bad(kdbBuf("not a certificate"), kdbBuf("x"));
  NTXASNx509Certificate out;
  std::string instance;
  EXPECT_NE(kitErrorOf([&] { bad.getCertificate(out); }, nullptr, &instance), 0);
  EXPECT_EQ(instance, "NTXASNException");
  std::ostringstream os;
  EXPECT_NE(kitErrorOf([&] { bad.dump(os); }), 0);
  // The order differs from the key item, which writes its class line before the failing decode;
  // the certificate item decodes first and leaves the stream untouched.
  EXPECT_EQ(os.str(), "") << "nothing is written when the certificate does not decode";
}

TEST(KdbItems, DumpTexts) {
  const KdbMaterial& m = kdbMaterial();
  NTXKRYKey key;
  NTXKeyItem k(key, kdbBuf("k1"));
  k.setTrusted(true);
  std::ostringstream os;
  k.dump(os);
  std::ostringstream keyDump;
  key.dump(keyDump);
  // The mark after the label shows the flags: "!" for trusted here, "*" for default below, and
  // nothing for the CRL item without flags. The key's own dump follows, closed by one newline.
  EXPECT_EQ(os.str(), "NTXKeyItem\n Label[k1]!\n" + keyDump.str() + "\n");
  NTXCertItem c(kdbBuf(m.leafDer[0]), kdbBuf("leaf"));
  c.setDefault(true);
  std::ostringstream cs;
  c.dump(cs);
  // rfind with position 0 can match only at the start, so this is a prefix test. The text after
  // "Id: " is left open, and the parameters are looked for separately below.
  EXPECT_EQ(cs.str().rfind("NTXCertItem\n Label[leaf]*\n Subject[CN=Leaf 0]\n Issuer[CN=Test CA,O=Kit Tests,C=US]\n"
                           " Serial# 0x64\n public key algorithm: Id: ",
                           0),
            0u)
      << cs.str();
  EXPECT_NE(cs.str().find(" Parameters: NTXASNAny: "), std::string::npos);
  auto crl = kdbDecode<NTXASNCertificateList>(m.crlDer[0]);
  NTXCrlItem item(*crl, kdbBuf("crl"));
  std::ostringstream crlText, crlDump;
  item.dump(crlText);
  crl->dump(crlDump);
  // The CRL item adds only its class and label lines and a final newline around the dump of the
  // list itself.
  EXPECT_EQ(crlText.str(), "NTXCrlItem\n Label[crl]\n" + crlDump.str() + "\n");
}

}  // namespace
