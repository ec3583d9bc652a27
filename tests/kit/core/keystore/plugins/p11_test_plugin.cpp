// A least PKCS#11 token plug-in "libntx8p11_64.so" for the key stores' tests: the
// manager and slot manager interfaces over a vendor module's C_ functions, as far as
// the token stores use them: token facts and flags, login and logout, PIN change,
// certificate and key-and-certificate items with look-ups by label, signature,
// to-be-signed part, issuer and serial, subject and key, insertion and deletion of
// certificates, and private keys as token key reference records.  The plug-in keeps
// no requests (their lists are empty); everything else answers 571004.
//
// The environment word list NTXKIT_STANDIN_NTX8P11 changes the entry: "silent"
// registers none, "null" answers null.
#include <dlfcn.h>
#include <stdlib.h>

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"

namespace {

// The entry turns a connect record into a manager bound to one loaded module; that manager hands
// out slot managers, which turn token objects into the kit's items. Duplicated slot managers share
// one SlotState: a session opened on first need, its type, and the mutex guarding both. Methods
// that use the session take this mutex, and helpers marked as under the lock expect it held, so a
// helper that locks for itself has to run before its caller locks. Certificates are read afresh
// from the token for each look-up, and check turns a failed return code into an exception.
const char kSource[] = "p11testplugin";

// The list and the word both get a blank on either side, so only whole words match: "silent null"
// contains " null ", "nullable" does not. The words have to be separated by blanks, and an unset
// variable holds none.
bool has(const char* word) {
  const char* v = getenv("NTXKIT_STANDIN_NTX8P11");
  if (!v) return false;
  const std::string words = " " + std::string(v) + " ";
  return words.find(" " + std::string(word) + " ") != std::string::npos;
}

// The line recorded in the exception is the one in this helper, the same for all callers, so the
// name passed in what is the only trace of the method that was called.
[[noreturn]] void notSupported(const char* what) {
  throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED, (std::string(what) + " is not supported here").c_str());
}

[[noreturn]] void failed(int code, const char* function, CK_RV rv) {
  throw NTXPKCS11Exception(kSource, __LINE__, code, function, static_cast<int>(rv));
}

// A module call's failure as the interface reports it: PIN errors 577014, a removed
// token 577008, the others by the function's group.
void check(CK_RV rv, int group, const char* function) {
  if (rv == CKR_OK) return;
  // A removed token keeps its own code whatever group the caller passed, so a caller can tell it
  // from a call that failed for another reason.
  if (rv == CKR_TOKEN_NOT_PRESENT) throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_TOKEN_NOT_PRESENT, function);
  if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_EXPIRED ||
      rv == CKR_PIN_LOCKED || rv == CKR_USER_PIN_NOT_INITIALIZED) {
    // The failed-call text of the session group, under the PIN code.
    const NTXPKCS11Exception text(kSource, __LINE__, group, function, static_cast<int>(rv));
    // Only the message is taken over from the session group's exception; the code callers see is
    // the PIN one.
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_PIN, text.getMessage());
  }
  failed(group, function, rv);
}

// PKCS#11 text fields have a fixed width, are padded with blanks and carry no terminator, hence
// the explicit length. A 32-byte label holding "test" and 28 blanks gives "test"; leading and
// inner blanks stay, and a field of padding alone gives an empty string.
std::string trimmed(const CK_UTF8CHAR* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// ---- modules: loaded once per path, initialised once, kept for the process

struct Module {
  std::string path;
  // The function list in f lies inside the library behind this handle, so the handle stays open as
  // long as managers may still call through f.
  void* handle = nullptr;
  CK_FUNCTION_LIST* f = nullptr;
};

// Held during the whole load as well as the map access, so two threads asking for the same path
// cannot both initialise it.
std::mutex s_modulesLock;
// Allocated on the heap and never deleted, so no static destructor takes the map away while
// another global's destructor may still use a module at process exit.
std::map<std::string, Module*>* s_modules = new std::map<std::string, Module*>;

// Modules are looked up by the exact path text. One enters the map only after C_Initialize has
// been accepted, so a load that failed is tried again on the next call instead of being answered
// from the map.
Module* moduleOf(const std::string& path) {
  std::lock_guard<std::mutex> lock(s_modulesLock);
  auto found = s_modules->find(path);
  if (found != s_modules->end()) return found->second;
  std::unique_ptr<Module> m(new Module);
  m->path = path;
  m->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle)
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, ("dlopen " + path).c_str());
  // C_GetFunctionList is the one PKCS#11 function that may be called before C_Initialize; the
  // other calls go through the table it yields.
  auto get = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(m->handle, "C_GetFunctionList"));
  if (!get) throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, "C_GetFunctionList");
  check(get(&m->f), NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_GetFunctionList");
  CK_C_INITIALIZE_ARGS args;
  // Zeroing leaves the mutex callbacks and the reserved pointer null. Together with
  // CKF_OS_LOCKING_OK this asks the module to lock with the system's own primitives, which is
  // needed because each SlotState has its own mutex and two of them may call the module at once.
  std::memset(&args, 0, sizeof args);
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = m->f->C_Initialize(&args);
  // Initialisation is per process, so other code, or a second spelling of the same path, may have
  // done it before. The module is usable then, and the answer counts as success.
  if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) check(rv, NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_Initialize");
  (*s_modules)[path] = m.get();
  // The map's pointer is the lasting one from here on; until it was stored, the unique_ptr would
  // have freed the record on an exception.
  return m.release();
}

// ---- token objects

struct Attribute {
  std::vector<unsigned char> bytes;
  // Tells an attribute that exists with an empty value (true, no bytes) from one the object lacks
  // or the token withholds (false).
  bool present = false;
};

// The slot state that duplicates share.
struct SlotState {
  // The module and the slot are set before the state is shared and do not change afterwards, so
  // they may be read without the lock.
  Module* module;
  CK_SLOT_ID slot;
  std::mutex lock;
  // Counts the slot managers pointing here. It starts at 1 for the first one, whose constructor
  // does not count itself; duplicate adds one for each further manager.
  std::atomic<long> uses{1};
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // Describes the session that is open now, while sessionType says what is wanted; sessionLocked
  // brings the two together.
  bool readWrite = false;
  // The value 1 asks for a read-write session, and any other value leaves it read-only.
  int sessionType = 0;

  CK_FUNCTION_LIST* f() { return module->f; }

  // The open session (opened or widened as the session type asks); under lock.
  CK_SESSION_HANDLE sessionLocked() {
    // A read-write session also serves read-only wishes, so only a missing session or a read-only
    // one with type 1 leads to a new one. For example, a state read with type 0 and then set to 1
    // gets a second, read-write session on its next use, and the first is closed.
    const bool wantRW = sessionType == 1;
    if (session != CK_INVALID_HANDLE && (readWrite || !wantRW)) return session;
    // The new handle stays in a local until C_OpenSession has succeeded, so a failure leaves the
    // old session in place and usable.
    CK_SESSION_HANDLE fresh = CK_INVALID_HANDLE;
    check(f()->C_OpenSession(slot, CKF_SERIAL_SESSION | (wantRW ? CKF_RW_SESSION : 0), nullptr, nullptr, &fresh),
          NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_OpenSession");
    // The login belongs to the application: it stays while the new session is open.
    if (session != CK_INVALID_HANDLE) f()->C_CloseSession(session);
    session = fresh;
    readWrite = wantRW;
    return session;
  }

  // Expects the lock held and may open the session as a side effect. Only the two user states
  // count: a public session or a security officer's login gives false.
  bool userLoggedIn() {
    CK_SESSION_INFO info;
    check(f()->C_GetSessionInfo(sessionLocked(), &info), NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_GetSessionInfo");
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
  }

  CK_TOKEN_INFO token() {
    CK_TOKEN_INFO info;
    check(f()->C_GetTokenInfo(slot, &info), NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_GetTokenInfo");
    return info;
  }

  // Asks twice, first with a null pointer for the length and then for the bytes. Expects the lock
  // held, as both calls go through the shared session.
  Attribute attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    Attribute a;
    CK_ATTRIBUTE t = {type, nullptr, 0};
    CK_RV rv = f()->C_GetAttributeValue(sessionLocked(), object, &t, 1);
    // A missing or withheld attribute is an ordinary result and leaves present false; other
    // failures go on to check and throw.
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE || t.ulValueLen == CK_UNAVAILABLE_INFORMATION)
      return a;
    check(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_GetAttributeValue");
    a.bytes.resize(t.ulValueLen);
    t.pValue = a.bytes.data();
    check(f()->C_GetAttributeValue(sessionLocked(), object, &t, 1), NTXPKCS11_ERR_OBJECTFUNCTION_FAILED,
          "C_GetAttributeValue");
    // The second call reports the length actually written, which may be less than the length
    // announced.
    a.bytes.resize(t.ulValueLen);
    a.present = true;
    return a;
  }

  // Collects the handles completely and ends the search before returning, because a session allows
  // one object search at a time and callers go on to read attributes or start another search.
  // Expects the lock held.
  std::vector<CK_OBJECT_HANDLE> find(std::vector<CK_ATTRIBUTE> tpl) {
    const CK_SESSION_HANDLE s = sessionLocked();
    check(f()->C_FindObjectsInit(s, tpl.data(), tpl.size()), NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> out;
    // Up to 32 handles come per round, and only an empty round ends the loop: 40 objects take
    // three calls, giving 32, 8 and 0.
    for (;;) {
      CK_OBJECT_HANDLE batch[32];
      CK_ULONG n = 0;
      const CK_RV rv = f()->C_FindObjects(s, batch, 32, &n);
      if (rv != CKR_OK) {
        // The search has to be ended before the exception leaves, or the next C_FindObjectsInit on
        // this session would be refused as an operation still active. Its own result is ignored so
        // that the first error is the one reported.
        f()->C_FindObjectsFinal(s);
        check(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjects");
      }
      if (n == 0) break;
      out.insert(out.end(), batch, batch + n);
    }
    check(f()->C_FindObjectsFinal(s), NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjectsFinal");
    return out;
  }
};

// An absent attribute has no bytes and so becomes an empty buffer; callers that must tell it from
// an empty value look at present first.
NTXBuffer bufferOf(const Attribute& a) { return NTXBuffer(a.bytes.data(), static_cast<unsigned long>(a.bytes.size())); }

// A certificate object of the token.
struct TokenCert {
  // Needed by deletion only; the items handed to callers carry the DER and the label, not the
  // handle.
  CK_OBJECT_HANDLE handle;
  NTXBuffer der, label, id;
};

// ---- iterators: a snapshot of items of one kind

template <class Item, class List>
class SnapshotIterator : public NTXSlotManager::Iterator {
 public:
  explicit SnapshotIterator(const char* name) : d_name(name), d_items(NTXOWNERSHIP_OWNER) {}
  // Matches its own name alone and no base class name, which is what lets ownIterator tell one
  // instantiation from another before it casts.
  bool isKindOf(const NTXString& name) const override { return name.compare(d_name) == 0; }
  NTXString getInstanceName() const override { return d_name; }
  List& items() { return d_items; }
  // Hands out a copy that the caller owns and that outlives the iterator, then null at the end and
  // on each later call. The list was filled at creation, so later changes on the token do not
  // show, and there is no way back to the start.
  Item* next() { return d_position < d_items.size() ? new Item(*d_items[d_position++]) : nullptr; }

 private:
  // Kept as a bare pointer, so the name has to outlive the iterator; the constants below do.
  const char* d_name;
  List d_items;
  uint64_t d_position = 0;
};

typedef SnapshotIterator<NTXCertItem, NTXCertItemContainer> CertIterator;
typedef SnapshotIterator<NTXKeyCertItem, NTXKeyCertItemContainer> KeyCertIterator;
typedef SnapshotIterator<NTXKeyCertReqItem, NTXKeyCertReqItemContainer> RequestIterator;
const char kCertIterator[] = "P11TestCertIterator";
const char kKeyCertIterator[] = "P11TestKeyCertIterator";
const char kRequestIterator[] = "P11TestKeyCertReqIterator";
const char kKeyIterator[] = "P11TestKeyIterator";

template <class It>
It& ownIterator(NTXSlotManager::Iterator& iterator, const char* name) {
  // The name is checked first because the static_cast verifies nothing: a key-and-certificate
  // iterator passed to getNextCertItem would otherwise be read as the wrong list type.
  if (!iterator.isKindOf(name))
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT,
                             "The iterator is not compatible with the function");
  return static_cast<It&>(iterator);
}

// The value of a look-up key: a character string's UTF-8 text, else its DER.
std::string keyText(const NTXASNObject& key) {
  // Labels are stored on the token as bare text, so a string key must lose its ASN.1 header before
  // the comparison. The UTF8String "abc" gives the 3 bytes 61 62 63, whereas its DER would be the
  // 5 bytes 0C 03 61 62 63. A string whose text cannot be fetched falls through to the DER form.
  if (NTXASNUTF8String::isSameClass(key)) {
    NTXASNBuffer text;
    if (static_cast<const NTXASNUTF8String&>(key).get_value_UTF8(text) == 0)
      return std::string(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  }
  NTXASNBuffer der;
  key.write(der);
  return std::string(reinterpret_cast<const char*>(der.get_storage()), der.get_length());
}

// Serves to compare ASN.1 values of different classes: DER has one encoding per value, so equal
// bytes mean equal values, tag and length included.
std::string derOf(const NTXASNObject& o) {
  NTXASNBuffer der;
  o.write(der);
  return std::string(reinterpret_cast<const char*>(der.get_storage()), der.get_length());
}

std::string bytesOf(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// Which certificates a unique (unique true) or multi index selects.
bool selects(int index, bool unique, const NTXASNObject& key, const TokenCert& c) {
  // The callers' index enumerations arrive as plain numbers, and certificates and
  // key-and-certificate pairs share these cases, so both kinds of enumeration have to keep the
  // same numbering.
  NTXASNx509Certificate cert;
  NTXASNUtility::setDEREncoding(c.der.get(), cert);
  const NTXASNTBSCertificate& tbs = cert.tbsCertificate;
  if (unique) {
    switch (index) {
      case 0: return bytesOf(c.label) == keyText(key);
      // Compared as DER, so the key has to be the same ASN.1 type as the field; for the signature
      // that is a BIT STRING, not its bare bytes.
      case 1: return derOf(cert.signatureValue) == derOf(key);
      case 2: return derOf(tbs) == derOf(key);
      // A serial number is unique only within its issuer, so the two are joined into one structure
      // and compared together.
      case 3: {
        NTXASNIssuerAndSerialNumber ias;
        NTXASNUtility::getIssuerAndSerialNumber(tbs.issuer, tbs.serialNumber, ias);
        return derOf(ias) == derOf(key);
      }
      default: return false;
    }
  }
  // Index 0 takes everything and ignores the key, which is why full listings may pass an ASN.1
  // NULL. An unknown index selects nothing instead of failing.
  switch (index) {
    case 0: return true;
    case 1: return derOf(tbs.subject) == derOf(key);
    case 2: return derOf(tbs.subjectPublicKeyInfo) == derOf(key);
    default: return false;
  }
}

class TestSlotManager : public NTXSlotManager {
 public:
  explicit TestSlotManager(SlotState* state) : d(state) {}
  ~TestSlotManager() override {
    // fetch_sub gives the count before the subtraction, so 1 means that this was the last manager.
    // With three managers the destructors see 3, 2 and 1, and only the third goes on to free the
    // state.
    if (d->uses.fetch_sub(1) != 1) return;
    // The last one closes the session, and with it the login.
    if (d->session != CK_INVALID_HANDLE) d->f()->C_CloseSession(d->session);
    delete d;
  }
  NTXSlotManager* duplicate() const override {
    // Counted before the new manager exists, as the constructor leaves the count alone.
    d->uses.fetch_add(1);
    return new TestSlotManager(d);
  }

  bool isReadOnly() override {
    std::lock_guard<std::mutex> lock(d->lock);
    return (d->token().flags & CKF_WRITE_PROTECTED) != 0;
  }
  // Works without the lock because it uses only the fixed slot and module and no session. An empty
  // slot gives false here, whereas the token queries throw for it.
  bool isTokenPresent() override {
    CK_SLOT_INFO info;
    check(d->f()->C_GetSlotInfo(d->slot, &info), NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotInfo");
    return (info.flags & CKF_TOKEN_PRESENT) != 0;
  }
  bool isLoginRequired() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_TOKEN_INFO t = d->token();
    // The flags are tested before the login state, so a token that has neither a login requirement
    // nor a user PIN is answered without opening a session.
    if (!(t.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED))) return false;
    // On a protected authentication path the PIN is entered on the device itself, so no login
    // through a password is asked for.
    if (t.flags & CKF_PROTECTED_AUTHENTICATION_PATH) return false;
    return !d->userLoggedIn();
  }
  bool isPasswordRequired() override {
    std::lock_guard<std::mutex> lock(d->lock);
    return (d->token().flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0;
  }

  Iterator* getKeyIterator() override { notSupported("getKeyIterator"); }
  Iterator* getCertIterator() override {
    std::unique_ptr<CertIterator> it(new CertIterator(kCertIterator));
    // certItems returns bare pointers; the iterator's list is an owning one and takes them over.
    for (NTXCertItem* item : certItems()) it->items().push_back(item);
    return it.release();
  }
  Iterator* getKeyCertIterator() override {
    std::unique_ptr<KeyCertIterator> it(new KeyCertIterator(kKeyCertIterator));
    for (NTXKeyCertItem* item : pairItems()) it->items().push_back(item);
    return it.release();
  }
  Iterator* getKeyCertReqIterator() override {
    // The list is empty in any case, but a caller who is not logged in gets the login error, as
    // with the key-and-certificate iterator.
    privateAccess();
    return new RequestIterator(kRequestIterator);
  }
  NTXKeyItem* getNextKeyItem(Iterator& iterator) override {
    // An iterator of a different kind is refused as an invalid argument before the missing support
    // is reported.
    ownIterator<Iterator>(iterator, kKeyIterator);
    notSupported("getNextKeyItem");
  }
  NTXCertItem* getNextCertItem(Iterator& iterator) override {
    return ownIterator<CertIterator>(iterator, kCertIterator).next();
  }
  NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) override {
    return ownIterator<KeyCertIterator>(iterator, kKeyCertIterator).next();
  }
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) override {
    return ownIterator<RequestIterator>(iterator, kRequestIterator).next();
  }

  NTXKeyItem* getItem(KeyUniqueIndex, const NTXASNObject&) override { notSupported("getItem(KeyUniqueIndex)"); }
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) override {
    // For a unique index the search ends at the first match in the token's order. The caller owns
    // the result, and null means that nothing matched.
    std::vector<NTXCertItem*> all = certItems(index, true, &key);
    for (size_t i = 1; i < all.size(); ++i) delete all[i];
    return all.empty() ? nullptr : all[0];
  }
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) override {
    std::vector<NTXKeyCertItem*> all = pairItems(index, true, &key);
    for (size_t i = 1; i < all.size(); ++i) delete all[i];
    return all.empty() ? nullptr : all[0];
  }
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex, const NTXASNObject&) override {
    privateAccess();
    return nullptr;
  }
  NTXKeyItemContainer* getItems(KeyMultiIndex, const NTXASNObject&) override { notSupported("getItems(KeyMultiIndex)"); }
  // The last argument has no influence on the result, which is why getItemCount can pass 0. No
  // match gives an empty list, not null.
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key, int) override {
    std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
    for (NTXCertItem* item : certItems(index, false, &key)) out->push_back(item);
    return out.release();
  }
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) override {
    std::unique_ptr<NTXKeyCertItemContainer> out(new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER));
    for (NTXKeyCertItem* item : pairItems(index, false, &key)) out->push_back(item);
    return out.release();
  }
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex, const NTXASNObject&) override {
    privateAccess();
    return new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER);
  }
  unsigned long getItemCount(KeyMultiIndex, const NTXASNObject&) override { notSupported("getItemCount(KeyMultiIndex)"); }
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override {
    // Counting builds the complete list and frees it again, so it costs as much as fetching the
    // items.
    std::unique_ptr<NTXCertItemContainer> l(getItems(index, key, 0));
    return static_cast<unsigned long>(l->size());
  }
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override {
    std::unique_ptr<NTXKeyCertItemContainer> l(getItems(index, key));
    return static_cast<unsigned long>(l->size());
  }
  unsigned long getItemCount(KeyCertReqMultiIndex, const NTXASNObject&) override {
    privateAccess();
    return 0;
  }

  int insertItem(const NTXKeyItem&) override { notSupported("insertItem(NTXKeyItem)"); }
  int insertItem(const NTXCertItem& item) override {
    std::lock_guard<std::mutex> lock(d->lock);
    // Permission is checked before the certificate is parsed, and the lock stays held from here to
    // the creation, so no duplicate of this slot manager can insert the same label in between.
    writeAccess();
    // Labels are compared byte for byte, case included. A certificate without a label counts as
    // having an empty one, so a second unlabelled certificate is refused too.
    const std::string label = bytesOf(item.getLabel());
    for (const TokenCert& c : tokenCerts())
      if (bytesOf(c.label) == label)
        throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL, "");
    const NTXBuffer der = item.getCertificateDER();
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(der.get(), cert);
    // PKCS#11 wants these three attributes DER-encoded, the serial number included: serial 5 is
    // stored as 02 01 05, not as the single byte 05.
    const std::string subject = derOf(cert.tbsCertificate.subject), issuer = derOf(cert.tbsCertificate.issuer),
                      serial = derOf(cert.tbsCertificate.serialNumber);
    // The key id pkcs11-tool gives: SHA-1 of the public key's bits.
    const NTXBuffer bits = NTXKRYUtility::convertBitString(cert.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey);
    // pairItems joins a certificate to its private key through CKA_ID, so a certificate inserted
    // here forms a pair only if the key on the token carries this same id.
    const NTXBuffer id = NTXKRYUtility::digestData_SHA1(bits.get(), nullptr);
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    // CKA_TOKEN true makes the object outlast the session, and CKA_PRIVATE false keeps it readable
    // without a login, on which the certificate look-ups rely.
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // The template holds pointers only, so the strings and buffers it refers to must stay alive
    // and unchanged until C_CreateObject returns.
    std::vector<CK_ATTRIBUTE> tpl = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
        {CKA_ID, const_cast<unsigned char*>(id.getValue()), id.getLength()},
        {CKA_SUBJECT, const_cast<char*>(subject.data()), subject.size()},
        {CKA_ISSUER, const_cast<char*>(issuer.data()), issuer.size()},
        {CKA_SERIAL_NUMBER, const_cast<char*>(serial.data()), serial.size()},
        {CKA_VALUE, const_cast<unsigned char*>(der.getValue()), der.getLength()},
    };
    CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
    check(d->f()->C_CreateObject(d->sessionLocked(), tpl.data(), tpl.size(), &h), NTXPKCS11_ERR_OBJECTFUNCTION_FAILED,
          "C_CreateObject");
    return 1;
  }
  int insertItem(const NTXKeyCertItem&) override { notSupported("insertItem(NTXKeyCertItem)"); }
  int insertItem(const NTXKeyCertReqItem&) override { notSupported("insertItem(NTXKeyCertReqItem)"); }
  int updateItem(const NTXKeyItem&, const NTXKeyItem&) override { notSupported("updateItem"); }
  int updateItem(const NTXCertItem&, const NTXCertItem&) override { notSupported("updateItem"); }
  int updateItem(const NTXKeyCertItem&, const NTXKeyCertItem&) override { notSupported("updateItem"); }
  int updateItem(const NTXKeyCertReqItem&, const NTXKeyCertReqItem&) override { notSupported("updateItem"); }
  int updateItem(const NTXKeyCertReqItem&, const NTXCertItem&) override { notSupported("updateItem"); }
  int deleteItem(const NTXKeyItem&) override { notSupported("deleteItem(NTXKeyItem)"); }
  int deleteItem(const NTXCertItem& item) override {
    std::lock_guard<std::mutex> lock(d->lock);
    writeAccess();
    // The match is on the complete DER and ignores the label, so an item whose label differs from
    // the token's still finds its certificate.
    const std::string der = bytesOf(item.getCertificateDER());
    int removed = 0;
    // The handles were gathered and the search ended before the loop starts, so destroying objects
    // does not disturb it. All copies of the certificate go, and the answer tells only whether
    // there was one: two copies still give 1.
    for (const TokenCert& c : tokenCerts()) {
      if (bytesOf(c.der) != der) continue;
      check(d->f()->C_DestroyObject(d->sessionLocked(), c.handle), NTXPKCS11_ERR_OBJECTFUNCTION_FAILED,
            "C_DestroyObject");
      removed = 1;
    }
    return removed;
  }
  int deleteItem(const NTXKeyCertItem&) override { notSupported("deleteItem(NTXKeyCertItem)"); }
  int deleteItem(const NTXKeyCertReqItem&) override { notSupported("deleteItem(NTXKeyCertReqItem)"); }
  int deleteItem(KeyUniqueIndex, const NTXASNObject&) override { notSupported("deleteItem(KeyUniqueIndex)"); }
  int deleteItem(CertUniqueIndex, const NTXASNObject&) override { notSupported("deleteItem(CertUniqueIndex)"); }
  int deleteItem(KeyCertUniqueIndex, const NTXASNObject&) override { notSupported("deleteItem(KeyCertUniqueIndex)"); }
  int deleteItem(KeyCertReqUniqueIndex, const NTXASNObject&) override { notSupported("deleteItem(KeyCertReqUniqueIndex)"); }
  DeleteCount deleteItems(KeyMultiIndex, const NTXASNObject&) override { notSupported("deleteItems"); }
  DeleteCount deleteItems(CertMultiIndex, const NTXASNObject&) override { notSupported("deleteItems"); }
  DeleteCount deleteItems(KeyCertMultiIndex, const NTXASNObject&) override { notSupported("deleteItems"); }
  DeleteCount deleteItems(KeyCertReqMultiIndex, const NTXASNObject&) override { notSupported("deleteItems"); }
  NTXKRYAlgorithmFactory* getNTXKRYAlgorithmFactory(const NTXKRYAttachInfo::PKCS11&) override {
    notSupported("getNTXKRYAlgorithmFactory");
  }
  void initToken(const NTXBuffer&, const NTXString&) override { notSupported("initToken"); }
  void initPassword(const NTXBuffer&, const NTXBuffer&) override { notSupported("initPassword"); }

  void login(const NTXBuffer& pin) override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_RV rv = d->f()->C_Login(d->sessionLocked(), CKU_USER, const_cast<CK_UTF8CHAR_PTR>(pin.getValue()),
                                     pin.getLength());
    // In PKCS#11 the login covers all the application's sessions with the token, so another slot
    // manager may have logged in before; that counts as success.
    if (rv == CKR_USER_ALREADY_LOGGED_IN) return;
    check(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_Login");
  }
  void logout() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_RV rv = d->f()->C_Logout(d->sessionLocked());
    // Being logged out already is the wanted state. A successful logout ends the login for the
    // application's other sessions with this token too.
    if (rv == CKR_USER_NOT_LOGGED_IN) return;
    check(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_Logout");
  }
  void setPassword(const NTXBuffer& oldPin, const NTXBuffer& newPin) override {
    std::lock_guard<std::mutex> lock(d->lock);
    // C_SetPIN needs a read-write session, so session type 1 has to be set beforehand. A wrong old
    // PIN comes back as the PIN error through check, other failures under the token group.
    check(d->f()->C_SetPIN(d->sessionLocked(), const_cast<CK_UTF8CHAR_PTR>(oldPin.getValue()), oldPin.getLength(),
                           const_cast<CK_UTF8CHAR_PTR>(newPin.getValue()), newPin.getLength()),
          NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_SetPIN");
  }
  void setSessionType(int sessionType) override {
    std::lock_guard<std::mutex> lock(d->lock);
    // Once read-write, the type stays so: after 0, 1, 0 it is still 1. The state is shared, so a
    // duplicate asking for less cannot take write access from the others. The session itself
    // changes at its next use, not here.
    if (d->sessionType != 1) d->sessionType = sessionType;
  }
  NTXString getLabel() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_TOKEN_INFO t = d->token();
    return trimmed(t.label, sizeof t.label).c_str();
  }
  unsigned long getSlotId() override { return d->slot; }
  NTXString getTokenModel() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_TOKEN_INFO t = d->token();
    return trimmed(t.model, sizeof t.model).c_str();
  }
  NTXString getTokenManufacturer() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_TOKEN_INFO t = d->token();
    return trimmed(t.manufacturerID, sizeof t.manufacturerID).c_str();
  }
  NTXString getTokenSerialNumber() override {
    std::lock_guard<std::mutex> lock(d->lock);
    const CK_TOKEN_INFO t = d->token();
    return trimmed(t.serialNumber, sizeof t.serialNumber).c_str();
  }

 private:
  // Under the lock.
  std::vector<TokenCert> tokenCerts() {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    std::vector<TokenCert> out;
    for (CK_OBJECT_HANDLE h : d->find({{CKA_CLASS, &cls, sizeof cls}})) {
      // An object without a readable value cannot be parsed or compared, so it is left out; a
      // missing label or id merely becomes an empty buffer.
      const Attribute value = d->attribute(h, CKA_VALUE);
      if (!value.present) continue;
      out.push_back(TokenCert{h, bufferOf(value), bufferOf(d->attribute(h, CKA_LABEL)), bufferOf(d->attribute(h, CKA_ID))});
    }
    return out;
  }

  // Private objects need a logged-in session.
  void privateAccess() {
    // Takes the mutex itself, and std::mutex is not recursive, so calling this with the lock held
    // would hang. writeAccess below has the opposite rule.
    std::lock_guard<std::mutex> lock(d->lock);
    if (!d->userLoggedIn())
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_LOGIN_REQUIRED, "Login is required to access private keys");
  }

  // Under the lock.
  void writeAccess() {
    // Three conditions share one error: the token is writable, the user is logged in, and the
    // session type is 1. The login test may open the session, already with the type asked for.
    if ((d->token().flags & CKF_WRITE_PROTECTED) || !d->userLoggedIn() || d->sessionType != 1)
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_LOGIN_REQUIRED,
                               "Token is write protected or login is required.");
  }

  // The defaults select all certificates. The vector holds bare pointers that the caller has to
  // own, and the lock is taken here, so callers must not hold it.
  std::vector<NTXCertItem*> certItems(int index = 0, bool unique = false, const NTXASNObject* key = nullptr) {
    std::lock_guard<std::mutex> lock(d->lock);
    std::vector<NTXCertItem*> out;
    const NTXASNNull all;
    for (const TokenCert& c : tokenCerts()) {
      if (!selects(index, unique, key ? *key : all, c)) continue;
      if (unique && !out.empty()) break;
      out.push_back(new NTXCertItem(c.der, c.label));
    }
    return out;
  }

  std::vector<NTXKeyCertItem*> pairItems(int index = 0, bool unique = false, const NTXASNObject* key = nullptr) {
    // Has to come before the lock below, since it locks and releases the same mutex.
    privateAccess();
    std::lock_guard<std::mutex> lock(d->lock);
    std::vector<NTXKeyCertItem*> out;
    const NTXASNNull all;
    const NTXString tokenLabel = trimmed(d->token().label, 32).c_str();
    for (const TokenCert& c : tokenCerts()) {
      // Without an id there is nothing to join on, and an empty CKA_ID in the search could match
      // unrelated keys that have an empty id as well.
      if (c.id.getLength() == 0 || !selects(index, unique, key ? *key : all, c)) continue;
      CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
      const std::vector<CK_OBJECT_HANDLE> keys =
          d->find({{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, const_cast<unsigned char*>(c.id.getValue()), c.id.getLength()}});
      // A certificate whose key is not on this token is no pair and is passed over. If several
      // keys share the id, the first one found is used.
      if (keys.empty()) continue;
      const Attribute keyType = d->attribute(keys[0], CKA_KEY_TYPE);
      // RSA stands unless the token reports a type of exactly the expected size; memcpy is used
      // because the bytes come from a plain byte vector.
      CK_KEY_TYPE kt = CKK_RSA;
      if (keyType.bytes.size() == sizeof kt) std::memcpy(&kt, keyType.bytes.data(), sizeof kt);
      NTXASNx509Certificate cert;
      NTXASNUtility::setDEREncoding(c.der.get(), cert);
      // The size comes from the certificate's public key, so nothing has to be read from the
      // private key object for it.
      const unsigned long bits = NTXKRYUtility::getKeySizeInBits(cert.tbsCertificate.subjectPublicKeyInfo);
      // The record only refers to the key, by token label, id, size and subject; the private key's
      // value is never read from the token. A key without a subject gives an empty one.
      const NTXPKCS11ASNKeyRecord record(tokenLabel, c.id, bits, bufferOf(d->attribute(keys[0], CKA_SUBJECT)));
      const NTXBuffer blob = record.getBuffer();
      // EC and DSA are told apart explicitly, and any other type is passed on as RSA.
      const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE,
                          kt == CKK_EC ? NTXKRYKey::ALGORITHM_EC : kt == CKK_DSA ? NTXKRYKey::ALGORITHM_DSA
                                                                                 : NTXKRYKey::ALGORITHM_RSA,
                          NTXKRYKey::FORMAT_PKCS11, blob.get());
      out.push_back(new NTXKeyCertItem(key, c.der, c.label));
      // Stops at the first complete pair, not at the first matching certificate: one without a key
      // was skipped above and the search went on.
      if (unique) break;
    }
    return out;
  }

  SlotState* d;  // shared with the duplicates
};

// Holds only a pointer to the module, which is never freed, so managers can be duplicated and
// deleted in any order, and slot managers may outlive them.
class TestPKCS11Manager : public NTXPKCS11Manager {
 public:
  explicit TestPKCS11Manager(Module* m) : d_module(m) {}
  NTXPKCS11Manager* duplicate() const override { return new TestPKCS11Manager(d_module); }
  // Each call makes a separate state with its own session and lock; sharing comes only from
  // duplicating the slot manager. Nothing is asked of the module yet, so a wrong slot number shows
  // up at the first use.
  NTXSlotManager* getSlotManager(unsigned long slotId, int sessionType) override {
    SlotState* state = new SlotState;
    state->module = d_module;
    state->slot = slotId;
    NTXSlotManager* slot = new TestSlotManager(state);
    slot->setSessionType(sessionType);
    return slot;
  }
  // Slots without a token are counted too, because getSlotIds lists them all.
  unsigned long getSlotCount() override {
    std::vector<unsigned long> ids;
    getSlotIds(ids);
    return static_cast<unsigned long>(ids.size());
  }
  // The first call fetches the number, the second the ids, and n then holds what was really
  // written. Ids are appended, so entries already in the caller's vector stay. If slots are added
  // between the calls, the module reports a buffer too small and check throws.
  void getSlotIds(std::vector<unsigned long>& slotIds) override {
    CK_ULONG n = 0;
    check(d_module->f->C_GetSlotList(CK_FALSE, nullptr, &n), NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotList");
    std::vector<CK_SLOT_ID> ids(n);
    check(d_module->f->C_GetSlotList(CK_FALSE, ids.data(), &n), NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotList");
    for (CK_ULONG i = 0; i < n; ++i) slotIds.push_back(ids[i]);
  }
  NTXString getLibraryDescription() override { return trimmed(info().libraryDescription, 32).c_str(); }
  NTXString getManufacturer() override { return trimmed(info().manufacturerID, 32).c_str(); }
  NTXString getDLLName() override { return d_module->path.c_str(); }
  // A module reporting Cryptoki 2 and 40 and library 1 and 3 gives "Cryptoki 2.40, library 1.3";
  // the minor numbers are printed as they are, without padding.
  NTXString getVersion() override {
    const CK_INFO i = info();
    return ("Cryptoki " + std::to_string(i.cryptokiVersion.major) + "." + std::to_string(i.cryptokiVersion.minor) +
            ", library " + std::to_string(i.libraryVersion.major) + "." + std::to_string(i.libraryVersion.minor))
        .c_str();
  }

 private:
  CK_INFO info() {
    CK_INFO i;
    check(d_module->f->C_GetInfo(&i), NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_GetInfo");
    return i;
  }
  Module* d_module;
};

void* entry(void* arg) {
  // Tested before the argument, so with this word even a null argument gives null and not an
  // exception.
  if (has("null")) return nullptr;
  if (!arg) throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
  // The cast comes before the kind test because isKindOf is itself a method of the record, so arg
  // has to point to a kit connect record in any case.
  const NTXPKCS11ConnectInfo* info = static_cast<const NTXPKCS11ConnectInfo*>(arg);
  if (!info->isKindOf("NTXPKCS11ConnectInfo"))
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  // The path is built from data and length, so it does not depend on a terminating zero.
  const NTXConstString& path = info->getDLLName();
  return new TestPKCS11Manager(moduleOf(std::string(path.data(), path.length())));
}

// Registers the entry while the library is being loaded and removes it at unloading, so the
// library manager keeps no pointer into code that is gone.
struct PluginGlobal {
  PluginGlobal() {
    if (!has("silent")) NTXLibraryManager::addLibEntry("ntx8p11", &entry);
  }
  ~PluginGlobal() { NTXLibraryManager::removeLibEntries(&entry); }
};

// Statics in one source are built in order of declaration and destroyed in reverse, so the kit's
// global exists before the entry is registered and until after it is removed. Swapping these two
// lines would break that.
NTXCMSGlobal s_kitGlobal;
PluginGlobal s_plugin;

}  // namespace
