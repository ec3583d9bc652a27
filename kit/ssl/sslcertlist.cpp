#include "kit/ssl/sslcertlist.h"

#include <cstring>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/ssl/sslerror.h"

namespace {

const unsigned kRsaEncryption[] = {1, 2, 840, 113549, 1, 1, 1};

bool isRsaKey(const NTXASNx509Certificate& c) {
  const unsigned* arcs = nullptr;
  unsigned n = 0;
  if (c.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm.get_value(arcs, n) != 0) return false;
  return n == sizeof kRsaEncryption / sizeof kRsaEncryption[0] && std::memcmp(arcs, kRsaEncryption, sizeof kRsaEncryption) == 0;
}

}  // namespace

SSLCertificateList::SSLCertificateList() : scratch(new NTXASNx509Certificate) {}

SSLCertificateList::~SSLCertificateList() {}

void SSLCertificateList::decode(const NTXASNCBuffer& list) {
  certificates.emptyi();
  count = 0;
  const unsigned char* p = list.data();
  unsigned remaining = list.length();
  while (remaining != 0) {
    if (remaining < 3) throw NTXVALException(NTX_SRC, __LINE__, SSL_STATUS_BAD_MESSAGE, NTXString("certificate entry length cut short"));
    const unsigned length = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    if (remaining - 3 < length)
      throw NTXVALException(NTX_SRC, __LINE__, SSL_STATUS_BAD_MESSAGE, NTXString("certificate entry longer than the list"));
    NTXASNAny entry;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(p + 3, length), entry);
    NTXASNAny* child = certificates.add_child();
    if (!child) throw NTXException(NTX_SRC, __LINE__, 571015, NTXString("certificate entry could not be kept"));
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(entry).get(), *child);
    p += 3 + length;
    remaining -= 3 + length;
  }
  count = certificates.get_child_count();
}

void SSLCertificateList::encode(NTXBuffer& out) const {
  unsigned n = static_cast<unsigned>(certificates.get_child_count());
  if (!includeLast && n > 1) --n;
  if (n == 0) return;
  NTXBuffer bytes;
  for (unsigned i = 0; i < n; ++i) {
    const NTXBuffer der = NTXASNUtility::getDEREncoding(*certificates.get_element(i));
    const unsigned long length = der.getLength();
    const unsigned char prefix[3] = {static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length)};
    bytes.append(3, prefix);
    bytes.append(length, der.getValue());
  }
  out += bytes;
}

NTXASNx509Certificate& SSLCertificateList::getCertificate(int index) {
  if (index < 0 || index >= certificates.get_child_count()) return *scratch;
  const NTXBuffer der = NTXASNUtility::getDEREncoding(*certificates.get_element(static_cast<unsigned>(index)));
  std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
  NTXASNUtility::setDEREncoding(der.get(), *c);
  scratch = std::move(c);
  return *scratch;
}

SSLCertificateAgent::SSLCertificateAgent(const NTXASNCBuffer& list) { d_list.decode(list); }

SSLCertificateAgent::~SSLCertificateAgent() {}

int SSLCertificateAgent::receive(const NTXBuffer&) { return 0; }

SSLCertificateMinRSAKeySizeTester::SSLCertificateMinRSAKeySizeTester(unsigned minimumBits, const NTXASNCBuffer& list)
    : SSLCertificateAgent(list), d_minimumBits(minimumBits) {}

SSLCertificateMinRSAKeySizeTester::~SSLCertificateMinRSAKeySizeTester() {}

int SSLCertificateMinRSAKeySizeTester::test() {
  if (d_minimumBits == 0 || d_list.getCount() <= 0) return 1;
  for (int i = 0; i < d_list.getCount(); ++i) {
    const NTXASNx509Certificate& c = d_list.getCertificate(i);
    if (!isRsaKey(c)) continue;
    if (NTXKRYUtility::getKeySizeInBits(c.tbsCertificate.subjectPublicKeyInfo) < d_minimumBits) return 0;
  }
  return 1;
}
