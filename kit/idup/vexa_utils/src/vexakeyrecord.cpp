// VEXAKeyRecord.
#include "kit/idup/vexa_utils/src/vexakeyrecord.h"

#include <cstring>
#include <ctime>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

namespace {
NTXBuffer textWithNul(const char* p, unsigned n) {
  NTXBuffer b;
  NTXASNBuffer tmp(NTXASN_ORDINARY);
  tmp.append(reinterpret_cast<const unsigned char*>(p), n);
  tmp.append(static_cast<unsigned char>(0));
  b.assign(tmp.get_length(), tmp.get_storage());
  return b;
}
void der(const NTXASNObject& o, NTXASNBuffer& out) {
  out.clear();
  int rc = o.write(out);
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, rc, "");
}
}  // namespace

VEXAKeyRecord::VEXAKeyRecord(NTXASNKeyRecord& record, const char* password)
    : certificate(NTXASN_ORDINARY), hasPrivateKey(false), onToken(false), trusted(false),
      keyUsage(VEXA_USAGE_UNRESTRICTED), notBefore(0), notAfter(0), issuerName(NTXASN_ORDINARY),
      serialNumber(NTXASN_ORDINARY), keyAlgorithm(NTXASN_ORDINARY) {
  const NTXString l = NTXASNUtility::getAsString(record.label);
  label = textWithNul(l.c_str(), static_cast<unsigned>(l.length()));
  long flags = 0;
  if (record.flags.get_value(flags) == 0) trusted = (flags & 0x01) != 0;
  fromCertificate(record.getCertificate());
  if (const NTXASNEncryptedPrivateKeyInfo* epki = record.getEncryptedPrivateKeyInfo()) {
    hasPrivateKey = true;
    NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password ? password : "");
    NTXASNPrivateKeyInfo pki(NTXASN_SENSITIVE);
    NTXKRYUtility::getPrivateKeyInfo(*epki, pw.get(), pki, nullptr);
    privateKey = NTXKRYUtility::convertPrivateKey(pki);
    readKeyUsage(record.getCertificate());
  }
}

VEXAKeyRecord::VEXAKeyRecord(const NTXKeyCertItem& item)
    : certificate(NTXASN_ORDINARY), hasPrivateKey(true), onToken(true), trusted(false),
      keyUsage(VEXA_USAGE_UNRESTRICTED), notBefore(0), notAfter(0), issuerName(NTXASN_ORDINARY),
      serialNumber(NTXASN_ORDINARY), keyAlgorithm(NTXASN_ORDINARY) {
  NTXASNUTF8String l(NTXASN_ORDINARY);
  item.getLabel(l);
  NTXASNBuffer text(NTXASN_ORDINARY);
  l.get_value_UTF8(text);
  label = textWithNul(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  NTXASNx509Certificate cert(NTXASN_ORDINARY);
  item.getCertificate(cert);
  fromCertificate(cert);
  privateKey = item.getKey();
  readKeyUsage(cert);
}

VEXAKeyRecord::VEXAKeyRecord(bool base64, NTXASNCBuffer bytes)
    : certificate(NTXASN_ORDINARY), hasPrivateKey(false), onToken(false), trusted(false),
      keyUsage(VEXA_USAGE_UNRESTRICTED), notBefore(0), notAfter(0), issuerName(NTXASN_ORDINARY),
      serialNumber(NTXASN_ORDINARY), keyAlgorithm(NTXASN_ORDINARY) {
  NTXBuffer decoded;
  if (base64) {
    decoded = NTXKRYUtility::decodeData_BASE64(bytes, nullptr);
    bytes = decoded.get();
  }
  NTXASNx509Certificate cert(NTXASN_ORDINARY);
  NTXASNCBuffer cursor(bytes);
  int rc = cert.read(cursor);
  if (rc == 0 && !cursor.empty()) rc = NTX_ERR_INVALID_DATA;
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_DATA, "certificate does not decode");
  fromCertificate(cert);
}

VEXAKeyRecord::~VEXAKeyRecord() {}

void VEXAKeyRecord::fromCertificate(NTXASNx509Certificate& cert) {
  NTXASNx500Name subject(NTXASN_ORDINARY);
  {
    NTXASNBuffer d(NTXASN_ORDINARY);
    der(cert.tbsCertificate.subject, d);
    NTXASNCBuffer c(d);
    subject.read(c);
  }
  subject.set_syntax_1779();
  NTXASNBuffer text(NTXASN_ORDINARY);
  subject.get_value_UTF8(text);
  subjectName = textWithNul(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  der(cert.tbsCertificate.issuer, issuerName);
  der(cert.tbsCertificate.serialNumber, serialNumber);
  der(cert.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm, keyAlgorithm);
  der(cert, certificate);
  long t = 0;
  if (cert.tbsCertificate.validity.notBefore.get_value(t) == 0) notBefore = t;
  if (cert.tbsCertificate.validity.notAfter.get_value(t) == 0) notAfter = t;
  publicKey = NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
}

void VEXAKeyRecord::readKeyUsage(const NTXASNx509Certificate& cert) {
  keyUsage = 0;
  const NTXASNx509Extensions& exts = cert.tbsCertificate.extensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e || !e->extnID.is_equal(NTXASNOID::VALUE_KeyUsage, 4)) continue;
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    if (e->extnValue.get_value(bytes, n) != 0) {
      VEXA_MSG("extnValue.get_value() failed!");
      throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "");
    }
    NTXASNXKeyUsage ku(NTXASN_ORDINARY);
    NTXASNCBuffer c(bytes, n);
    if (ku.read(c) != 0) {
      VEXA_MSG("NormalKeyUsage.read() failed!");
      throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "");
    }
    long mask = 0;
    if (ku.get_value(mask) != 0) {
      VEXA_MSG("NormalKeyUsage.get_value() failed!");
      throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "");
    }
    keyUsage = mask;
  }
  if (keyUsage == 0) keyUsage = VEXA_USAGE_UNRESTRICTED;
}

int VEXAKeyRecord::getCertificate(NTXASNx509Certificate& out) const {
  NTXASNCBuffer c(certificate);
  return out.read(c);
}

void VEXAKeyRecord::getCertificate(NTXASNCBuffer& out) const { out.set(certificate.get_storage(), certificate.get_length()); }

bool VEXAKeyRecord::isValid() const {
  const long long now = static_cast<long long>(std::time(nullptr));
  return notBefore <= now && now <= notAfter;
}
