// A key-database manager in memory, for the store's cases: it keeps the contract of
// the manager interface (null and empty lists for nothing found, new records owned by
// the caller, record ids one more than the last, 571004 for changes of a read-only
// database before 574027-574029 for a table it lacks, the duplicate codes of the
// label and signature keys) without any file.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxdbutility.h"

class FakeDBIterator : public NTXDBIterator {
 public:
  explicit FakeDBIterator(int t) : table(t) {}
  bool isKindOf(const NTXString& name) const override { return name.compare("FakeDBIterator") == 0; }
  int table;
  size_t next = 0;  // index into the table's order of ids
};

class FakeDBManager : public NTXDBManager {
 public:
  struct Tables {
    // record id -> DER, per table (0 key, 1 key pair, 2 CRL)
    std::map<unsigned, std::string> rows[3];
    unsigned last[3] = {0, 0, 0};
    bool enabled[3] = {true, true, true};
    std::string password = "pw";  // what setDBPassword checks
  };
  FakeDBManager(std::shared_ptr<Tables> t, NTXDBConnectInfo::AccessMode mode) : d_t(t), d_mode(mode) {}
  NTXDBManager* duplicate() const override { return new FakeDBManager(d_t, d_mode); }

  NTXDBIterator* getKeyIterator() override { return iter(0); }
  NTXDBIterator* getKeyPairIterator() override { return iter(1); }
  NTXDBIterator* getCRLIterator() override { return iter(2); }
  NTXASNKeyRecord* getKeyNextRecord(NTXDBIterator& it) override { return next<NTXASNKeyRecord>(it, 0); }
  NTXASNKeyPairRecord* getKeyPairNextRecord(NTXDBIterator& it) override { return next<NTXASNKeyPairRecord>(it, 1); }
  NTXASNCRLRecord* getCRLNextRecord(NTXDBIterator& it) override { return next<NTXASNCRLRecord>(it, 2); }

  NTXASNKeyRecord* getKeyByIndex(DBKeyUniqueIndex i, const NTXASNObject& k) override {
    return one<NTXASNKeyRecord>(0, i, k);
  }
  NTXASNKeyPairRecord* getKeyPairByIndex(DBKeyPairUniqueIndex i, const NTXASNObject& k) override {
    return one<NTXASNKeyPairRecord>(1, i, k);
  }
  NTXASNCRLRecord* getCRLByIndex(DBCRLUniqueIndex i, const NTXASNObject& k) override {
    return one<NTXASNCRLRecord>(2, i, k);
  }
  NTXASNKeyRecordContainer* getKeyByIndex(DBKeyMultiIndex i, const NTXASNObject& k) override {
    return many<NTXASNKeyRecord, NTXASNKeyRecordContainer>(0, i, k);
  }
  NTXASNKeyPairRecordContainer* getKeyPairByIndex(DBKeyPairMultiIndex i, const NTXASNObject& k) override {
    return many<NTXASNKeyPairRecord, NTXASNKeyPairRecordContainer>(1, i, k);
  }
  NTXASNCRLRecordContainer* getCRLByIndex(DBCRLMultiIndex i, const NTXASNObject& k) override {
    return many<NTXASNCRLRecord, NTXASNCRLRecordContainer>(2, i, k);
  }
  unsigned long getKeyCountByIndex(DBKeyUniqueIndex i, const NTXASNObject& k) override { return ids(0, i, k, true).size(); }
  unsigned long getKeyPairCountByIndex(DBKeyPairUniqueIndex i, const NTXASNObject& k) override {
    return ids(1, i, k, true).size();
  }
  unsigned long getCRLCountByIndex(DBCRLUniqueIndex i, const NTXASNObject& k) override { return ids(2, i, k, true).size(); }
  unsigned long getKeyCountByIndex(DBKeyMultiIndex i, const NTXASNObject& k) override { return ids(0, i, k, false).size(); }
  unsigned long getKeyPairCountByIndex(DBKeyPairMultiIndex i, const NTXASNObject& k) override {
    return ids(1, i, k, false).size();
  }
  unsigned long getCRLCountByIndex(DBCRLMultiIndex i, const NTXASNObject& k) override { return ids(2, i, k, false).size(); }
  void insertKey(NTXASNKeyRecord& r) override { insert(0, r); }
  void insertKeyPair(NTXASNKeyPairRecord& r) override { insert(1, r); }
  void insertCRL(NTXASNCRLRecord& r) override { insert(2, r); }
  void updateKeyByIndex(DBKeyUniqueIndex i, NTXASNKeyRecord& r) override { update(0, i, r); }
  void updateKeyPairByIndex(DBKeyPairUniqueIndex i, NTXASNKeyPairRecord& r) override { update(1, i, r); }
  void updateCRLByIndex(DBCRLUniqueIndex i, NTXASNCRLRecord& r) override { update(2, i, r); }
  int deleteKeyByIndex(DBKeyUniqueIndex i, const NTXASNObject& k) override {
    writable();
    return erase(0, ids(0, i, k, true));
  }
  int deleteKeyPairByIndex(DBKeyPairUniqueIndex i, const NTXASNObject& k) override {
    writable();
    return erase(1, ids(1, i, k, true));
  }
  int deleteCRLByIndex(DBCRLUniqueIndex i, const NTXASNObject& k) override {
    writable();
    return erase(2, ids(2, i, k, true));
  }
  int deleteKeyByIndex(DBKeyMultiIndex i, const NTXASNObject& k) override {
    writable();
    return erase(0, ids(0, i, k, false));
  }
  int deleteKeyPairByIndex(DBKeyPairMultiIndex i, const NTXASNObject& k) override {
    writable();
    return erase(1, ids(1, i, k, false));
  }
  int deleteCRLByIndex(DBCRLMultiIndex i, const NTXASNObject& k) override {
    writable();
    return erase(2, ids(2, i, k, false));
  }
  bool isKeyEnabled() override { return d_t->enabled[0]; }
  bool isKeyPairEnabled() override { return d_t->enabled[1]; }
  bool isCRLEnabled() override { return d_t->enabled[2]; }
  void enableKey() override { d_t->enabled[0] = true; }
  void enableKeyPair() override { d_t->enabled[1] = true; }
  void enableCRL() override { d_t->enabled[2] = true; }
  int getDBVersion() override { return 4; }
  bool hasDBPasswordExpired() override { return false; }
  long getDBPasswordExpirationTime() override { return 0; }
  void setDBPasswordExpirationTime(long) override { writable(); }
  void setDBPassword(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword, long) override {
    writable();
    if (std::string(reinterpret_cast<const char*>(oldPassword.data()), oldPassword.length()) != d_t->password)
      throw NTXDBException("fake", __LINE__, NTXDB_ERR_INVALID_DB_PASSWORD, "");
    d_t->password.assign(reinterpret_cast<const char*>(newPassword.data()), newPassword.length());
  }
  NTXString getDBLabel() override { return "fake label"; }
  void setDBLabel(const NTXString&) override { writable(); }
  void deleteDBOnDisconnect() override { writable(); }

 private:
  static const char* source() { return "fake"; }
  void writable() const {
    if (d_mode != NTXDBConnectInfo::READ_WRITE) throw NTXDBException(source(), __LINE__, NTX_ERR_NOT_SUPPORTED, "");
  }
  void table(int t) const {
    static const int codes[3] = {NTXDB_ERR_KEY_TABLE_NOT_ENABLED, NTXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED,
                                 NTXDB_ERR_CRL_TABLE_NOT_ENABLED};
    if (!d_t->enabled[t]) throw NTXDBException(source(), __LINE__, codes[t], "");
  }
  NTXDBIterator* iter(int t) {
    table(t);
    return new FakeDBIterator(t);
  }
  template <class R>
  static std::unique_ptr<R> decode(const std::string& der) {
    std::unique_ptr<R> r(new R);
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), der.size()), *r);
    return r;
  }
  template <class R>
  R* next(NTXDBIterator& iterator, int t) {
    table(t);
    if (!iterator.isKindOf("FakeDBIterator") || static_cast<FakeDBIterator&>(iterator).table != t)
      throw NTXDBException(source(), __LINE__, NTX_ERR_INVALID_ARGUMENT, "iter is invalid");
    FakeDBIterator& it = static_cast<FakeDBIterator&>(iterator);
    if (it.next >= d_t->rows[t].size()) return nullptr;
    auto row = d_t->rows[t].begin();
    std::advance(row, it.next++);
    return decode<R>(row->second).release();
  }
  // The keys of a record under the unique index numbers (0 the id).
  std::vector<std::string> keysOf(int t, const std::string& der) {
    std::vector<std::string> k;
    auto sha = [](const NTXASNObject& o) { return kitString(NTXDBUtility::getSHA1Digest(o, nullptr)); };
    if (t == 0) {
      auto r = decode<NTXASNKeyRecord>(der);
      const NTXASNx509Certificate& c = r->getCertificate();
      NTXASNIssuerAndSerialNumber ias;
      NTXASNUtility::getIssuerAndSerialNumber(c.tbsCertificate.issuer, c.tbsCertificate.serialNumber, ias);
      k = {kitString(NTXDBUtility::asnToLabelBuffer(r->label)), sha(c.signatureValue), sha(c.tbsCertificate), sha(ias),
           sha(c.tbsCertificate.subject), sha(c.tbsCertificate.subjectPublicKeyInfo)};
    } else if (t == 1) {
      auto r = decode<NTXASNKeyPairRecord>(der);
      k = {kitString(NTXDBUtility::asnToLabelBuffer(r->label)),
           sha(r->getKeyPair().certificationRequest.certificationRequestInfo.subjectPKInfo)};
    } else {
      auto r = decode<NTXASNCRLRecord>(der);
      k = {kitString(NTXDBUtility::asnToLabelBuffer(r->label)), sha(r->crl.signatureValue), sha(r->crl.tbsCertList),
           sha(r->crl.tbsCertList.issuer)};
    }
    return k;
  }
  // The key of a look-up object under an index (unique: 1-4 / multi: 1-2).
  std::string keyOf(int index, bool unique, const NTXASNObject& key) {
    auto sha = [](const NTXASNObject& o) { return kitString(NTXDBUtility::getSHA1Digest(o, nullptr)); };
    if (unique && index == 1) return kitString(NTXDBUtility::asnToLabelBuffer(NTXDBUtility::downcastLabelString(key)));
    return sha(key);
  }
  // The slot of keysOf for an index.
  static int slotOf(int t, int index, bool unique) {
    if (unique) return index - 1;
    if (t == 0) return index == 1 ? 4 : 5;
    return 3;  // CRL issuer
  }
  std::vector<unsigned> ids(int t, int index, const NTXASNObject& key, bool unique) {
    table(t);
    std::vector<unsigned> out;
    if (unique && index == 0) {
      const unsigned id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
      if (d_t->rows[t].count(id)) out.push_back(id);
      return out;
    }
    const int limit = unique ? (t == 0 ? 4 : t == 1 ? 2 : 3) : (t == 0 ? 2 : t == 1 ? 0 : 1);
    if (index < 0 || index > limit)
      throw NTXDBException(source(), __LINE__, NTX_ERR_INVALID_ARGUMENT, "asnObj is invalid - wrong type");
    if (!unique && index == 0) {
      for (const auto& row : d_t->rows[t]) out.push_back(row.first);
      return out;
    }
    const std::string wanted = keyOf(index, unique, key);
    for (const auto& row : d_t->rows[t])
      if (keysOf(t, row.second)[slotOf(t, index, unique)] == wanted) out.push_back(row.first);
    return out;
  }
  template <class R>
  R* one(int t, int index, const NTXASNObject& key) {
    const std::vector<unsigned> found = ids(t, index, key, true);
    return found.empty() ? nullptr : decode<R>(d_t->rows[t][found[0]]).release();
  }
  template <class R, class List>
  List* many(int t, int index, const NTXASNObject& key) {
    const std::vector<unsigned> found = ids(t, index, key, false);
    std::unique_ptr<List> out(new List(NTXOWNERSHIP_OWNER));
    for (unsigned id : found) out->push_back(decode<R>(d_t->rows[t][id]).release());
    return out.release();
  }
  // 574021 label, 574022 signature or public key (the key pair table) taken by
  // another record.
  void unique(int t, const std::string& der, unsigned except) {
    const std::vector<std::string> mine = keysOf(t, der);
    for (const auto& row : d_t->rows[t]) {
      if (row.first == except) continue;
      const std::vector<std::string> theirs = keysOf(t, row.second);
      if (theirs[0] == mine[0]) throw NTXDBException(source(), __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL, "");
      if (theirs[1] == mine[1])
        throw NTXDBException(source(), __LINE__,
                             t == 1 ? NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO : NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE,
                             "");
    }
  }
  template <class R>
  void insert(int t, R& record) {
    writable();
    table(t);
    const unsigned id = d_t->last[t] + 1;
    NTXDBUtility::recordIDToASN(id, record.version);
    const std::string der = kitString(NTXASNUtility::getDEREncoding(record));
    unique(t, der, 0);
    d_t->rows[t][id] = der;
    d_t->last[t] = id;
  }
  template <class R>
  void update(int t, int index, R& record) {
    writable();
    table(t);
    std::vector<unsigned> found;
    if (index == 0) {
      found = ids(t, 0, record.version, true);
    } else {
      const std::string der = kitString(NTXASNUtility::getDEREncoding(record));
      const std::string wanted = keysOf(t, der)[index - 1];
      for (const auto& row : d_t->rows[t])
        if (keysOf(t, row.second)[index - 1] == wanted) found.push_back(row.first);
    }
    if (found.empty()) throw NTXDBException(source(), __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
    NTXDBUtility::recordIDToASN(found[0], record.version);
    const std::string der = kitString(NTXASNUtility::getDEREncoding(record));
    unique(t, der, found[0]);
    d_t->rows[t][found[0]] = der;
  }
  int erase(int t, const std::vector<unsigned>& found) {
    for (unsigned id : found) d_t->rows[t].erase(id);
    return static_cast<int>(found.size());
  }
  static std::string kitString(const NTXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
  }

  std::shared_ptr<Tables> d_t;
  NTXDBConnectInfo::AccessMode d_mode;
};
