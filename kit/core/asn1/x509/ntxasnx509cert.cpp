// The X.509 certificate types.
#include "kit/core/asn1/x509/ntxasnx509cert.h"

// Builds the X.509 certificate types as trees of member fields. Each SEQUENCE constructor
// registers its members in encoding order and marks those that may be absent; reading and writing
// are then left to the base classes. The certificate body alone adds to this by keeping the octets
// it was read from. Some types also carry a class test based on the address of their isSameClass
// function.
NTXASNVersion::NTXASNVersion(NTXASNSecurityType security) : NTXASNExplicit<NTXASNInteger, 2, 0>(security) {
  inner.set_default_value(0L);
}

// A version outside the range is refused before inner is touched, so the old value stays.
int NTXASNVersion::set_value(NTXASNx509VersionType v) {
  if (v < NTXASN_X509_V1 || v > NTXASN_X509_V3) return ASN_INVALID_VALUE;
  return inner.set_value(static_cast<long>(v));
}

int NTXASNVersion::get_value(NTXASNx509VersionType& v) const {
  long n = 0;
  int rc = inner.get_value(n);
  if (rc != 0) return rc;
  // The decoded integer may hold other numbers, so it is checked before the cast; v is left
  // unchanged on failure.
  if (n < 0 || n > 2) return ASN_INVALID_VALUE;
  v = static_cast<NTXASNx509VersionType>(n);
  return 0;
}

NTXASNAlgorithmID::NTXASNAlgorithmID(NTXASNSecurityType security)
    : NTXASNSequence(security), algorithm(NTXASN_ORDINARY), parameters(NTXASN_ORDINARY) {
  // An identifier that carries only the algorithm, with no parameters, can therefore be read.
  parameters.set_optional(true);
  register_child(&algorithm);
  register_child(&parameters);
}

NTXASNValidity::NTXASNValidity(NTXASNSecurityType security)
    : NTXASNSequence(security), notBefore(NTXASN_ORDINARY), notAfter(NTXASN_ORDINARY) {
  register_child(&notBefore);
  register_child(&notAfter);
}

NTXASNSubjectPublicKeyInfo::NTXASNSubjectPublicKeyInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), algorithm(NTXASN_ORDINARY), subjectPublicKey(NTXASN_ORDINARY) {
  register_child(&algorithm);
  register_child(&subjectPublicKey);
}

NTXASNClassTest NTXASNSubjectPublicKeyInfo::getRTTI() const { return &NTXASNSubjectPublicKeyInfo::isSameClass; }

// Compares function addresses, so no table of class names is needed. A subclass that does not
// override getRTTI passes as this class.
bool NTXASNSubjectPublicKeyInfo::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNSubjectPublicKeyInfo::isSameClass;
}

NTXASNx509Extension::NTXASNx509Extension(NTXASNSecurityType security)
    : NTXASNSequence(security), extnID(NTXASN_ORDINARY), critical(NTXASN_ORDINARY), extnValue(NTXASN_ORDINARY) {
  // An absent critical field reads as false, so an extension is critical only when it says so.
  critical.set_default_value(false);
  critical.set_optional(true);
  register_child(&extnID);
  register_child(&critical);
  register_child(&extnValue);
}

NTXASNx509Extensions::NTXASNx509Extensions(NTXASNSecurityType security)
    : NTXASNSequenceOf<NTXASNx509Extension>(security) {}

NTXASNClassTest NTXASNx509Extensions::getRTTI() const { return &NTXASNx509Extensions::isSameClass; }

bool NTXASNx509Extensions::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNx509Extensions::isSameClass;
}

NTXASNTBSCertificate::NTXASNTBSCertificate(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), serialNumber(NTXASN_ORDINARY), signature(NTXASN_ORDINARY),
      issuer(NTXASN_ORDINARY), validity(NTXASN_ORDINARY), subject(NTXASN_ORDINARY),
      subjectPublicKeyInfo(NTXASN_ORDINARY), issuerUniqueID(NTXASN_ORDINARY), subjectUniqueID(NTXASN_ORDINARY),
      extensions(NTXASN_ORDINARY), encodingAsRead(NTXASN_ORDINARY) {
  issuerUniqueID.set_optional(true);
  subjectUniqueID.set_optional(true);
  extensions.set_optional(true);
  // This is the order of the fields in the encoding and must not change. encodingAsRead is left
  // out because it is a record of the input and not a field of the certificate.
  register_child(&version);
  register_child(&serialNumber);
  register_child(&signature);
  register_child(&issuer);
  register_child(&validity);
  register_child(&subject);
  register_child(&subjectPublicKeyInfo);
  register_child(&issuerUniqueID);
  register_child(&subjectUniqueID);
  register_child(&extensions);
}

int NTXASNTBSCertificate::read(NTXASNCBuffer& in) {
  // Cleared before the read, so a failed read does not leave the octets of an earlier certificate
  // behind.
  encodingAsRead.clear();
  // Only the consumed element is kept: the octets from here to where the read ends.
  const unsigned char* start = in.data();
  int rc = NTXASNSequence::read(in);
  if (rc != 0) return rc;
  // The read has moved in.data() past the element, so the difference is its full length, header
  // included. Octets after it in the buffer are not taken.
  encodingAsRead.append(start, static_cast<unsigned>(in.data() - start));
  return 0;
}

// Encodes the current fields and does not replay encodingAsRead. Changing a field after a read
// alters what is written here, while encodingAsRead keeps the old octets.
int NTXASNTBSCertificate::write(NTXASNBuffer& out) const { return NTXASNSequence::write(out); }

NTXASNClassTest NTXASNTBSCertificate::getRTTI() const { return &NTXASNTBSCertificate::isSameClass; }

bool NTXASNTBSCertificate::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNTBSCertificate::isSameClass;
}

NTXASNx509Certificate::NTXASNx509Certificate(NTXASNSecurityType security)
    : NTXASNSequence(security), tbsCertificate(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signatureValue(NTXASN_ORDINARY) {
  register_child(&tbsCertificate);
  register_child(&signatureAlgorithm);
  register_child(&signatureValue);
}

NTXASNCertificatePair::NTXASNCertificatePair(NTXASNSecurityType security)
    : NTXASNSequence(security), forward(NTXASN_ORDINARY), reverse(NTXASN_ORDINARY) {
  // Either certificate may be missing, and nothing in this constructor demands that one be
  // present.
  forward.set_optional(true);
  reverse.set_optional(true);
  register_child(&forward);
  register_child(&reverse);
}
