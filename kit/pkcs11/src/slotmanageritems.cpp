// SlotManager: the item operations (look-ups, counts, inserts, updates, deletes) and the
// iterators over the token's keys, certificates, pairs and requests.
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/pkcs11/src/pkcs11trace.h"
#include "kit/pkcs11/src/slotmanager.h"
#include "kit/pkcs11/src/slotmanagerutility.h"

namespace {

// Turns calls on items (keys, certificates, certificate-key pairs, requests) into searches and
// writes on token objects. Look-ups collect object handles through SlotManagerUtility and build
// items from them; the item returned belongs to the caller. Counts and bulk deletes are built on
// those look-ups, so they share the same index mapping and login checks. Inserts, updates and
// deletes of an item call requireWrite before searching the token. The objects of one pair are
// tied together by a common CKA_ID, which the update and delete code relies on to find them again.
const char kSource[] = "slotmanager";
typedef SlotManagerUtility U;

// Maps a unique index to the attribute it matches on. An index outside 0 to 3 gives MATCH_NONE, on
// which the look-ups return null without searching the token.
MatchType uniqueMatch(int index) {
  switch (index) {
    case 0:
      return MATCH_LABEL;
    case 1:
      return MATCH_SIGNATURE;
    case 2:
      return MATCH_UNSIGNED_CERTIFICATE;
    case 3:
      return MATCH_ISSUER_AND_SERIAL_NUMBER;
    default:
      return MATCH_NONE;
  }
}

// Maps a multi index to its filter. Index 0 and every unlisted index give MATCH_ALL, so
// getItems(CertMultiIndex) with 0 ignores the key and selects all certificates, and deleteItems
// works on that same selection.
MatchType multiMatch(int index) {
  switch (index) {
    case 1:
      return MATCH_SUBJECT;
    case 2:
      return MATCH_SUBJECT_PUBLIC_KEY_INFO;
    default:
      return MATCH_ALL;
  }
}

NTXBuffer der(const NTXASNObject& o) { return NTXASNUtility::getDEREncoding(o); }

bool equal(const NTXBuffer& a, const NTXBuffer& b) { return a.compare(b) == 0; }

// The subject of a search by subject: the value's own encoding, empty when it has none.
NTXBuffer subjectKey(const NTXASNObject& value) {
  NTXASNBuffer out(NTXASN_ORDINARY);
  if (value.write(out) != 0) return NTXBuffer();
  return NTXBuffer(out.get_storage(), out.get_length());
}

// The snapshot of handles an iterator walks.
class HandleIterator : public NTXSlotManager::Iterator {
 public:
  // The name pointer is kept, not copied, so it must outlive the iterator. The constants passed by
  // the subclasses have static storage and do.
  explicit HandleIterator(const char* name) : d_name(name) {}
  // Type test by name: iteratorOf uses it to tell which getXxxIterator method made the object
  // before casting to it.
  bool isKindOf(const NTXString& name) const override { return name.compare(d_name) == 0; }
  NTXString getInstanceName() const override { return d_name; }
  // Filled once when the iterator is made. Objects written to the token afterwards are not seen,
  // and a handle may refer to an object deleted in the meantime.
  std::vector<unsigned long> handles;
  // Index of the next handle to read; the iterator is exhausted when it equals handles.size().
  size_t cursor = 0;

 private:
  const char* d_name;
};

const char kKeyIterator[] = "SlotManagerKeyIterator";
const char kCertIterator[] = "SlotManagerCertIterator";
const char kKeyCertIterator[] = "SlotManagerKeyCertIterator";

// The key (and request) iterator, the certificate iterator, the key-and-certificate
// iterator.
class SlotManagerKeyIterator : public HandleIterator {
 public:
  SlotManagerKeyIterator() : HandleIterator(kKeyIterator) {}
  static NTXString getClassName() { return kKeyIterator; }
};
class SlotManagerCertIterator : public HandleIterator {
 public:
  SlotManagerCertIterator() : HandleIterator(kCertIterator) {}
  static NTXString getClassName() { return kCertIterator; }
};
class SlotManagerKeyCertIterator : public HandleIterator {
 public:
  SlotManagerKeyCertIterator() : HandleIterator(kKeyCertIterator) {}
  static NTXString getClassName() { return kKeyCertIterator; }
};

// Checks the iterator's kind before the unchecked downcast. The cast goes no further than
// HandleIterator because the subclasses add only a name, no data. Passing a certificate iterator
// to getNextKeyItem, for example, throws NTX_ERR_INVALID_ARGUMENT.
HandleIterator& iteratorOf(NTXSlotManager::Iterator& it, const char* name) {
  if (!it.isKindOf(name))
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return static_cast<HandleIterator&>(it);
}

}  // namespace

// ---- iterators

NTXSlotManager::Iterator* SlotManager::getKeyIterator() {
  P11_TRACE(kSource, "SlotManager::getKeyIterator");
  std::unique_ptr<HandleIterator> it(new SlotManagerKeyIterator());
  U::findAllItems(*this, CKO_PRIVATE_KEY, it->handles, MATCH_ALL, NTXBuffer());
  U::findAllItems(*this, CKO_PUBLIC_KEY, it->handles, MATCH_ALL, NTXBuffer());
  return it.release();
}

NTXSlotManager::Iterator* SlotManager::getKeyCertReqIterator() {
  P11_TRACE(kSource, "SlotManager::getKeyCertReqIterator");
  // A request is found through its private key, so this is a key iterator over private keys alone.
  // It carries the same name as the one from getKeyIterator, and getNextKeyCertReqItem accepts
  // either.
  std::unique_ptr<HandleIterator> it(new SlotManagerKeyIterator());
  U::findAllItems(*this, CKO_PRIVATE_KEY, it->handles, MATCH_ALL, NTXBuffer());
  return it.release();
}

NTXSlotManager::Iterator* SlotManager::getCertIterator() {
  P11_TRACE(kSource, "SlotManager::getCertIterator");
  std::unique_ptr<HandleIterator> it(new SlotManagerCertIterator());
  U::findAllItems(*this, CKO_CERTIFICATE, it->handles, MATCH_ALL, NTXBuffer());
  return it.release();
}

NTXSlotManager::Iterator* SlotManager::getKeyCertIterator() {
  P11_TRACE(kSource, "SlotManager::getKeyCertIterator");
  std::unique_ptr<HandleIterator> it(new SlotManagerKeyCertIterator());
  // Walks certificates, not keys: a pair is built from its certificate, and getNextKeyCertItem
  // skips the certificates for which no pair can be made.
  U::findAllItems(*this, CKO_CERTIFICATE, it->handles, MATCH_ALL, NTXBuffer());
  return it.release();
}

NTXKeyItem* SlotManager::getNextKeyItem(Iterator& iterator) {
  P11_TRACE(kSource, "SlotManager::getNextKeyItem");
  HandleIterator& it = iteratorOf(iterator, kKeyIterator);
  // Null means the end of the walk and nothing else here, because makeKeyItem returns an item or
  // throws.
  if (it.cursor >= it.handles.size()) return nullptr;
  NTXKeyItem* item = U::makeKeyItem(*this, it.handles[it.cursor]);
  // The cursor moves after the read, so when makeKeyItem throws, the next call tries the same
  // handle again.
  ++it.cursor;
  return item;
}

NTXCertItem* SlotManager::getNextCertItem(Iterator& iterator) {
  P11_TRACE(kSource, "SlotManager::getNextCertItem");
  HandleIterator& it = iteratorOf(iterator, kCertIterator);
  const NTXASNNull none;
  // A certificate that yields no unpaired item is passed over within the same call. With three
  // handles of which only the third yields one, the first call returns it with the cursor at 3 and
  // the second call returns null.
  while (it.cursor < it.handles.size()) {
    NTXCertItem* item = U::makeUnpairedCertItem(*this, it.handles[it.cursor], MATCH_ALL, none, false);
    ++it.cursor;
    if (item) return item;
  }
  return nullptr;
}

NTXKeyCertItem* SlotManager::getNextKeyCertItem(Iterator& iterator) {
  P11_TRACE(kSource, "SlotManager::getNextKeyCertItem");
  HandleIterator& it = iteratorOf(iterator, kKeyCertIterator);
  // MATCH_ALL needs no search value, so a null object stands in its place.
  const NTXASNNull none;
  while (it.cursor < it.handles.size()) {
    NTXKeyCertItem* item = U::makeKeyCertItem(*this, it.handles[it.cursor], MATCH_ALL, none);
    ++it.cursor;
    if (item) return item;
  }
  return nullptr;
}

NTXKeyCertReqItem* SlotManager::getNextKeyCertReqItem(Iterator& iterator) {
  P11_TRACE(kSource, "SlotManager::getNextKeyCertReqItem");
  HandleIterator& it = iteratorOf(iterator, kKeyIterator);
  // Keys that give no request are skipped in the loop, so a null result means the handles have run
  // out, not that one key was unsuitable.
  while (it.cursor < it.handles.size()) {
    // The key is read once: the request is made from that item, then signed on the
    // token as every read of a request is.
    std::unique_ptr<NTXKeyItem> key(U::makeKeyItem(*this, it.handles[it.cursor]));
    std::unique_ptr<NTXKeyCertReqItem> item;
    // A key without a blob has no reference to build a request from. makeKeyItem leaves private EC
    // keys in that state, so they are skipped here.
    if (key && key->getKey().getKeyBlob().getLength() > 0) {
      item.reset(U::makeKeyCertReqItem(*this, *key));
      if (item) U::signKeyCertReqItem(*this, *item);
    }
    // Reached whether or not an item was made, otherwise a skipped key would hold the loop on the
    // same handle.
    ++it.cursor;
    if (item) return item.release();
  }
  return nullptr;
}

// ---- look-ups

NTXKeyItem* SlotManager::getItem(KeyUniqueIndex, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItem(KeyUniqueIndex)");
  const NTXBuffer label = der(key);
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // The private key wins when both halves of a pair carry the label; the public key is searched
  // for only when no private key has it. No login is demanded here, unlike in the look-ups for
  // pairs and requests.
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_LABEL, label, h) &&
      !U::findItem(*this, CKO_PUBLIC_KEY, MATCH_LABEL, label, h))
    return nullptr;
  return U::makeKeyItem(*this, h);
}

NTXCertItem* SlotManager::getItem(CertUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItem(CertUniqueIndex)");
  const MatchType match = uniqueMatch(index);
  if (match == MATCH_NONE) return nullptr;
  std::vector<unsigned long> handles;
  // Every certificate is fetched and the match is left to makeCertItem, which receives the match
  // type and the search value. The first certificate that yields an item ends the search.
  U::findAllItems(*this, CKO_CERTIFICATE, handles, MATCH_ALL, NTXBuffer());
  for (unsigned long h : handles)
    if (NTXCertItem* item = U::makeCertItem(*this, h, match, key, false)) return item;
  return nullptr;
}

NTXKeyCertItem* SlotManager::getItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItem(KeyCertUniqueIndex)");
  // A pair includes a private key, so the login check comes first, even before the index is
  // examined.
  requireLogin();
  const MatchType match = uniqueMatch(index);
  if (match == MATCH_NONE) return nullptr;
  std::vector<unsigned long> handles;
  U::findAllItems(*this, CKO_CERTIFICATE, handles, MATCH_ALL, NTXBuffer());
  // The certificates drive the search; a null from makeKeyCertItem moves on to the next one.
  for (unsigned long h : handles)
    if (NTXKeyCertItem* item = U::makeKeyCertItem(*this, h, match, key)) return item;
  return nullptr;
}

NTXKeyCertReqItem* SlotManager::getItem(KeyCertReqUniqueIndex, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItem(KeyCertReqUniqueIndex)");
  requireLogin();
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // Only private keys are searched, so a public key that carries the label does not count as a
  // request.
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_LABEL, der(key), h)) return nullptr;
  return U::makeKeyCertReqItem(*this, h);
}

// Returns every RSA or EC key on the token whatever the index and the search value are, private
// keys first. getItemCount and deleteItems for keys inherit that scope.
NTXKeyItemContainer* SlotManager::getItems(KeyMultiIndex, const NTXASNObject&) {
  P11_TRACE(kSource, "SlotManager::getItems(KeyMultiIndex)");
  // The container owns the items put into it, so an exception part way through the loop releases
  // those already read.
  std::unique_ptr<NTXKeyItemContainer> out(new NTXKeyItemContainer(NTXOWNERSHIP_OWNER));
  std::vector<unsigned long> handles;
  U::findAllItems(*this, CKO_PRIVATE_KEY, handles, MATCH_ALL, NTXBuffer());
  U::findAllItems(*this, CKO_PUBLIC_KEY, handles, MATCH_ALL, NTXBuffer());
  for (unsigned long h : handles) out->push_back(U::makeKeyItem(*this, h));
  return out.release();
}

NTXCertItemContainer* SlotManager::getItems(CertMultiIndex index, const NTXASNObject& key, int trustedOnly) {
  P11_TRACE(kSource, "SlotManager::getItems(CertMultiIndex)");
  const MatchType match = multiMatch(index);
  std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
  std::vector<unsigned long> handles;
  // Only a subject is handed to the token search as a value. For a public key match the buffer is
  // empty and makeCertItem gets the match type and key to decide on each certificate.
  U::findAllItems(*this, CKO_CERTIFICATE, handles, match, match == MATCH_SUBJECT ? subjectKey(key) : NTXBuffer());
  for (unsigned long h : handles)
    if (NTXCertItem* item = U::makeCertItem(*this, h, match, key, trustedOnly != 0)) out->push_back(item);
  return out.release();
}

NTXKeyCertItemContainer* SlotManager::getItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItem(KeyCertMultiIndex)");
  requireLogin();
  const MatchType match = multiMatch(index);
  std::unique_ptr<NTXKeyCertItemContainer> out(new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER));
  std::vector<unsigned long> handles;
  // The search runs over certificates with the same rule as for plain certificates: the subject
  // narrows it up front, other matches are decided in makeKeyCertItem.
  U::findAllItems(*this, CKO_CERTIFICATE, handles, match, match == MATCH_SUBJECT ? subjectKey(key) : NTXBuffer());
  for (unsigned long h : handles)
    if (NTXKeyCertItem* item = U::makeKeyCertItem(*this, h, match, key)) out->push_back(item);
  return out.release();
}

NTXKeyCertReqItemContainer* SlotManager::getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItems(KeyCertReqMultiIndex)");
  requireLogin();
  std::unique_ptr<NTXKeyCertReqItemContainer> out(new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER));
  std::vector<unsigned long> handles;
  // Index 1 selects private keys by their CKA_SUBJECT; every other index takes all private keys.
  // multiMatch is not used, so index 2 has no public key match here.
  if (index == 1)
    U::findAllItems(*this, CKO_PRIVATE_KEY, handles, MATCH_SUBJECT, subjectKey(key));
  else
    U::findAllItems(*this, CKO_PRIVATE_KEY, handles, MATCH_ALL, NTXBuffer());
  for (unsigned long h : handles)
    if (NTXKeyCertReqItem* item = U::makeKeyCertReqItem(*this, h)) out->push_back(item);
  return out.release();
}

unsigned long SlotManager::getItemCount(KeyMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItemCount(KeyMultiIndex)");
  // Counting builds the full list and discards it, so a count costs as much as reading the items
  // and can throw for the same reasons.
  std::unique_ptr<NTXKeyItemContainer> l(getItems(index, key));
  return static_cast<unsigned long>(l->size());
}

unsigned long SlotManager::getItemCount(CertMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItemCount(CertMultiIndex)");
  // The 0 turns off the trusted-only filter, so the count covers the same certificates that
  // deleteItems works through.
  std::unique_ptr<NTXCertItemContainer> l(getItems(index, key, 0));
  return static_cast<unsigned long>(l->size());
}

unsigned long SlotManager::getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItemCount(KeyCertMultiIndex)");
  // The login demanded by getItems applies to this count too, and likewise to the count of
  // requests.
  std::unique_ptr<NTXKeyCertItemContainer> l(getItems(index, key));
  return static_cast<unsigned long>(l->size());
}

unsigned long SlotManager::getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::getItemCount(KeyCertReqMultiIndex)");
  std::unique_ptr<NTXKeyCertReqItemContainer> l(getItems(index, key));
  return static_cast<unsigned long>(l->size());
}

// ---- inserts

int SlotManager::insertItem(const NTXKeyItem& item) {
  P11_TRACE(kSource, "SlotManager::insertItem(NTXKeyItem)");
  requireWrite();
  // isUnique reports a duplicate by throwing, so its result need not be tested.
  U::isUnique(*this, item);
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // The two empty buffers stand for the ID and the subject: makeKeyItem then derives the ID from
  // the key and writes no CKA_SUBJECT.
  return U::makeKeyItem(*this, item, h, NTXBuffer(), NTXBuffer()) ? 1 : 0;
}

int SlotManager::insertItem(const NTXCertItem& item) {
  P11_TRACE(kSource, "SlotManager::insertItem(NTXCertItem)");
  requireWrite();
  U::isUnique(*this, item);
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  NTXBuffer id;
  return U::makeCertItem(*this, item, h, id) ? 1 : 0;
}

// Writes the certificate first, then the key under the certificate's ID, then tidies the public
// key if one is present. Uniqueness is checked for the certificate, not for the key.
int SlotManager::insertItem(const NTXKeyCertItem& item) {
  P11_TRACE(kSource, "SlotManager::insertItem(NTXKeyCertItem)");
  requireWrite();
  const NTXCertItem certItem = item.getCertItem();
  NTXASNx509Certificate cert;
  certItem.getCertificate(cert);
  const NTXBuffer subject = der(cert.tbsCertificate.subject);
  U::isUnique(*this, certItem);
  CK_OBJECT_HANDLE certHandle = CK_INVALID_HANDLE, keyHandle = CK_INVALID_HANDLE;
  NTXBuffer id;
  // Fills id, which the calls below use for the private key and for finding the public key. A key
  // written after this with that ID is what makes the two a pair.
  if (!U::makeCertItem(*this, certItem, certHandle, id)) return 0;
  // When the key cannot be written, the certificate stays on the token.
  if (!U::makeKeyItem(*this, item.getKeyItem(), keyHandle, id, subject)) return 0;
  CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
  try {
    // The public key is optional: when none has this ID the insert still succeeds.
    if (U::findItem(*this, CKO_PUBLIC_KEY, MATCH_ID, id, pub)) {
      PKCS11Template label, subjectTpl;
      label.setBuffer(CKA_LABEL, item.getLabel());
      // Label and subject go in separate calls, label first, so a token that refuses the subject
      // still keeps the new label.
      getClient()->setAttributeValue(&getSessionHandle(), pub, label);
      subjectTpl.setBuffer(CKA_SUBJECT, subject);
      getClient()->setAttributeValue(&getSessionHandle(), pub, subjectTpl);
    }
  } catch (...) {
    // The public key's label and subject are a courtesy.
  }
  return 1;
}

// Handles two cases. A key already on the token is only relabelled and given the subject; a key
// that arrives as data is created together with its public half.
int SlotManager::insertItem(const NTXKeyCertReqItem& item) {
  P11_TRACE(kSource, "SlotManager::insertItem(NTXKeyCertReqItem)");
  requireWrite();
  const NTXKeyItem privateItem = item.getPrivateKeyItem();
  const NTXKRYKey privateKey = privateItem.getKey();
  const NTXBuffer subject = item.getSubjectName();
  const bool onToken = privateKey.getFormat() == NTXKRYKey::FORMAT_PKCS11;
  NTXBuffer recordId;
  if (onToken) {
    NTXPKCS11ASNKeyRecord record(privateKey.getKeyBlob());
    // The subject goes into the record before the search, so the duplicate test looks for a key
    // that already has this subject with this ID. The same key under a different subject is not
    // taken as a duplicate.
    record.setSubjectName(subject);
    recordId = record.getObjectId();
    CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
    if (U::findItem(*this, CKO_PRIVATE_KEY, MATCH_KEY_RECORD, record.getBuffer(), h))
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SUBJECT_AND_ID, "");
  } else {
    // A key that is not yet on the token is checked by its label among the private keys.
    U::isUnique(*this, privateItem);
  }
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  const NTXBuffer noId;
  // With no ID given, makeKeyItem derives one from the key. For DER keys it hashes the modulus, so
  // the private and public halves get the same CKA_ID without being told of each other.
  if (!U::makeKeyItem(*this, privateItem, h, noId, subject)) return 0;
  if (onToken) {
    CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
    // Searched by the record's ID because the private key's ID has not changed. When the public
    // key is there, updating it completes the insert; when it is not, the code below creates it
    // from the request.
    if (U::findItem(*this, CKO_PUBLIC_KEY, MATCH_ID, recordId, pub)) {
      PKCS11Template change;
      change.setBuffer(CKA_LABEL, item.getLabel());
      change.setBuffer(CKA_SUBJECT, subject);
      getClient()->setAttributeValue(&getSessionHandle(), pub, change);
      return 1;
    }
  }
  CK_OBJECT_HANDLE pubHandle = CK_INVALID_HANDLE;
  return U::makeKeyItem(*this, item.getPublicKeyItem(), pubHandle, noId, subject) ? 1 : 0;
}

// ---- updates

int SlotManager::updateItem(const NTXKeyItem& oldItem, const NTXKeyItem& newItem) {
  P11_TRACE(kSource, "SlotManager::updateItem(NTXKeyItem)");
  requireWrite();
  // The label is the one thing this update can change, so equal labels mean nothing to do and the
  // result is 0.
  if (equal(oldItem.getLabel(), newItem.getLabel())) return 0;
  if (oldItem.getKey().getType() != newItem.getKey().getType())
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "The old and new key types must be the same");
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // The search covers one class, private or public, taken from the old key. The other half of a
  // pair keeps its label.
  if (!U::findItem(*this, U::keyClass(oldItem.getKey()), MATCH_LABEL, oldItem.getLabel(), h)) return 0;
  PKCS11Template change;
  change.setBuffer(CKA_LABEL, newItem.getLabel());
  getClient()->setAttributeValue(&getSessionHandle(), h, change);
  return 1;
}

int SlotManager::updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) {
  P11_TRACE(kSource, "SlotManager::updateItem(NTXCertItem)");
  getSessionHandle();
  requireWrite();
  CK_OBJECT_HANDLE old = CK_INVALID_HANDLE;
  // The old certificate is identified by its full DER value, so another certificate with the same
  // label or subject is not touched.
  if (!U::findItem(*this, CKO_CERTIFICATE, MATCH_VALUE, oldItem.getCertificateDER(), old)) return 0;
  // The new certificate is written before the old one goes, and the old one goes only
  // when it was: destroyed first, a failed write would lose the old certificate.
  CK_OBJECT_HANDLE fresh = CK_INVALID_HANDLE;
  NTXBuffer id;
  if (!U::makeCertItem(*this, newItem, fresh, id)) return 0;
  getClient()->destroyObject(&getSessionHandle(), old);
  return 1;
}

// Replaces the certificate when it differs, and carries the changed ID, subject and label over to
// the keys. Changes are gathered in two templates, one for the keys and one for the certificate,
// and written at the end. Once both old objects are found the result is 1, even when nothing
// differs.
int SlotManager::updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) {
  P11_TRACE(kSource, "SlotManager::updateItem(NTXKeyCertItem)");
  requireWrite();
  const NTXPKCS11ASNKeyRecord record(oldItem.getKey().getKeyBlob());
  const NTXBuffer oldId = record.getObjectId();
  CK_OBJECT_HANDLE cert = CK_INVALID_HANDLE, key = CK_INVALID_HANDLE;
  // Both halves must be found before anything is written, so a missing one leaves the token as it
  // was.
  if (!U::findItem(*this, CKO_CERTIFICATE, MATCH_ID, oldId, cert)) return 0;
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_ID, oldId, key)) return 0;
  PKCS11Template keyTpl, certTpl;
  if (!equal(oldItem.getCertificateDER(), newItem.getCertificateDER())) {
    CK_OBJECT_HANDLE fresh = CK_INVALID_HANDLE;
    NTXBuffer newId;
    const NTXCertItem newCert = newItem.getCertItem();
    if (U::makeCertItem(*this, newCert, fresh, newId)) {
      getClient()->destroyObject(&getSessionHandle(), cert);
      // The label change below must go to the new certificate, as the old handle was destroyed
      // just above.
      cert = fresh;
      NTXASNx509Certificate c;
      newCert.getCertificate(c);
      // The keys take the new certificate's ID, or the pair could no longer be found by a common
      // CKA_ID. A renewal with the same label thus puts CKA_ID and CKA_SUBJECT into keyTpl and
      // leaves certTpl empty.
      keyTpl.setBuffer(CKA_ID, newId);
      keyTpl.setBuffer(CKA_SUBJECT, der(c.tbsCertificate.subject));
    }
  }
  if (!equal(oldItem.getLabel(), newItem.getLabel())) {
    keyTpl.setBuffer(CKA_LABEL, newItem.getLabel());
    certTpl.setBuffer(CKA_LABEL, newItem.getLabel());
  }
  if (!keyTpl.empty()) {
    getClient()->setAttributeValue(&getSessionHandle(), key, keyTpl);
    CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
    // The public key is looked up by the old ID because only the private key has been changed so
    // far.
    if (U::findItem(*this, CKO_PUBLIC_KEY, MATCH_ID, oldId, pub))
      getClient()->setAttributeValue(&getSessionHandle(), pub, keyTpl);
  }
  if (!certTpl.empty()) getClient()->setAttributeValue(&getSessionHandle(), cert, certTpl);
  return 1;
}

int SlotManager::updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) {
  P11_TRACE(kSource, "SlotManager::updateItem(NTXKeyCertReqItem)");
  requireWrite();
  PKCS11Template change;
  if (!equal(oldItem.getLabel(), newItem.getLabel())) change.setBuffer(CKA_LABEL, newItem.getLabel());
  if (!equal(oldItem.getSubjectName(), newItem.getSubjectName())) change.setBuffer(CKA_SUBJECT, newItem.getSubjectName());
  // Tested before any search: a request whose label and subject are both unchanged returns 0, the
  // same result as one that is not found.
  if (change.empty()) return 0;
  const NTXPKCS11ASNKeyRecord record(oldItem.getPrivateKeyItem().getKey().getKeyBlob());
  const NTXBuffer encoded = record.getBuffer();
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE, pub = CK_INVALID_HANDLE;
  // Both keys are located before either is written. The record carries the subject, which the
  // writes may change, so a search made between them could look for a value that has been
  // replaced.
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_KEY_RECORD, encoded, key) ||
      !U::findItem(*this, CKO_PUBLIC_KEY, MATCH_KEY_RECORD, encoded, pub))
    return 0;
  getClient()->setAttributeValue(&getSessionHandle(), pub, change);
  getClient()->setAttributeValue(&getSessionHandle(), key, change);
  return 1;
}

// Turns a request into a pair: the issued certificate is stored and both keys of the request take
// on its ID, label and subject, so look-ups by CKA_ID find all three objects.
int SlotManager::updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) {
  P11_TRACE(kSource, "SlotManager::updateItem(NTXKeyCertReqItem, NTXCertItem)");
  requireWrite();
  const NTXPKCS11ASNKeyRecord record(request.getPrivateKeyItem().getKey().getKeyBlob());
  const NTXBuffer encoded = record.getBuffer();
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE, pub = CK_INVALID_HANDLE;
  // Checked before the certificate is written, so a request with a missing key returns 0 and adds
  // nothing to the token.
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_KEY_RECORD, encoded, key)) return 0;
  if (!U::findItem(*this, CKO_PUBLIC_KEY, MATCH_KEY_RECORD, encoded, pub)) return 0;
  CK_OBJECT_HANDLE cert = CK_INVALID_HANDLE;
  NTXBuffer id;
  U::makeCertItem(*this, certificate, cert, id);
  NTXASNx509Certificate c;
  certificate.getCertificate(c);
  PKCS11Template change;
  change.setBuffer(CKA_ID, id);
  change.setBuffer(CKA_LABEL, certificate.getLabel());
  change.setBuffer(CKA_SUBJECT, der(c.tbsCertificate.subject));
  getClient()->setAttributeValue(&getSessionHandle(), pub, change);
  getClient()->setAttributeValue(&getSessionHandle(), key, change);
  return 1;
}

// ---- deletes

int SlotManager::deleteItem(const NTXKeyItem& item) {
  P11_TRACE(kSource, "SlotManager::deleteItem(NTXKeyItem)");
  requireWrite();
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // The key is found by class and label, not by its value. Deleting a private key leaves a public
  // key with the same label in place.
  if (!U::findItem(*this, U::keyClass(item.getKey()), MATCH_LABEL, item.getLabel(), h)) return 0;
  getClient()->destroyObject(&getSessionHandle(), h);
  return 1;
}

int SlotManager::deleteItem(const NTXCertItem& item) {
  P11_TRACE(kSource, "SlotManager::deleteItem(NTXCertItem)");
  requireWrite();
  CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
  // Matching on the full DER value removes just this certificate. Any key that belongs to it
  // stays.
  if (!U::findItem(*this, CKO_CERTIFICATE, MATCH_VALUE, item.getCertificateDER(), h)) return 0;
  getClient()->destroyObject(&getSessionHandle(), h);
  return 1;
}

int SlotManager::deleteItem(const NTXKeyCertItem& item) {
  P11_TRACE(kSource, "SlotManager::deleteItem(NTXCertKeyItem)");
  requireWrite();
  const NTXPKCS11ASNKeyRecord record(item.getKey().getKeyBlob());
  const NTXBuffer id = record.getObjectId();
  CK_OBJECT_HANDLE cert = CK_INVALID_HANDLE, key = CK_INVALID_HANDLE;
  // Certificate and private key must both exist, otherwise nothing is deleted and the result is 0.
  if (!U::findItem(*this, CKO_CERTIFICATE, MATCH_ID, id, cert) || !U::findItem(*this, CKO_PRIVATE_KEY, MATCH_ID, id, key))
    return 0;
  getClient()->destroyObject(&getSessionHandle(), cert);
  getClient()->destroyObject(&getSessionHandle(), key);
  CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
  // The public key is removed when there is one, but its absence does not affect the result.
  if (U::findItem(*this, CKO_PUBLIC_KEY, MATCH_ID, id, pub)) getClient()->destroyObject(&getSessionHandle(), pub);
  return 1;
}

int SlotManager::deleteItem(const NTXKeyCertReqItem& item) {
  P11_TRACE(kSource, "SlotManager::deleteItem(NTXKeyCertReqItem)");
  requireWrite();
  const NTXPKCS11ASNKeyRecord record(item.getPrivateKeyItem().getKey().getKeyBlob());
  const NTXBuffer encoded = record.getBuffer();
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE, pub = CK_INVALID_HANDLE, cert = CK_INVALID_HANDLE;
  // The last condition is the reverse of the other two: a matching certificate means the keys
  // already belong to a pair, and they are then kept.
  if (!U::findItem(*this, CKO_PRIVATE_KEY, MATCH_KEY_RECORD, encoded, key) ||
      !U::findItem(*this, CKO_PUBLIC_KEY, MATCH_KEY_RECORD, encoded, pub) ||
      U::findItem(*this, CKO_CERTIFICATE, MATCH_KEY_RECORD, encoded, cert))
    return 0;
  getClient()->destroyObject(&getSessionHandle(), pub);
  getClient()->destroyObject(&getSessionHandle(), key);
  return 1;
}

int SlotManager::deleteItem(KeyUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItem(KeyUniqueIndex)");
  // getItem prefers the private key, so with one label on both halves the first call deletes the
  // private key and a second call deletes the public one. requireWrite is reached only when an
  // item was found.
  std::unique_ptr<NTXKeyItem> item(getItem(index, key));
  return item ? deleteItem(*item) : 0;
}

int SlotManager::deleteItem(CertUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItem(CertUniqueIndex)");
  std::unique_ptr<NTXCertItem> item(getItem(index, key));
  return item ? deleteItem(*item) : 0;
}

int SlotManager::deleteItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItem(KeyCertUniqueIndex)");
  // The look-up demands login, so this call can throw for lack of it before anything is deleted.
  std::unique_ptr<NTXKeyCertItem> item(getItem(index, key));
  return item ? deleteItem(*item) : 0;
}

int SlotManager::deleteItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItem(KeyCertReqUniqueIndex)");
  std::unique_ptr<NTXKeyCertReqItem> item(getItem(index, key));
  return item ? deleteItem(*item) : 0;
}

// Takes ownership of the list and deletes its items one by one. An exception from deleteItem ends
// the run: items deleted before it stay deleted and no count is returned.
template <class Container, class Item>
static NTXSlotManager::DeleteCount deleteAll(SlotManager& slot, Container* list) {
  std::unique_ptr<Container> owned(list);
  NTXSlotManager::DeleteCount result{0, 0};
  while (owned->size() > 0) {
    // The item popped from the list is owned here and freed at the end of each round, while the
    // list keeps the rest.
    std::unique_ptr<Item> item(owned->pop_front());
    // deleteItem gives 1 or 0, so count is the number of items removed and not the length of the
    // list. Five items of which one has vanished from the token give 4.
    result.count += static_cast<unsigned long>(slot.deleteItem(*item));
  }
  return result;
}

NTXSlotManager::DeleteCount SlotManager::deleteItems(KeyMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItems(KeyMultiIndex)");
  return deleteAll<NTXKeyItemContainer, NTXKeyItem>(*this, getItems(index, key));
}

NTXSlotManager::DeleteCount SlotManager::deleteItems(CertMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItems(CertMultiIndex)");
  // The certificates are selected without the trusted-only filter, so untrusted ones are deleted
  // as well.
  return deleteAll<NTXCertItemContainer, NTXCertItem>(*this, getItems(index, key, 0));
}

NTXSlotManager::DeleteCount SlotManager::deleteItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItems(KeyCertMultiIndex)");
  return deleteAll<NTXKeyCertItemContainer, NTXKeyCertItem>(*this, getItems(index, key));
}

NTXSlotManager::DeleteCount SlotManager::deleteItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManager::deleteItems(KeyCertReqMultiIndex)");
  return deleteAll<NTXKeyCertReqItemContainer, NTXKeyCertReqItem>(*this, getItems(index, key));
}
