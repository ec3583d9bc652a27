// NTXP12DataStore: which bags make one item (the pairing of certificate and key
// bags) and the three iterators, each a snapshot built when it is made.
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxp12internal.h"

using ntxp12::sameValue;
using ntxp12::subjectFriendlyName;
using ntxp12::traceError;

using ntxp12::Bags;

namespace {

// Items are not stored as such: they are put together from separate certificate and key bags,
// matched by friendly name or local key id. Each certificate bag is either a request's
// pseudo-certificate, told by isCertRequestCertificate, half of a key pair, or a lone certificate,
// and each of the three iterators collects one of these kinds. An iterator does all its work in
// its constructor, filling a list it owns, so later changes to the store do not show in it. The
// store's getNext methods check that they were given the right iterator, advance it and hand out
// copies.
template <class Blob>
bool pairs(const NTXASNP12CertificateBlob& cert, const Blob& key) {
  return sameValue(cert.friendlyName, key.friendlyName) || sameValue(cert.localKeyId, key.localKeyId);
}

}  // namespace

bool NTXP12DataStore::isPrivateComponentOf(const NTXASNP12CertificateBlob& certificateBag,
                                           const NTXASNP12PrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::isPrivateComponentOf(NTXASNP12PrivateKeyInfoBlob)");
  // One matching attribute is enough. A certificate named "a" with key id 01 pairs with a key
  // named "b" with key id 01. An attribute missing on either side does not match, so bags with
  // neither attribute do not pair with one another.
  return pairs(certificateBag, keyBag);
}

bool NTXP12DataStore::isPrivateComponentOf(const NTXASNP12CertificateBlob& certificateBag,
                                           const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::isPrivateComponentOf(NTXASNP12EncryptedPrivateKeyInfoBlob)");
  // The rule for plain key bags holds for shrouded ones too; only attributes of the bag are read,
  // so no password is needed to pair.
  return pairs(certificateBag, keyBag);
}

// ---- certificates: the bags that are neither requests nor halves of a pair

NTXP12DataStore::NTXP12CertIterator::NTXP12CertIterator(NTXP12DataStore* s)
    : position(0), store(s), items(NTXOWNERSHIP_OWNER) {
  NTXP12_TRACE("NTXP12CertIterator::NTXP12CertIterator");
  // Without a store the list stays empty: size() is 0 and next() gives null.
  if (!store) return;
  // Bags refers to the PFX's own lists, so it is used only inside the constructor and not kept as
  // a member; the PFX must not change while the loop runs.
  const Bags bags(*store->pfx);
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    const NTXASNP12CertificateBlob& cert = bags.cert(i);
    // Pseudo-certificates belong to the request iterator and would otherwise appear here as
    // ordinary certificates.
    if (isCertRequestCertificate(cert.certificate)) continue;
    bool paired = false;
    // The search stops at the first key that pairs, and the shrouded keys are tried only when no
    // plain key did.
    for (uint64_t k = 0; !paired && k < bags.keys.size(); ++k) paired = store->isPrivateComponentOf(cert, bags.key(k));
    for (uint64_t k = 0; !paired && k < bags.shrouded.size(); ++k)
      paired = store->isPrivateComponentOf(cert, bags.shroudedKey(k));
    if (paired) continue;
    std::unique_ptr<NTXCertItem> item(store->createCertItem(cert.certificate, cert.friendlyName));
    // A bag that yields no item is traced and passed over, so one bad bag does not hide the rest.
    if (!item) {
      traceError(__LINE__, "Unable to build NTXCertItem, keystore may be corrupt.");
      continue;
    }
    item->setTrusted(true);
    // The list is an owner, so it takes the released pointer and the item lives as long as the
    // iterator.
    items.push_back(item.release());
  }
}

NTXP12DataStore::NTXP12CertIterator::~NTXP12CertIterator() { NTXP12_TRACE("NTXP12CertIterator::~NTXP12CertIterator"); }
NTXString NTXP12DataStore::NTXP12CertIterator::getClassName() { return "NTXP12CertIterator"; }
NTXString NTXP12DataStore::NTXP12CertIterator::getInstanceName() const { return getClassName(); }
bool NTXP12DataStore::NTXP12CertIterator::isKindOf(const NTXString& name) const {
  // An exact name match. ownIterator casts on the strength of this answer, so the name must stay
  // different for each iterator class.
  return name.compare(getClassName()) == 0;
}
NTXCertItem* NTXP12DataStore::NTXP12CertIterator::next() {
  NTXP12_TRACE("NTXP12CertIterator::next");
  // The pointer still belongs to the iterator, and the caller must not delete it. At the end the
  // position stays put, so further calls go on giving null.
  return position < items.size() ? items[position++] : nullptr;
}
// The full number of items, not those left: with 5 items, after two calls of next() size() is
// still 5 and index() is 2.
unsigned long NTXP12DataStore::NTXP12CertIterator::size() const { return static_cast<unsigned long>(items.size()); }
bool NTXP12DataStore::NTXP12CertIterator::hasNext() { return position < size(); }
bool NTXP12DataStore::NTXP12CertIterator::equals(NTXP12CertIterator* other) {
  // Compares position and count, not the items themselves; a null other is unequal.
  return other && other->index() == index() && other->size() == size();
}
int NTXP12DataStore::NTXP12CertIterator::index() const { return static_cast<int>(position); }

// ---- key-and-certificate items: each certificate bag with the first key bag that pairs

namespace {

template <class Blob, class List>
bool pairFrom(NTXP12DataStore& store, const NTXASNP12CertificateBlob& cert, const List& keys,
              NTXKeyCertItemContainer& items) {
  // The first key that pairs settles the matter. Up to three names are tried in turn for the item:
  // the certificate bag's, the key bag's, then the certificate's subject, each only when the one
  // before gave no item.
  for (uint64_t k = 0; k < keys.size(); ++k) {
    const Blob& key = *static_cast<const Blob*>(keys[k]);
    if (!store.isPrivateComponentOf(cert, key)) continue;
    std::unique_ptr<NTXKeyCertItem> item(store.createKeyCertItem(cert.certificate, cert.friendlyName, key));
    if (!item) item.reset(store.createKeyCertItem(cert.certificate, key.friendlyName, key));
    // Bags paired only by their local key id go by the subject, as lone certificates do:
    // with two name tries only, a file without friendly names (a common export) would
    // show no key-and-certificate item at all, its key lost to the caller.
    NTXASNBMPString subjectName;
    if (!item && subjectFriendlyName(cert.certificate, subjectName) == 0)
      item.reset(store.createKeyCertItem(cert.certificate, subjectName, key));
    if (item) {
      item->setTrusted(true);
      items.push_back(item.release());
    } else {
      traceError(__LINE__, "Unable to build NTXKeyCertItem, keystore may be corrupt.");
    }
    // True means a paired key was found, even when no item could be built from it. The caller then
    // leaves the shrouded keys alone, so a certificate adds at most one item.
    return true;
  }
  // False lets the caller go on to its next key list.
  return false;
}

}  // namespace

NTXP12DataStore::NTXP12KeyCertIterator::NTXP12KeyCertIterator(NTXP12DataStore* s)
    : position(0), store(s), items(NTXOWNERSHIP_OWNER) {
  NTXP12_TRACE("NTXP12KeyCertIterator::NTXP12KeyCertIterator");
  // Unlike the certificate and request iterators, this one traces a missing store; the result is
  // an empty list all the same.
  if (!store) {
    traceError(__LINE__, "The supplied datastore was not initialized. Iterator empty!");
    return;
  }
  const Bags bags(*store->pfx);
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    const NTXASNP12CertificateBlob& cert = bags.cert(i);
    if (isCertRequestCertificate(cert.certificate)) continue;
    // Plain keys come first: a certificate that pairs with both a plain and a shrouded key is
    // listed once, with the plain one. A certificate that pairs with neither adds nothing here and
    // is left to the certificate iterator.
    if (pairFrom<NTXASNP12PrivateKeyInfoBlob>(*store, cert, bags.keys, items)) continue;
    pairFrom<NTXASNP12EncryptedPrivateKeyInfoBlob>(*store, cert, bags.shrouded, items);
  }
}

NTXP12DataStore::NTXP12KeyCertIterator::~NTXP12KeyCertIterator() {
  NTXP12_TRACE("NTXP12KeyCertIterator::~NTXP12KeyCertIterator");
}
NTXString NTXP12DataStore::NTXP12KeyCertIterator::getClassName() { return "NTXP12KeyCertIterator"; }
NTXString NTXP12DataStore::NTXP12KeyCertIterator::getInstanceName() const { return getClassName(); }
bool NTXP12DataStore::NTXP12KeyCertIterator::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0;
}
NTXKeyCertItem* NTXP12DataStore::NTXP12KeyCertIterator::next() {
  NTXP12_TRACE("NTXP12KeyCertIterator::next");
  // Lends the item as the certificate iterator does; getNextKeyCertItem makes the caller's copy.
  return position < items.size() ? items[position++] : nullptr;
}
unsigned long NTXP12DataStore::NTXP12KeyCertIterator::size() const { return static_cast<unsigned long>(items.size()); }
bool NTXP12DataStore::NTXP12KeyCertIterator::hasNext() { return position < size(); }
bool NTXP12DataStore::NTXP12KeyCertIterator::equals(NTXP12KeyCertIterator* other) {
  return other && other->index() == index() && other->size() == size();
}
int NTXP12DataStore::NTXP12KeyCertIterator::index() const { return static_cast<int>(position); }

// ---- requests: each pseudo-certificate with the first key bag that pairs

namespace {

template <class Blob, class List>
bool requestFrom(NTXP12DataStore& store, const NTXASNP12CertificateBlob& cert, const NTXASNAttributes& attributes,
                 const List& keys, NTXKeyCertReqItemContainer& items) {
  // As in pairFrom, the first key that pairs decides and true covers a failed build too. Only the
  // certificate bag's friendly name is tried here.
  for (uint64_t k = 0; k < keys.size(); ++k) {
    const Blob& key = *static_cast<const Blob*>(keys[k]);
    if (!store.isPrivateComponentOf(cert, key)) continue;
    const NTXASNTBSCertificate& tbs = cert.certificate.tbsCertificate;
    // The pseudo-certificate serves as a container: its subject and public key become the
    // request's, and its extensions arrive already turned into attributes.
    std::unique_ptr<NTXKeyCertReqItem> item(
        store.createKeyCertReqItem(cert.friendlyName, tbs.subject, tbs.subjectPublicKeyInfo, attributes, key));
    if (item)
      items.push_back(item.release());
    else
      traceError(__LINE__, "Unable to build NTXKeyCertReqItem, keystore may be corrupt.");
    return true;
  }
  return false;
}

// The request's own extensions: every one but the tag.
void requestAttributes(const NTXASNx509Certificate& pseudo, NTXASNAttributes& attributes) {
  // Filled with copies, so the pseudo-certificate inside the PFX is left as it is.
  NTXASNx509Extensions kept;
  NTXASNOctetString tag;
  const NTXString text = NTXP12DataStore::getCertificateRequestTag();
  tag.set_value(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<unsigned>(text.length()));
  const NTXASNx509Extensions& all = pseudo.tbsCertificate.extensions.inner;
  for (unsigned i = 0; i < static_cast<unsigned>(all.get_child_count()); ++i) {
    const NTXASNx509Extension* e = all.get_element(i);
    // Both tests are needed: the tag sits in a subject key identifier extension, and one with any
    // other value is the request's own and must be kept.
    if (e->extnID.is_equal(NTXASNOID::VALUE_SubjectKeyIdentifier, 4) && NTXASNObject::compare(e->extnValue, tag) == 0)
      continue;
    NTXASNx509Extension* copy = kept.add_child();
    // The copy goes through the DER encoding, which carries the extension over whole.
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*e).get(), *copy);
  }
  NTXASNUtility::attributesFromExtensions(kept, attributes);
}

}  // namespace

NTXP12DataStore::NTXP12KeyCertReqItemIterator::NTXP12KeyCertReqItemIterator(NTXP12DataStore* s)
    : position(0), store(s), items(NTXOWNERSHIP_OWNER) {
  NTXP12_TRACE("NTXP12KeyCertReqItemIterator::NTXP12KeyCertReqItemIterator");
  if (!store) return;
  const Bags bags(*store->pfx);
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    const NTXASNP12CertificateBlob& cert = bags.cert(i);
    // The reverse of the test in the other two iterators, so a certificate bag never shows up both
    // as a request and as a certificate.
    if (!isCertRequestCertificate(cert.certificate)) continue;
    NTXASNAttributes attributes;
    requestAttributes(cert.certificate, attributes);
    // The attributes are worked out once and used for whichever key list pairs.
    if (requestFrom<NTXASNP12PrivateKeyInfoBlob>(*store, cert, attributes, bags.keys, items)) continue;
    if (requestFrom<NTXASNP12EncryptedPrivateKeyInfoBlob>(*store, cert, attributes, bags.shrouded, items)) continue;
    // Reached only when no key of either list pairs; such a request is left out of the list. A
    // pair whose item failed to build has already been traced in requestFrom.
    traceError(__LINE__, "Couldn't find private key associated with certificate request");
  }
}

NTXP12DataStore::NTXP12KeyCertReqItemIterator::~NTXP12KeyCertReqItemIterator() {
  NTXP12_TRACE("NTXP12KeyCertReqItemIterator::~NTXP12KeyCertReqItemIterator");
}
NTXString NTXP12DataStore::NTXP12KeyCertReqItemIterator::getClassName() { return "NTXP12KeyCertReqItemIterator"; }
NTXString NTXP12DataStore::NTXP12KeyCertReqItemIterator::getInstanceName() const { return getClassName(); }
bool NTXP12DataStore::NTXP12KeyCertReqItemIterator::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0;
}
NTXKeyCertReqItem* NTXP12DataStore::NTXP12KeyCertReqItemIterator::next() {
  NTXP12_TRACE("NTXP12KeyCertReqItemIterator::next");
  return position < items.size() ? items[position++] : nullptr;
}
unsigned long NTXP12DataStore::NTXP12KeyCertReqItemIterator::size() const {
  return static_cast<unsigned long>(items.size());
}
bool NTXP12DataStore::NTXP12KeyCertReqItemIterator::hasNext() { return position < size(); }
bool NTXP12DataStore::NTXP12KeyCertReqItemIterator::equals(NTXP12KeyCertReqItemIterator* other) {
  return other && other->index() == index() && other->size() == size();
}
int NTXP12DataStore::NTXP12KeyCertReqItemIterator::index() const { return static_cast<int>(position); }

// ---- the store's iterator operations

NTXDataStore::Iterator* NTXP12DataStore::getCertIterator() {
  // The caller owns the new iterator and deletes it; the lookups hold theirs in a unique_ptr. Each
  // call reads the bags again, so a fresh iterator is the way to see changes to the store.
  NTXP12_TRACE("NTXP12DataStore::getCertIterator");
  return new NTXP12CertIterator(this);
}

NTXDataStore::Iterator* NTXP12DataStore::getKeyCertIterator() {
  NTXP12_TRACE("NTXP12DataStore::getKeyCertIterator");
  return new NTXP12KeyCertIterator(this);
}

NTXDataStore::Iterator* NTXP12DataStore::getKeyCertReqIterator() {
  NTXP12_TRACE("NTXP12DataStore::getKeyCertReqIterator");
  return new NTXP12KeyCertReqItemIterator(this);
}

namespace {

template <class It>
It& ownIterator(NTXDataStore::Iterator& iterator, const char* message, int line) {
  // The check must come before the cast: static_cast tests nothing at run time, and an iterator of
  // another class would be read as the wrong type. The caller passes its own __LINE__ so that the
  // exception points at the getNext method.
  if (!iterator.isKindOf(It::getClassName()))
    throw NTXException(ntxp12::kSource, line, NTX_ERR_INVALID_ARGUMENT, message);
  return static_cast<It&>(iterator);
}

}  // namespace

NTXCertItem* NTXP12DataStore::getNextCertItem(Iterator& iterator) {
  NTXP12_TRACE("NTXP12DataStore::getNextCertItem");
  NTXCertItem* item =
      ownIterator<NTXP12CertIterator>(iterator, "Invalid argument: NTXP12CertIterator expected.", __LINE__).next();
  // The iterator keeps its item and the caller gets a copy to delete, which stays valid after the
  // iterator is gone. Null marks the end.
  return item ? new NTXCertItem(*item) : nullptr;
}

NTXKeyCertItem* NTXP12DataStore::getNextKeyCertItem(Iterator& iterator) {
  NTXP12_TRACE("NTXP12DataStore::getNextKeyCertItem");
  NTXKeyCertItem* item =
      ownIterator<NTXP12KeyCertIterator>(iterator, "Invalid argument: NTXP12KeyCertIterator expected.", __LINE__)
          .next();
  return item ? new NTXKeyCertItem(*item) : nullptr;
}

NTXKeyCertReqItem* NTXP12DataStore::getNextKeyCertReqItem(Iterator& iterator) {
  NTXP12_TRACE("NTXP12DataStore::getNextKeyCertReqItem");
  NTXKeyCertReqItem* item = ownIterator<NTXP12KeyCertReqItemIterator>(
                                iterator, "Invalid argument: NTXP12KeyCertReqItemIterator expected.", __LINE__)
                                .next();
  return item ? new NTXKeyCertReqItem(*item) : nullptr;
}
