// The checks of a chain, anchor first.  Every certificate: version rules, the
// extension list, validity at the validation clock's now.  Every certificate below the
// anchor: the signature algorithm fields, the signature under its issuer's key, name
// chaining and the authority key identifier.  Every issuer: CA basic constraints, key
// usage for certificate signing, path length.  Then name constraints, the form of the
// policy extensions and (PKIX, on request) the end entity's extended key usage.
#include <memory>
#include <set>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/validator/src/pathinternal.h"

namespace {
// Judges a finished chain and returns the first rule it breaks as an error code, with the index of
// the certificate at fault in failed. The extension lists of the whole chain are parsed up front
// into records, which the smaller checks then decode as they need them. The loop goes from the
// anchor down and looks at each certificate alone, then together with the one before it, its
// issuer. Rules that span the chain run only after every pair has passed. The order matters, both
// for which error is reported and because later steps rely on what earlier ones settled.
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
const unsigned kFreshestCRL[] = {2, 5, 29, 46};
const unsigned kSubjectInfoAccess[] = {1, 3, 6, 1, 5, 5, 7, 1, 11};
// X.509 numbers keyCertSign as bit 5 of the key usage, which makes the mask 32.
constexpr long kKeyCertSign = 1L << 5;

// X.509 leaves the flag out when it is false, so an absent flag means not critical.
bool critical(const NTXASNx509Extension& e) {
  bool v = false;
  return e.critical.is_present() && e.critical.get_value(v) == 0 && v;
}

template <class T>
bool decode(const pathval::Extension& e, T& out) {
  // Reads through a copy, so the stored value stays as it was and can be decoded again; basic
  // constraints are decoded once for the certificate itself and again when it acts as an issuer.
  NTXASNCBuffer cursor = e.value;
  return out.read(cursor) == 0;
}

bool sameKey(const NTXBuffer& a, const NTXBuffer& b) { return a.compare(b) == 0; }

NTXBuffer octets(const NTXASNOctetString& s) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  if (s.get_value(p, n) != 0) return NTXBuffer();
  return NTXBuffer(p, n);
}
}  // namespace

namespace pathval {

// Sorts a certificate's extensions into named slots. It does not fail by itself: the first problem
// is kept in fault, and checkCertificate returns it after the version rules. A certificate without
// extensions gives a record with nothing present.
Extensions parseExtensions(const NTXASNx509Certificate& c) {
  Extensions out;
  if (!c.tbsCertificate.extensions.is_present()) return out;
  const NTXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
  // Holds the DER form of each identifier met so far, to find repeats.
  std::set<std::string> seen;
  // A null slot marks a type that is recognised but whose value is not kept. To make a check use
  // another extension, give it a slot here.
  struct Known {
    const unsigned* arcs;
    unsigned count;
    Extension* slot;
  } known[] = {
      {NTXASNOID::VALUE_BasicConstraints, 4, &out.basicConstraints},
      {NTXASNOID::VALUE_KeyUsage, 4, &out.keyUsage},
      {NTXASNOID::VALUE_ExtendedKeyUsage, 4, &out.extKeyUsage},
      {NTXASNOID::VALUE_SubjectAlternativeName, 4, &out.subjectAltName},
      {NTXASNOID::VALUE_NameConstraints, 4, &out.nameConstraints},
      {NTXASNOID::VALUE_CertificatePolicies, 4, &out.certificatePolicies},
      {NTXASNOID::VALUE_PolicyMappings, 4, &out.policyMappings},
      {NTXASNOID::VALUE_PolicyConstraints, 4, &out.policyConstraints},
      {NTXASNOID::VALUE_inhibitAnyPolicy, 4, &out.inhibitAnyPolicy},
      {NTXASNOID::VALUE_AuthorityKeyIdentifier, 4, &out.authorityKeyId},
      {NTXASNOID::VALUE_SubjectKeyIdentifier, 4, &out.subjectKeyId},
      {NTXASNOID::VALUE_CRLDistributionPoints, 4, &out.crlDistributionPoints},
      {NTXASNOID::VALUE_IssuerAlternativeName, 4, nullptr},
      {NTXASNOID::VALUE_AuthorityInfoAccess, 9, nullptr},
      {NTXASNOID::VALUE_PrivateKeyUsagePeriod, 4, nullptr},
      {NTXASNOID::VALUE_SubjectDirectoryAttributes, 4, nullptr},
      {NTXASNOID::VALUE_PKIX_AD_OCSP_nocheck, 10, nullptr},
      {kFreshestCRL, 4, nullptr},
      {kSubjectInfoAccess, 9, nullptr},
  };
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNx509Extension* e = list.get_element(static_cast<unsigned>(i));
    if (!e) continue;
    // Counts repeated and unknown extensions as well, because the version rule asks only whether
    // there are any.
    ++out.count;
    const NTXBuffer id = NTXASNUtility::getDEREncoding(e->extnID);
    // The string is built with its length, so zero bytes inside an identifier do not cut it short.
    // A repeat is a fault even if both copies are equal, and it never overwrites the slot the
    // first one filled.
    if (!seen.insert(std::string(reinterpret_cast<const char*>(id.getValue()), id.getLength())).second) {
      if (out.fault == 0) out.fault = NTXVAL_ERR_DUP_XTNS;
      continue;
    }
    bool recognised = false;
    for (Known& k : known) {
      if (!e->extnID.is_equal(k.arcs, k.count)) continue;
      recognised = true;
      if (k.slot) {
        unsigned char* bytes = nullptr;
        unsigned length = 0;
        k.slot->present = true;
        // Presence and the critical flag are recorded before the value is read, so an extension
        // whose value cannot be read still counts as present.
        k.slot->critical = critical(*e);
        if (e->extnValue.get_value(bytes, length) == 0) k.slot->value = NTXASNCBuffer(bytes, length);
      }
    }
    // An extension marked critical must be understood or the certificate rejected; an unknown one
    // without the mark is passed over. An earlier fault is kept.
    if (!recognised && critical(*e) && out.fault == 0) out.fault = NTXVAL_ERR_UNKNOWN_CRIT_XTNS;
  }
  return out;
}

}  // namespace pathval

namespace {
// The checks of one certificate on its own.
int checkCertificate(const NTXASNx509Certificate& c, const pathval::Extensions& ext, long now) {
  NTXASNx509VersionType version = NTXASN_X509_V1;
  if (c.tbsCertificate.version.get_value(version) != 0) return NTXVAL_ERR_UNKNOWN_VERSION;
  // Unique identifiers came with version 2, so version 1 may not carry them.
  if (version == NTXASN_X509_V1 && (c.tbsCertificate.issuerUniqueID.is_present() ||
                                    c.tbsCertificate.subjectUniqueID.is_present()))
    return NTXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS;
  // Extensions came with version 3. The count is tested as well, so an extension list with no
  // entries does not fail here.
  if (version != NTXASN_X509_V3 && c.tbsCertificate.extensions.is_present() && ext.count > 0)
    return NTXVAL_ERR_VER_EXCLUDES_EXTNS;
  if (ext.fault != 0) return ext.fault;
  long from = 0, to = 0;
  if (c.tbsCertificate.validity.notBefore.get_value(from) != 0 || c.tbsCertificate.validity.notAfter.get_value(to) != 0 ||
      from > to)
    return NTXVAL_ERR_BAD_VALIDITY_RANGE;
  // Both ends of the period are included: with from = 100 and to = 200, a now of 100 or 200
  // passes, 99 is not yet valid and 201 is expired.
  if (now < from) return NTXVAL_ERR_CERT_NOT_YET_VALID;
  if (now > to) return NTXVAL_ERR_CERT_EXPIRED;
  if (ext.basicConstraints.present) {
    NTXASNXBasicConstraints bc;
    if (!decode(ext.basicConstraints, bc)) return NTXVAL_ERR_ASN_ERROR;
    bool ca = false;
    // A cA value that cannot be read counts as false, which is also its default in X.509.
    if (bc.cA.get_value(ca) != 0) ca = false;
    // A path length limits the CAs below a CA, so it has no meaning on a certificate that is not
    // one.
    if (!ca && bc.pathLenConstraint.is_present()) return NTXVAL_ERR_PATHLENGTH_WITH_NONCA;
  }
  return 0;
}

// The form of the policy extensions (no policy tree is built).
int checkPolicies(const pathval::Extensions& ext, bool pkix) {
  if (ext.certificatePolicies.present) {
    NTXASNCertificatePolicies policies;
    if (!decode(ext.certificatePolicies, policies) || policies.get_child_count() == 0)
      return NTXVAL_ERR_BAD_CERT_POLICIES;
    std::set<std::string> ids;
    for (int i = 0; i < policies.get_child_count(); ++i) {
      const NTXASNPolicyInformation& p = *policies.get_element(static_cast<unsigned>(i));
      const NTXBuffer id = NTXASNUtility::getDEREncoding(p.policyIdentifier);
      // The policy anyPolicy, 2.5.29.32.0, ends in a zero byte, so the length has to be passed
      // here too. A policy listed twice is refused.
      if (!ids.insert(std::string(reinterpret_cast<const char*>(id.getValue()), id.getLength())).second)
        return NTXVAL_ERR_BAD_CERT_POLICIES;
      if (!p.policyQualifiers.is_present()) continue;
      for (int q = 0; q < p.policyQualifiers.get_child_count(); ++q) {
        const NTXASNObjectID& qid = p.policyQualifiers.get_element(static_cast<unsigned>(q))->policyQualifierId;
        if (!qid.is_equal(NTXASNOID::VALUE_PolicyQualifierId_CPSuri, 9) &&
            !qid.is_equal(NTXASNOID::VALUE_PolicyQualifierId_UserNotice, 9))
          return NTXVAL_ERR_BAD_ACCEPTABLE_POLICIES;
      }
    }
  }
  if (ext.policyConstraints.present) {
    NTXASNXPolicyConstraints pc;
    if (!decode(ext.policyConstraints, pc) ||
        (!pc.requireExplicitPolicy.is_present() && !pc.inhibitPolicyMapping.is_present()))
      return NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS;
  }
  if (ext.policyMappings.present) {
    NTXASNPolicyMappings mappings;
    if (!decode(ext.policyMappings, mappings) || mappings.get_child_count() == 0) return NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL;
    for (int i = 0; i < mappings.get_child_count(); ++i) {
      const NTXASNPolicyMapping& m = *mappings.get_element(static_cast<unsigned>(i));
      // anyPolicy may stand on neither side of a mapping; one such pair refuses the whole
      // extension.
      if (m.issuerDomainPolicy.is_equal(NTXASNOID::VALUE_CertificatePolicies_anyPolicy, 5) ||
          m.subjectDomainPolicy.is_equal(NTXASNOID::VALUE_CertificatePolicies_anyPolicy, 5))
        return NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL;
    }
  }
  if (ext.inhibitAnyPolicy.present) {
    NTXASNXinhibitAnyPolicy skip;
    if (!decode(ext.inhibitAnyPolicy, skip) || (pkix && !ext.inhibitAnyPolicy.critical))
      return NTXVAL_ERR_INHIBITANYPOLICY_NOT_CRITICAL;
  }
  return 0;
}

// The authority key identifier of child against its issuer.
int checkAuthorityKeyId(const pathval::Extensions& childExt, const NTXASNx509Certificate& issuer,
                        const pathval::Extensions& issuerExt) {
  // The identifier is optional, and each of its parts below is compared only if the child carries
  // it.
  if (!childExt.authorityKeyId.present) return 0;
  NTXASNXAuthorityKeyID aki;
  if (!decode(childExt.authorityKeyId, aki)) return NTXVAL_ERR_ASN_ERROR;
  if (aki.keyIdentifier.is_present() && issuerExt.subjectKeyId.present) {
    NTXASNOctetString ski;
    if (decode(issuerExt.subjectKeyId, ski) && !sameKey(octets(aki.keyIdentifier.inner), octets(ski)))
      return NTXVAL_ERR_KEY_IDS_DONT_MATCH;
  }
  // The name and serial number together identify the issuer's certificate by who issued it. For a
  // leaf signed by I, which R signed, this field names R and the serial number is that of I. That
  // is why the name is compared with the issuer's issuer and not with its subject.
  if (aki.authorityCertIssuer.is_present()) {
    bool match = false, any = false;
    const auto& names = aki.authorityCertIssuer.inner;
    for (int i = 0; i < names.get_child_count(); ++i) {
      const NTXASNGeneralName& g = *names.get_element(static_cast<unsigned>(i));
      if (g.selected() != NTXASNGeneralName::DIRECTORY_NAME) continue;
      any = true;
      if (pathval::sameName(g.directoryName.inner, issuer.tbsCertificate.issuer)) match = true;
    }
    // Only directory names can be compared. One match among several is enough, and a list without
    // a directory name is not held against the child.
    if (any && !match) return NTXVAL_ERR_DIRNAMES_DONT_MATCH;
  }
  if (aki.authorityCertSerialNumber.is_present() &&
      NTXASNObject::compare(aki.authorityCertSerialNumber.inner, issuer.tbsCertificate.serialNumber) != 0)
    return NTXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH;
  return 0;
}

// The end entity's extended key usage for TLS.
int checkExtKeyUsage(const pathval::Extensions& ext, bool clientSide) {
  // No extended key usage means no restriction.
  if (!ext.extKeyUsage.present) return 0;
  NTXASNExtKeyUsage usages;
  if (!decode(ext.extKeyUsage, usages)) return NTXVAL_ERR_EXTKEYUSG_BADAUTH;
  for (int i = 0; i < usages.get_child_count(); ++i) {
    const NTXASNObjectID& u = *usages.get_element(static_cast<unsigned>(i));
    if (u.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage, 5)) return 0;
    // One fitting usage is enough: clientAuth when clientSide is set, serverAuth otherwise. A list
    // with neither of them nor anyExtendedKeyUsage falls through to the error.
    if (clientSide ? u.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_clientAuth, 9)
                   : u.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_serverAuth, 9))
      return 0;
  }
  return NTXVAL_ERR_EXTKEYUSG_BADAUTH;
}
}  // namespace

int NativePathValidator::checkChain(const pathval::Chain& chain, unsigned& failed) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "checkChain");
  // Read once, so the whole chain is judged at the same moment.
  const long now = ntxval_now();
  const unsigned n = static_cast<unsigned>(chain.size());
  std::vector<pathval::Extensions> ext;
  ext.reserve(n);
  // Parsed for the whole chain before the loop, so that ext[i] belongs to chain[i] and both a
  // certificate's record and its issuer's are at hand.
  for (const auto& c : chain) ext.push_back(pathval::parseExtensions(c->cert));
  for (unsigned i = 0; i < n; ++i) {
    failed = i;
    const NTXASNx509Certificate& c = chain[i]->cert;
    int rc = checkCertificate(c, ext[i], now);
    if (rc == 0) rc = checkPolicies(ext[i], pkix);
    if (rc != 0) return rc;
    // The anchor has no issuer in the chain; the checks that need one start with the certificate
    // below it.
    if (i == 0) continue;
    if (ext[i].subjectAltName.present) {
      NTXASNGeneralNames alt;
      if (!decode(ext[i].subjectAltName, alt)) return NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME;
    }
    const NTXASNx509Certificate& issuer = chain[i - 1]->cert;
    // Both modes require the names to chain; pkix only selects the error code.
    if (!pathval::sameName(c.tbsCertificate.issuer, issuer.tbsCertificate.subject))
      return pkix ? NTXVAL_ERR_NAME_CHAINING_FAILED : NTXVAL_ERR_NAMES_DONT_CHAIN;
    // The outer algorithm field lies outside the signed bytes, while the inner one is covered by
    // the signature, so the two have to agree.
    if (NTXASNObject::compare(c.signatureAlgorithm, c.tbsCertificate.signature) != 0) return NTXVAL_ERR_SIGALG_MISMATCH;
    // The flag is read from the issuer: buildChain sets it there once that key has verified the
    // certificate below, which saves a second verification. An issuer taken without such proof is
    // checked here.
    if (!chain[i - 1]->signatureKnown && !NTXKRYUtility::isSignedBy(c, issuer, factory()))
      return NTXVAL_ERR_SIGNATURE_MISMATCH;
    rc = checkAuthorityKeyId(ext[i], issuer, ext[i - 1]);
    if (rc != 0) return rc;
    // The issuer must be a CA allowed to sign certificates.
    const bool issuerIsAnchor = i - 1 == 0;
    // From here on a failure is the issuer's, so the index moves up by one; the next round sets it
    // again.
    failed = i - 1;
    NTXASNx509VersionType issuerVersion = NTXASN_X509_V1;
    // The result needs no test, because checkCertificate already read this version without error
    // in the round before.
    issuer.tbsCertificate.version.get_value(issuerVersion);
    if (!ext[i - 1].basicConstraints.present) {
      // A version 1 root taken as a trust anchor has no extensions to say so.
      if (!(issuerIsAnchor && issuerVersion == NTXASN_X509_V1)) return NTXVAL_ERR_NONCA_SIGNED;
    } else {
      NTXASNXBasicConstraints bc;
      if (!decode(ext[i - 1].basicConstraints, bc)) return NTXVAL_ERR_ASN_ERROR;
      bool ca = false;
      if (bc.cA.get_value(ca) != 0 || !ca) return NTXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
      // The critical mark is asked for only in pkix mode, only below the anchor, and not when the
      // method's setting waives it.
      if (pkix && !issuerIsAnchor && !ext[i - 1].basicConstraints.critical && !method->allowNonCriticalBasicConstraints)
        return NTXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT;
      long pathLen = -1;
      if (bc.pathLenConstraint.is_present() && bc.pathLenConstraint.get_value(pathLen) == 0) {
        // The certificates between this CA and the end entity, self-issued ones not counted.
        long below = 0;
        // With an anchor at 0, CAs at 1 and 2 and the end entity at 3, n is 4. For the anchor k
        // takes 1 and 2, so below is 2 and a path length of 1 fails. For the CA at 2 nothing is
        // counted, and a path length of 0 passes.
        for (unsigned k = i; k + 1 < n; ++k)
          if (!chain[k]->selfIssued) ++below;
        if (below > pathLen) return NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED;
      }
    }
    // A CA without key usage is not restricted. With it, bit 5 must be set: a mask of 96 holds 32
    // and passes, a mask of 64 does not.
    if (ext[i - 1].keyUsage.present) {
      NTXASNXKeyUsage ku;
      long mask = 0;
      if (!decode(ext[i - 1].keyUsage, ku) || ku.get_value(mask) != 0) return NTXVAL_ERR_ASN_ERROR;
      if ((mask & kKeyCertSign) == 0) return NTXVAL_ERR_NO_SIGN_AUTH;
    }
  }
  int rc = pathval::checkNameConstraints(chain, pkix, failed);
  // A CRL signer's path is not judged by policies or the TLS key usage.
  if (rc == 0 && pkix && crlSignerDepth == 0) rc = pathval::checkPolicyTree(chain, failed);
  if (rc != 0) return rc;
  // Only the last certificate, the end entity, is judged by this. The test for n > 0 keeps n - 1
  // from wrapping on an empty chain.
  if (pkix && method->validateExtKeyUsage && n > 0 && crlSignerDepth == 0) {
    failed = n - 1;
    rc = checkExtKeyUsage(ext[n - 1], method->clientSide);
    if (rc != 0) return rc;
  }
  return 0;
}
