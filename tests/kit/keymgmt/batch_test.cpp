// Key-database records inserted in batches into real key-database files, the default
// rule after a batch, the time checks, keys re-encrypted under another password, and
// the trusted CA table of new databases through its test seam.
#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmtrustca.h"
#include "km_test.h"

namespace {

const char kPw[] = "Batch-Test-Passw0rd";

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A key record of the certificate (with its key under password when given).
NTXASNKeyRecord* recordOf(const KmCert& c, const char* label, const char* password, bool isDefault) {
  auto* r = new NTXASNKeyRecord(NTXASN_SENSITIVE);
  NTXASNx509Certificate cert;
  setDEREncoding(u(c.der), static_cast<unsigned>(c.der.size()), cert);
  NTXASNLabelString l;
  KMCMS_ConvertToNTXASNLabelString(label, l);
  if (!password) {
    KMCMS_BuildKeyRecord(cert, l, *r, true, false);
    return r;
  }
  NTXKM_EPKIItem* item = nullptr;
  EXPECT_EQ(NTXKM_GetEPKIItemFromPrivateKey(u(c.keyP8), static_cast<int32_t>(c.keyP8.size()), password, &item), 0);
  NTXASNEncryptedPrivateKeyInfo epki;
  setDEREncoding(item->der, item->derLength, epki);
  NTXKM_FreeEPKIItem(item);
  KMCMS_BuildKeyRecord(cert, epki, l, *r, false, isDefault);
  return r;
}

struct Flags {
  bool present, trusted, isDefault;
};
// The records of the database by label.
std::map<std::string, Flags> recordsOf(NTXDBManager* m) {
  std::map<std::string, Flags> out;
  std::unique_ptr<NTXDBIterator> it(m->getKeyIterator());
  while (std::unique_ptr<NTXASNKeyRecord> r{m->getKeyNextRecord(*it)})
    out[NTXASNUtility::getAsString(r->label).c_str()] = {true, KMCMS_GetIsTrusted(*r), KMCMS_GetIsDefault(*r)};
  return out;
}

class KmBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("a.kdb").c_str(), kPw, 0, 1, false, false, &h), NTXKM_OK);
    m = DBList_get(h)->dbManager;
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  KitTempDir d;
  int h = 0;
  NTXDBManager* m = nullptr;
};

TEST_F(KmBatch, ThreeRecordsWithAndWithoutDuplicatesPassedOver) {
  static const KmCert a = kmMakeCert("Batch A"), b = kmMakeCert("Batch B"), c = kmMakeCert("Batch C");
  NTXASNKeyRecordContainer batch(NTXOWNERSHIP_OWNER);
  batch.push_back(recordOf(a, "a", nullptr, false));
  batch.push_back(recordOf(b, "b", kPw, false));
  batch.push_back(recordOf(c, "c", kPw, false));
  EXPECT_EQ(KMCMS_InsertKeyRecords(h, batch, 0, 1, 1), NTXKM_OK);
  EXPECT_EQ(recordsOf(m).size(), 3u);
  // The same batch into a fresh database without passing duplicates over: the first
  // record's own insert is a duplicate; the whole batch is stored by then.
  KitTempDir o;
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
  const int rc = KMCMS_InsertKeyRecords(h2, batch, 0, 0, 1);
  EXPECT_GE(rc, 21);
  EXPECT_LE(rc, 28);
  EXPECT_EQ(recordsOf(DBList_get(h2)->dbManager).size(), 3u);
  NTXKM_CloseKeyDb(h2);
  // A PKCS#12 file has no manager.
  int p12 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("c.p12").c_str(), kPw, 0, 5, false, false, &p12), NTXKM_OK);
  EXPECT_EQ(KMCMS_InsertKeyRecords(p12, batch, 0, 1, 1), NTXKM_ERR_INVALID_DB_HANDLE);
  NTXKM_CloseKeyDb(p12);
  const NTXASNKeyRecordContainer empty(NTXOWNERSHIP_OWNER);
  EXPECT_EQ(KMCMS_InsertKeyRecords(h, empty, 0, 1, 1), NTXKM_OK);
}

TEST_F(KmBatch, TheDefaultAfterABatch) {
  static const KmCert old = kmMakeCert("Old Default"), x = kmMakeCert("New X"), y = kmMakeCert("New Y");
  {
    // One default record into a database without a default: flags as carried.
    NTXASNKeyRecordContainer one(NTXOWNERSHIP_OWNER);
    one.push_back(recordOf(old, "old", kPw, true));
    ASSERT_EQ(KMCMS_InsertKeyRecords(h, one, 0, 1, 1), NTXKM_OK);
    EXPECT_TRUE(recordsOf(m)["old"].isDefault);
    NTXASNUTF8String label;
    KMCMS_KeyDbGetDefaultKeyRecLabel(m, label);
    NTXASNBuffer text;
    ASSERT_EQ(label.get_value_UTF8(text), 0);
    EXPECT_EQ(kitText(text), "old");
  }
  // Two default records into a database with a default: one default stays, the
  // earlier one or the batch's first.
  const struct {
    unsigned char preferNew;
    const char* isDefault;
  } rows[] = {{0, "old"}, {1, "x"}};
  for (const auto& r : rows) {
    KitTempDir o;
    int h2 = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
    NTXDBManager* m2 = DBList_get(h2)->dbManager;
    NTXASNKeyRecordContainer one(NTXOWNERSHIP_OWNER), batch(NTXOWNERSHIP_OWNER);
    one.push_back(recordOf(old, "old", kPw, true));
    ASSERT_EQ(KMCMS_InsertKeyRecords(h2, one, 0, 1, 1), NTXKM_OK);
    batch.push_back(recordOf(x, "x", kPw, true));
    batch.push_back(recordOf(y, "y", kPw, true));
    ASSERT_EQ(KMCMS_InsertKeyRecords(h2, batch, 0, 1, r.preferNew), NTXKM_OK);
    int defaults = 0;
    for (const auto& [label, f] : recordsOf(m2)) {
      defaults += f.isDefault;
      EXPECT_EQ(f.isDefault, label == r.isDefault) << label << " prefer new " << int(r.preferNew);
    }
    EXPECT_EQ(defaults, 1);
    NTXKM_CloseKeyDb(h2);
  }
}

TEST_F(KmBatch, RequestAndCrlRecords) {
  KitTempDir t;
  kitMakeCa(t);
  kitSh(t, "for i in 1 2 3; do openssl ca -config ca.cnf -gencrl -batch -out crl$i.pem && openssl crl -in crl$i.pem "
           "-outform DER -out crl$i.der; done");
  NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
  for (int i = 1; i <= 3; ++i) {
    const std::string der = kitFile(t, "crl" + std::to_string(i) + ".der");
    NTXASNCertificateList crl;
    setDEREncoding(u(der), static_cast<unsigned>(der.size()), crl);
    NTXASNLabelString label;
    KMCMS_ConvertToNTXASNLabelString(("crl" + std::to_string(i)).c_str(), label);
    auto* r = new NTXASNCRLRecord;
    KMCMS_BuildCRLRecord(crl, label, *r);
    long version = -1;
    EXPECT_EQ(r->version.get_value(version), 0);
    EXPECT_EQ(version, 0);
    crls.push_back(r);
  }
  EXPECT_EQ(KMCMS_InsertCRLRecords(h, crls), NTXKM_OK);
  int count = 0;
  std::unique_ptr<NTXDBIterator> it(m->getCRLIterator());
  while (std::unique_ptr<NTXASNCRLRecord> r{m->getCRLNextRecord(*it)}) ++count;
  EXPECT_EQ(count, 3);
  // Inserted again: the database's duplicate is 1.
  EXPECT_EQ(KMCMS_InsertCRLRecords(h, crls), NTXKM_ERR_UNKNOWN);
  EXPECT_EQ(KMCMS_InsertCRLRecords(0, crls), NTXKM_ERR_INVALID_DB_HANDLE);
}

TEST_F(KmBatch, KeysReEncryptedUnderAnotherPassword) {
  const KmCert a = kmMakeCert("Reenc A");
  NTXASNKeyRecordContainer in(NTXOWNERSHIP_OWNER), out(NTXOWNERSHIP_OWNER);
  in.push_back(recordOf(a, "a", "old-password", false));
  in.push_back(recordOf(kmMakeCert("Reenc B"), "b", nullptr, false));
  ASSERT_EQ(KMCMS_UpdateKeysWithPasswd(out, "new-password", in, "old-password"), NTXKM_OK);
  ASSERT_EQ(out.size(), 2u);
  const auto* r = static_cast<const NTXASNKeyRecord*>(out[0]);
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  KMCMS_GetPrivateKeyInfo(*r->getEncryptedPrivateKeyInfo(), NTXKRYUtility::getPasswordAsBuffer("new-password"), key);
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(key)).size() > 0, true);
  EXPECT_FALSE(KMCMS_IsEncryptedPrivateKeyInfoPresent(*static_cast<const NTXASNKeyRecord*>(out[1])));
  // The wrong old password is the decryption's code; records before it stay.
  NTXASNKeyRecordContainer bad(NTXOWNERSHIP_OWNER);
  EXPECT_NE(KMCMS_UpdateKeysWithPasswd(bad, "x", in, "not-the-password"), NTXKM_OK);
}

long g_now = 0;
long nowClock() { return g_now; }
struct Clock {
  explicit Clock(long t) {
    g_now = t;
    KMCMS_SetClock(nowClock);
  }
  ~Clock() { KMCMS_SetClock(nullptr); }
};

TEST(KmTime, WithinBothEndsIncluded) {
  NTXASNValidity v, inner;
  KMCMS_SetMorayTimeValue(1000000000, v.notBefore);
  KMCMS_SetMorayTimeValue(1100000000, v.notAfter);
  const struct {
    long now;
    bool within;
  } rows[] = {{999999998, false}, {1000000000, true}, {1100000000, true}, {1100000002, false}};
  for (const auto& r : rows) {
    Clock c(r.now);
    EXPECT_EQ(KMCMS_Within(v), r.within) << r.now;
  }
  KMCMS_SetMorayTimeValue(1000000000, inner.notBefore);
  KMCMS_SetMorayTimeValue(1100000000, inner.notAfter);
  EXPECT_TRUE(KMCMS_Within(inner, v));
  KMCMS_SetMorayTimeValue(1100000002, inner.notAfter);
  EXPECT_FALSE(KMCMS_Within(inner, v));
}

TEST(KmTrustCa, TableRowsIntoNewDatabases) {
  kmInit();
  EXPECT_EQ(KMCMS_BuiltInTrustCACount(), 0u);
  KitTempDir t;
  kitSh(t, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout a.key -subj '/CN=Row "
           "Short' -days 30 -outform DER -out short.der && openssl req -x509 -newkey ec -pkeyopt "
           "ec_paramgen_curve:prime256v1 -nodes -keyout b.key -subj '/O=Rows/CN=Row Long' -days 3650 -out long.pem");
  const std::string shortDer = kitFile(t, "short.der");
  std::string b64 = kitFile(t, "long.pem");
  b64 = b64.substr(b64.find('\n') + 1);
  b64 = b64.substr(0, b64.find("-----END"));
  b64.erase(std::remove(b64.begin(), b64.end(), '\n'), b64.end());
  const KMTrustCARow rows[] = {
      {u(shortDer), static_cast<unsigned>(shortDer.size()), nullptr, "short"},
      {nullptr, 0, b64.c_str(), ""},
      {nullptr, 0, nullptr, nullptr},
  };
  KMCMS_SetTrustCATable(rows);
  const struct {
    long daysOn;
    std::vector<std::string> labels;
  } cases[] = {{0, {"short", "CN=Row Long,O=Rows"}}, {100, {"CN=Row Long,O=Rows"}}};
  for (const auto& c : cases) {
    Clock clock(static_cast<long>(std::time(nullptr)) + c.daysOn * 86400);
    KitTempDir db;
    int h = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDb(db.file("k.kdb").c_str(), kPw, 0, &h), NTXKM_OK);
    NTXKM_LabelList* l = nullptr;
    ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), NTXKM_OK);
    std::vector<std::string> got;
    for (NTXKM_LabelList* p = l; p; p = p->next) {
      got.push_back(p->label);
      unsigned char trusted = 0, key = 1;
      EXPECT_EQ(NTXKM_IsTrusted(h, p->label, &trusted), NTXKM_OK);
      EXPECT_EQ(trusted, 1);
      EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, p->label, &key), NTXKM_OK);
      EXPECT_EQ(key, 0);
    }
    NTXKM_FreeLabelList(l);
    EXPECT_EQ(got, c.labels) << c.daysOn;
    NTXKM_CloseKeyDb(h);
    // Switched off: no certificates.
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(db.file("n.kdb").c_str(), kPw, 0, 1, false, false, &h), NTXKM_OK);
    ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), NTXKM_OK);
    EXPECT_EQ(l, nullptr);
    NTXKM_CloseKeyDb(h);
  }
  // A row the store refuses (a label taken) ends the walk; the new database is removed.
  const KMTrustCARow twice[] = {
      {u(shortDer), static_cast<unsigned>(shortDer.size()), nullptr, "same"},
      {nullptr, 0, b64.c_str(), "same"},
      {nullptr, 0, nullptr, nullptr},
  };
  KMCMS_SetTrustCATable(twice);
  KitTempDir db;
  int h = 0;
  EXPECT_NE(NTXKM_CreateNewKeyDb(db.file("k.kdb").c_str(), kPw, 0, &h), NTXKM_OK);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(kmExists(db.file("k.kdb")));
  EXPECT_FALSE(kmExists(db.file("k.rdb")));
  EXPECT_FALSE(kmExists(db.file("k.crl")));
  // A row that is no certificate: its code, also the end.
  const KMTrustCARow junk[] = {{nullptr, 0, "QUJD", "junk"}, {nullptr, 0, nullptr, nullptr}};
  KMCMS_SetTrustCATable(junk);
  EXPECT_NE(NTXKM_CreateNewKeyDb(db.file("j.kdb").c_str(), kPw, 0, &h), NTXKM_OK);
  EXPECT_FALSE(kmExists(db.file("j.kdb")));
  KMCMS_SetTrustCATable(nullptr);
}

}  // namespace
