// Revocation of every certificate but the anchor, end entity first.  OCSP first when
// the method enables it or names a responder: good ends the check, revoked is final,
// anything else goes on to the CRLs when crlRevocationCheck is set.  CRLs come from
// the distribution points ("http" URIs through the HTTP CRL sources, directory names
// through every CRL source), else by the issuer's name (CRLs for end entities, ARLs for
// CAs).  A CRL counts only when its issuer is the certificate's issuer and it verifies
// under the issuer's key; then it must be current and in scope.  A status that nothing
// determined is accepted and recorded in the method.
#include <algorithm>
#include <memory>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/validator/src/pathinternal.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

void traceException(const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(kVal, *NTXTrace::s_defaultTracePtr);
}

bool isCACertificate(const NTXASNx509Certificate& c) {
  const pathval::Extensions ext = pathval::parseExtensions(c);
  if (!ext.basicConstraints.present) return false;
  NTXASNXBasicConstraints bc;
  NTXASNCBuffer cursor = ext.basicConstraints.value;
  bool ca = false;
  return bc.read(cursor) == 0 && bc.cA.get_value(ca) == 0 && ca;
}

bool startsWithHttp(const std::string& uri) {
  if (uri.size() < 4) return false;
  const char* h = "http";
  for (int i = 0; i < 4; ++i)
    if ((uri[static_cast<size_t>(i)] | 0x20) != h[i]) return false;
  return true;
}

constexpr long kCRLSign = 1L << 6;
// checkCRLSigner: the CRL verifies only under keys that may not sign CRLs.
constexpr int kNoCRLSigner = -1;
constexpr int kMaxSignerDepth = 2;
const unsigned kFreshestCRL[] = {2, 5, 29, 46};

// Whether the certificate's key may sign CRLs: no key usage, or one with cRLSign.
bool mayCertifyCRLs(const NTXASNx509Certificate& c) {
  const pathval::Extensions ext = pathval::parseExtensions(c);
  if (!ext.keyUsage.present) return true;
  NTXASNXKeyUsage ku;
  NTXASNCBuffer cursor = ext.keyUsage.value;
  long mask = 0;
  return ku.read(cursor) == 0 && ku.get_value(mask) == 0 && (mask & kCRLSign) != 0;
}

// Whether the CRL may decide a status on its own: a complete CRL (no delta CRL
// indicator) without an unknown critical extension.
bool usableCRL(const NTXASNCertificateList& crl) {
  if (!crl.tbsCertList.crlExtensions.is_present()) return true;
  const NTXASNx509Extensions& exts = crl.tbsCertList.crlExtensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e) continue;
    if (e->extnID.is_equal(NTXASNOID::VALUE_DeltaCRLIndicator, 4)) return false;
    bool critical = false;
    if (!e->critical.is_present() || e->critical.get_value(critical) != 0 || !critical) continue;
    if (!e->extnID.is_equal(NTXASNOID::VALUE_AuthorityKeyIdentifier, 4) &&
        !e->extnID.is_equal(NTXASNOID::VALUE_CRLNumber, 4) &&
        !e->extnID.is_equal(NTXASNOID::VALUE_IssuingDistributionPoint, 4) &&
        !e->extnID.is_equal(NTXASNOID::VALUE_IssuerAlternativeName, 4) &&
        !e->extnID.is_equal(NTXASNOID::VALUE_AuthorityInfoAccess, 9) && !e->extnID.is_equal(kFreshestCRL, 4))
      return false;
  }
  return true;
}

// The key identifier of the CRL's authority key identifier; empty without one.
NTXBuffer crlAuthorityKeyId(const NTXASNCertificateList& crl) {
  if (!crl.tbsCertList.crlExtensions.is_present()) return NTXBuffer();
  const NTXASNx509Extensions& exts = crl.tbsCertList.crlExtensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e || !e->extnID.is_equal(NTXASNOID::VALUE_AuthorityKeyIdentifier, 4)) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (e->extnValue.get_value(bytes, length) != 0) return NTXBuffer();
    NTXASNXAuthorityKeyID aki;
    NTXASNCBuffer cursor(bytes, length);
    if (aki.read(cursor) != 0 || !aki.keyIdentifier.is_present() ||
        aki.keyIdentifier.inner.get_value(bytes, length) != 0)
      return NTXBuffer();
    return NTXBuffer(bytes, length);
  }
  return NTXBuffer();
}

NTXBuffer subjectKeyIdOf(const NTXASNx509Certificate& c) {
  const pathval::Extensions ext = pathval::parseExtensions(c);
  if (!ext.subjectKeyId.present) return NTXBuffer();
  NTXASNOctetString id;
  NTXASNCBuffer cursor = ext.subjectKeyId.value;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (id.read(cursor) != 0 || id.get_value(bytes, length) != 0) return NTXBuffer();
  return NTXBuffer(bytes, length);
}

bool verifiesCRL(const NTXASNCertificateList& crl, const NTXASNx509Certificate& signer,
                 const NTXKRYAlgorithmFactory* factory) {
  try {
    NTXASNBuffer tbs;
    return crl.tbsCertList.write(tbs) == 0 &&
           NTXKRYUtility::verifyData(signer.tbsCertificate.subjectPublicKeyInfo, crl.signatureAlgorithm,
                                     NTXASNCBuffer(tbs.get_storage(), tbs.get_length()), crl.signatureValue, factory);
  } catch (const NTXException& e) {
    traceException(e);
    return false;
  }
}

// A full directory name against a name relative to the CRL issuer.
bool fullIsRelative(const NTXASNGeneralNames& full, const NTXASNRDN& relative, const NTXASNx500Name& crlIssuer) {
  const int n = crlIssuer.get_child_count();
  for (int a = 0; a < full.get_child_count(); ++a) {
    const NTXASNGeneralName& g = *full.get_element(static_cast<unsigned>(a));
    if (g.selected() != NTXASNGeneralName::DIRECTORY_NAME) continue;
    const NTXASNx500Name& dn = g.directoryName.inner;
    if (dn.get_child_count() != n + 1) continue;
    bool same = pathval::sameRdn(*dn.get_element(static_cast<unsigned>(n)), relative);
    for (int i = 0; same && i < n; ++i)
      same = pathval::sameRdn(*dn.get_element(static_cast<unsigned>(i)), *crlIssuer.get_element(static_cast<unsigned>(i)));
    if (same) return true;
  }
  return false;
}

// Whether two distribution point names (full names, or a name relative to the CRL
// issuer) name the same point.
bool samePoint(const NTXASNDistributionPointName& a, const NTXASNDistributionPointName& b,
               const NTXASNx500Name& crlIssuer) {
  const bool fullA = a.selected() == 0, fullB = b.selected() == 0;
  if (fullA && fullB) {
    const NTXASNGeneralNames& x = a.fullName.inner;
    const NTXASNGeneralNames& y = b.fullName.inner;
    for (int i = 0; i < x.get_child_count(); ++i)
      for (int j = 0; j < y.get_child_count(); ++j)
        if (NTXASNGeneralName::compare(*x.get_element(static_cast<unsigned>(i)), *y.get_element(static_cast<unsigned>(j))) == 0)
          return true;
    return false;
  }
  if (!fullA && !fullB) return pathval::sameRdn(a.nameRelativeToCRLIssuer.inner, b.nameRelativeToCRLIssuer.inner);
  return fullA ? fullIsRelative(a.fullName.inner, b.nameRelativeToCRLIssuer.inner, crlIssuer)
               : fullIsRelative(b.fullName.inner, a.nameRelativeToCRLIssuer.inner, crlIssuer);
}

// ReasonFlags bits 1 (keyCompromise) to 8 (aACompromise), bit i as 1 << i.
constexpr unsigned kAllReasons = 0x1fe;

// The reasons of a ReasonFlags BIT STRING as a mask of kAllReasons; none read gives 0.
unsigned reasonsOf(const NTXASNReasonFlags& flags) {
  unsigned char* bytes = nullptr;
  unsigned bitCount = 0;
  if (flags.NTXASNBitString::get_value(bytes, bitCount) != 0) return 0;
  unsigned mask = 0;
  for (unsigned bit = 1; bit <= 8 && bit < bitCount; ++bit)
    if (bytes[bit / 8] & (0x80u >> (bit % 8))) mask |= 1u << bit;
  return mask;
}

// The CRL's issuing distribution point against the certificate: 0, 575041 for an
// indirect CRL, 575043 when the certificate lies outside its scope.  reasons gets the
// reasons the CRL covers (all unless it names only some).
int checkScope(const NTXASNCertificateList& crl, const NTXASNCRLDistributionPoints* cdp, bool isCA,
               unsigned& reasons) {
  reasons = kAllReasons;
  if (!crl.tbsCertList.crlExtensions.is_present()) return 0;
  const NTXASNx509Extensions& exts = crl.tbsCertList.crlExtensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e || !e->extnID.is_equal(NTXASNOID::VALUE_IssuingDistributionPoint, 4)) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (e->extnValue.get_value(bytes, length) != 0) return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
    NTXASNXIssuingDistributionPoint idp;
    NTXASNCBuffer cursor(bytes, length);
    if (idp.read(cursor) != 0) return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
    bool flag = false;
    if (idp.indirectCRL.is_present() && idp.indirectCRL.inner.get_value(flag) == 0 && flag)
      return NTXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED;
    flag = false;
    if (idp.onlyContainsUserCerts.is_present() && idp.onlyContainsUserCerts.inner.get_value(flag) == 0 && flag && isCA)
      return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
    flag = false;
    if (idp.onlyContainsCACerts.is_present() && idp.onlyContainsCACerts.inner.get_value(flag) == 0 && flag && !isCA)
      return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
    if (idp.onlySomeReasons.is_present()) reasons = reasonsOf(idp.onlySomeReasons.inner);
    if (!idp.distributionPoint.is_present()) return 0;
    if (!cdp) return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
    for (int d = 0; d < cdp->get_child_count(); ++d) {
      const NTXASNDistributionPoint& dp = *cdp->get_element(static_cast<unsigned>(d));
      if (dp.distributionPoint.is_present() &&
          samePoint(dp.distributionPoint.inner, idp.distributionPoint.inner, crl.tbsCertList.issuer))
        return 0;
    }
    return NTXVAL_ERR_DIST_PTS_DONT_MATCH;
  }
  return 0;
}
}  // namespace

int NativePathValidator::checkRevocation(const pathval::Chain& chain, unsigned& failed) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "checkRevocation");
  for (size_t i = chain.size(); i-- > 1;) {
    failed = static_cast<unsigned>(i);
    const int rc = checkCertificateRevocation(chain[i]->cert, chain[i - 1]->cert, i + 1 < chain.size());
    if (rc != 0) return rc;
  }
  return 0;
}

int NativePathValidator::checkCertificateRevocation(const NTXASNx509Certificate& certificate,
                                                    const NTXASNx509Certificate& issuer, bool isCA) {
  const bool ocsp = method->ocspEnable || method->ocspURL.getLength() != 0;
  const bool crl = method->crlRevocationCheck && !method->crlDSList->empty();
  if (!ocsp && !crl) return 0;
  if (ocsp) {
    NTXOCSPManager manager{this, factory()};
    const int rc = manager.validateNotRevoked(certificate, issuer, nullptr, nullptr);
    if (rc == 0 || rc == NTXVAL_ERR_REVOKED_CERT) return rc;
  }
  if (crl) {
    bool determined = false;
    const int rc = checkCRLs(certificate, issuer, isCA || isCACertificate(certificate), determined);
    if (rc != 0) return rc;
    if (determined) return 0;
  }
  method->addUnknownRevocationSubjectNames(certificate);
  if (ocsp) method->ocspUndetermined = true;
  method->log("VAL", NTXUtility::getErrorString(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED), "accepted", certificate);
  return 0;
}

int NativePathValidator::checkCRLSigner(const NTXASNCertificateList& crl, const NTXASNx509Certificate& issuer) {
  // Deeper than a signer's signer the CRL decides nothing (a key that signs the CRL
  // of its own certificate would not end).
  if (crlSignerDepth >= kMaxSignerDepth) return kNoCRLSigner;
  const NTXBuffer issuerDer = NTXASNUtility::getDEREncoding(issuer);
  const NTXBuffer wantKeyId = crlAuthorityKeyId(crl);
  std::vector<std::unique_ptr<NTXASNx509Certificate>> candidates;
  for (NTXDataSourceSet* set : {method->trustPointList, method->certDSList})
    for (NTXDataSource* s : *set) {
      std::unique_ptr<NTXASNCertificateContainer> list;
      try {
        list.reset(s->getCACertificates(crl.tbsCertList.issuer));
      } catch (const NTXException& e) {
        traceException(e);
        continue;
      }
      while (list && list->size() > 0) {
        std::unique_ptr<NTXASNx509Certificate> c(static_cast<NTXASNx509Certificate*>(list->erase(0)));
        if (!c || !pathval::sameName(c->tbsCertificate.subject, crl.tbsCertList.issuer)) continue;
        if (NTXASNUtility::getDEREncoding(*c).compare(issuerDer) == 0) continue;
        candidates.push_back(std::move(c));
      }
    }
  // Key identifier matches first.
  std::stable_partition(candidates.begin(), candidates.end(), [&](const auto& c) {
    return wantKeyId.getLength() != 0 && subjectKeyIdOf(*c).compare(wantKeyId) == 0;
  });
  int rc = NTXVAL_ERR_SIGNATURE_MISMATCH;
  for (const auto& c : candidates) {
    if (!verifiesCRL(crl, *c, factory())) continue;
    if (!mayCertifyCRLs(*c)) {
      rc = kNoCRLSigner;
      continue;
    }
    // The signer's own path, its revocation included.
    ++crlSignerDepth;
    pathval::Chain chain;
    unsigned failed = 0;
    int path = buildChain(*c, nullptr, chain);
    if (path == 0) path = checkChain(chain, failed);
    if (path == 0) path = checkRevocation(chain, failed);
    --crlSignerDepth;
    if (path == 0) return 0;
    rc = path;
  }
  return rc == kNoCRLSigner ? rc : NTXVAL_ERR_SIGNATURE_MISMATCH;
}

int NativePathValidator::checkCRLs(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                                   bool isCA, bool& determined) {
  determined = false;
  std::vector<std::unique_ptr<NTXASNCRLContainer>> lists;
  auto collect = [&](NTXDataSource* s, auto query) {
    try {
      lists.emplace_back(query(s));
    } catch (const NTXException& e) {
      traceException(e);
    }
  };
  const pathval::Extensions ext = pathval::parseExtensions(certificate);
  NTXASNCRLDistributionPoints cdp;
  bool haveCdp = false;
  if (ext.crlDistributionPoints.present) {
    NTXASNCBuffer cursor = ext.crlDistributionPoints.value;
    haveCdp = cdp.read(cursor) == 0;
  }
  for (int d = 0; haveCdp && d < cdp.get_child_count(); ++d) {
    const NTXASNDistributionPoint& dp = *cdp.get_element(static_cast<unsigned>(d));
    if (!dp.distributionPoint.is_present() || dp.distributionPoint.inner.selected() != 0) continue;
    const NTXASNGeneralNames& names = dp.distributionPoint.inner.fullName.inner;
    for (int a = 0; a < names.get_child_count(); ++a) {
      const NTXASNGeneralName& g = *names.get_element(static_cast<unsigned>(a));
      if (g.selected() == NTXASNGeneralName::URI && !method->uriCdpDisable) {
        NTXASNBuffer text;
        if (g.uniformResourceIdentifier.inner.get_value_IA5(text) != 0) continue;
        const std::string uri(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
        if (!startsWithHttp(uri)) continue;
        for (NTXDataSource* s : *method->crlDSList)
          if (s->isKindOf(NTXHttpDataSource::getClassName()))
            collect(s, [&](NTXDataSource* src) { return src->getViaURI(NTXString(uri.c_str())); });
      } else if (g.selected() == NTXASNGeneralName::DIRECTORY_NAME && !method->dnCdpDisable) {
        for (NTXDataSource* s : *method->crlDSList)
          collect(s, [&](NTXDataSource* src) {
            return isCA ? src->getARLs(g.directoryName.inner) : src->getCRLs(g.directoryName.inner);
          });
      }
    }
  }
  bool any = false;
  for (const auto& l : lists)
    if (l && l->size() > 0) any = true;
  if (!any) {
    const NTXASNx500Name& name = issuer.tbsCertificate.subject;
    for (NTXDataSource* s : *method->crlDSList)
      collect(s, [&](NTXDataSource* src) { return isCA ? src->getARLs(name) : src->getCRLs(name); });
  }
  const long now = ntxval_now();
  int pending = 0;
  unsigned covered = 0;  // reasons of the CRLs in scope that do not list the certificate
  for (const auto& l : lists) {
    for (uint64_t i = 0; l && i < l->size(); ++i) {
      const NTXASNCertificateList& crl = *static_cast<const NTXASNCertificateList*>((*l)[i]);
      if (!pathval::sameName(crl.tbsCertList.issuer, issuer.tbsCertificate.subject)) continue;
      // A delta CRL or one with an unknown critical extension decides nothing.
      if (!usableCRL(crl)) continue;
      if (verifiesCRL(crl, issuer, factory())) {
        // The issuer's own key, which must be allowed to sign CRLs.
        if (!mayCertifyCRLs(issuer)) continue;
      } else {
        // Another key of the same CA (a new key, a separate CRL-signing key).
        const int signer = checkCRLSigner(crl, issuer);
        if (signer == kNoCRLSigner) continue;  // only signers that may not sign CRLs
        if (signer != 0) {
          pending = NTXVAL_ERR_SIGNATURE_MISMATCH;
          continue;
        }
      }
      long thisUpdate = 0;
      if (crl.tbsCertList.thisUpdate.get_value(thisUpdate) != 0 || thisUpdate > now) {
        if (pending == 0) pending = NTXVAL_ERR_CRL_NOT_YET_VALID;
        continue;
      }
      long next = 0;
      if (crl.tbsCertList.nextUpdate.is_present() && (crl.tbsCertList.nextUpdate.get_value(next) != 0 || next < now)) {
        if (pending == 0) pending = NTXVAL_ERR_CRL_EXPIRED;
        continue;
      }
      unsigned reasons = 0;
      const int scope = checkScope(crl, haveCdp ? &cdp : nullptr, isCA, reasons);
      if (scope != 0) {
        if (pending == 0) pending = scope;
        continue;
      }
      NTXASNRevokedCertificate entry;
      try {
        if (crl.tbsCertList.revokedCertificates.is_present() &&
            crl.tbsCertList.findRevokedCertificate(certificate.tbsCertificate.serialNumber, entry, false,
                                                   issuer.tbsCertificate.subject))
          return NTXVAL_ERR_REVOKED_CERT;
      } catch (const NTXException& e) {
        // A list that cannot be searched decides nothing.
        traceException(e);
        if (pending == 0) pending = NTXVAL_ERR_ASN_ERROR;
        continue;
      }
      // Not listed: the status is known for the reasons this CRL covers.
      covered |= reasons;
      determined = (covered & kAllReasons) == kAllReasons;
    }
  }
  return determined ? 0 : pending;
}
