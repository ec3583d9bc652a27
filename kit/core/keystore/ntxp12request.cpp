// NTXP12DataStore: pending certificate requests as pseudo-certificates.  PKCS#12 has
// no bag for a request, so a request is kept as a certificate made from it: version
// 3, serial 0, no issuer, an instant of validity, the request's subject, public key
// and requested extensions, and one more subjectKeyIdentifier extension whose value is
// the raw tag text (no real key identifier looks like it), signed with the request's
// own key.  Its private key lies beside it as a shrouded key bag with the same local
// key id.  This form is part of the file format: files keep it and reading finds it.
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxp12internal.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

const char kTag[] = "BrevantCertificateRequest";
const unsigned kTagLength = sizeof kTag - 1;

void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(ntxp12::kSource, line, rc, "");
}

// The tag as an OCTET STRING value, for comparison with extension values.
void tagOctets(NTXASNOctetString& out) {
  check(out.set_value(reinterpret_cast<const unsigned char*>(kTag), kTagLength), __LINE__);
}

}  // namespace

const NTXString NTXP12DataStore::getCertificateRequestTag() { return NTXString(kTag); }

void NTXP12DataStore::buildCertReqCertificate(NTXASNx509Certificate& certificate, const NTXKeyCertReqItem& request) {
  NTXP12_TRACE("NTXP12DataStore::buildCertReqCertificate");
  NTXASNTBSCertificate& tbs = certificate.tbsCertificate;
  // The algorithm's OID alone, into both signature fields; no parameters.
  NTXASNAlgorithmID algorithm;
  request.getAlgorithmIdentifier(algorithm);
  NTXASNBuffer oid;
  check(algorithm.algorithm.write(oid), __LINE__);
  NTXASNCBuffer oidCursor(oid.get_storage(), oid.get_length());
  check(certificate.signatureAlgorithm.algorithm.read(oidCursor), __LINE__);
  oidCursor.reset();
  check(tbs.signature.algorithm.read(oidCursor), __LINE__);

  const NTXBuffer keyBlob = request.getPublicKeyItem().getKey().getKeyBlob();
  NTXASNCBuffer keyCursor(keyBlob.getValue(), keyBlob.getLength());
  check(tbs.subjectPublicKeyInfo.read(keyCursor), __LINE__);

  NTXASNx500Name subject;
  request.getSubjectName(subject);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(subject).get(), tbs.subject);
  NTXASNInteger zero;
  check(zero.set_value(0L), __LINE__);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(zero).get(), tbs.serialNumber);

  tbs.validity.notBefore.set_now();
  tbs.validity.notAfter.set_now();
  check(tbs.version.set_value(NTXASN_X509_V3), __LINE__);

  // The request info carries the attributes only when the request has any.
  NTXASNCertificationRequestInfo info;
  request.getCertificationRequestInfo(info);
  NTXASNUtility::extensionsFromAttributes(info.attributes.inner, tbs.extensions.inner);

  NTXASNx509Extension* mark = tbs.extensions.inner.add_child();
  if (!mark) throw NTXASNException(ntxp12::kSource, __LINE__, 0, "Could not add BrevantCertificateRequest extension");
  check(mark->extnID.set_value(NTXASNOID::VALUE_SubjectKeyIdentifier, 4), __LINE__);
  check(mark->extnValue.set_value(reinterpret_cast<const unsigned char*>(kTag), kTagLength), __LINE__);

  NTXASNBuffer tbsDer;
  check(tbs.write(tbsDer), __LINE__);
  NTXKRYUtility::signData(request.getPrivateKeyItem().getKey(), certificate.signatureAlgorithm,
                          NTXASNCBuffer(tbsDer.get_storage(), tbsDer.get_length()), certificate.signatureValue,
                          &NTXKRYUtility::getDefaultAlgorithmFactory());
}

bool NTXP12DataStore::isCertRequestCertificate(const NTXASNx509Certificate& certificate) {
  NTXP12_TRACE("NTXP12DataStore::isCertRequestCertificate");
  NTXASNOctetString tag;
  tagOctets(tag);
  const NTXASNx509Extensions& extensions = certificate.tbsCertificate.extensions.inner;
  if (!certificate.tbsCertificate.extensions.is_present()) return false;
  for (unsigned i = 0; i < static_cast<unsigned>(extensions.get_child_count()); ++i) {
    const NTXASNx509Extension* e = extensions.get_element(i);
    if (e && e->extnID.is_equal(NTXASNOID::VALUE_SubjectKeyIdentifier, 4) &&
        NTXASNObject::compare(e->extnValue, tag) == 0)
      return true;
  }
  return false;
}
