/*
 * Builds or takes in a certificate chain, anchor first, runs the path checks and then revocation
 * over it, and returns 0 or one error code. Validation calls turn their input into a
 * pathval::Chain and meet in validateChain, while the chain-building calls stop before the checks
 * and hand back copies. Every call works on the validator's own method copy, whose three source
 * sets point to duplicates that the validator also owns through sources. Failures found while
 * validating a certificate go into that method's log and failure list, so a caller reads them back
 * through getValidationMethod.
 */
#include "kit/validator/src/pathvalidator.h"

#include <map>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxvalclock.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

// Each set's pointers through the map (a pointer the map lacks stays as it is).
void remap(NTXDataSourceSet& set, const std::map<NTXDataSource*, NTXDataSource*>& map) {
  // Filled aside and assigned at the end, so the loop does not walk a set that is changing under
  // it.
  NTXDataSourceSet fresh;
  for (NTXDataSource* s : set) {
    auto it = map.find(s);
    fresh.insert(it == map.end() ? s : it->second);
  }
  set = fresh;
}

// Duplicates of every source of the method's sets (one per source), the sets remapped.
void adoptSources(NTXVALMethod::OBJECT& m, std::vector<NTXDataSource*>& owned) {
  // One map serves all three sets. A source S listed under both trust points and certificate
  // sources gets a single duplicate D, and both sets then list D. With a map per set it would be
  // duplicated twice and the two sets would no longer share one object.
  std::map<NTXDataSource*, NTXDataSource*> map;
  for (NTXDataSourceSet* set : {m.trustPointList, m.certDSList, m.crlDSList})
    for (NTXDataSource* s : *set)
      if (s && map.find(s) == map.end()) {
        // The slot comes before the duplicate: if push_back throws, no duplicate exists yet to
        // leak, and if duplicate() throws, the slot stays null, which the callers' delete loops
        // accept.
        owned.push_back(nullptr);
        owned.back() = s->duplicate();
        map[s] = owned.back();
      }
  // The sets change only once every duplicate exists, so a throw above leaves them listing the
  // original sources.
  remap(*m.trustPointList, map);
  remap(*m.certDSList, map);
  remap(*m.crlDSList, map);
}

// Seconds of a certificate time; false when it does not read.
bool seconds(const NTXASNMorayTime& t, long& out) { return t.get_value(out) == 0; }
}  // namespace

namespace pathval {
// selfIssued compares names only and says nothing about the signature. The certificate is only
// referenced, while der is this object's own encoding of it.
ChainCert::ChainCert(const NTXASNx509Certificate& certificate)
    : cert(certificate), der(NTXASNUtility::getDEREncoding(certificate)) {
  selfIssued = pathval::sameName(cert.tbsCertificate.subject, cert.tbsCertificate.issuer);
}
// The pointer must not be null. owned is declared before cert and der and so takes the certificate
// first: if the encoding throws, it is still freed.
ChainCert::ChainCert(NTXASNx509Certificate* certificate)
    : owned(certificate), cert(*certificate), der(NTXASNUtility::getDEREncoding(*certificate)) {
  selfIssued = pathval::sameName(cert.tbsCertificate.subject, cert.tbsCertificate.issuer);
}
}  // namespace pathval

// A constructor that throws never reaches the destructor, so the catch block frees the duplicates
// made so far and the method copy before passing the exception on.
NativePathValidator::NativePathValidator(const NTXVALMethod::X509& m, bool isPkix)
    : pkix(isPkix), method(nullptr), recursionLevel(1) {
  method = static_cast<NTXVALMethod::X509*>(m.duplicate());
  try {
    adoptSources(*method, sources);
  } catch (...) {
    for (NTXDataSource* s : sources) delete s;
    delete method;
    throw;
  }
}

// Duplicates the other validator's duplicates once more, so the two share no source and either may
// be destroyed first. crlSignerDepth is not copied and starts at 0.
NativePathValidator::NativePathValidator(const NativePathValidator& other)
    : NTXValidator(), pkix(other.pkix), method(nullptr), recursionLevel(other.recursionLevel) {
  method = static_cast<NTXVALMethod::X509*>(other.method->duplicate());
  try {
    adoptSources(*method, sources);
  } catch (...) {
    for (NTXDataSource* s : sources) delete s;
    delete method;
    throw;
  }
}

// The method goes before the sources, so its sets never list a source that is already deleted.
NativePathValidator::~NativePathValidator() {
  delete method;
  for (NTXDataSource* s : sources) delete s;
}

NTXValidator* NativePathValidator::duplicate() const { return new NativePathValidator(*this); }
NTXVALMethod::OBJECT* NativePathValidator::getValidationMethod() { return method; }
long NativePathValidator::addRecursionLevel(long increment) { return ntx_atomic_swap(&recursionLevel, increment); }

// The target receives plain pointers that this validator still owns; they are valid only while it
// lives.
void NativePathValidator::addTrustPointsTo(DataSourceSet& target) {
  for (NTXDataSource* s : *method->trustPointList) target.insert(s);
}
void NativePathValidator::addCertSourcesTo(DataSourceSet& target) {
  for (NTXDataSource* s : *method->certDSList) target.insert(s);
}

bool NativePathValidator::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXValidator::isKindOf(name);
}
NTXString NativePathValidator::getInstanceName() const { return getClassName(); }
NTXString NativePathValidator::getClassName() { return NTXString("NativePathValidator"); }

bool NativePathValidator::hasNoSources() const {
  return method->trustPointList->empty() && method->certDSList->empty() && method->crlDSList->empty();
}

// Recording is secondary to the result: an NTXException from the log or the list is traced and
// dropped, so the caller still returns the validation code.
void NativePathValidator::recordFailure(int code, const NTXASNx509Certificate& certificate) {
  try {
    method->log("VAL", NTXUtility::getErrorString(code), getInstanceName(), certificate);
    method->addValFailSubjectNames(certificate);
  } catch (const NTXException& e) {
    if (NTXTrace::s_defaultTracePtr) e.trace(kVal, *NTXTrace::s_defaultTracePtr);
  }
}

// The chain must not be empty. Revocation runs only on a chain that passed checkChain, and failed,
// set by whichever step failed, picks the certificate to record; it starts at 0, the anchor.
int NativePathValidator::validateChain(const pathval::Chain& chain) {
  unsigned failed = 0;
  int rc = checkChain(chain, failed);
  if (rc == 0) rc = checkRevocation(chain, failed);
  if (rc != 0) recordFailure(rc, chain[failed]->cert);
  return rc;
}

// With no data source at all, a self-issued certificate stands on its own signature
// and validity: that is how a new root is taken in.
static int selfIssuedAlone(const NTXASNx509Certificate& c, const NTXKRYAlgorithmFactory* factory) {
  // The callers have compared only subject and issuer names, so the signature under the
  // certificate's own key is proven here.
  if (!NTXKRYUtility::isSelfSigned(c, factory)) return NTXVAL_ERR_SIGNATURE_MISMATCH;
  long from = 0, to = 0;
  // An unreadable time and a reversed range share one code. Both ends of the range count as valid:
  // with from 100 and to 200, a clock of 100 or 200 passes, 99 is not yet valid and 201 is
  // expired.
  if (!seconds(c.tbsCertificate.validity.notBefore, from) || !seconds(c.tbsCertificate.validity.notAfter, to) ||
      from > to)
    return NTXVAL_ERR_BAD_VALIDITY_RANGE;
  const long now = ntxval_now();
  if (now < from) return NTXVAL_ERR_CERT_NOT_YET_VALID;
  if (now > to) return NTXVAL_ERR_CERT_EXPIRED;
  return 0;
}

int NativePathValidator::validateCertificate(const NTXASNx509Certificate& certificate,
                                             const NTXASNCertificateContainer* extra) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "validateCertificate");
  // This branch ignores extra and ends without checkChain or checkRevocation. One source in any of
  // the three sets is enough to send the certificate down the normal path.
  if (hasNoSources() &&
      pathval::sameName(certificate.tbsCertificate.subject, certificate.tbsCertificate.issuer)) {
    const int rc = selfIssuedAlone(certificate, factory());
    if (rc != 0) recordFailure(rc, certificate);
    return rc;
  }
  pathval::Chain chain;
  const int rc = buildChain(certificate, extra, chain);
  if (rc != 0) {
    // Without a chain there is no failing position, so the failure is charged to the target
    // itself.
    recordFailure(rc, certificate);
    return rc;
  }
  return validateChain(chain);
}

int NativePathValidator::validateCertificateChain(const NTXASNCertificateContainer& given) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "validateCertificateChain");
  if (given.size() == 0) return NTXVAL_ERR_NO_CHAIN_BUILT;
  // The limit counts the anchor: 16 certificates pass, 17 do not. Neither size error is recorded
  // in the method.
  if (given.size() > maxChainLength) return NTXVAL_ERR_INVALID_CHAIN;
  pathval::Chain chain;
  // The given order is kept, so the caller must put the anchor first. The entries are lent, and
  // given must outlive the chain.
  for (uint64_t i = 0; i < given.size(); ++i)
    chain.emplace_back(new pathval::ChainCert(*static_cast<const NTXASNx509Certificate*>(given[i])));
  if (chain.size() == 1 && hasNoSources() && chain[0]->selfIssued) {
    const int rc = selfIssuedAlone(chain[0]->cert, factory());
    if (rc != 0) recordFailure(rc, chain[0]->cert);
    return rc;
  }
  // Nothing is searched for here: the first certificate must itself be held by a trust point, and
  // this is settled before any other check.
  if (!heldByTrustPoint(chain[0]->cert, chain[0]->der)) {
    recordFailure(NTXVAL_ERR_ROOT_NOT_TRUSTED, chain[0]->cert);
    return NTXVAL_ERR_ROOT_NOT_TRUSTED;
  }
  chain[0]->fromTrust = true;
  return validateChain(chain);
}

NTXValidator::ChainResult NativePathValidator::buildCertificateChain(const NTXASNx509Certificate& certificate,
                                                                     const NTXASNCertificateContainer* extra) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "buildCertificateChain");
  pathval::Chain chain;
  const int rc = buildChain(certificate, extra, chain);
  if (rc != 0) return ChainResult(nullptr, rc);
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  for (const auto& c : chain) {
    // Re-decoded from the DER because chain entries are either the caller's or die with the chain,
    // while the result outlives both.
    std::unique_ptr<NTXASNx509Certificate> copy(new NTXASNx509Certificate);
    NTXASNUtility::setDEREncoding(c->der.get(), *copy);
    // The container takes ownership only when push_back succeeds; until then copy still frees the
    // certificate.
    if (out->push_back(copy.get())) copy.release();
  }
  return ChainResult(out.release(), 0);
}

NativePathValidator::ChainResult NativePathValidator::buildCRLCertificateChain(const NTXASNCertificateList& crl,
                                                                               const NTXASNx509Certificate& certificate,
                                                                               const NTXASNCertificateContainer* extra) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "buildCRLCertificateChain");
  const NTXASNx500Name& signerName = crl.tbsCertList.issuer;
  NTXASNBuffer tbs;
  // The signed part is encoded once and reused for every candidate key.
  if (crl.tbsCertList.write(tbs) != 0) return ChainResult(nullptr, NTXVAL_ERR_ASN_ERROR);
  const NTXASNCBuffer signedBytes(tbs.get_storage(), tbs.get_length());
  auto signs = [&](const NTXASNx509Certificate& c) {
    if (!pathval::sameName(c.tbsCertificate.subject, signerName)) return false;
    // A key or algorithm that makes verification throw counts as no match, so the search goes on
    // to the next candidate.
    try {
      return NTXKRYUtility::verifyData(c.tbsCertificate.subjectPublicKeyInfo, crl.signatureAlgorithm, signedBytes,
                                       crl.signatureValue, factory());
    } catch (const NTXException&) {
      return false;
    }
  };
  // Tells the two failures apart at the end: a certificate with the issuer's name whose key did
  // not verify the CRL gives a signature mismatch, no such name at all gives no chain.
  bool named = false;
  // Returns null to continue the search. The first certificate that verifies the CRL ends it, even
  // if building its chain fails; that chain's error is then the answer.
  auto consider = [&](const NTXASNx509Certificate& c) -> ChainResult* {
    if (pathval::sameName(c.tbsCertificate.subject, signerName)) named = true;
    if (!signs(c)) return nullptr;
    return new ChainResult(buildCertificateChain(c, extra));
  };
  std::unique_ptr<ChainResult> found(consider(certificate));
  for (uint64_t i = 0; !found && extra && i < extra->size(); ++i)
    found.reset(consider(*static_cast<const NTXASNx509Certificate*>((*extra)[i])));
  for (NTXDataSourceSet* set : {method->certDSList, method->trustPointList})
    for (NTXDataSource* s : *set) {
      // Leaves only the inner loop; the next set is still entered, but stops here before asking a
      // source.
      if (found) break;
      std::unique_ptr<NTXASNCertificateContainer> list(s->getCACertificates(signerName));
      for (uint64_t i = 0; !found && i < list->size(); ++i)
        found.reset(consider(*static_cast<const NTXASNx509Certificate*>((*list)[i])));
    }
  if (!found) return ChainResult(nullptr, named ? NTXVAL_ERR_SIGNATURE_MISMATCH : NTXVAL_ERR_NO_CHAIN_BUILT);
  return *found;
}

PkixPathValidator::PkixPathValidator(const NTXVALMethod::PKIX& m) : NativePathValidator(m, true) {}
PkixPathValidator::PkixPathValidator(const PkixPathValidator& other) : NativePathValidator(other) {}
PkixPathValidator::~PkixPathValidator() {}
// Overridden so that a copy made through the base class stays a PkixPathValidator with its own
// class name.
NTXValidator* PkixPathValidator::duplicate() const { return new PkixPathValidator(*this); }
bool PkixPathValidator::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NativePathValidator::isKindOf(name);
}
NTXString PkixPathValidator::getInstanceName() const { return getClassName(); }
NTXString PkixPathValidator::getClassName() { return NTXString("PkixPathValidator"); }
