// NTXP12DataStore: finding, listing and counting items, the membership tests of the
// insertions, and the fixed answers of a store without CRLs.  Key-and-certificate
// items and requests are found through the iterators (so they pair as those do);
// certificate lists read the certificate bags themselves.
#include <functional>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxp12internal.h"

using ntxp12::Bags;
using ntxp12::sameValue;
using ntxp12::traceError;

namespace {

// Searches turn an index and a key object into a test, then run candidates through it. The key's
// class is checked before any item is read, so a wrong key throws even on an empty store. Single
// lookups take copies from an iterator and stop at the first match, while lists collect every
// match into a container the caller owns, and counts are the sizes of those lists. Membership asks
// whether the bags already hold an item, by certificate, by name and key id, or by label. CRL
// operations give empty results and store nothing.
[[noreturn]] void invalid(int line, const char* message) {
  throw NTXException(ntxp12::kSource, line, NTX_ERR_INVALID_ARGUMENT, message);
}

// The field of a certificate that a unique index names, for comparison with a key.
typedef std::function<bool(const NTXASNx509Certificate&)> CertMatch;

// Plain equality of the encodings. Unlike sameValue it does not ask that both values be present,
// so it is used on certificate fields and keys, not on optional bag attributes.
bool sameDer(const NTXASNObject& a, const NTXASNObject& b) { return NTXASNObject::compare(a, b) == 0; }

// The match of a certificate unique index (0-3), after the key's class check.
CertMatch certMatch(int index, const NTXASNObject& key, bool keyCert, std::function<bool(const NTXASNUTF8String&)>& byLabel) {
  // Exactly one of the two tests is set: index 0 fills byLabel and returns an empty CertMatch,
  // while 1 to 3 return a CertMatch and leave byLabel empty. The lambdas hold key by reference, so
  // they must not outlive the getItem call that passed it.
  switch (index) {
    case 0:
      if (!NTXASNUTF8String::isSameClass(key)) invalid(__LINE__, "getItem by CERT_INDEX_LABEL expects NTXASNUTF8String");
      byLabel = [&key](const NTXASNUTF8String& label) { return sameDer(label, key); };
      return CertMatch();
    case 1:
      // keyCert changes only the wording of this message, not the comparison.
      if (!NTXASNBitString::isSameClass(key))
        invalid(__LINE__, keyCert ? "getItem by KEYCERT_INDEX_SIGNATURE expects NTXASNBitString"
                                  : "getItem by CERT_INDEX_SIGNATURE expects NTXASNBitString");
      return [&key](const NTXASNx509Certificate& c) { return sameDer(c.signatureValue, key); };
    case 2:
      if (!NTXASNTBSCertificate::isSameClass(key))
        invalid(__LINE__, "getItem by CERT_INDEX_UNSIGNED_CERTIFICATE expects NTXASNTBSCertificate");
      return [&key](const NTXASNx509Certificate& c) { return sameDer(c.tbsCertificate, key); };
    case 3:
      if (!NTXASNIssuerAndSerialNumber::isSameClass(key))
        invalid(__LINE__,
                "getItem by CERT_INDEX_ISSUER AND SERIAL_NUMER expects NTXASNIssuerAndSerialNumber");
      return [&key](const NTXASNx509Certificate& c) {
        // A certificate holds issuer and serial number as separate fields, so they are first
        // joined into the structure the key has and then compared as one.
        NTXASNIssuerAndSerialNumber ias;
        NTXASNUtility::getIssuerAndSerialNumber(c.tbsCertificate.issuer, c.tbsCertificate.serialNumber, ias);
        return sameDer(ias, key);
      };
    default:
      throw NTXException(ntxp12::kSource, __LINE__, NTX_ERR_NOT_SUPPORTED,
                         "Unable to reference datastore by supplied index");
  }
}

// Takes items from next() until one matches: it, or null; the others are deleted.
template <class Item, class Next, class Match>
Item* firstOf(Next next, Match match) {
  // Each item from next() is owned at once, so it is deleted when it does not match and also when
  // match throws. Items after the first match are not fetched.
  while (Item* raw = next()) {
    std::unique_ptr<Item> item(raw);
    if (match(*item)) return item.release();
  }
  return nullptr;
}

template <class Item>
bool labelMatches(const Item& item, const std::function<bool(const NTXASNUTF8String&)>& byLabel) {
  NTXASNUTF8String label;
  // An item whose label cannot be read counts as no match, so the search goes on to the next one
  // instead of failing.
  try {
    item.getLabel(label);
  } catch (const NTXException&) {
    return false;
  }
  return byLabel(label);
}

}  // namespace

// ---- unique indexes

NTXCertItem* NTXP12DataStore::getItem(CertUniqueIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItem(CertUniqueIndex)");
  std::function<bool(const NTXASNUTF8String&)> byLabel;
  // Made before the iterator, so a bad index or key throws without the bags being walked.
  const CertMatch match = certMatch(index, key, false, byLabel);
  // The iterator leaves out certificates that pair with a key, so those are found through the
  // KeyCertUniqueIndex overload and not here.
  std::unique_ptr<Iterator> it(getCertIterator());
  NTXCertItem* found = firstOf<NTXCertItem>([&] { return getNextCertItem(*it); }, [&](const NTXCertItem& item) {
    // byLabel must be asked first: for the label index match is empty, and calling an empty
    // std::function throws.
    if (byLabel) return labelMatches(item, byLabel);
    NTXASNx509Certificate cert;
    item.getCertificate(cert);
    return match(cert);
  });
  // Set on the copy being handed out, so the result carries the mark whatever the copying did with
  // it.
  if (found) found->setTrusted(true);
  return found;
}

NTXKeyCertItem* NTXP12DataStore::getItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItem(KeyCertUniqueIndex)");
  std::function<bool(const NTXASNUTF8String&)> byLabel;
  const CertMatch match = certMatch(index, key, true, byLabel);
  std::unique_ptr<Iterator> it(getKeyCertIterator());
  NTXKeyCertItem* found =
      firstOf<NTXKeyCertItem>([&] { return getNextKeyCertItem(*it); }, [&](const NTXKeyCertItem& item) {
        if (byLabel) return labelMatches(item, byLabel);
        NTXASNx509Certificate cert;
        item.getCertificate(cert);
        return match(cert);
      });
  if (found) found->setTrusted(true);
  return found;
}

NTXKeyCertReqItem* NTXP12DataStore::getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItem(KeyCertReqUniqueIndex)");
  // Requests can be looked up by label alone; the index is checked before the key, so a wrong
  // index is reported first.
  if (index != KEYCERTREQ_INDEX_LABEL) invalid(__LINE__, "Invalid index argument. ");
  if (!NTXASNUTF8String::isSameClass(key)) invalid(__LINE__, "getItem by KEYCERTREQ_INDEX_LABEL expects NTXASNUTF8String");
  std::unique_ptr<Iterator> it(getKeyCertReqIterator());
  const std::function<bool(const NTXASNUTF8String&)> byLabel = [&key](const NTXASNUTF8String& label) {
    return sameDer(label, key);
  };
  // The item is returned as the iterator gave it, with no trusted mark set, unlike the two lookups
  // above.
  return firstOf<NTXKeyCertReqItem>([&] { return getNextKeyCertReqItem(*it); },
                                    [&](const NTXKeyCertReqItem& item) { return labelMatches(item, byLabel); });
}

// ---- multi indexes

NTXCertItemContainer* NTXP12DataStore::getItems(CertMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItems(CertMultiIndex)");
  // The trace text for a bag that gives no item; it differs by index, so the trace tells which
  // listing met the bag.
  const char* corrupt = nullptr;
  std::function<bool(const NTXASNx509Certificate&)> keep;
  switch (index) {
    case CERT_INDEX_ALL:
      corrupt = "Unabe to build NTXCertItem, keystore may be corrupt";
      // CERT_INDEX_ALL accepts every certificate and does not look at key, whose class is not
      // checked either.
      keep = [](const NTXASNx509Certificate&) { return true; };
      break;
    case CERT_INDEX_SUBJECT_NAME:
      if (!NTXASNx500Name::isSameClass(key)) invalid(__LINE__, "CERT_INDEX_SUBJECT_NAME expects NTXASNx500Name.");
      corrupt = "Unable to build NTXCertItem, keystore may be corrupt.";
      keep = [&key](const NTXASNx509Certificate& c) { return sameDer(c.tbsCertificate.subject, key); };
      break;
    case CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO:
      if (!NTXASNSubjectPublicKeyInfo::isSameClass(key))
        invalid(__LINE__, "CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO expects NTXASNSubjectPublicKeyInfo");
      corrupt = "Unable to build NTXCertItem, keystore may be corrupted.";
      keep = [&key](const NTXASNx509Certificate& c) { return sameDer(c.tbsCertificate.subjectPublicKeyInfo, key); };
      break;
    default:
      // Does not return, so past the switch keep and corrupt are both set.
      invalid(__LINE__, "Unknown index supplied.");
  }
  // Held in a unique_ptr until the end, so an exception midway deletes the container and the items
  // it owns.
  std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
  // The bags are read directly, with no pairing test, so a certificate that has a key is listed
  // here although getCertIterator leaves it out. With one lone and two paired certificates,
  // CERT_INDEX_ALL gives three items and the iterator one.
  const Bags bags(*pfx);
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    const NTXASNP12CertificateBlob& bag = bags.cert(i);
    if (!keep(bag.certificate)) continue;
    std::unique_ptr<NTXCertItem> item(createCertItem(bag.certificate, bag.friendlyName));
    // The bag is traced and left out, so the list, and with it the count, can be shorter than the
    // number of matching bags.
    if (!item) {
      traceError(__LINE__, corrupt);
      continue;
    }
    item->setTrusted(true);
    out->push_back(item.release());
  }
  return out.release();
}

NTXKeyCertItemContainer* NTXP12DataStore::getItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItems(KeyCertMultiIndex)");
  std::function<bool(const NTXASNx509Certificate&)> keep;
  switch (index) {
    case KEYCERT_INDEX_ALL:
      // Leaves keep empty, which the loop takes as no filter; the certificate is then not even
      // fetched from the item.
      break;
    case KEYCERT_INDEX_SUBJECT_NAME:
      if (!NTXASNx500Name::isSameClass(key)) invalid(__LINE__, "KEYCERT_INDEX_SUBJECT_NAME expects NTXASNx500Name");
      keep = [&key](const NTXASNx509Certificate& c) { return sameDer(c.tbsCertificate.subject, key); };
      break;
    case KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO:
      if (!NTXASNSubjectPublicKeyInfo::isSameClass(key))
        invalid(__LINE__, "KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO expects NTXASNSubjectPublicKeyInfo");
      keep = [&key](const NTXASNx509Certificate& c) { return sameDer(c.tbsCertificate.subjectPublicKeyInfo, key); };
      break;
    default:
      invalid(__LINE__, "Unknown index supplied.");
  }
  std::unique_ptr<NTXKeyCertItemContainer> out(new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER));
  // Going through the iterator gives the list the same pairs and the same choice of key as
  // getNextKeyCertItem.
  std::unique_ptr<Iterator> it(getKeyCertIterator());
  while (NTXKeyCertItem* raw = getNextKeyCertItem(*it)) {
    std::unique_ptr<NTXKeyCertItem> item(raw);
    if (keep) {
      NTXASNx509Certificate cert;
      item->getCertificate(cert);
      // The unique_ptr still owns the item here, so continue deletes it.
      if (!keep(cert)) continue;
    }
    out->push_back(item.release());
  }
  return out.release();
}

NTXKeyCertReqItemContainer* NTXP12DataStore::getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItems(KeyCertReqMultiIndex)");
  // The key's class matters only for the subject index; KEYCERTREQ_INDEX_ALL ignores the key.
  if (index == KEYCERTREQ_INDEX_SUBJECT_NAME) {
    if (!NTXASNx500Name::isSameClass(key))
      invalid(__LINE__, "getItem by KEYCERTREQ_INDEX_SUBJECT_NAME expects NTXASNx500Name");
  } else if (index != KEYCERTREQ_INDEX_ALL) {
    invalid(__LINE__, "Unknown index type specified.");
  }
  std::unique_ptr<NTXKeyCertReqItemContainer> out(new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<Iterator> it(getKeyCertReqIterator());
  while (NTXKeyCertReqItem* raw = getNextKeyCertReqItem(*it)) {
    std::unique_ptr<NTXKeyCertReqItem> item(raw);
    if (index == KEYCERTREQ_INDEX_SUBJECT_NAME) {
      NTXASNx500Name subject;
      item->getSubjectName(subject);
      if (!sameDer(subject, key)) continue;
    }
    out->push_back(item.release());
  }
  return out.release();
}

unsigned long NTXP12DataStore::getItemCount(CertMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItemCount(CertMultiIndex)");
  // The whole list is built and then deleted, so a count costs as much as the listing and throws
  // for the same bad keys. Bags that match but give no item are not counted: 4 matches with one
  // unbuildable give 3.
  std::unique_ptr<NTXCertItemContainer> list(getItems(index, key));
  return static_cast<unsigned long>(list->size());
}

unsigned long NTXP12DataStore::getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItemCount(KeyCertMultiIndex)");
  std::unique_ptr<NTXKeyCertItemContainer> list(getItems(index, key));
  return static_cast<unsigned long>(list->size());
}

unsigned long NTXP12DataStore::getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXP12_TRACE("NTXP12DataStore::getItemCount(KeyCertReqMultiIndex)");
  std::unique_ptr<NTXKeyCertReqItemContainer> list(getItems(index, key));
  return static_cast<unsigned long>(list->size());
}

// ---- membership

bool NTXP12DataStore::contains(const NTXCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::contains(NTXCertItem)");
  // Compares the certificate alone and ignores the label, so the same certificate under another
  // name still counts as contained. Bags paired with a key are searched as well.
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  const Bags bags(*pfx);
  for (uint64_t i = 0; i < bags.certs.size(); ++i)
    if (sameDer(bags.cert(i).certificate, cert)) return true;
  return false;
}

bool NTXP12DataStore::contains(const NTXKeyCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::contains(NTXKeyCertItem)");
  NTXASNBMPString name;
  // The result may be ignored because a label that does not convert leaves name absent, and an
  // absent value equals nothing in sameValue; the search below then finds no bag and the answer is
  // false.
  ntxp12::friendlyNameOf(item, name);
  const Bags bags(*pfx);
  const NTXASNP12CertificateBlob* named = nullptr;
  // Takes the first certificate bag of that name; later bags of the same name are not looked at.
  for (uint64_t i = 0; !named && i < bags.certs.size(); ++i)
    if (sameValue(bags.cert(i).friendlyName, name)) named = &bags.cert(i);
  if (!named) return false;
  // A bag without a local key id, or with one that does not copy, is compared by name.
  NTXASNOctetString keyId;
  // When the copy fails keyId stays absent, so the key id comparisons below are false and the name
  // alone decides.
  if (!named->localKeyId.is_present() || ntxp12::copyValue(named->localKeyId, keyId) != 0)
    traceError(__LINE__, "Warning: Cannot compare items by keyid, using friendly name only.");
  // A key must be present as well as the certificate. For a certificate bag "a" with key id 01, a
  // key bag named "a" or one with key id 01 gives true; a certificate with neither gives false.
  for (uint64_t k = 0; k < bags.keys.size(); ++k)
    if (sameValue(bags.key(k).friendlyName, name) || sameValue(bags.key(k).localKeyId, keyId)) return true;
  for (uint64_t k = 0; k < bags.shrouded.size(); ++k)
    if (sameValue(bags.shroudedKey(k).friendlyName, name) || sameValue(bags.shroudedKey(k).localKeyId, keyId))
      return true;
  return false;
}

bool NTXP12DataStore::contains(const NTXKeyCertReqItem& item) {
  NTXP12_TRACE("NTXP12DataStore::contains(NTXKeyCertReqItem)");
  // Requests are told apart by the DER of their labels. The search goes through the iterator, so a
  // pseudo-certificate without a paired key does not count as contained.
  const NTXBuffer wanted = item.getLabelDER();
  std::unique_ptr<Iterator> it(getKeyCertReqIterator());
  while (NTXKeyCertReqItem* raw = getNextKeyCertReqItem(*it)) {
    std::unique_ptr<NTXKeyCertReqItem> request(raw);
    if (request->getLabelDER().compare(wanted) == 0) return true;
  }
  return false;
}

// ---- the store keeps no CRLs

NTXDataStore::Iterator* NTXP12DataStore::getCrlIterator() {
  NTXP12_TRACE("NTXP12DataStore::getCrlIterator");
  // A plain base iterator, not null, so the caller can hold and delete it like the others.
  return new NTXDataStore::Iterator();
}

NTXCrlItem* NTXP12DataStore::getNextCrlItem(Iterator&) {
  NTXP12_TRACE("NTXP12DataStore::getNextCrlItem");
  // Null at the first call, so a loop over CRLs ends at once; the iterator is not examined.
  return nullptr;
}

NTXCrlItem* NTXP12DataStore::getItem(CrlUniqueIndex, const NTXASNObject&) {
  NTXP12_TRACE("NTXP12DataStore::getItem(CrlUniqueIndex)");
  return nullptr;
}

NTXCrlItemContainer* NTXP12DataStore::getItems(CrlMultiIndex, const NTXASNObject&) {
  NTXP12_TRACE("NTXP12DataStore::getItems(CrlMultiIndex)");
  // An empty container and not null, which the caller owns as with the other lists.
  return new NTXCrlItemContainer(NTXOWNERSHIP_OWNER);
}

unsigned long NTXP12DataStore::getItemCount(CrlMultiIndex, const NTXASNObject&) {
  NTXP12_TRACE("NTXP12DataStore::getItemCount(CrlMultiIndex)");
  return 0;
}

int NTXP12DataStore::insertItem(const NTXCrlItem&) {
  NTXP12_TRACE("NTXP12DataStore::insertItem(NTXCrlItem)");
  // Returns 0 without reading the item; the PFX is left unchanged, as in the update and delete
  // below.
  return 0;
}

int NTXP12DataStore::updateItem(const NTXCrlItem&, const NTXCrlItem&) {
  NTXP12_TRACE("NTXP12DataStore::updateItem(NTXCrlItem)");
  return 0;
}

int NTXP12DataStore::deleteItem(const NTXCrlItem&) {
  NTXP12_TRACE("NTXP12DataStore::deleteItem(NTXCrlItem)");
  return 0;
}
