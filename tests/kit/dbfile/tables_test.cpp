// The record operations of the three tables through the manager: record ids, the
// unique keys on insert and update, look-ups and counts by every index (the subject
// name look-up that compares names), walks with iterators, deletes and their counts,
// a record that outgrows the record length, and the refusals.
#include <gtest/gtest.h>

#include <functional>

#include "dbfile_test_util.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/filedbkeystorage.h"
#include "kit_trace.h"

namespace {

using CI = NTXDBConnectInfo;

// Fixture for the record operations. Each test gets a new database in a directory of its own, so
// record ids start at 1 and counts depend only on what the test inserts.
class KdbTables : public ::testing::Test {
 protected:
  // Creating, rather than opening, makes the key, request and CRL files together, so the tests can
  // use all three tables without enabling any.
  void SetUp() override { db = kdbConnect(d.file("db"), "pw", CI::CREATE); }
  // Returns the record that was passed to insertKey, because the insert writes the assigned id
  // into its version field and callers read it from there.
  std::unique_ptr<NTXASNKeyRecord> insert(const std::string& cert, const std::string& label) {
    std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(cert, label);
    db->insertKey(*r);
    return r;
  }
  std::unique_ptr<NTXASNx509Certificate> cert(const std::string& der) {
    return kdbDecode<NTXASNx509Certificate>(der);
  }
  // Takes ownership of the list and gives the labels in the list's order. The list is used without
  // a null test, so the calls that expect no match also show that an empty list comes back as an
  // object.
  std::vector<std::string> labels(NTXASNKeyRecordContainer* list) {
    std::unique_ptr<NTXASNKeyRecordContainer> own(list);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < own->size(); ++i)
      out.push_back(NTXASNUtility::getAsString(static_cast<const NTXASNKeyRecord*>((*own)[i])->label).c_str());
    return out;
  }
  // A key-pair record: the request's info carries the public key the table indexes.
  static std::unique_ptr<NTXASNKeyPairRecord> pairRecord(const std::string& cert, const std::string& label) {
    // The request is assembled from parts of a certificate: subject, public key, signature
    // algorithm and signature. That signature was made over the certificate, not over this
    // request, so these records suit storage and look-up tests but not a check of the request's
    // signature.
    auto c = kdbDecode<NTXASNx509Certificate>(cert);
    std::unique_ptr<NTXASNKeyPairRecord> r(new NTXASNKeyPairRecord);
    EXPECT_EQ(r->version.set_value(0L), 0);
    NTXDBUtility::buildASNLabelString(kdbBuf(label), r->label, true);
    EXPECT_EQ(r->flags.set_value(0L), 0);
    // The entry is a choice, so its alternative is selected before keyPair is filled in below.
    EXPECT_EQ(r->entry.select(0), 0);
    NTXASNKeyPair& pair = r->entry.keyPair.inner;
    NTXASNAttributes none;
    NTXASNUtility::buildCertificationRequestInfo(c->tbsCertificate.subject, c->tbsCertificate.subjectPublicKeyInfo,
                                                 none, pair.certificationRequest.certificationRequestInfo);
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(c->signatureAlgorithm).get(),
                                  pair.certificationRequest.signatureAlgorithm);
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(c->signatureValue).get(),
                                  pair.certificationRequest.signature);
    NTXASNUtility::setDEREncoding(kitCursor(kitBytes("30 0D 30 09 06 05 2B 0E 03 02 07 05 00 04 00")),
                                  pair.encryptedPrivateKeyInfo);
    return r;
  }
  // The directory is declared before the manager because members are destroyed in reverse order:
  // the manager disconnects first, while its files still exist.
  KitTempDir d;
  std::unique_ptr<NTXDBManager> db;
};

// An id is one more than the highest id among the stored records, so the id of a deleted last
// record is given out again. Here 1 and 2 are used, 2 is deleted, and after reopening the highest
// is 1, so the next insert gets 2.
TEST_F(KdbTables, RecordIdsFollowTheHighestInUse) {
  const KdbMaterial& m = kdbMaterial();
  EXPECT_EQ(kdbIdOf(insert(m.leafDer[0], "a")->version), 1u);
  EXPECT_EQ(kdbIdOf(insert(m.leafDer[1], "b")->version), 2u);
  NTXASNInteger two;
  NTXDBUtility::recordIDToASN(2, two);
  EXPECT_EQ(db->deleteKeyByIndex(DBKEY_UNIQUE_RECORD_ID, two), 1);
  // The old connection is dropped first. Assigning alone would run the new connect while the old
  // manager still held the files.
  db.reset();
  db = kdbConnect(d.file("db"), "pw", CI::OPEN);
  EXPECT_EQ(kdbIdOf(insert(m.leafDer[2], "c")->version), 2u);
  std::unique_ptr<NTXASNKeyRecord> got(db->getKeyByIndex(DBKEY_UNIQUE_RECORD_ID, two));
  ASSERT_NE(got, nullptr);
  // Id 2 must now find the new record, not the deleted "b" that had the same id.
  EXPECT_EQ(std::string(NTXASNUtility::getAsString(got->label).c_str()), "c");
}

// Both refused inserts differ from the stored record in one unique key and match it in the other,
// so each error code can only come from the key that matches.
TEST_F(KdbTables, DuplicateUniqueKeysChangeNothing) {
  const KdbMaterial& m = kdbMaterial();
  insert(m.leafDer[0], "a");
  const std::string before = kitReadFile(d.file("db.kdb"));
  std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(m.leafDer[1], "a");
  // The preset 77 shows that the caller's id is ignored: the insert overwrites it with 1 + 1 = 2
  // before it finds the duplicate label.
  NTXDBUtility::recordIDToASN(77, r->version);
  EXPECT_EQ(kdbCode([&] { db->insertKey(*r); }), NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  EXPECT_EQ(kdbIdOf(r->version), 2u) << "a record not stored keeps the new id";
  std::unique_ptr<NTXASNKeyRecord> same = kdbCertRecord(m.leafDer[0], "other");
  EXPECT_EQ(kdbCode([&] { db->insertKey(*same); }), NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  EXPECT_EQ(kdbIdOf(same->version), 2u) << "the highest id is unchanged: the same id is offered again";
  // Comparing the whole file covers the header as well as the records, so a refused insert may not
  // write anywhere.
  EXPECT_TRUE(kdbSameBytes(kitReadFile(d.file("db.kdb")), before));
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 1u);
}

TEST_F(KdbTables, ARecordIsReadAtTheFilePositionGiven) {
  const KdbMaterial& m = kdbMaterial();
  insert(m.leafDer[0], "a");
  db.reset();
  const NTXDBConnectInfo::FILE descriptor = kdbDescriptor(d.file("db"), "pw", CI::OPEN, CI::READ_ONLY);
  // This goes beneath the manager to the table itself. The table is given back through disconnect
  // at the end of the test and is not deleted here.
  FileDBKeyStorage* table =
      FileDBKeyStorage::connectFile(descriptor, FileDBBinaryFile::fullPathName(d.file("db.kdb").c_str()));
  // A version 3 file has an 80-byte header, so the first record slot starts at offset 80.
  std::unique_ptr<NTXASNKeyRecord> first(table->getRecordAt(80));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(NTXASNUtility::getAsString(first->label).c_str()), "a");
  // No slot there: the read meets the file's end.
  EXPECT_EQ(kdbCode([&] { delete table->getRecordAt(80 + 5000); }), NTXDB_ERR_DB_READ_FAILED);
  {
    KitTraceCapture trace;
    EXPECT_TRUE(table->isKindOf("FileDBKeyStorage"));
    // The name of the storage base is not accepted, only the table's own class name.
    EXPECT_FALSE(table->isKindOf("FileDBStorage"));
    EXPECT_EQ(std::string(table->getInstanceName().c_str()), "FileDBKeyStorage");
    const std::vector<TraceRecord> records = trace.stop();
    // Two isKindOf calls give two entry records, whatever they returned.
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "isKindOf"), 2);
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXIT, "getInstanceName"), 1);
  }
  FileDBKeyStorage::disconnect(table, false);
}

// The twins share a subject but have different public keys and signatures, so a subject look-up
// finds both while the other indexes tell them apart.
TEST_F(KdbTables, LookUpsAndCountsByEveryIndex) {
  const KdbMaterial& m = kdbMaterial();
  insert(m.twinDer[0], "twin0");
  insert(m.twinDer[1], "twin1");
  insert(m.caseDer, "case");
  auto c = cert(m.twinDer[1]);
  NTXASNIssuerAndSerialNumber ias;
  NTXASNUtility::getIssuerAndSerialNumber(c->tbsCertificate.issuer, c->tbsCertificate.serialNumber, ias);
  // The order matters: entry i must be the kind of key that unique index i + 1 expects, from the
  // label at 1 to issuer and serial number at 4. Only the label key is owned by this array; the
  // others point into c and ias.
  const NTXASNObject* keys[] = {kdbLabelKey("twin1").release(), &c->signatureValue, &c->tbsCertificate, &ias};
  for (int i = 0; i < 4; ++i) {
    const DBKeyUniqueIndex index = static_cast<DBKeyUniqueIndex>(i + 1);
    std::unique_ptr<NTXASNKeyRecord> r(db->getKeyByIndex(index, *keys[i]));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(std::string(NTXASNUtility::getAsString(r->label).c_str()), "twin1") << i;
    EXPECT_EQ(db->getKeyCountByIndex(index, *keys[i]), 1u) << i;
  }
  delete keys[0];
  EXPECT_EQ(labels(db->getKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, c->tbsCertificate.subject)),
            (std::vector<std::string>{"twin0", "twin1"}));
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_SUBJECT_NAME, c->tbsCertificate.subject), 2u);
  EXPECT_EQ(labels(db->getKeyByIndex(DBKEY_MULTI_SUBJECT_PUBLIC_KEY_INFO, c->tbsCertificate.subjectPublicKeyInfo)),
            (std::vector<std::string>{"twin1"}));
  // A name equal to a subject but encoded otherwise (a PrintableString for the
  // certificate's UTF8String) is found by comparing names, and not counted.
  NTXASNx500Name printable;
  ASSERT_EQ(printable.set_value_C("/CN=Case Name", '?'), 0);
  // The encodings must differ, or the look-up below would succeed by comparing bytes and prove
  // nothing about comparing names.
  EXPECT_NE(kdbDer(printable), kdbDer(cert(m.caseDer)->tbsCertificate.subject));
  EXPECT_EQ(labels(db->getKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, printable)), (std::vector<std::string>{"case"}));
  // A count of 0 therefore does not mean that the look-up by the same name will find nothing.
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_SUBJECT_NAME, printable), 0u);
  // Nothing found: null and an empty (not null) list.
  EXPECT_EQ(db->getKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey("none")), nullptr);
  NTXASNx500Name nobody;
  ASSERT_EQ(nobody.set_value_C("/CN=Nobody", '?'), 0);
  EXPECT_EQ(labels(db->getKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, nobody)).size(), 0u);
}

// A key argument is checked twice: the index number must be one the table has, and the object's
// class must be the one that index takes. The messages tell the two refusals apart.
TEST_F(KdbTables, IndexNumbersAndKeyClassesAreChecked) {
  std::string message;
  EXPECT_EQ(kdbCode([&] { db->getKeyByIndex(static_cast<DBKeyUniqueIndex>(9), NTXASNNull()); }, &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "asnObj is invalid - wrong type");
  EXPECT_EQ(kdbCode([&] { db->getKeyByIndex(DBKEY_UNIQUE_RECORD_ID, NTXASNNull()); }, &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "asnObj type does not match index type - NTXASNInteger");
  // The value 1 is not among the request table's multiple-record indexes, so the cast value is
  // refused like the 9 above.
  EXPECT_EQ(kdbCode([&] { db->getKeyPairByIndex(static_cast<DBKeyPairMultiIndex>(1), NTXASNNull()); }, &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "asnObj is invalid - wrong type");
}

TEST_F(KdbTables, UpdatesKeepTheIdAndCheckTheOtherRecords) {
  const KdbMaterial& m = kdbMaterial();
  insert(m.leafDer[0], "a");
  insert(m.leafDer[1], "b");
  // The same certificate under the same label: fine, the id is kept.
  std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(m.leafDer[0], "a", true);
  // The record being replaced is left out of the uniqueness check; otherwise its own label and
  // signature would count as duplicates.
  db->updateKeyByIndex(DBKEY_UNIQUE_LABEL, *r);
  EXPECT_EQ(kdbIdOf(r->version), 1u);
  std::unique_ptr<NTXASNKeyRecord> back(db->getKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey("a")));
  long flags = 0;
  ASSERT_EQ(back->flags.get_value(flags), 0);
  // The flag was set only in the replacement, so reading 1 back shows that the new content was
  // stored.
  EXPECT_EQ(flags, 1);
  // Taking the label of another record; a label no record has.
  std::unique_ptr<NTXASNKeyRecord> clash = kdbCertRecord(m.leafDer[0], "b");
  // The signature selects record 1, but the label "b" belongs to record 2, so the update is
  // refused.
  EXPECT_EQ(kdbCode([&] { db->updateKeyByIndex(DBKEY_UNIQUE_SIGNATURE, *clash); }), NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  std::unique_ptr<NTXASNKeyRecord> none = kdbCertRecord(m.leafDer[2], "zzz");
  std::string message;
  EXPECT_EQ(kdbCode([&] { db->updateKeyByIndex(DBKEY_UNIQUE_LABEL, *none); }, &message),
            NTXDB_ERR_UPDATE_RECORD_FAILED);
  EXPECT_EQ(message, "no matching record");
  // A replacement that outgrows the slot grows every slot first.
  std::unique_ptr<NTXASNKeyRecord> bigger = kdbCertRecord(m.biggerDer, "b");
  db->updateKeyByIndex(DBKEY_UNIQUE_LABEL, *bigger);
  // Bytes 16 to 19 of the header hold the record length, high byte first: 0x1B58 is 7000.
  EXPECT_EQ(kitHex(kitReadFile(d.file("db.kdb")).substr(16, 4)), "00 00 1B 58");  // 7000
  EXPECT_EQ(kdbIdOf(bigger->version), 2u);
  // Record "a" was not updated but its slot grew too, so it must still be readable.
  EXPECT_EQ(labels(db->getKeyByIndex(DBKEY_MULTI_ALL, NTXASNNull())), (std::vector<std::string>{"a", "b"}));
}

// An iterator keeps a position, not a snapshot: inserts and deletes made during the walk show up
// in it.
TEST_F(KdbTables, WalksAndDeletes) {
  const KdbMaterial& m = kdbMaterial();
  std::unique_ptr<NTXDBIterator> it(db->getKeyIterator());
  EXPECT_EQ(db->getKeyNextRecord(*it), nullptr);
  // Reaching the end twice must not finish the iterator for good; the insert below relies on that.
  EXPECT_EQ(db->getKeyNextRecord(*it), nullptr);
  insert(m.twinDer[0], "t0");
  std::unique_ptr<NTXASNKeyRecord> first(db->getKeyNextRecord(*it));
  ASSERT_NE(first, nullptr) << "a record inserted after the end is met";
  insert(m.twinDer[1], "t1");
  insert(m.leafDer[3], "l3");
  EXPECT_EQ(db->deleteKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey("t1")), 1);
  std::unique_ptr<NTXASNKeyRecord> next(db->getKeyNextRecord(*it));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(NTXASNUtility::getAsString(next->label).c_str()), "l3") << "the deleted slot is skipped";
  EXPECT_EQ(db->getKeyNextRecord(*it), nullptr);
  // Counting every record counts those in use.
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
  // Iterators of another table, of another class; of another database: accepted.
  std::unique_ptr<NTXDBIterator> crl(db->getCRLIterator());
  std::string message;
  EXPECT_EQ(kdbCode([&] { db->getKeyNextRecord(*crl); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "iter is invalid - wrong table");
  NTXDBIterator foreign;
  EXPECT_EQ(kdbCode([&] { db->getKeyNextRecord(foreign); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "iter is invalid - wrong type");
  KitTempDir other;
  auto odb = kdbConnect(other.file("db"), "pw", CI::CREATE);
  std::unique_ptr<NTXDBIterator> oit(odb->getKeyIterator());
  // The other database is empty, so the record returned must come from db: the iterator supplies
  // only the position, and the manager called supplies the table.
  EXPECT_NE(std::unique_ptr<NTXASNKeyRecord>(db->getKeyNextRecord(*oit)), nullptr);
  // Deleting by subject name deletes all of them; again, nothing.
  insert(m.twinDer[1], "t1");
  auto c = cert(m.twinDer[0]);
  {
    KitTraceCapture trace;
    EXPECT_EQ(db->deleteKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, c->tbsCertificate.subject), 2);
    // Each record goes through the delete by record id.
    EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "deleteRecordByIndex"), 3);
  }
  EXPECT_EQ(db->deleteKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, c->tbsCertificate.subject), 0);
  // Only l3 is left at this point.
  EXPECT_EQ(db->deleteKeyByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 1);
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 0u);
}

// In this table the label and the subject public key are the unique keys, so one public key cannot
// be stored under two labels.
TEST_F(KdbTables, RequestTable) {
  const KdbMaterial& m = kdbMaterial();
  auto r1 = pairRecord(m.leafDer[0], "req1");
  db->insertKeyPair(*r1);
  EXPECT_EQ(kdbIdOf(r1->version), 1u);
  auto same = pairRecord(m.leafDer[0], "req2");
  EXPECT_EQ(kdbCode([&] { db->insertKeyPair(*same); }), NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO);
  auto r2 = pairRecord(m.leafDer[1], "req2");
  db->insertKeyPair(*r2);
  auto c = cert(m.leafDer[1]);
  std::unique_ptr<NTXASNKeyPairRecord> got(
      db->getKeyPairByIndex(DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO, c->tbsCertificate.subjectPublicKeyInfo));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(NTXASNUtility::getAsString(got->label).c_str()), "req2");
  // The label selects the second record, but the public key is that of the first, so the update
  // would leave two records with one key.
  auto moved = pairRecord(m.leafDer[0], "req2");
  EXPECT_EQ(kdbCode([&] { db->updateKeyPairByIndex(DBKEYPAIR_UNIQUE_LABEL, *moved); }),
            NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO);
  // Exactly 2 also shows that the refused insert left no record behind.
  EXPECT_EQ(db->deleteKeyPairByIndex(DBKEYPAIR_MULTI_ALL, NTXASNNull()), 2);
  EXPECT_EQ(db->getKeyPairCountByIndex(DBKEYPAIR_MULTI_ALL, NTXASNNull()), 0u);
}

TEST_F(KdbTables, CrlTable) {
  const KdbMaterial& m = kdbMaterial();
  auto c0 = kdbCrlRecord(m.crlDer[0], "c0");
  db->insertCRL(*c0);
  db->insertCRL(*kdbCrlRecord(m.crlDer[1], "c1"));
  db->insertCRL(*kdbCrlRecord(m.otherCrlDer, "other"));
  auto again = kdbCrlRecord(m.crlDer[0], "c9");
  EXPECT_EQ(kdbCode([&] { db->insertCRL(*again); }), NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  // This record clashes twice, with c1 by label and with c0 by signature. The label error shows
  // that the label is checked first.
  auto sameLabel = kdbCrlRecord(m.crlDer[0], "c1");
  EXPECT_EQ(kdbCode([&] { db->insertCRL(*sameLabel); }), NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  const NTXASNx500Name& issuer = c0->crl.tbsCertList.issuer;
  std::unique_ptr<NTXASNCRLRecordContainer> both(db->getCRLByIndex(DBCRL_MULTI_ISSUER_NAME, issuer));
  // The third CRL has another issuer and is not in the list.
  EXPECT_EQ(both->size(), 2u);
  EXPECT_EQ(db->getCRLCountByIndex(DBCRL_MULTI_ISSUER_NAME, issuer), 2u);
  // Updating c1 to the TBSCertList of c0.
  auto takeover = kdbCrlRecord(m.crlDer[0], "c1");
  EXPECT_EQ(kdbCode([&] { db->updateCRLByIndex(DBCRL_UNIQUE_LABEL, *takeover); }), NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  std::unique_ptr<NTXASNCRLRecord> byTbs(db->getCRLByIndex(DBCRL_UNIQUE_UNSIGNED_CRL, c0->crl.tbsCertList));
  ASSERT_NE(byTbs, nullptr);
  EXPECT_EQ(db->deleteCRLByIndex(DBCRL_MULTI_ISSUER_NAME, issuer), 2);
  // Deleting by issuer removed c0 and c1, which leaves the CRL of the other issuer.
  EXPECT_EQ(db->getCRLCountByIndex(DBCRL_MULTI_ALL, NTXASNNull()), 1u);
}

// With the CRL file gone and a read-only connection, an insert has two reasons to fail. The access
// mode is reported, while a read, which the mode allows, gets as far as the missing table.
TEST_F(KdbTables, TableChecksComeAfterTheAccessCheck) {
  KitTempDir other;
  kdbConnect(other.file("db"), "pw", CI::CREATE);
  ::unlink((other.file("db") + ".crl").c_str());
  auto ro = kdbConnect(other.file("db"), "pw", CI::OPEN, CI::READ_ONLY);
  EXPECT_EQ(kdbCode([&] { ro->getCRLByIndex(DBCRL_MULTI_ALL, NTXASNNull()); }), NTXDB_ERR_CRL_TABLE_NOT_ENABLED);
  auto crl = kdbCrlRecord(kdbMaterial().crlDer[0], "c");
  EXPECT_EQ(kdbCode([&] { ro->insertCRL(*crl); }), NTX_ERR_NOT_SUPPORTED);
}

}  // namespace
