// What the parts of the PKCS#12 store share: the trace source and sentry, the label
// and friendly-name crossings (through IA5 text), the attribute comparisons and the
// error-type trace record.
#pragma once

#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace ntxp12 {

constexpr char kSource[] = "ntxp12datastore";
constexpr unsigned kDb = NTXTRACE_COMP_DB;

// Store error codes used here.
constexpr int kDbNotOpened = 574002;     // NTXDB_ERR_DB_NOT_OPENED
constexpr int kDbReadFailed = 574008;    // NTXDB_ERR_DB_READ_FAILED
constexpr int kDbWriteFailed = 574009;   // NTXDB_ERR_DB_WRITE_FAILED
constexpr int kDbBusy = 574010;          // NTXDB_ERR_DB_LOCK_FAILED
constexpr int kDbExists = 574030;        // NTXDB_ERR_DB_ALREADY_EXISTS
constexpr int kDbMissing = 574031;       // NTXDB_ERR_DB_NOT_EXIST

// An error-type record of the key-database component.
inline void traceError(int line, const char* text) {
  ntxdiag_text(kDb, NTXTRACE_TYPE_EXCEPTION, kSource, static_cast<unsigned long>(line), text);
}

// The item's label as a friendly name: 0, or the code of a label that is missing or
// not IA5 text (the name is then left as it was).
int friendlyNameOf(const NTXStoreItem& item, NTXASNBMPString& name);
// A label (the DER of a UTF8String) from a friendly name: 0, or the conversion's code.
int labelOf(const NTXASNBMPString& name, NTXBuffer& labelDER);
// The friendly name a bag without a usable one goes by: the RFC 2253 text of the
// certificate's subject.  0, or the failing code (a subject outside IA5).
int subjectFriendlyName(const NTXASNx509Certificate& certificate, NTXASNBMPString& name);

// Both present and of the same DER.
bool sameValue(const NTXASNObject& a, const NTXASNObject& b);
// A copy of an attribute value through its DER: 0, or the code (copy left absent).
int copyValue(const NTXASNObject& from, NTXASNObject& to);

// The PFX's three bag lists, read in place, in the PFX's order (valid while the PFX
// is neither changed nor replaced).
struct Bags {
  explicit Bags(const NTXASNPFX& pfx)
      : certs(pfx.certs()), keys(pfx.privateKeys()), shrouded(pfx.encryptedPrivateKeys()) {}
  const NTXASNP12CertificateBlob& cert(uint64_t i) const {
    return *static_cast<const NTXASNP12CertificateBlob*>(certs[i]);
  }
  const NTXASNP12PrivateKeyInfoBlob& key(uint64_t i) const {
    return *static_cast<const NTXASNP12PrivateKeyInfoBlob*>(keys[i]);
  }
  const NTXASNP12EncryptedPrivateKeyInfoBlob& shroudedKey(uint64_t i) const {
    return *static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(shrouded[i]);
  }
  const NTXASNP12CertificateBlobContainer& certs;
  const NTXASNP12PrivateKeyInfoBlobContainer& keys;
  const NTXASNP12EncryptedPrivateKeyInfoBlobContainer& shrouded;
};

}  // namespace ntxp12

// The private key of a shrouded key bag, deciphered with the password (default provider).
NTXKRYKey ntxp12DecipheredKey(const NTXASNP12EncryptedPrivateKeyInfoBlob& bag, const NTXBuffer& password);

#define NTXP12_TRACE(name) NTXTraceSentry sentry(ntxp12::kSource, __LINE__, ntxp12::kDb, name)
