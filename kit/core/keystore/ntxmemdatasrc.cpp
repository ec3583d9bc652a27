// NTXMemoryDataSource and NTXDNMappedMemoryDataSource.
#include "kit/core/keystore/ntxmemdatasrc.h"

#include <cstring>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Indexes the certificates and CRLs of two lists once, in the constructor, and answers look-ups
// from those indexes instead of the lists. Both keys and values are DER, so each answer is decoded
// into new objects that the caller may change or delete without touching the source. Copies and
// duplicates share one counted body, and the last source to go deletes it with both lists. The
// user certificate and ARL look-ups forward through virtual calls, so a derived class changes them
// by overriding getCACertificates and getCRLs.
const char kSource[] = "ntxmemdatasrc";
const unsigned kCms = NTXTRACE_COMP_CMS;

NTXBuffer derOf(const NTXASNObject& o) { return NTXASNUtility::getDEREncoding(o); }

template <class T>
T* decodeNew(const NTXBuffer& der) {
  // The unique_ptr frees the half-built object when decoding throws; on success the caller takes
  // over the raw pointer.
  std::unique_ptr<T> o(new T(NTXASN_ORDINARY));
  NTXASNUtility::setDEREncoding(der.get(), *o);
  return o.release();
}

NTXString nameText(const NTXASNx500Name& name) {
  // This text goes into trace records only, so a name that cannot be rendered must not make the
  // look-up itself fail.
  try {
    return name.getRFC2253String(false, NTXASN_STRREP_UTF8);
  } catch (...) {
    return "(Undecipherable)";
  }
}

// A validation-chain record: newline, instance name, what, newline, name, newline, NUL.
void traceLookup(const NTXString& instance, const char* what, const NTXASNx500Name& name) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  // Leaves before the name is rendered, so look-ups do not pay for the text while this trace is
  // off.
  if (!t || !t->isTracing(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_VALCHAIN)) return;
  NTXString text = "\n" + instance + what + "\n" + nameText(name) + "\n";
  // The explicit length is needed, since appending "\0" as a C string would add nothing. The NUL
  // counts in the written length: for NTXMemoryDataSource, " - Trying:" and the name CN=A that is
  // 1 + 19 + 10 + 1 + 4 + 1 + 1 = 37.
  text.append("\0", 1);
  t->write(NTXTRACE_COMP_VAL, kSource, __LINE__, NTXTRACE_TYPE_VALCHAIN, text.data(), text.length());
}

// A name without RDNs: its text form is at most one character.
bool isEmptyName(const NTXASNx500Name& name) {
  NTXASNBuffer text;
  // A name that cannot be converted counts as not empty. Otherwise a failed conversion would make
  // getCACertificates return every certificate.
  if (name.get_value_UTF8(text) != 0) return false;
  return text.get_length() <= 1;
}

}  // namespace

NTXMemoryDataSource::NTXMemoryDataSource(NTXASNCertificateContainer* certificates, NTXASNCRLContainer* crls)
    : d_body(new NTXMemoryDataSourceBody{1, certificates, crls, {}, {}}) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "NTXMemoryDataSource::ctor");
  try {
    // A null list just leaves its index empty. The lists are taken over even when indexing fails:
    // the handler below deletes them, so the caller must not.
    if (certificates)
      for (uint64_t i = 0; i < certificates->size(); ++i) {
        // The cast is unchecked, so the list must hold nothing but certificates.
        const auto& c = *static_cast<const NTXASNx509Certificate*>((*certificates)[i]);
        // A multimap keeps entries with equal keys in the order they were inserted. Two
        // certificates of one subject at list positions 0 and 3 are therefore both kept and found
        // in that order.
        d_body->certificateIndex.emplace(derOf(c.tbsCertificate.subject), derOf(c));
      }
    if (crls)
      for (uint64_t i = 0; i < crls->size(); ++i) {
        const auto& c = *static_cast<const NTXASNCertificateList*>((*crls)[i]);
        // CRLs are keyed by issuer, as a CRL has no subject.
        d_body->crlIndex.emplace(derOf(c.tbsCertList.issuer), derOf(c));
      }
  } catch (...) {
    delete d_body->certificates;
    delete d_body->crls;
    delete d_body;
    throw;
  }
}

NTXMemoryDataSource::NTXMemoryDataSource(const NTXMemoryDataSource& other) : NTXDataSource(other), d_body(other.d_body) {
  // The new source counts as one more owner of the shared body; the lists and indexes are not
  // copied.
  ntx_atomic_swap(&d_body->referenceCount, 1);
}

NTXMemoryDataSource::~NTXMemoryDataSource() {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "NTXMemoryDataSource::dtor");
  // The test takes the returned value as the count before the change. With two sources the first
  // destructor sees 2 and leaves the body, and the second sees 1 and deletes it.
  if (ntx_atomic_swap(&d_body->referenceCount, -1) == 1) {
    delete d_body->crls;
    delete d_body->certificates;
    delete d_body;
  }
}

NTXDataSource* NTXMemoryDataSource::duplicate() const {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "duplicate");
  // The new source belongs to the caller and shares this one's body, so duplicating is cheap
  // whatever the size of the lists.
  return new NTXMemoryDataSource(*this);
}

NTXString NTXMemoryDataSource::getClassName() { return "NTXMemoryDataSource"; }
NTXString NTXMemoryDataSource::getInstanceName() const { return getClassName(); }
bool NTXMemoryDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}

NTXASNCertificateContainer* NTXMemoryDataSource::exactCertificates(const NTXASNx500Name& name) {
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  // Matches encoded bytes only: CN=Test and CN=test encode differently and do not find each other
  // here. With no match the caller gets an empty container, not null.
  const auto range = d_body->certificateIndex.equal_range(derOf(name));
  for (auto it = range.first; it != range.second; ++it) out->push_back(decodeNew<NTXASNx509Certificate>(it->second));
  return out.release();
}

NTXASNCRLContainer* NTXMemoryDataSource::exactCRLs(const NTXASNx500Name& name) {
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  const auto range = d_body->crlIndex.equal_range(derOf(name));
  for (auto it = range.first; it != range.second; ++it) out->push_back(decodeNew<NTXASNCertificateList>(it->second));
  return out.release();
}

NTXASNCertificateContainer* NTXMemoryDataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCACertificates");
  traceLookup(getInstanceName(), " - Looking for :", name);
  std::unique_ptr<NTXASNCertificateContainer> out(exactCertificates(name));
  // One exact match is enough to skip the slower comparison, so certificates whose subject differs
  // only in case are then left out.
  if (out->size() > 0) return out.release();
  // Reached only when the exact look-up found nothing. If some certificate has an empty subject,
  // the empty name returns just those and not every certificate.
  const bool every = isEmptyName(name);
  for (const auto& entry : d_body->certificateIndex) {
    // Each certificate is decoded to compare its subject, so this pass costs a full decode per
    // entry. One that does not match is freed at the end of its turn.
    std::unique_ptr<NTXASNx509Certificate> c(decodeNew<NTXASNx509Certificate>(entry.second));
    traceLookup(getInstanceName(), " - Trying:", c->tbsCertificate.subject);
    if (every || NTXASNx500Name::compare(c->tbsCertificate.subject, name) == 0) out->push_back(c.release());
  }
  return out.release();
}

NTXASNCertificateContainer* NTXMemoryDataSource::getUserCertificates(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getUserCertificates");
  // A virtual call: on an NTXDNMappedMemoryDataSource it reaches the exact look-up alone.
  return getCACertificates(name);
}

NTXASNCRLContainer* NTXMemoryDataSource::getARLs(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getARLs");
  // ARLs are not told apart from other CRLs; the name is simply looked up as a CRL issuer.
  return getCRLs(name);
}

NTXASNCRLContainer* NTXMemoryDataSource::getCRLs(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCRLs");
  std::unique_ptr<NTXASNCRLContainer> out(exactCRLs(name));
  if (out->size() > 0) return out.release();
  for (const auto& entry : d_body->crlIndex) {
    std::unique_ptr<NTXASNCertificateList> c(decodeNew<NTXASNCertificateList>(entry.second));
    if (NTXASNx500Name::compare(c->tbsCertList.issuer, name) == 0) out->push_back(c.release());
  }
  if (out->size() > 0) return out.release();
  // A source that holds CRLs never answers a CRL look-up with an empty list: every CRL,
  // in index order (callers check each CRL's issuer and signature).
  for (const auto& entry : d_body->crlIndex) out->push_back(decodeNew<NTXASNCertificateList>(entry.second));
  return out.release();
}

NTXASNCRLContainer* NTXMemoryDataSource::getViaURI(const NTXString&) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getViaURI - not supported!");
  NTXASNx500Name empty;
  return getCRLs(empty);
}

NTXASNCertificateContainer* NTXMemoryDataSource::getCertificates() {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCertificates");
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  // The order is that of the subject DER bytes, not of the original list, which survives only
  // among equal subjects.
  for (const auto& entry : d_body->certificateIndex) out->push_back(decodeNew<NTXASNx509Certificate>(entry.second));
  return out.release();
}

NTXASNCRLContainer* NTXMemoryDataSource::getCRLs() {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCRLs");
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  for (const auto& entry : d_body->crlIndex) out->push_back(decodeNew<NTXASNCertificateList>(entry.second));
  return out.release();
}

NTXDNMappedMemoryDataSource::NTXDNMappedMemoryDataSource(NTXASNCertificateContainer* certificates,
                                                         NTXASNCRLContainer* crls)
    : NTXMemoryDataSource(certificates, crls) {}
NTXDNMappedMemoryDataSource::NTXDNMappedMemoryDataSource(const NTXDNMappedMemoryDataSource& other)
    : NTXMemoryDataSource(other) {}
NTXDNMappedMemoryDataSource::~NTXDNMappedMemoryDataSource() {}

NTXDataSource* NTXDNMappedMemoryDataSource::duplicate() const {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "duplicate");
  // Overridden so that a duplicate keeps the exact-only look-ups; the base version would create a
  // plain NTXMemoryDataSource.
  return new NTXDNMappedMemoryDataSource(*this);
}

NTXString NTXDNMappedMemoryDataSource::getClassName() { return "NTXDNMappedMemoryDataSource"; }
NTXString NTXDNMappedMemoryDataSource::getInstanceName() const { return getClassName(); }
bool NTXDNMappedMemoryDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}

NTXASNCertificateContainer* NTXDNMappedMemoryDataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCACertificates");
  traceLookup(getInstanceName(), " - Looking for :", name);
  // Without a second pass, a subject that differs in case or string type is not found, and the
  // empty name matches only certificates with an empty subject.
  return exactCertificates(name);
}

NTXASNCRLContainer* NTXDNMappedMemoryDataSource::getCRLs(const NTXASNx500Name& name) {
  NTXTraceSentry sentry(kSource, __LINE__, kCms, "getCRLs");
  return exactCRLs(name);
}
