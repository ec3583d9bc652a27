// Chain building.  From the certificate upward by issuer name: candidates from the
// trust-point sources first, then (when none of them signed the certificate) the extra
// certificates and the certificate sources, those whose subject key identifier equals
// the child's authority key identifier first; the first whose key verifies the child
// is taken (else the first, so the checks report the signature).  The chain ends at a certificate a trust-point source holds.
// Loops end the building, and so does a chain longer than maxChainLength.
#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit/validator/src/pathvalidator.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

// The octets of the extension's value with the given identifier, or false.
bool extensionValue(const NTXASNx509Certificate& c, const unsigned* arcs, unsigned count, NTXASNCBuffer& out) {
  if (!c.tbsCertificate.extensions.is_present()) return false;
  const NTXASNx509Extensions& exts = c.tbsCertificate.extensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e || !e->extnID.is_equal(arcs, count)) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (e->extnValue.get_value(bytes, length) != 0) return false;
    out = NTXASNCBuffer(bytes, length);
    return true;
  }
  return false;
}

NTXBuffer subjectKeyId(const NTXASNx509Certificate& c) {
  NTXASNCBuffer v;
  if (!extensionValue(c, NTXASNOID::VALUE_SubjectKeyIdentifier, 4, v)) return NTXBuffer();
  NTXASNOctetString id;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (id.read(v) != 0 || id.get_value(bytes, length) != 0) return NTXBuffer();
  return NTXBuffer(bytes, length);
}

NTXBuffer authorityKeyId(const NTXASNx509Certificate& c) {
  NTXASNCBuffer v;
  if (!extensionValue(c, NTXASNOID::VALUE_AuthorityKeyIdentifier, 4, v)) return NTXBuffer();
  NTXASNXAuthorityKeyID aki;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (aki.read(v) != 0 || !aki.keyIdentifier.is_present() || aki.keyIdentifier.inner.get_value(bytes, length) != 0)
    return NTXBuffer();
  return NTXBuffer(bytes, length);
}

void traceChoice(const char* text, const NTXASNx509Certificate& c) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(kVal, NTXTRACE_TYPE_VALCHAIN)) return;
  try {
    NTXString line(text);
    line += NTXASNUtility::getRFC2253String(c.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
    line += "\n";
    t->write(kVal, NTX_SRC, __LINE__, NTXTRACE_TYPE_VALCHAIN, line.c_str(), line.size());
  } catch (const NTXException&) {
  }
}

struct Candidate {
  std::unique_ptr<pathval::ChainCert> cert;
  bool keyIdMatch;
};
}  // namespace

bool NativePathValidator::heldByTrustPoint(const NTXASNx509Certificate& certificate, const NTXBuffer& der) {
  for (NTXDataSource* s : *method->trustPointList) {
    std::unique_ptr<NTXASNCertificateContainer> list(s->getCACertificates(certificate.tbsCertificate.subject));
    for (uint64_t i = 0; i < list->size(); ++i)
      if (NTXASNUtility::getDEREncoding(*(*list)[i]).compare(der) == 0) return true;
  }
  return false;
}

int NativePathValidator::buildChain(const NTXASNx509Certificate& target, const NTXASNCertificateContainer* extra,
                                    pathval::Chain& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "buildChain");
  pathval::Chain path;  // target first while building
  path.emplace_back(new pathval::ChainCert(target));
  path.back()->fromTrust = heldByTrustPoint(path.back()->cert, path.back()->der);
  int rc = 0;
  while (!path.back()->fromTrust) {
    pathval::ChainCert& child = *path.back();
    if (child.selfIssued && NTXKRYUtility::isSelfSigned(child.cert, factory())) {
      traceChoice("root not held by a trust point: ", child.cert);
      rc = NTXVAL_ERR_ROOT_NOT_TRUSTED;
      break;
    }
    if (path.size() >= maxChainLength) {
      rc = NTXVAL_ERR_NO_CHAIN_BUILT;
      break;
    }
    const NTXASNx500Name& issuerName = child.cert.tbsCertificate.issuer;
    const NTXBuffer wantKeyId = authorityKeyId(child.cert);
    std::vector<Candidate> candidates;
    auto add = [&](std::unique_ptr<pathval::ChainCert> c, bool trusted) {
      if (!pathval::sameName(c->cert.tbsCertificate.subject, issuerName)) return;
      c->fromTrust = trusted;
      const bool keyIdMatch = wantKeyId.getLength() != 0 && subjectKeyId(c->cert).compare(wantKeyId) == 0;
      candidates.push_back(Candidate{std::move(c), keyIdMatch});
    };
    // The sources' answers are taken over, the extra certificates lent.
    auto addAll = [&](NTXASNCertificateContainer& list, bool trusted) {
      while (list.size() > 0) {
        std::unique_ptr<NTXASNx509Certificate> c(static_cast<NTXASNx509Certificate*>(list.erase(0)));
        if (!c) continue;
        add(std::unique_ptr<pathval::ChainCert>(new pathval::ChainCert(c.release())), trusted);
      }
    };
    auto loops = [&](const Candidate& c) {
      for (const auto& p : path)
        if (p->der.compare(c.cert->der) == 0) return true;
      return false;
    };
    // The first candidate from position from on whose key verifies the child, key
    // identifier matches first; -1 for none.
    auto pickVerified = [&](size_t from) {
      for (int pass = 0; pass < 2; ++pass)
        for (size_t i = from; i < candidates.size(); ++i) {
          if (candidates[i].keyIdMatch != (pass == 0) || loops(candidates[i])) continue;
          if (NTXKRYUtility::isSignedBy(child.cert, candidates[i].cert->cert, factory())) {
            candidates[i].cert->signatureKnown = true;
            return static_cast<int>(i);
          }
        }
      return -1;
    };
    // Trust points first: an anchor that signed the certificate ends the chain, and the
    // other sources are not asked.
    for (NTXDataSource* s : *method->trustPointList) {
      std::unique_ptr<NTXASNCertificateContainer> list(s->getCACertificates(issuerName));
      addAll(*list, true);
    }
    int chosen = pickVerified(0);
    if (chosen < 0) {
      const size_t trustedCount = candidates.size();
      for (uint64_t i = 0; extra && i < extra->size(); ++i)
        add(std::unique_ptr<pathval::ChainCert>(
                new pathval::ChainCert(*static_cast<const NTXASNx509Certificate*>((*extra)[i]))),
            false);
      for (NTXDataSource* s : *method->certDSList) {
        std::unique_ptr<NTXASNCertificateContainer> list(s->getCACertificates(issuerName));
        addAll(*list, false);
      }
      // No certificate of the exact name: a memory source or trust points (which list
      // every certificate for an empty name, cheaply) may hold the issuer under a name
      // that differs in case or blanks.  Directories are not asked for everything.
      if (candidates.empty()) {
        NTXASNx500Name everyone;
        everyone.set_value_IA5(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(""), 0));
        for (NTXDataSourceSet* set : {method->trustPointList, method->certDSList})
          for (NTXDataSource* s : *set) {
            if (pathval::sameName(everyone, issuerName)) break;
            if (!s->isKindOf(NTXMemoryDataSource::getClassName()) && !s->isKindOf(NTXTrustPoints::getClassName()))
              continue;
            std::unique_ptr<NTXASNCertificateContainer> list;
            try {
              list.reset(s->getCACertificates(everyone));
            } catch (const NTXException&) {
              continue;
            }
            if (list) addAll(*list, set == method->trustPointList);
          }
      }
      // A candidate from another source that a trust point holds is an anchor too.
      for (size_t i = trustedCount; i < candidates.size(); ++i)
        for (size_t t = 0; t < trustedCount; ++t)
          if (candidates[i].cert->der.compare(candidates[t].cert->der) == 0) candidates[i].cert->fromTrust = true;
      chosen = pickVerified(trustedCount);
    }
    // None verifies: the first that is no loop, key identifier matches first, so the
    // checks report its signature.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
      for (size_t i = 0; i < candidates.size() && chosen < 0; ++i)
        if (candidates[i].keyIdMatch == (pass == 0) && !loops(candidates[i])) chosen = static_cast<int>(i);
    if (chosen < 0) {
      traceChoice("no issuer found for: ", child.cert);
      rc = NTXVAL_ERR_NO_CHAIN_BUILT;
      break;
    }
    traceChoice("issuer: ", candidates[chosen].cert->cert);
    path.push_back(std::move(candidates[chosen].cert));
  }
  if (rc != 0) return rc;
  out.clear();
  for (auto it = path.rbegin(); it != path.rend(); ++it) out.push_back(std::move(*it));
  return 0;
}
