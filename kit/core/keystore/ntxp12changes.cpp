// NTXP12DataStore: inserting, replacing and deleting items.  An insertion works on
// the PFX in memory and is whole or nothing; it reaches the file at the next commit.
// A deletion copies the surviving bags into a new PFX, installs it and commits at
// once.  A replacement takes the old item out and puts the new one in, in memory,
// and commits once, so the file holds one or the other.
#include <memory>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxp12internal.h"

using ntxp12::Bags;
using ntxp12::sameValue;
using ntxp12::traceError;

void NTXP12DataStore::generateKeyId(const NTXASNx509Certificate& certificate, NTXASNOctetString& keyId) {
  NTXP12_TRACE("NTXP12DataStore::generateKeyId");
  NTXASNUtility::setASNOctetString(keyId, NTXASNUtility::getDEREncoding(certificate.signatureValue));
}

bool NTXP12DataStore::isStoreItemEquivalentOf(const NTXASNP12CertificateBlob& bag, const NTXCertItem& item) const {
  NTXP12_TRACE("NTXP12DataStore::isStoreItemEquivalentOf");
  NTXASNBMPString name;
  if (ntxp12::friendlyNameOf(item, name) != 0) return false;
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  return NTXASNObject::compare(bag.certificate, cert) == 0 && sameValue(bag.friendlyName, name);
}

void NTXP12DataStore::readOnlyCheck(int line) const {
  if (readOnly) throw NTXException(ntxp12::kSource, line, ntxp12::kDbWriteFailed, "read only");
}

void NTXP12DataStore::install(NTXASNPFX* fresh) {
  delete pfx;
  pfx = fresh;
}

void NTXP12DataStore::commitReplacing(NTXASNPFX* fresh) {
  std::unique_ptr<NTXASNPFX> saved(pfx);
  pfx = fresh;
  try {
    commitCurrentVersion();
  } catch (...) {
    // Memory keeps what the file holds: with the new PFX left installed, a change the
    // caller was told had failed would reach the file at a later commit after all.
    install(saved.release());
    throw;
  }
}

// An insertion only appends bags: a failed one drops what it appended.
template <class Insert>
int NTXP12DataStore::insertWhole(Insert insert) {
  const uint64_t certs = pfx->certs().size();
  const uint64_t keys = pfx->privateKeys().size();
  const uint64_t shrouded = pfx->encryptedPrivateKeys().size();
  // A store that matched its file before a failed insertion still does after it.
  const bool matched = pfx->changeStamp() == savedStamp;
  int rc = 0;
  try {
    rc = insert();
  } catch (...) {
    pfx->truncate(certs, keys, shrouded);
    if (matched) savedStamp = pfx->changeStamp();
    throw;
  }
  if (rc != 0) {
    pfx->truncate(certs, keys, shrouded);
    if (matched) savedStamp = pfx->changeStamp();
  }
  return rc;
}

template <class Insert>
int NTXP12DataStore::replaceWhole(NTXASNPFX* survivors, Insert insert) {
  std::unique_ptr<NTXASNPFX> saved(pfx);
  pfx = survivors;
  int rc = 0;
  try {
    rc = insert();
  } catch (...) {
    install(saved.release());
    throw;
  }
  if (rc == 0) {
    install(saved.release());
    return 0;
  }
  try {
    commitCurrentVersion();
  } catch (...) {
    // Memory keeps what the file holds.
    install(saved.release());
    throw;
  }
  return rc;
}

// ---- insertion

int NTXP12DataStore::insertItem(const NTXCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::insertItem(NTXCertItem)");
  readOnlyCheck(__LINE__);
  if (contains(item)) return 0;
  return insertWhole([&] { return insertCert(item); }) == 0 ? 1 : 0;
}

int NTXP12DataStore::insertItem(const NTXKeyCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::insertItem(NTXKeyCertItem)");
  readOnlyCheck(__LINE__);
  if (contains(item)) return 0;
  const int rc = insertWhole([&] {
    if (int c = insertCert(item.getCertItem())) return c;
    NTXASNx509Certificate cert;
    item.getCertificate(cert);
    NTXASNOctetString keyId;
    generateKeyId(cert, keyId);
    // The private key always goes in shrouded.
    return insertKey(item.getKeyItem(), keyId, true);
  });
  return rc == 0 ? 1 : 0;
}

int NTXP12DataStore::insertItem(const NTXKeyCertReqItem& item) {
  NTXP12_TRACE("NTXP12DataStore::insertItem(NTXKeyCertReqItem)");
  // Unlike the other two kinds, no read-only test: the store in memory changes.
  if (contains(item)) return 0;
  return insertWhole([&] { return insertCertReq(item); }) == 0 ? 1 : 0;
}

// ---- deletion: the surviving bags into a new PFX

namespace {

// A local key id read from a bag (absent when it has none or cannot be read).
bool keyIdOf(const NTXASNP12CertificateBlob& bag, NTXASNOctetString& id) {
  if (!bag.localKeyId.is_present()) return true;
  return ntxp12::copyValue(bag.localKeyId, id) == 0;
}

struct KeyRemoval {
  std::vector<bool> plain;     // per key bag: removed
  std::vector<bool> shrouded;  // per shrouded key bag: removed
  int count = 0;
};

// The key bags that belong to the removed certificate bags: for each, every key bag
// with its local key id; when there is none, the first key bag named like it whose
// id no surviving certificate bag carries (that key belongs to another pair or to a
// request).
KeyRemoval keysOf(const Bags& bags, const std::vector<bool>& certRemoved, const std::vector<NTXASNOctetString*>& ids,
                  const NTXASNBMPString& name) {
  KeyRemoval r;
  r.plain.assign(bags.keys.size(), false);
  r.shrouded.assign(bags.shrouded.size(), false);
  auto claimedBySurvivor = [&](const NTXASNOctetString& keyId) {
    for (uint64_t i = 0; i < bags.certs.size(); ++i)
      if (!certRemoved[i] && sameValue(bags.cert(i).localKeyId, keyId)) return true;
    return false;
  };
  for (const NTXASNOctetString* id : ids) {
    bool byId = false;
    for (uint64_t k = 0; k < bags.keys.size(); ++k)
      if (!r.plain[k] && sameValue(bags.key(k).localKeyId, *id)) r.plain[k] = byId = true, ++r.count;
    for (uint64_t k = 0; k < bags.shrouded.size(); ++k)
      if (!r.shrouded[k] && sameValue(bags.shroudedKey(k).localKeyId, *id)) r.shrouded[k] = byId = true, ++r.count;
    if (byId) continue;
    bool byName = false;
    for (uint64_t k = 0; !byName && k < bags.keys.size(); ++k)
      if (!r.plain[k] && sameValue(bags.key(k).friendlyName, name) && !claimedBySurvivor(bags.key(k).localKeyId))
        r.plain[k] = byName = true, ++r.count;
    for (uint64_t k = 0; !byName && k < bags.shrouded.size(); ++k)
      if (!r.shrouded[k] && sameValue(bags.shroudedKey(k).friendlyName, name) &&
          !claimedBySurvivor(bags.shroudedKey(k).localKeyId))
        r.shrouded[k] = byName = true, ++r.count;
  }
  return r;
}

// A new PFX of the bags that survive.
NTXASNPFX* survivorsOf(const Bags& bags, const std::vector<bool>& certRemoved, const std::vector<bool>& plainRemoved,
                       const std::vector<bool>& shroudedRemoved) {
  std::unique_ptr<NTXASNPFX> fresh(new NTXASNPFX);
  for (uint64_t i = 0; i < bags.certs.size(); ++i)
    if (!certRemoved[i]) fresh->addCert(bags.cert(i).certificate, bags.cert(i).friendlyName, bags.cert(i).localKeyId);
  for (uint64_t k = 0; k < bags.keys.size(); ++k)
    if (plainRemoved.empty() || !plainRemoved[k])
      fresh->addPrivateKey(bags.key(k).privateKeyInfo, bags.key(k).friendlyName, bags.key(k).localKeyId);
  for (uint64_t k = 0; k < bags.shrouded.size(); ++k)
    if (shroudedRemoved.empty() || !shroudedRemoved[k])
      fresh->addEncryptedPrivateKey(bags.shroudedKey(k).encryptedPrivateKeyInfo, bags.shroudedKey(k).friendlyName,
                                    bags.shroudedKey(k).localKeyId);
  return fresh.release();
}

struct OwnedIds {
  ~OwnedIds() {
    for (NTXASNOctetString* id : ids) delete id;
  }
  std::vector<NTXASNOctetString*> ids;
};

}  // namespace

int NTXP12DataStore::removeCert(const NTXCertItem& item, NTXASNPFX*& survivors) {
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  const Bags bags(*pfx);
  std::vector<bool> removed(bags.certs.size(), false);
  int count = 0;
  for (uint64_t i = 0; i < bags.certs.size(); ++i)
    if (NTXASNObject::compare(bags.cert(i).certificate, cert) == 0) removed[i] = true, ++count;
  if (count > 0) survivors = survivorsOf(bags, removed, {}, {});
  return count;
}

int NTXP12DataStore::removeKeyCert(const NTXKeyCertItem& item, NTXASNPFX*& survivors) {
  const NTXCertItem certItem = item.getCertItem();
  const Bags bags(*pfx);
  std::vector<bool> removed(bags.certs.size(), false);
  OwnedIds ids;
  bool any = false;
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    if (!isStoreItemEquivalentOf(bags.cert(i), certItem)) continue;
    removed[i] = any = true;
    std::unique_ptr<NTXASNOctetString> id(new NTXASNOctetString);
    if (!keyIdOf(bags.cert(i), *id)) traceError(__LINE__, "Warning, couldn't retrieve localKeyId.");
    ids.ids.push_back(id.release());
  }
  if (!any) return 0;
  NTXASNBMPString name;
  ntxp12::friendlyNameOf(item, name);
  const KeyRemoval keys = keysOf(bags, removed, ids.ids, name);
  if (keys.count == 0) return 0;
  survivors = survivorsOf(bags, removed, keys.plain, keys.shrouded);
  return keys.count;
}

int NTXP12DataStore::removeKeyCertReq(const NTXKeyCertReqItem& item, NTXASNPFX*& survivors) {
  NTXASNBMPString name;
  if (ntxp12::friendlyNameOf(item, name) != 0) return 0;
  const Bags bags(*pfx);
  std::vector<bool> removed(bags.certs.size(), false);
  OwnedIds ids;
  int count = 0;
  for (uint64_t i = 0; i < bags.certs.size(); ++i) {
    const NTXASNP12CertificateBlob& bag = bags.cert(i);
    if (!sameValue(bag.friendlyName, name) || !isCertRequestCertificate(bag.certificate)) continue;
    removed[i] = true;
    ++count;
    std::unique_ptr<NTXASNOctetString> id(new NTXASNOctetString);
    if (!keyIdOf(bag, *id)) traceError(__LINE__, "Unable to compare items by keyId using friendly name only.");
    ids.ids.push_back(id.release());
  }
  if (count == 0) return 0;
  const KeyRemoval keys = keysOf(bags, removed, ids.ids, name);
  if (keys.count == 0) return 0;
  survivors = survivorsOf(bags, removed, keys.plain, keys.shrouded);
  return count;
}

int NTXP12DataStore::deleteItem(const NTXCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::deleteItem(NTXCertItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  const int n = removeCert(item, fresh);
  if (n > 0) commitReplacing(fresh);
  return n;
}

int NTXP12DataStore::deleteItem(const NTXKeyCertItem& item) {
  NTXP12_TRACE("NTXP12DataStore::deleteItem(NTXKeyCertItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  const int n = removeKeyCert(item, fresh);
  if (n > 0) commitReplacing(fresh);
  return n;
}

int NTXP12DataStore::deleteItem(const NTXKeyCertReqItem& item) {
  NTXP12_TRACE("NTXP12DataStore::deleteItem(NTXKeyCertReqItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  const int n = removeKeyCertReq(item, fresh);
  if (n > 0) commitReplacing(fresh);
  return n;
}

// ---- replacement

int NTXP12DataStore::updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) {
  NTXP12_TRACE("NTXP12DataStore::updateItem(NTXCertItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  if (removeCert(oldItem, fresh) == 0) {
    traceError(__LINE__, "Unable to update keystore, restoring previous state.");
    return 0;
  }
  return replaceWhole(fresh, [&] { return insertItem(newItem); });
}

int NTXP12DataStore::updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) {
  NTXP12_TRACE("NTXP12DataStore::updateItem(NTXKeyCertItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  if (removeKeyCert(oldItem, fresh) == 0) {
    traceError(__LINE__, "Unable to update keystore, restoring previous state.");
    return 0;
  }
  return replaceWhole(fresh, [&] { return insertItem(newItem); });
}

int NTXP12DataStore::updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) {
  NTXP12_TRACE("NTXP12DataStore::updateItem(NTXKeyCertReqItem)");
  readOnlyCheck(__LINE__);
  NTXASNPFX* fresh = nullptr;
  if (removeKeyCertReq(oldItem, fresh) == 0) {
    traceError(__LINE__, "Unable to update keystore.");
    return 0;
  }
  return replaceWhole(fresh, [&] { return insertItem(newItem); });
}

int NTXP12DataStore::updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) {
  NTXP12_TRACE("NTXP12DataStore::updateItem(NTXKeyCertReqItem,NTXCertItem)");
  readOnlyCheck(__LINE__);
  const NTXKeyCertItem pair(request.getPrivateKeyItem(), certificate);
  NTXASNPFX* fresh = nullptr;
  if (removeKeyCertReq(request, fresh) == 0) return 0;
  return replaceWhole(fresh, [&] { return insertItem(pair) != 0 ? 1 : 0; });
}
