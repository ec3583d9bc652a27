// The certificate_list of a Certificate message (RFC 5246 7.4.2) as ASN.1 objects:
// each entry a 3-byte big-endian length and one certificate's DER.  The agents over
// it test a chain; the minimum RSA key size tester is the one the certificate
// messages use.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxtrace.h"

class SSLCertificateList {
 public:
  typedef NTXASNSequenceOf<NTXASNAny> SSLCertificates;

  SSLCertificateList();
  ~SSLCertificateList();
  SSLCertificateList(const SSLCertificateList&) = delete;
  SSLCertificateList& operator=(const SSLCertificateList&) = delete;

  // Replaces the list by the entries of list.  Raises NTXVALException SSL_STATUS_BAD_MESSAGE for an
  // entry (or its length) running past the bytes left, the core's ASN.1 exception
  // for bad DER, NTXException 571015 when an entry cannot be kept.
  void decode(const NTXASNCBuffer& list);
  // Replaces out by the entries in wire form (the last one only with includeLast, or
  // when it is the only one); out is untouched when there is no entry.
  void encode(NTXBuffer& out) const;
  // Entry index decoded into the scratch certificate, which is returned; an index
  // outside the list returns the scratch certificate unchanged.
  NTXASNx509Certificate& getCertificate(int index);
  // Entries after the last decode.
  int getCount() const { return count; }

  bool includeLast = true;  // encode writes the last entry too

 private:
  SSLCertificates certificates;
  int count = 0;
  std::unique_ptr<NTXASNx509Certificate> scratch;
};

// An NTXAgent over one decoded certificate list; test() is the agent's verdict.
class SSLCertificateAgent : public NTXAgent {
 public:
  // Decodes list (raises as SSLCertificateList::decode).
  explicit SSLCertificateAgent(const NTXASNCBuffer& list);
  ~SSLCertificateAgent() override;
  // 1 passes, 0 fails.
  virtual int test() = 0;
  // Trace blocks are not for this agent: nothing is done.
  int receive(const NTXBuffer& block) override;

 protected:
  SSLCertificateList d_list;
};

// Fails a chain holding an RSA key (rsaEncryption) of fewer than minimumBits bits;
// other keys are not measured, and a minimum of 0 passes every chain.
class SSLCertificateMinRSAKeySizeTester : public SSLCertificateAgent {
 public:
  SSLCertificateMinRSAKeySizeTester(unsigned minimumBits, const NTXASNCBuffer& list);
  ~SSLCertificateMinRSAKeySizeTester() override;
  int test() override;

 private:
  unsigned d_minimumBits;
};

// Whether the TLS 1.2 pair (hash code, signature code) accepts the certificate's
// signature algorithm: RSA with MD5 to SHA-512, DSA with SHA-1, ECDSA with SHA-1 to
// SHA-512 (the OIW and ISO forms of the SHA-1 ones included); any other pair none.
bool ssl_pairAcceptsCertificate(int32_t hash, int32_t signature, const NTXASNx509Certificate& certificate);
// Whether the certificate passes Suite B: signed with ECDSA and SHA-256 or SHA-384, an
// EC key on P-384 (a named curve), or on P-256 with the 128-bit mode on.
bool ssl_suiteBAcceptsCertificate(const NTXASNx509Certificate& certificate, bool mode128);
// Whether a public key's algorithm is an EC key on a Suite B curve: P-384, or P-256 in
// 128-bit mode.
bool ssl_suiteBAcceptsCurve(const NTXASNAlgorithmID& key, bool mode128);
