// The certificate and CRL builder.
#include "kit/keytool/testutils/ntxasnbuilder.h"

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"

#include <cstring>

namespace {

constexpr int kInvalidArgument = 571002;
constexpr int kInvalidReturn = 571015;

void check(int rc) {
  if (rc != 0) throw NTXASNException(__FILE__, __LINE__, rc, "");
}

[[noreturn]] void fail(int code) { throw NTXException(__FILE__, __LINE__, code, ""); }

// The field read back from the source's DER.
void copyDer(const NTXASNObject& from, NTXASNObject& to) {
  NTXBuffer der = NTXASNUtility::getDEREncoding(from);
  NTXASNUtility::setDEREncoding(der.get(), to);
}

void notEmpty(NTXASNComposite& c) {
  if (c.set_empty_permitted(false) != 0) fail(kInvalidReturn);
}

const unsigned kSubjectKeyId[] = {2, 5, 29, 14};
const unsigned kKeyUsage[] = {2, 5, 29, 15};
const unsigned kSubjectAltName[] = {2, 5, 29, 17};
const unsigned kIssuerAltName[] = {2, 5, 29, 18};
const unsigned kBasicConstraints[] = {2, 5, 29, 19};
const unsigned kAuthorityKeyId[] = {2, 5, 29, 35};

NTXASNx509Extension* append(NTXASNx509Extensions& out) {
  NTXASNx509Extension* e = out.add_child();
  if (!e) fail(kInvalidReturn);
  return e;
}

}  // namespace

void NTXASNKeyUsageList::getASNKeyUsage(NTXASNXKeyUsage& out) const { check(out.set_value(static_cast<long>(usage))); }

void NTXASNBasicConstraintsAttr::getASNBasicConstraints(NTXASNXBasicConstraints& out) const {
  check(out.cA.set_value(isCA));
  if (!hasPathLen) return;
  // The unsigned length in its shortest form (the kit's long setter would take it as signed).
  const unsigned char bytes[5] = {0, static_cast<unsigned char>(pathLen >> 24), static_cast<unsigned char>(pathLen >> 16),
                                  static_cast<unsigned char>(pathLen >> 8), static_cast<unsigned char>(pathLen)};
  unsigned at = 0;
  while (at < 4 && bytes[at] == 0 && !(bytes[at + 1] & 0x80)) ++at;
  check(out.pathLenConstraint.set_value(bytes + at, 5 - at));
}

void NTXASNXtnList::addExtension(const unsigned* arcs, unsigned count, const NTXASNObject& value, bool critical) {
  NTXASNObjectID oid;
  check(oid.set_value(arcs, count));
  addExtension(oid, value, critical);
}

void NTXASNXtnList::addExtension(const NTXASNObjectID& oid, const NTXASNObject& value, bool critical) {
  NTXASNExtraXtn x;
  x.oid = NTXASNUtility::getDEREncoding(oid);
  x.value = NTXASNUtility::getDEREncoding(value);
  x.critical = critical;
  push_back(x);
}

void NTXASNBuilder::buildCertificate(NTXASNx509Certificate& out, const NTXKRYKey& signingKey,
                                     const NTXKRYKey& subjectKey, const NTXASNx500Name& subject,
                                     const NTXASNValidity& validity, const NTXASNInteger& serial,
                                     const NTXKRYAlgorithmFactory* factory, NTXASNx509VersionType version,
                                     const NTXASNBitString* issuerUID, const NTXASNBitString* subjectUID,
                                     const NTXASNObjectID* innerAlg, const NTXASNObjectID* outerAlg,
                                     const NTXASNx509Certificate* issuer, const NTXASNGenNameList* subjectAltNames,
                                     const NTXASNGenNameList* issuerAltNames,
                                     const NTXASNBasicConstraintsAttr* basicConstraints,
                                     const NTXASNKeyUsageList* keyUsage, const NTXASNXtnList* extensions) {
  buildTBSCert(out.tbsCertificate, subjectKey, subject, validity, serial, version, issuerUID, subjectUID, issuer,
               subjectAltNames, issuerAltNames, basicConstraints, keyUsage, extensions, factory);
  if (!innerAlg && !outerAlg) fail(kInvalidArgument);
  const NTXASNObjectID& outer = outerAlg ? *outerAlg : *innerAlg;
  const NTXASNObjectID& inner = innerAlg ? *innerAlg : *outerAlg;
  copyDer(outer, out.signatureAlgorithm.algorithm);
  copyDer(inner, out.tbsCertificate.signature.algorithm);
  NTXBuffer tbs = NTXASNUtility::getDEREncoding(out.tbsCertificate);
  NTXKRYUtility::signData(signingKey, out.signatureAlgorithm, tbs.get(), out.signatureValue, factory);
}

void NTXASNBuilder::buildTBSCert(NTXASNTBSCertificate& out, const NTXKRYKey& subjectKey,
                                 const NTXASNx500Name& subject, const NTXASNValidity& validity,
                                 const NTXASNInteger& serial, NTXASNx509VersionType version,
                                 const NTXASNBitString* issuerUID, const NTXASNBitString* subjectUID,
                                 const NTXASNx509Certificate* issuer, const NTXASNGenNameList* subjectAltNames,
                                 const NTXASNGenNameList* issuerAltNames,
                                 const NTXASNBasicConstraintsAttr* basicConstraints,
                                 const NTXASNKeyUsageList* keyUsage, const NTXASNXtnList* extensions,
                                 const NTXKRYAlgorithmFactory*) {
  NTXASNUtility::setDEREncoding(subjectKey.getKeyBlob().get(), out.subjectPublicKeyInfo);
  copyDer(subject, out.subject);
  copyDer(issuer ? issuer->tbsCertificate.subject : subject, out.issuer);
  copyDer(validity, out.validity);
  copyDer(serial, out.serialNumber);
  check(out.version.set_value(version));
  if (issuerUID) copyDer(*issuerUID, out.issuerUniqueID.inner);
  if (subjectUID) copyDer(*subjectUID, out.subjectUniqueID.inner);
  NTXASNx509Extensions& ext = out.extensions.inner;
  notEmpty(ext);
  if (subjectAltNames) addSubjectAltNames(ext, *subjectAltNames);
  if (issuerAltNames) addIssuerAltNames(ext, *issuerAltNames);
  if (basicConstraints) addBasicConstraints(ext, *basicConstraints);
  if (keyUsage) addKeyUsage(ext, *keyUsage);
  if (extensions && !extensions->empty()) addExtensions(ext, *extensions);
}

void NTXASNBuilder::buildCRL(NTXASNCertificateList& out, const NTXKRYKey& signingKey, const NTXASNx500Name& issuer,
                             const NTXASNMorayTime& thisUpdate, const NTXKRYAlgorithmFactory* factory,
                             const long* version, const NTXASNMorayTime* nextUpdate, const NTXASNObjectID* innerAlg,
                             const NTXASNObjectID* outerAlg, const NTXASNRevokedCertList* revoked,
                             const NTXASNXtnList* extensions) {
  buildTBSCRL(out.tbsCertList, issuer, thisUpdate, version, nextUpdate, revoked, extensions, factory);
  if (!innerAlg && !outerAlg) fail(kInvalidArgument);
  const NTXASNObjectID& outer = outerAlg ? *outerAlg : *innerAlg;
  const NTXASNObjectID& inner = innerAlg ? *innerAlg : *outerAlg;
  copyDer(outer, out.signatureAlgorithm.algorithm);
  copyDer(inner, out.tbsCertList.signature.algorithm);
  NTXBuffer tbs = NTXASNUtility::getDEREncoding(out.tbsCertList);
  NTXKRYUtility::signData(signingKey, out.signatureAlgorithm, tbs.get(), out.signatureValue, factory);
}

void NTXASNBuilder::buildTBSCRL(NTXASNTBSCertList& out, const NTXASNx500Name& issuer,
                                const NTXASNMorayTime& thisUpdate, const long* version,
                                const NTXASNMorayTime* nextUpdate, const NTXASNRevokedCertList* revoked,
                                const NTXASNXtnList* extensions, const NTXKRYAlgorithmFactory*) {
  copyDer(issuer, out.issuer);
  copyDer(thisUpdate, out.thisUpdate);
  if (nextUpdate) copyDer(*nextUpdate, out.nextUpdate);
  if (version) check(out.version.set_value(*version));
  NTXASNRevokedCertificates list;
  notEmpty(list);
  if (revoked && !revoked->set.empty()) {
    addRevokedCerts(list, *revoked);
    copyDer(list, out.revokedCertificates);
  }
  notEmpty(out.crlExtensions.inner);
  if (extensions && !extensions->empty()) addExtensions(out.crlExtensions.inner, *extensions);
}

void NTXASNBuilder::addRevokedCerts(NTXASNRevokedCertificates& out, const NTXASNRevokedCertList& revoked) {
  for (const NTXASNRevokedCert* r : revoked.set) {
    NTXASNRevokedCertificate* e = out.add_child();
    if (!e || !r) fail(kInvalidReturn);
    copyDer(r->serialNumber, e->userCertificate);
    copyDer(r->revocationDate, e->revocationDate);
    if (!r->extensions.empty()) addExtensions(e->crlEntryExtensions, r->extensions);
  }
}

void NTXASNBuilder::addAuthorityKeyID(NTXASNx509Extensions& out, const NTXASNx509Certificate& issuer, bool critical) {
  const NTXASNx509Extensions& ext = issuer.tbsCertificate.extensions.inner;
  for (int i = 0; i < ext.get_child_count(); ++i) {
    const NTXASNx509Extension& e = *ext.get_element(static_cast<unsigned>(i));
    if (!e.extnID.is_equal(kSubjectKeyId, 4)) continue;
    unsigned char* p = nullptr;
    unsigned n = 0;
    check(e.extnValue.get_value(p, n));
    NTXASNOctetString id;
    NTXASNCBuffer c(p, n);
    check(id.read(c));
    unsigned char* idp = nullptr;
    unsigned idn = 0;
    check(id.get_value(idp, idn));
    NTXASNXAuthorityKeyID aki;
    check(aki.keyIdentifier.inner.set_value(idp, idn));
    addExtension(append(out), aki, kAuthorityKeyId, 4, critical);
  }
}

void NTXASNBuilder::addSubjectKeyID(NTXASNx509Extensions& out, const NTXASNObject& object,
                                    const NTXKRYAlgorithmFactory* factory, bool critical) {
  NTXBuffer der = NTXASNUtility::getDEREncoding(object);
  NTXBuffer digest = NTXKRYUtility::digestData_SHA1(der.get(), factory);
  NTXASNOctetString id;
  check(id.set_value(digest.getValue(), digest.getLength()));
  addExtension(append(out), id, kSubjectKeyId, 4, critical);
}

void NTXASNBuilder::addSubjectAltNames(NTXASNx509Extensions& out, const NTXASNGenNameList& names) {
  if (names.names.empty()) return;
  NTXASNSequenceOf<NTXASNGeneralName> seq;
  populateGeneralNames(seq, names);
  addExtension(append(out), seq, kSubjectAltName, 4, names.critical);
}

void NTXASNBuilder::addIssuerAltNames(NTXASNx509Extensions& out, const NTXASNGenNameList& names) {
  if (names.names.empty()) return;
  NTXASNSequenceOf<NTXASNGeneralName> seq;
  populateGeneralNames(seq, names);
  addExtension(append(out), seq, kIssuerAltName, 4, names.critical);
}

void NTXASNBuilder::addBasicConstraints(NTXASNx509Extensions& out, const NTXASNBasicConstraintsAttr& bc) {
  NTXASNXBasicConstraints v;
  bc.getASNBasicConstraints(v);
  addExtension(append(out), v, kBasicConstraints, 4, bc.critical);
}

void NTXASNBuilder::addKeyUsage(NTXASNx509Extensions& out, const NTXASNKeyUsageList& ku) {
  if (ku.usage > 511) throw NTXASNException(__FILE__, __LINE__, kInvalidArgument, "Unknown NTXASNXKeyUsage type");
  NTXASNXKeyUsage v;
  ku.getASNKeyUsage(v);
  addExtension(append(out), v, kKeyUsage, 4, ku.critical);
}

void NTXASNBuilder::addExtensions(NTXASNx509Extensions& out, const NTXASNXtnList& list) {
  for (const NTXASNExtraXtn& x : list) {
    NTXASNx509Extension* e = append(out);
    NTXASNUtility::setDEREncoding(x.oid.get(), e->extnID);
    check(e->extnValue.set_value(x.value.getValue(), x.value.getLength()));
    if (x.critical) check(e->critical.set_value(true));
  }
}

void NTXASNBuilder::addExtension(NTXASNx509Extension* out, const NTXASNObject& value, const unsigned* arcs, int count,
                                 bool critical) {
  if (!out) fail(kInvalidArgument);
  check(out->extnID.set_value(arcs, static_cast<unsigned>(count)));
  NTXBuffer der = NTXASNUtility::getDEREncoding(value);
  check(out->extnValue.set_value(der.getValue(), der.getLength()));
  if (critical) check(out->critical.set_value(true));
}

void NTXASNBuilder::populateGeneralNames(NTXASNSequenceOf<NTXASNGeneralName>& out, const NTXASNGenNameList& names) {
  for (const NTXASNGenName& n : names.names) {
    NTXASNGeneralName* g = out.add_child();
    if (!g) fail(kInvalidReturn);
    buildGeneralName(*g, n);
  }
}

void NTXASNBuilder::buildGeneralName(NTXASNGeneralName& out, const NTXASNGenName& name) {
  int rc = 0;
  switch (name.choice) {
    case 1:
    case 2:
    case 5: {
      NTXASNCharString& s = name.choice == 1   ? static_cast<NTXASNCharString&>(out.rfc822Name.inner)
                            : name.choice == 2 ? static_cast<NTXASNCharString&>(out.dNSName.inner)
                                               : static_cast<NTXASNCharString&>(out.uniformResourceIdentifier.inner);
      switch (name.type) {
        case 0: rc = s.set_value_C(name.value.c_str()); break;
        case 2: {
          // The text without the terminating zero byte it carries.
          unsigned n = name.value.getLength();
          if (n > 0 && name.value.getValue()[n - 1] == 0) --n;
          rc = s.set_value_IA5(NTXASNCBuffer(name.value.getValue(), n), true);
          break;
        }
        case 3: rc = s.set_value_BMP(name.value.get()); break;
        case 4: rc = s.set_value_Univ(name.value.get()); break;
        case 5: rc = s.set_value_UTF8(name.value.get()); break;
        default: fail(kInvalidArgument);
      }
      break;
    }
    case 3: NTXASNUtility::setRFC2253Name(out.directoryName.inner, name.value.get(), NTXASNStrRepType(0), false); break;
    case 6: rc = out.iPAddress.inner.set_value(name.value.getValue(), name.value.getLength()); break;
    case 7: {
      std::vector<unsigned> arcs(name.value.getLength() / 4);
      for (size_t i = 0; i < arcs.size(); ++i) std::memcpy(&arcs[i], name.value.getValue() + 4 * i, 4);
      rc = out.registeredID.inner.set_value(arcs.data(), static_cast<unsigned>(arcs.size()));
      break;
    }
    default:
      // A choice the name type does not have is the kit's refusal.
      check(out.select(static_cast<unsigned>(name.choice)));
      fail(kInvalidArgument);
  }
  check(rc);
  // The choice is selected once its alternative holds the value: the kit refuses to
  // select an alternative that is still empty.
  check(out.select(static_cast<unsigned>(name.choice)));
}
