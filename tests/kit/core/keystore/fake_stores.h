// In-memory managers behind the stores and sources that only forward: a slot manager,
// a CSP manager and a directory manager over lists of certificate items, pairs and
// CRLs.  Each records every call it receives ("getItems(Cert,1,0)" and the like) in a
// log shared with its duplicates, counts its live objects, and can be told to throw
// from the next calls.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxcspmanager.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/runtime/ntxerrors.h"

// The content and the call log that a fake and its duplicates share.
struct FakeContent {
  std::vector<std::pair<std::string, std::string>> certs;  // DER, label
  std::vector<std::pair<std::string, std::string>> pairs;  // certificate DER, label (keys are empty)
  std::vector<std::string> pairKeys;                       // key blobs of the pairs (PKCS#11 records), when given
  std::vector<std::string> crls;                           // DER
  // Filled by call() in the order of arrival; tests compare the last entry, or the size before and
  // after a step.
  std::vector<std::string> calls;
  int live = 0;                // objects alive (managers and iterators)
  bool loginRequired = false;
  bool loggedIn = false;
  int throwFrom = -1;          // calls before the fake starts throwing; -1 never
  int throwCode = 577905;
  bool throwOtherKind = false;  // throw a std::runtime_error instead of the module's exception

  // Logs first and throws afterwards, so a failing call still shows in the log. With throwFrom at
  // 2, two calls pass while it counts down to 0 and the third throws. It then stays at 0, so later
  // calls throw as well until a test sets it back to -1.
  void call(const std::string& c) {
    calls.push_back(c);
    // Has to come before the next test, which holds for the same throwFrom and would otherwise
    // throw the module's exception first.
    if (throwFrom == 0 && throwOtherKind) throw std::runtime_error("fake module failure");
    // The same exception class is thrown for the slot, CSP and directory fakes, so tests of the
    // latter two compare only the code.
    if (throwFrom == 0) throw NTXPKCS11Exception("fake", 0, throwCode, "C_FindObjects", 0x30);
    if (throwFrom > 0) --throwFrom;
  }
  // Gives an empty string for an empty log, since back() on an empty vector is undefined.
  std::string last() const { return calls.empty() ? std::string() : calls.back(); }
};

// Returns a new item that the caller owns. Pointer and size are passed together, so zero bytes
// inside the DER do not shorten it.
inline NTXCertItem* fakeCert(const std::pair<std::string, std::string>& c) {
  return new NTXCertItem(NTXBuffer(c.first.data(), c.first.size()), NTXBuffer(c.second.data(), c.second.size()));
}
inline NTXKeyCertItem* fakePair(const std::pair<std::string, std::string>& c) {
  return new NTXKeyCertItem(NTXKRYKey(), NTXBuffer(c.first.data(), c.first.size()),
                            NTXBuffer(c.second.data(), c.second.size()));
}
// The i-th pair of the content, with its key reference when the content has one.
inline NTXKeyCertItem* fakePair(const FakeContent& c, size_t i) {
  // Needs i below pairs.size(); the callers in this header check it first.
  const auto& p = c.pairs[i];
  // The key list may be shorter than the pair list. With two pairs and one key, pair 0 gets the
  // key and pair 1 falls back to the empty one.
  if (i >= c.pairKeys.size()) return fakePair(p);
  const std::string& blob = c.pairKeys[i];
  // The blob becomes an RSA private key in PKCS#11 format, so the item carries a reference record
  // and not key material in the clear.
  const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(blob.data()), static_cast<unsigned>(blob.size())));
  return new NTXKeyCertItem(key, NTXBuffer(p.first.data(), p.first.size()), NTXBuffer(p.second.data(), p.second.size()));
}

// ---- slot manager

class FakeSlotIterator : public NTXSlotManager::Iterator {
 public:
  // Keeps the pointer to the kind and a reference to the content without copying either, so both
  // must outlive the iterator; the managers pass string literals.
  FakeSlotIterator(FakeContent& c, const char* kind) : d_c(c), d_kind(kind) { ++d_c.live; }
  ~FakeSlotIterator() override { --d_c.live; }
  // The kind word takes the place of a class name here, and own() uses it to tell the iterators
  // apart.
  bool isKindOf(const NTXString& name) const override { return name.compare(d_kind) == 0; }
  // Index of the next entry to hand out, kept per iterator so that several can run over the same
  // content independently.
  size_t position = 0;

 private:
  FakeContent& d_c;
  const char* d_kind;
};

// Answers from the shared content and ignores the search keys: a lookup by any value returns the
// same items. Methods that pass through call() are logged and can be made to fail; the others,
// such as those for plain key items, return a fixed answer and leave no trace.
class FakeSlotManager : public NTXSlotManager {
 public:
  explicit FakeSlotManager(FakeContent& c) : d_c(c) { ++d_c.live; }
  ~FakeSlotManager() override { --d_c.live; }
  // A new object over the same content: a login, a log entry or a throw setting made through one
  // manager is seen by every duplicate, while live rises by one.
  NTXSlotManager* duplicate() const override { return new FakeSlotManager(d_c); }
  // The comma operator runs call() first and then yields the value after it, so a set failure
  // throws before anything is returned.
  bool isReadOnly() override { return d_c.call("isReadOnly"), false; }
  bool isTokenPresent() override { return true; }
  // Turns false after login() and true again after logout(), provided the content asks for a login
  // at all.
  bool isLoginRequired() override { return d_c.call("isLoginRequired"), d_c.loginRequired && !d_c.loggedIn; }
  bool isPasswordRequired() override { return true; }
  Iterator* getKeyIterator() override { return new FakeSlotIterator(d_c, "key"); }
  // The iterator is made only after call() has returned, so a thrown failure leaves live as it
  // was.
  Iterator* getCertIterator() override { return d_c.call("getCertIterator"), new FakeSlotIterator(d_c, "cert"); }
  Iterator* getKeyCertIterator() override {
    d_c.call("getKeyCertIterator");
    return new FakeSlotIterator(d_c, "keycert");
  }
  Iterator* getKeyCertReqIterator() override {
    d_c.call("getKeyCertReqIterator");
    return new FakeSlotIterator(d_c, "req");
  }
  NTXKeyItem* getNextKeyItem(Iterator&) override { return nullptr; }
  NTXCertItem* getNextCertItem(Iterator& i) override {
    d_c.call("getNextCertItem");
    // Runs after the logging, so an iterator of the wrong kind is refused but the attempt is still
    // on record.
    FakeSlotIterator& it = own(i, "cert");
    // The position moves on only when an item is returned. Two certificates are given out at
    // positions 0 and 1; after that each call answers null.
    return it.position < d_c.certs.size() ? fakeCert(d_c.certs[it.position++]) : nullptr;
  }
  NTXKeyCertItem* getNextKeyCertItem(Iterator& i) override {
    d_c.call("getNextKeyCertItem");
    FakeSlotIterator& it = own(i, "keycert");
    return it.position < d_c.pairs.size() ? fakePair(d_c, it.position++) : nullptr;
  }
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& i) override {
    d_c.call("getNextKeyCertReqItem");
    // Called for its check alone, as there are no requests to step through.
    own(i, "req");
    return nullptr;
  }
  NTXKeyItem* getItem(KeyUniqueIndex, const NTXASNObject&) override { return nullptr; }
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject&) override {
    // The index is written as its number, so the log shows the value that arrived and not the name
    // of the enumerator.
    d_c.call("getItem(Cert," + std::to_string(index) + ")");
    // Hands out the first certificate for any index and key, or null when there are none.
    return d_c.certs.empty() ? nullptr : fakeCert(d_c.certs[0]);
  }
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject&) override {
    d_c.call("getItem(KeyCert," + std::to_string(index) + ")");
    return nullptr;
  }
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject&) override {
    d_c.call("getItem(KeyCertReq," + std::to_string(index) + ")");
    return nullptr;
  }
  NTXKeyItemContainer* getItems(KeyMultiIndex, const NTXASNObject&) override {
    return new NTXKeyItemContainer(NTXOWNERSHIP_OWNER);
  }
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject&, int flags) override {
    // The flags follow the index as a second number, so a test can see both, as in
    // "getItems(Cert,1,0)".
    d_c.call("getItems(Cert," + std::to_string(index) + "," + std::to_string(flags) + ")");
    // The unique_ptr holds the list while it is filled, so an exception on the way frees the list
    // and, since it owns them, the items already in it.
    std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
    for (const auto& c : d_c.certs) out->push_back(fakeCert(c));
    return out.release();
  }
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItems(KeyCert," + std::to_string(index) + ")");
    std::unique_ptr<NTXKeyCertItemContainer> out(new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER));
    for (size_t i = 0; i < d_c.pairs.size(); ++i) out->push_back(fakePair(d_c, i));
    return out.release();
  }
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItems(KeyCertReq," + std::to_string(index) + ")");
    return new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER);
  }
  unsigned long getItemCount(KeyMultiIndex, const NTXASNObject&) override { return 0; }
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(Cert," + std::to_string(index) + ")");
    return static_cast<unsigned long>(d_c.certs.size());
  }
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(KeyCert," + std::to_string(index) + ")");
    // Counting pairs is the one operation here that enforces the login; the other pair methods
    // answer without it. The call has already been logged when this throws.
    if (d_c.loginRequired && !d_c.loggedIn)
      throw NTXPKCS11Exception("fake", 0, NTXPKCS11_ERR_LOGIN_REQUIRED, "Login is required to access private keys");
    return static_cast<unsigned long>(d_c.pairs.size());
  }
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(KeyCertReq," + std::to_string(index) + ")");
    return 0;
  }
  int insertItem(const NTXKeyItem&) override { return 0; }
  // The inserts, updates and deletes below change nothing in the content. They log the item kind
  // and report 1, or 0 without a log entry for plain key items.
  int insertItem(const NTXCertItem&) override { return d_c.call("insertItem(Cert)"), 1; }
  int insertItem(const NTXKeyCertItem&) override { return d_c.call("insertItem(KeyCert)"), 1; }
  int insertItem(const NTXKeyCertReqItem&) override { return d_c.call("insertItem(KeyCertReq)"), 1; }
  int updateItem(const NTXKeyItem&, const NTXKeyItem&) override { return 0; }
  int updateItem(const NTXCertItem&, const NTXCertItem&) override { return d_c.call("updateItem(Cert)"), 1; }
  int updateItem(const NTXKeyCertItem&, const NTXKeyCertItem&) override { return d_c.call("updateItem(KeyCert)"), 1; }
  int updateItem(const NTXKeyCertReqItem&, const NTXKeyCertReqItem&) override {
    return d_c.call("updateItem(KeyCertReq)"), 1;
  }
  // Takes a request and the certificate issued for it, and logs both kinds so that it can be told
  // from an update of one request by another.
  int updateItem(const NTXKeyCertReqItem&, const NTXCertItem&) override {
    return d_c.call("updateItem(KeyCertReq,Cert)"), 1;
  }
  int deleteItem(const NTXKeyItem&) override { return 0; }
  int deleteItem(const NTXCertItem&) override { return d_c.call("deleteItem(Cert)"), 1; }
  int deleteItem(const NTXKeyCertItem&) override { return d_c.call("deleteItem(KeyCert)"), 1; }
  int deleteItem(const NTXKeyCertReqItem&) override { return d_c.call("deleteItem(KeyCertReq)"), 1; }
  // The deletes by index are neither logged nor carried out; they report zero.
  int deleteItem(KeyUniqueIndex, const NTXASNObject&) override { return 0; }
  int deleteItem(CertUniqueIndex, const NTXASNObject&) override { return 0; }
  int deleteItem(KeyCertUniqueIndex, const NTXASNObject&) override { return 0; }
  int deleteItem(KeyCertReqUniqueIndex, const NTXASNObject&) override { return 0; }
  DeleteCount deleteItems(KeyMultiIndex, const NTXASNObject&) override { return DeleteCount{0, 0}; }
  DeleteCount deleteItems(CertMultiIndex, const NTXASNObject&) override { return DeleteCount{0, 0}; }
  DeleteCount deleteItems(KeyCertMultiIndex, const NTXASNObject&) override { return DeleteCount{0, 0}; }
  DeleteCount deleteItems(KeyCertReqMultiIndex, const NTXASNObject&) override { return DeleteCount{0, 0}; }
  NTXKRYAlgorithmFactory* getNTXKRYAlgorithmFactory(const NTXKRYAttachInfo::PKCS11&) override { return nullptr; }
  void initToken(const NTXBuffer&, const NTXString&) override {}
  void initPassword(const NTXBuffer&, const NTXBuffer&) override {}
  // Accepts any PIN and writes it to the log so that a test can compare the bytes that arrived.
  // The length is passed along, since the buffer need not end in a zero.
  void login(const NTXBuffer& pin) override {
    d_c.call("login(" + std::string(reinterpret_cast<const char*>(pin.getValue()), pin.getLength()) + ")");
    // Set after call(), so a login that is made to fail leaves the token logged out.
    d_c.loggedIn = true;
  }
  void logout() override {
    d_c.call("logout");
    d_c.loggedIn = false;
  }
  // Logs the old and the new value, separated by a comma, and stores neither; later logins do not
  // depend on it.
  void setPassword(const NTXBuffer& o, const NTXBuffer& n) override {
    d_c.call("setPassword(" + std::string(reinterpret_cast<const char*>(o.getValue()), o.getLength()) + "," +
             std::string(reinterpret_cast<const char*>(n.getValue()), n.getLength()) + ")");
  }
  void setSessionType(int) override {}
  NTXString getLabel() override { return d_c.call("getLabel"), NTXString("fake token"); }
  unsigned long getSlotId() override { return 7; }
  NTXString getTokenModel() override { return "model"; }
  NTXString getTokenManufacturer() override { return "maker"; }
  NTXString getTokenSerialNumber() override { return "1"; }

 private:
  // Compares the kind word and only then casts, since static_cast checks nothing. A "cert"
  // iterator passed to getNextKeyCertItem ends in the exception and not in a walk over the wrong
  // list.
  FakeSlotIterator& own(Iterator& i, const char* kind) {
    if (!i.isKindOf(kind))
      throw NTXPKCS11Exception("fake", 0, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
    return static_cast<FakeSlotIterator&>(i);
  }
  FakeContent& d_c;
};

// ---- CSP manager

class FakeCspIterator : public NTXCspManager::Iterator {
 public:
  // Counted in live like the managers, which lets a test see whether a store deletes the manager's
  // iterator along with its own.
  FakeCspIterator(FakeContent& c, const char* kind) : d_c(c), d_kind(kind) { ++d_c.live; }
  ~FakeCspIterator() override { --d_c.live; }
  bool isKindOf(const NTXString& name) const override { return name.compare(d_kind) == 0; }
  size_t position = 0;

 private:
  FakeContent& d_c;
  const char* d_kind;
};

// Works like the slot fake over the same kind of content, but has no login and does not check
// iterator kinds. The reserved methods do nothing and leave no log entry.
class FakeCspManager : public NTXCspManager {
 public:
  explicit FakeCspManager(FakeContent& c) : d_c(c) { ++d_c.live; }
  ~FakeCspManager() override { --d_c.live; }
  NTXCspManager* duplicate() const override { return new FakeCspManager(d_c); }
  void reserved3() override {}
  void reserved4() override {}
  void reserved5() override {}
  void reserved6() override {}
  Iterator* getCertIterator() override { return d_c.call("getCertIterator"), new FakeCspIterator(d_c, "cert"); }
  Iterator* getKeyCertIterator() override {
    d_c.call("getKeyCertIterator");
    return new FakeCspIterator(d_c, "keycert");
  }
  Iterator* getKeyCertReqIterator() override {
    d_c.call("getKeyCertReqIterator");
    return new FakeCspIterator(d_c, "req");
  }
  void reserved10() override {}
  NTXCertItem* getNextCertItem(Iterator& i) override {
    d_c.call("getNextCertItem");
    // The cast is unchecked, so the iterator must be one this class made; the store under test
    // turns away foreign iterators before they get here.
    FakeCspIterator& it = static_cast<FakeCspIterator&>(i);
    return it.position < d_c.certs.size() ? fakeCert(d_c.certs[it.position++]) : nullptr;
  }
  NTXKeyCertItem* getNextKeyCertItem(Iterator& i) override {
    d_c.call("getNextKeyCertItem");
    FakeCspIterator& it = static_cast<FakeCspIterator&>(i);
    // Uses the overload without keys, so pairs from this fake have an empty key even when pairKeys
    // is filled.
    return it.position < d_c.pairs.size() ? fakePair(d_c.pairs[it.position++]) : nullptr;
  }
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator&) override { return d_c.call("getNextKeyCertReqItem"), nullptr; }
  void reserved14() override {}
  // Single lookups answer null whatever the content holds; the tests look at the logged index, and
  // deleting the null result is harmless.
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject&) override {
    d_c.call("getItem(Cert," + std::to_string(index) + ")");
    return nullptr;
  }
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject&) override {
    d_c.call("getItem(KeyCert," + std::to_string(index) + ")");
    return nullptr;
  }
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject&) override {
    d_c.call("getItem(KeyCertReq," + std::to_string(index) + ")");
    return nullptr;
  }
  void reserved18() override {}
  // Returns every certificate for any index and key. The trust-point test relies on this to show
  // that the source itself filters by signature.
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItems(Cert," + std::to_string(index) + ")");
    std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
    for (const auto& c : d_c.certs) out->push_back(fakeCert(c));
    return out.release();
  }
  // Gives an empty list whatever pairs holds, and the caller owns it.
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItems(KeyCert," + std::to_string(index) + ")");
    return new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER);
  }
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItems(KeyCertReq," + std::to_string(index) + ")");
    return new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER);
  }
  void reserved22() override {}
  // Reports the size of the whole list, without regard to the index or the key.
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(Cert," + std::to_string(index) + ")");
    return static_cast<unsigned long>(d_c.certs.size());
  }
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(KeyCert," + std::to_string(index) + ")");
    return static_cast<unsigned long>(d_c.pairs.size());
  }
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject&) override {
    d_c.call("getItemCount(KeyCertReq," + std::to_string(index) + ")");
    return 0;
  }
  void reserved26() override {}
  // As in the slot fake, changes are logged and reported as 1 without touching the content.
  int insertItem(const NTXCertItem&) override { return d_c.call("insertItem(Cert)"), 1; }
  int insertItem(const NTXKeyCertItem&) override { return d_c.call("insertItem(KeyCert)"), 1; }
  int insertItem(const NTXKeyCertReqItem&) override { return d_c.call("insertItem(KeyCertReq)"), 1; }
  void reserved30() override {}
  int updateItem(const NTXCertItem&, const NTXCertItem&) override { return d_c.call("updateItem(Cert)"), 1; }
  int updateItem(const NTXKeyCertItem&, const NTXKeyCertItem&) override { return d_c.call("updateItem(KeyCert)"), 1; }
  int updateItem(const NTXKeyCertReqItem&, const NTXKeyCertReqItem&) override {
    return d_c.call("updateItem(KeyCertReq)"), 1;
  }
  int updateItem(const NTXKeyCertReqItem&, const NTXCertItem&) override {
    return d_c.call("updateItem(KeyCertReq,Cert)"), 1;
  }
  void reserved35() override {}
  int deleteItem(const NTXCertItem&) override { return d_c.call("deleteItem(Cert)"), 1; }
  int deleteItem(const NTXKeyCertItem&) override { return d_c.call("deleteItem(KeyCert)"), 1; }
  int deleteItem(const NTXKeyCertReqItem&) override { return d_c.call("deleteItem(KeyCertReq)"), 1; }
  void reserved39() override {}
  void reserved40() override {}
  void reserved41() override {}
  void reserved42() override {}
  void reserved43() override {}
  void reserved44() override {}
  void reserved45() override {}
  void reserved46() override {}
  // Offers no factory of its own and leaves no log entry.
  NTXKRYAlgorithmFactory* createAlgorithmFactory() override { return nullptr; }
  void reserved48() override {}
  void reserved49() override {}

 private:
  FakeContent& d_c;
};

// ---- directory manager

class FakeDirManager : public NTXDIRManager {
 public:
  // Keeps a reference to the content, which must therefore outlive the manager and all its
  // duplicates.
  explicit FakeDirManager(FakeContent& c) : d_c(c) { ++d_c.live; }
  ~FakeDirManager() override { --d_c.live; }
  NTXDIRManager* duplicate() const override { return new FakeDirManager(d_c); }
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name&) override { return certs("getCACertificates"); }
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name&) override {
    return certs("getUserCertificates");
  }
  NTXASNCRLContainer* getARLs(const NTXASNx500Name&) override { return crls("getARLs"); }
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name&) override { return crls("getCRLs"); }
  // The URI goes into the log text, so a test can check that it arrived unchanged.
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override { return crls("getViaURI(" + std::string(uri.c_str()) + ")"); }

 private:
  // Serves both certificate lookups, which differ only in the logged name, and ignores the
  // directory name asked for.
  NTXASNCertificateContainer* certs(const std::string& what) {
    d_c.call(what);
    std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
    for (const auto& c : d_c.certs) {
      // Decodes into an object held by a unique_ptr; if the decoder throws, this object and the
      // partly filled list are both freed.
      std::unique_ptr<NTXASNx509Certificate> x(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(
          NTXASNCBuffer(reinterpret_cast<const unsigned char*>(c.first.data()), static_cast<unsigned>(c.first.size())),
          *x);
      // Hands the certificate over to the list, which was made as an owner and deletes it later.
      out->push_back(x.release());
    }
    return out.release();
  }
  // Logs the lookup and answers with an empty list, never null, which the caller owns.
  NTXASNCRLContainer* crls(const std::string& what) {
    d_c.call(what);
    return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
  }
  FakeContent& d_c;
};
