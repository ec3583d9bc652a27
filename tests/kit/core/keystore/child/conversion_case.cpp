// Records and items converted both ways (private keys decrypted and encrypted under
// the database password), record ids and labels in both forms, the index digests and
// the downcasts; and the connect descriptors.
#include "child_util.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"

namespace {

using U = NTXDBUtility;

TEST(KdbConversionLayout, RecordsAndItems) {
  const KdbMaterial& m = kdbMaterial();
  // A trusted default certificate item: flags 3, read back trusted and not default.
  NTXCertItem cert(kdbBuf(m.leafDer[0]), kdbBuf("c"));
  cert.setTrusted(true);
  cert.setDefault(true);
  NTXASNKeyRecord record;
  U::buildASNRecord(cert, record);
  long flags = 0;
  ASSERT_EQ(record.flags.get_value(flags), 0);
  EXPECT_EQ(flags, 3);
  // The selected entry tells the kinds of record apart: 1 is a certificate alone, 2 a certificate
  // with its private key and, in the request test below, 0 a certification request.
  EXPECT_EQ(record.entry.selected(), 1);
  EXPECT_EQ(record.label.selected(), 1) << "VisibleString";
  EXPECT_FALSE(record.userFields.is_present());
  const NTXCertItem back = U::buildCertItem(record);
  EXPECT_TRUE(back.isTrusted());
  EXPECT_FALSE(back.isDefault());
  EXPECT_EQ(kitBytesOf(back.getCertificateDER()), m.leafDer[0]);
  // The record holds no key, so the call fails on the entry's kind, whatever the password.
  EXPECT_EQ(kitErrorOf([&] { U::buildKeyCertItem(record, kdbBuf("pw")); }), ASN_SELECTION_OUT_OF_RANGE);
  // A PrintableString label reads as the same text.
  U::buildASNLabelString(kdbBuf("c"), record.label, false);
  // Label strings are built in one of two forms: true as last argument gives a VisibleString,
  // false a PrintableString. Reading does not depend on which one is stored.
  EXPECT_EQ(std::string(U::buildCertItem(record).getLabelAsString().c_str()), "c");
  // Key and certificate: the key written with one password reads back with it only.
  const NTXKRYKey key = kdbPrivateKey(m.leafKeyP8[0]);
  NTXKeyCertItem pair(key, kdbBuf(m.leafDer[0]), kdbBuf("p"));
  pair.setDefault(true);
  NTXASNKeyRecord kr;
  U::buildASNRecord(pair, kr, kdbBuf("secret"));
  EXPECT_EQ(kr.entry.selected(), 2);
  const NTXKeyCertItem kback = U::buildKeyCertItem(kr, kdbBuf("secret"));
  // Key blobs are compared by their bytes, 0 meaning equal, since the key read back is a new
  // object.
  EXPECT_EQ(kback.getKey().getKeyBlob().compare(key.getKeyBlob()), 0);
  // Unlike the plain certificate item above, a key and certificate pair gets its default flag back
  // from the record.
  EXPECT_TRUE(kback.isDefault());
  // A wrong password must fail, but the error code is left open.
  EXPECT_NE(kitErrorOf([&] { U::buildKeyCertItem(kr, kdbBuf("other")); }), 0);
  // Scheme 52 (PBEWithSHA1And3DESCBC_DEPRECATED: 1.2.840.113549.1.12.5.1.3).
  EXPECT_NE(kitHex(kdbDer(kr.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo.encryptionAlgorithm))
                .find("06 0B 2A 86 48 86 F7 0D 01 0C 05 01 03"),
            std::string::npos);
  // CRL records have no flags.
  const auto crl = kdbDecode<NTXASNCertificateList>(m.crlDer[0]);
  NTXCrlItem ci(*crl, kdbBuf("crl"));
  NTXASNCRLRecord cr;
  U::buildASNRecord(ci, cr);
  // The bytes must match the source exactly although the CRL was decoded, put in an item and
  // turned into a record on the way. No password is involved, as a CRL holds no secret key.
  EXPECT_EQ(kitBytesOf(U::buildCrlItem(cr).getCrlDER()), m.crlDer[0]);
}

// A signed request item: written as entry 0 with both flag bits and its key under the
// password; read back trusted, not default, with the same request and key.
TEST(KdbConversionLayout, RequestItemsBothWays) {
  const KdbMaterial& m = kdbMaterial();
  const auto c = kdbDecode<NTXASNx509Certificate>(m.leafDer[0]);
  const NTXKRYKey key = kdbPrivateKey(m.leafKeyP8[0]);
  // Subject and public key come from the leaf certificate and the private key is the one that
  // belongs to it, so the request describes a real pair.
  NTXKeyCertReqItem item(kdbPublicKey(m.leafDer[0]), key, c->tbsCertificate.subject, *kdbUtf8("req"));
  // Signing comes before the conversion, so the record and the request read from the item below
  // are compared in their signed form.
  item.signCertificationRequest(nullptr);
  item.setTrusted(true);
  item.setDefault(true);
  NTXASNKeyPairRecord record;
  U::buildASNRecord(item, record, kdbBuf("secret"));
  EXPECT_EQ(record.entry.selected(), 0);
  long flags = 0;
  ASSERT_EQ(record.flags.get_value(flags), 0);
  EXPECT_EQ(flags, 3);
  // The label went in as a UTF8String and is stored as a VisibleString, so the conversion rewrites
  // it instead of keeping its type.
  EXPECT_EQ(record.label.selected(), 1) << "VisibleString";
  EXPECT_FALSE(record.userFields.is_present());
  NTXASNCertificationRequest written;
  item.getCertificationRequest(written);
  // Encodings are compared because the record and the item each hand out an object of their own.
  EXPECT_EQ(kdbDer(record.getKeyPair().certificationRequest), kdbDer(written));
  EXPECT_NE(kitHex(kdbDer(record.getKeyPair().encryptedPrivateKeyInfo.encryptionAlgorithm))
                .find("06 0B 2A 86 48 86 F7 0D 01 0C 05 01 03"),
            std::string::npos);

  const NTXKeyCertReqItem back = U::buildKeyCertReqItem(record, kdbBuf("secret"));
  EXPECT_TRUE(back.isTrusted());
  EXPECT_FALSE(back.isDefault()) << "a request record's default bit is not read";
  EXPECT_EQ(std::string(back.getLabelAsString().c_str()), "req");
  EXPECT_EQ(back.getPrivateKeyItem().getKey().getKeyBlob().compare(key.getKeyBlob()), 0);
  NTXASNCertificationRequest read;
  back.getCertificationRequest(read);
  EXPECT_EQ(kdbDer(read), kdbDer(written));
  NTXASNCertificationRequestInfo info;
  EXPECT_EQ(kdbDer(back.getCertificationRequestInfo(info)), kdbDer(written.certificationRequestInfo));

  EXPECT_NE(kitErrorOf([&] { U::buildKeyCertReqItem(record, kdbBuf("other")); }), 0);
  // Switching the entry is kept for the end because it spoils the record for the checks above. The
  // password of the next call is the right one, so its failure comes from the entry's kind alone.
  ASSERT_EQ(record.entry.select(NTXASNKeyRecordEntry::CERTIFICATE), 0);
  EXPECT_EQ(kitErrorOf([&] { U::buildKeyCertReqItem(record, kdbBuf("secret")); }), ASN_SELECTION_OUT_OF_RANGE);
}

TEST(KdbConversionLayout, IdsLabelsDigestsAndDowncasts) {
  NTXASNInteger big;
  // The five bytes are 2 to the power 32, one more than a record id can hold, and its low 32 bits
  // are zero. Such a value is cut down without an error.
  ASSERT_EQ(big.set_value(kitCursor(kitBytes("01 00 00 00 00")).data(), 5), 0);
  EXPECT_EQ(U::asnToRecordID(big), 0u) << "the low 32 bits";
  NTXASNInteger id;
  U::recordIDToASN(4294967295u, id);
  // DER integers are signed: FF FF FF FF alone would read as -1, so a leading 00 is added and the
  // length becomes 5. For the same reason 0x80 below takes two bytes.
  EXPECT_EQ(kitEncodeChecked(id), "02 05 00 FF FF FF FF");
  EXPECT_EQ(U::asnToRecordID(id), 4294967295u);
  U::recordIDToASN(0x80, id);
  EXPECT_EQ(kitEncodeChecked(id), "02 02 00 80");
  NTXASNInteger unset;
  // An integer that was never set is an error and does not pass for record id 0.
  EXPECT_NE(kitErrorOf([&] { U::asnToRecordID(unset); }), 0);
  NTXASNLabelString label;
  U::buildASNLabelString(kdbBuf("label"), label, true);
  EXPECT_EQ(kitBytesOf(U::asnToLabelBuffer(label)), "label");
  NTXASNLabelString random;
  U::setDefaultLabel(random, nullptr);
  // The default label is generated, so the test can check its shape, a run of 2 to 20 decimal
  // digits, but not its text.
  const std::string digits = kitBytesOf(U::asnToLabelBuffer(random));
  EXPECT_GE(digits.size(), 2u);
  EXPECT_LE(digits.size(), 20u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  const NTXBuffer d1 = U::getSHA1Digest(label, nullptr);
  EXPECT_EQ(d1.getLength(), 20u);
  NTXASNLabelString same;
  U::buildASNLabelString(kdbBuf("label"), same, true);
  // Two separate labels of equal content give the same digest, which an index needs to find a
  // record by its label.
  EXPECT_EQ(d1.compare(U::getSHA1Digest(same, nullptr)), 0);
  std::string message;
  // The downcasts check the real type: an integer offered as a bit string is refused, and the
  // message names the type that was expected.
  EXPECT_EQ(kitErrorOf([&] { U::downcastBitString(id); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "asnObj type does not match index type - NTXASNBitString");
  // A fitting downcast returns the very object passed in, not a copy, so it lives no longer than
  // its source.
  EXPECT_EQ(&U::downcastInteger(id), &id);
}

TEST(KdbConversionLayout, ConnectDescriptors) {
  using CI = NTXDBConnectInfo;
  CI::FILE d(NTXConstString("db"), NTXASNCBuffer(), CI::OPEN, CI::READ_ONLY, nullptr);
  EXPECT_EQ(d.logicalDBPassword.getPassword().getLength(), 0u);
  // The null factory passed above does not stay null: the descriptor gets a factory of its own, at
  // another address than the shared default.
  EXPECT_NE(d.kryAlgorithmFactory, &NTXKRYUtility::getDefaultAlgorithmFactory()) << "a duplicate of its own";
  EXPECT_EQ(std::string(d.keyDBExtension.data()), ".kdb");
  EXPECT_EQ(std::string(d.requestDBExtension.data()), ".rdb");
  EXPECT_EQ(std::string(d.crlDBExtension.data()), ".crl");
  EXPECT_TRUE(d.isKindOf("NTXDBConnectInfo::FILE") && d.isKindOf("NTXDBConnectInfo::OBJECT"));
  // The outer name is just the scope of the nested types, not a base of them, so it does not
  // match.
  EXPECT_FALSE(d.isKindOf("NTXDBConnectInfo"));
  d.setLogicalDBPassword(kdbView("pw"));
  d.setLogicalDBPassword(NTXASNCBuffer());
  EXPECT_EQ(kitBytesOf(d.logicalDBPassword.getPassword()), "pw") << "an empty password changes nothing";
  CI::FILE emptyOne(NTXConstString("other"), NTXASNCBuffer(), CI::CREATE, CI::READ_WRITE, nullptr, ".a", ".b", ".c");
  // Assignment follows the same rule for the password: the source's is empty, so "pw" stays, while
  // the name, the connect type and the extensions are taken over.
  d = emptyOne;
  EXPECT_EQ(kitBytesOf(d.logicalDBPassword.getPassword()), "pw");
  EXPECT_EQ(std::string(d.logicalDBName.data()), "other");
  EXPECT_EQ(d.connectType, CI::CREATE);
  EXPECT_EQ(std::string(d.crlDBExtension.data()), ".c");
  std::unique_ptr<CI::OBJECT> copy(d.duplicate());
  // The duplicate comes back as a pointer to OBJECT but is a FILE, hence the cast. Changing its
  // password must leave d alone, which shows that the two share no password storage.
  static_cast<CI::FILE&>(*copy).setLogicalDBPassword(kdbView("changed"));
  EXPECT_EQ(kitBytesOf(d.logicalDBPassword.getPassword()), "pw");
  EXPECT_EQ(kitBytesOf(copy->logicalDBPassword.getPassword()), "changed");
}

}  // namespace
