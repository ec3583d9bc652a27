// Certificate revocation lists.
#include "kit/core/asn1/x509/ntxasncrl.h"

#include <ios>
#include <ostream>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"

namespace {

// Skips one complete element (BER, indefinite lengths included) at p.
int skipElement(const unsigned char*& p, unsigned& left, unsigned depth) {
  if (depth > NTXASN_MAX_DEPTH) return ASN_INVALID_ENCODING;
  unsigned tag, length;
  int cons, cls, definite;
  int rc = ntxasn_GetType(&p, &left, &tag, &cons, &cls);
  if (rc == 0) rc = ntxasn_GetLength(&p, &left, &definite, &length);
  if (rc != 0) return rc;
  if (definite) {
    if (length > left) return ASN_NO_MORE_DATA;
    p += length;
    left -= length;
    return 0;
  }
  if (!cons) return ASN_INVALID_ENCODING;
  for (;;) {
    if (left >= 2 && p[0] == 0 && p[1] == 0) {
      p += 2;
      left -= 2;
      return 0;
    }
    if (left == 0) return ASN_NO_MORE_DATA;
    rc = skipElement(p, left, depth + 1);
    if (rc != 0) return rc;
  }
}

// DER copy of one object into another; throws NTXASNException with the code.
void derCopy(const NTXASNObject& from, NTXASNObject& to) {
  NTXASNBuffer der;
  int rc = from.write(der);
  if (rc == 0) {
    NTXASNCBuffer c(der.get_storage(), der.get_length());
    rc = to.read(c);
  }
  if (rc != 0) throw NTXASNException("x509", __LINE__, rc, "DER copy failed");
}

// The directory names of a certificate-issuer extension value, in order; the last one
// becomes the current issuer.  Names after an undecodable element are not looked at.
void followCertificateIssuer(const NTXASNx509Extension& ext, NTXASNx500Name& current) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  if (ext.extnValue.get_value(p, n) != 0) return;
  const unsigned char* q = p;
  unsigned left = n, tag, length;
  int cons, cls, definite;
  if (ntxasn_GetType(&q, &left, &tag, &cons, &cls) != 0 || tag != 16 || cls != 0 || !cons) return;
  if (ntxasn_GetLength(&q, &left, &definite, &length) != 0) return;
  if (definite && length < left) left = length;
  NTXASNCBuffer c(q, left);
  NTXASNGeneralName g;
  while (!c.empty() && !NTXASNCBuffer::check_EOC(c)) {
    if (g.read(c) != 0) return;
    if (g.selected() != NTXASNGeneralName::DIRECTORY_NAME) continue;
    NTXASNBuffer der;
    if (g.directoryName.inner.write(der) != 0) continue;
    NTXASNCBuffer d(der.get_storage(), der.get_length());
    NTXASNx500Name name;
    if (name.read(d) == 0) derCopy(name, current);
  }
}

// The fields of both forms of the to-be-signed list, in order, with their OPTIONAL marks.
template <class List>
void registerTBSCertList(List& l) {
  l.version.set_optional(true);
  l.nextUpdate.set_optional(true);
  l.revokedCertificates.set_optional(true);
  l.crlExtensions.set_optional(true);
  l.register_child(&l.version);
  l.register_child(&l.signature);
  l.register_child(&l.issuer);
  l.register_child(&l.thisUpdate);
  l.register_child(&l.nextUpdate);
  l.register_child(&l.revokedCertificates);
  l.register_child(&l.crlExtensions);
}

}  // namespace

NTXASNRevokedCertificate::NTXASNRevokedCertificate(NTXASNSecurityType)
    : NTXASNSequence(NTXASN_ORDINARY), userCertificate(NTXASN_ORDINARY), revocationDate(NTXASN_ORDINARY),
      crlEntryExtensions(NTXASN_ORDINARY) {
  crlEntryExtensions.set_optional(true);
  register_child(&userCertificate);
  register_child(&revocationDate);
  register_child(&crlEntryExtensions);
  noParentRecheck = true;
}

NTXASNRevokedCertificates::NTXASNRevokedCertificates(NTXASNSecurityType security)
    : NTXASNSequenceOf<NTXASNRevokedCertificate>(security) {}

NTXASNRevokedList::NTXASNRevokedList(NTXASNSecurityType security) : NTXASNAny(security) {
  set_permitted(false, true, true);
}

bool NTXASNRevokedList::check_type(unsigned tag, int cls) const { return tag == 16 && cls == 0; }

int NTXASNRevokedList::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  if (!is_indefinite_length()) return NTXASNAny::decode_value(cursor, length);
  // The entries up to the end-of-contents octets, kept (and written) in definite form.
  const unsigned char* p = cursor.data();
  unsigned left = cursor.length();
  for (;;) {
    if (left >= 2 && p[0] == 0 && p[1] == 0) break;
    if (left == 0) return ASN_NO_MORE_DATA;
    int rc = skipElement(p, left, 1);
    if (rc != 0) return rc;
  }
  const unsigned n = static_cast<unsigned>(p - cursor.data());
  return NTXASNAny::decode_value(cursor, n);
}

int NTXASNRevokedList::read(NTXASNCBuffer& cursor) {
  int rc = NTXASNAny::read(cursor);
  // Written back as the SEQUENCE it was, with a definite length.
  if (rc == 0 && is_present()) set_generate_constructed(true);
  return rc;
}

NTXASNTBSCertList::NTXASNTBSCertList(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), signature(NTXASN_ORDINARY), issuer(NTXASN_ORDINARY),
      thisUpdate(NTXASN_ORDINARY), nextUpdate(NTXASN_ORDINARY), revokedCertificates(NTXASN_ORDINARY),
      crlExtensions(NTXASN_ORDINARY) {
  registerTBSCertList(*this);
}

bool NTXASNTBSCertList::findRevokedCertificate(const NTXASNInteger& serial, NTXASNRevokedCertificate& entry,
                                               bool indirect, const NTXASNx500Name& certIssuer) const {
  if (!revokedCertificates.is_present()) return false;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (revokedCertificates.get_value(bytes, length) != 0) return false;
  NTXASNx500Name current;
  if (indirect) derCopy(issuer, current);
  NTXASNBuffer wanted;
  if (serial.write(wanted) != 0) return false;
  NTXASNRevokedCertificate scratch;
  NTXASNBuffer have;
  NTXASNCBuffer cursor(bytes, length);
  while (!cursor.empty()) {
    const int rc = scratch.read(cursor);
    // Not an answer of "not listed": the entries after a malformed one could hold the
    // serial, so the caller must not take the certificate as unrevoked.
    if (rc != 0) throw NTXASNException("x509", __LINE__, rc, "NTXASNTBSCertList::findRevokedCertificate");
    if (indirect) {
      const NTXASNx509Extensions& exts = scratch.crlEntryExtensions;
      if (exts.is_present()) {
        for (int i = 0; i < exts.get_child_count(); ++i) {
          const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
          if (e->extnID.is_equal(NTXASNOID::VALUE_certificateIssuer, 4)) followCertificateIssuer(*e, current);
        }
      }
      if (NTXASNx500Name::compare(current, certIssuer) != 0) continue;
    }
    have.clear();
    if (scratch.userCertificate.write(have) != 0) continue;
    if (NTXASNCBuffer::compare(have, wanted) == 0) {
      derCopy(scratch, entry);
      return true;
    }
  }
  return false;
}

NTXASNClassTest NTXASNTBSCertList::getRTTI() const { return &NTXASNTBSCertList::isSameClass; }

bool NTXASNTBSCertList::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNTBSCertList::isSameClass;
}

NTXASNTBSCertListEx::NTXASNTBSCertListEx(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), signature(NTXASN_ORDINARY), issuer(NTXASN_ORDINARY),
      thisUpdate(NTXASN_ORDINARY), nextUpdate(NTXASN_ORDINARY), revokedCertificates(NTXASN_ORDINARY),
      crlExtensions(NTXASN_ORDINARY) {
  registerTBSCertList(*this);
}

NTXASNClassTest NTXASNTBSCertListEx::getRTTI() const { return &NTXASNTBSCertListEx::isSameClass; }

bool NTXASNTBSCertListEx::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNTBSCertListEx::isSameClass;
}

NTXASNCertificateList::NTXASNCertificateList(NTXASNSecurityType security)
    : NTXASNSequence(security), tbsCertList(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signatureValue(NTXASN_ORDINARY) {
  register_child(&tbsCertList);
  register_child(&signatureAlgorithm);
  register_child(&signatureValue);
}

std::ostream& NTXASNCertificateList::dump(std::ostream& os) const {
  os << " Issuer [" << tbsCertList.issuer.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str() << "]";
  os << "\n thisUpdate: ";
  tbsCertList.thisUpdate.dump(os);
  os << "\n nextUpdate: ";
  tbsCertList.nextUpdate.dump(os);
  if (tbsCertList.revokedCertificates.is_present()) {
    NTXASNRevokedCertificates list;
    NTXASNBuffer der;
    int rc = tbsCertList.revokedCertificates.write(der);
    if (rc == 0) {
      NTXASNCBuffer c(der.get_storage(), der.get_length());
      rc = list.read(c);
    }
    if (rc != 0) throw NTXASNException("x509", __LINE__, rc, "NTXASNCertificateList::dump");
    os << "\n " << list.get_child_count() << " revoked certs.";
    for (int i = 0; i < list.get_child_count(); ++i) {
      const NTXASNInteger& serial = list.get_element(static_cast<unsigned>(i))->userCertificate;
      os << "\n S#= ";
      long v = 0;
      const int r = serial.get_value(v);
      if (r == 0)
        os << "0x" << std::hex << v << std::dec;
      else if (r == ASN_VALUE_OVERFLOW)
        serial.dump(os);
      else
        os << "?";
    }
  }
  return os;
}

NTXASNCertificateListEx::NTXASNCertificateListEx(NTXASNSecurityType security)
    : NTXASNSequence(security), tbsCertList(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signatureValue(NTXASN_ORDINARY) {
  register_child(&tbsCertList);
  register_child(&signatureAlgorithm);
  register_child(&signatureValue);
}

NTXASNXIssuingDistributionPoint::NTXASNXIssuingDistributionPoint(NTXASNSecurityType security)
    : NTXASNSequence(security), distributionPoint(NTXASN_ORDINARY), onlyContainsUserCerts(NTXASN_ORDINARY),
      onlyContainsCACerts(NTXASN_ORDINARY), onlySomeReasons(NTXASN_ORDINARY), indirectCRL(NTXASN_ORDINARY) {
  distributionPoint.set_optional(true);
  onlyContainsUserCerts.inner.set_default_value(false);
  onlyContainsCACerts.inner.set_default_value(false);
  onlySomeReasons.set_optional(true);
  indirectCRL.inner.set_default_value(false);
  register_child(&distributionPoint);
  register_child(&onlyContainsUserCerts);
  register_child(&onlyContainsCACerts);
  register_child(&onlySomeReasons);
  register_child(&indirectCRL);
}

NTXASNXCRLReason::NTXASNXCRLReason(NTXASNSecurityType security) : NTXASNInteger(security) { set_tag(10); }

int NTXASNXCRLReason::set_value(long code) {
  if (code < 0 || code > 8) return ASN_INVALID_VALUE;
  return NTXASNInteger::set_value(code);
}
