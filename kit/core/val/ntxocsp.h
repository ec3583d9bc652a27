// The OCSP request and response structures of RFC 2560 as types of the kit's ASN.1
// engine, and the two readers of a response: its status and whether a responder
// certificate may sign OCSP answers.  Members are registered in the order listed,
// which is the encoding order; wrappers give the context tags.
#pragma once

#include <map>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/ntxasntime.h"
#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/ntxasntagged.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxbuffer.h"

// A fixed underlying type: set_default_value also takes 0xFFFF, which no version has.
enum NTXASNOcspVersionType : int { NTXASN_OCSP_V1 = 0 };

enum NTXASNOcspResponseStatusType {
  NTXASN_OCSP_successful = 0,
  NTXASN_OCSP_malformedRequest = 1,
  NTXASN_OCSP_internalError = 2,
  NTXASN_OCSP_tryLater = 3,
  NTXASN_OCSP_sigRequired = 5,
  NTXASN_OCSP_unauthorized = 6
};

// Version: [0] EXPLICIT INTEGER, DEFAULT v1.
class NTXASNOcspVersion : public NTXASNExplicit<NTXASNInteger, 2, 0> {
 public:
  explicit NTXASNOcspVersion(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspVersion() override;
  // v1 makes 0 the DEFAULT (left out when held); 0xFFFF makes 65535 the DEFAULT, so a
  // held v1 is written explicitly; anything else ASN_INVALID_VALUE.
  virtual int set_default_value(NTXASNOcspVersionType v);
  virtual int set_value(NTXASNOcspVersionType v);     // v1 only
  virtual int get_value(NTXASNOcspVersionType& v) const;  // an absent version reads v1
  using NTXASNObject::set_default_value;
};

class NTXKRYAlgorithmFactory;
class NTXKRYKey;
class NTXValidator;
class NTXASNCRLContainer;

class NTXASNOcspRequestCertID : public NTXASNSequence {
 public:
  explicit NTXASNOcspRequestCertID(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspRequestCertID() override;
  // The CertID of subject (RFC 2560 4.1.1): a copy of hashAlgorithm (SHA-1 or MD5,
  // else NTXASNException ASN_INVALID_VALUE), the serial number, the hash of subject's
  // issuer name DER and of the issuer's public key bits.  A null provider is the
  // default one; one without the digest throws NTXKRYException 572006.
  void generateCertID(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                      const NTXASNAlgorithmID& hashAlgorithm, const NTXKRYAlgorithmFactory* provider);
  NTXASNAlgorithmID hashAlgorithm;
  NTXASNOctetString issuerNameHash;
  NTXASNOctetString issuerKeyHash;
  NTXASNInteger serialNumber;
};

class NTXASNOcspRequestItem : public NTXASNSequence {
 public:
  explicit NTXASNOcspRequestItem(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspRequestItem() override;
  NTXASNOcspRequestCertID reqCert;
  NTXASNExplicit<NTXASNx509Extensions, 2, 0> singleRequestExtensions;  // OPTIONAL
};

class NTXASNOcspRequestItemList : public NTXASNSequenceOf<NTXASNOcspRequestItem> {
 public:
  explicit NTXASNOcspRequestItemList(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspRequestItemList() override;
};

class NTXASNOcspCertList : public NTXASNSequenceOf<NTXASNx509Certificate> {
 public:
  explicit NTXASNOcspCertList(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspCertList() override;
};

class NTXASNOcspSignature : public NTXASNSequence {
 public:
  explicit NTXASNOcspSignature(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspSignature() override;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signature;
  NTXASNExplicit<NTXASNOcspCertList, 2, 0> certs;  // OPTIONAL
};

class NTXASNOcspTBSRequest : public NTXASNSequence {
 public:
  explicit NTXASNOcspTBSRequest(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspTBSRequest() override;
  NTXASNOcspVersion version;
  NTXASNExplicit<NTXASNGeneralName, 2, 1> requestorName;        // OPTIONAL
  NTXASNOcspRequestItemList requestList;
  NTXASNExplicit<NTXASNx509Extensions, 2, 2> requestExtensions;  // OPTIONAL
};

class NTXASNOcspRequest : public NTXASNSequence {
 public:
  explicit NTXASNOcspRequest(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspRequest() override;

  // With nonceEnabled: nonceLength random bytes into nonce, and a nonce extension of
  // them appended to extensions.  A nonceLength below 1 throws ASN_INVALID_VALUE.
  void generateRequestExtensions(NTXASNx509Extensions& extensions, const NTXKRYAlgorithmFactory* provider);
  // Version v1, one item for subject, and the request extensions: a copy of
  // extensions, or (null) the nonce extension when nonceEnabled.
  void generateSingleUnsignedRequest(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                                     const NTXASNAlgorithmID& hashAlgorithm, const NTXKRYAlgorithmFactory* provider,
                                     const NTXASNx509Extensions* extensions);
  // The unsigned request, the signer's subject as requestorName, and the signature of
  // the TBSRequest DER by signingKey with signatureAlgorithm; no certificates.
  void generateSingleSignedRequest(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                                   const NTXKRYKey& signingKey, const NTXASNAlgorithmID& signatureAlgorithm,
                                   const NTXASNx509Certificate& signerCertificate,
                                   const NTXASNAlgorithmID& hashAlgorithm, const NTXKRYAlgorithmFactory* provider,
                                   const NTXASNx509Extensions* extensions);

  // Not encoded: the nonce settings and the nonce last made for this request.
  bool nonceEnabled;
  int nonceLength;
  NTXASNOctetString nonce;

  NTXASNOcspTBSRequest tbsRequest;
  NTXASNExplicit<NTXASNOcspSignature, 2, 0> optionalSignature;  // OPTIONAL
};

class NTXASNOcspResponseBytes : public NTXASNSequence {
 public:
  explicit NTXASNOcspResponseBytes(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspResponseBytes() override;
  NTXASNObjectID responseType;
  NTXASNOctetString response;  // the DER of a BasicOCSPResponse for id-pkix-ocsp-basic
};

class NTXASNOcspResponderID : public NTXASNChoice {
 public:
  explicit NTXASNOcspResponderID(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspResponderID() override;
  NTXASNExplicit<NTXASNx500Name, 2, 1> byName;     // alternative 0
  NTXASNExplicit<NTXASNOctetString, 2, 2> byKey;   // alternative 1
};

class NTXASNOcspRevokedInfo : public NTXASNSequence {
 public:
  explicit NTXASNOcspRevokedInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspRevokedInfo() override;
  NTXASNGeneralizedTime revocationTime;
  NTXASNExplicit<NTXASNXCRLReason, 2, 0> revocationReason;  // OPTIONAL
};

class NTXASNOcspCertStatusDetail : public NTXASNChoice {
 public:
  explicit NTXASNOcspCertStatusDetail(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspCertStatusDetail() override;
  NTXASNImplicit<NTXASNNull, 2, 0> good;                // alternative 0
  NTXASNImplicit<NTXASNOcspRevokedInfo, 2, 1> revoked;  // alternative 1
  NTXASNImplicit<NTXASNNull, 2, 2> unknown;             // alternative 2
};

class NTXASNOcspSingleResponse : public NTXASNSequence {
 public:
  explicit NTXASNOcspSingleResponse(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspSingleResponse() override;
  NTXASNOcspRequestCertID certID;
  NTXASNOcspCertStatusDetail certStatus;
  NTXASNGeneralizedTime thisUpdate;
  NTXASNExplicit<NTXASNGeneralizedTime, 2, 0> nextUpdate;       // OPTIONAL
  NTXASNExplicit<NTXASNx509Extensions, 2, 1> singleExtensions;  // OPTIONAL
};

class NTXASNOcspSingleResponseList : public NTXASNSequenceOf<NTXASNOcspSingleResponse> {
 public:
  explicit NTXASNOcspSingleResponseList(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspSingleResponseList() override;
};

class NTXASNOcspBasicTBSResponseData : public NTXASNSequence {
 public:
  explicit NTXASNOcspBasicTBSResponseData(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspBasicTBSResponseData() override;
  NTXASNOcspVersion version;
  NTXASNOcspResponderID responderID;
  NTXASNGeneralizedTime producedAt;
  NTXASNOcspSingleResponseList responses;
  NTXASNExplicit<NTXASNx509Extensions, 2, 1> responseExtensions;  // OPTIONAL
};

class NTXASNOcspBasicResponse : public NTXASNSequence {
 public:
  explicit NTXASNOcspBasicResponse(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOcspBasicResponse() override;
  NTXASNOcspBasicTBSResponseData tbsResponseData;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signature;
  NTXASNExplicit<NTXASNOcspCertList, 2, 0> certs;  // OPTIONAL
};

// The value of the id-pkix-ocsp-nocheck extension: NULL.
class NTXASNOCSPNoCheckExtension : public NTXASNNull {
 public:
  explicit NTXASNOCSPNoCheckExtension(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOCSPNoCheckExtension() override;
};

class NTXASNOcspResponse : public NTXASNSequence {
 public:
  explicit NTXASNOcspResponse(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Deletes the certificates of issuerNameMap.
  ~NTXASNOcspResponse() override;
  NTXASNOcspResponse(const NTXASNOcspResponse&) = delete;
  NTXASNOcspResponse& operator=(const NTXASNOcspResponse&) = delete;

  // Not encoded.
  bool nonceRequired;
  struct BufferLess {
    bool operator()(const NTXBuffer& a, const NTXBuffer& b) const { return a.compare(b) < 0; }
  };
  std::map<NTXBuffer, const NTXASNx509Certificate*, BufferLess> issuerNameMap;  // owns the certificates
  std::map<int, bool> issuerNameMapBuilt;

  NTXASNEnumerated responseStatus;
  NTXASNExplicit<NTXASNOcspResponseBytes, 2, 0> responseBytes;  // OPTIONAL

  // The status: 0 with status set for the six defined values; for another number
  // status becomes unauthorized and the result ASN_INVALID_VALUE; a read error of the
  // number is returned with status untouched.
  int get_responseStatus(NTXASNOcspResponseStatusType& status) const;
  // True when the certificate's extended key usage lists anyExtendedKeyUsage or
  // id-kp-OCSPSigning.
  bool validateResponderCertExtensions(const NTXASNx509Certificate& cert) const;

  // Response checking.  The status of the request's first certificate: 0 good,
  // 575032 revoked, 575070 / 575071 good / revoked but stale, 575062 undetermined,
  // 575065 an unreadable status, 575012 no acceptable signer, 575067 a nonce other
  // than the one sent, 575068 no nonce (with nonceRequired), or an engine's code.
  // certificate is not read; validator is only duplicated.
  int validateNotRevoked(const NTXASNOcspRequest& request, const NTXASNx509Certificate& certificate,
                         const NTXASNx509Certificate& issuer, const NTXValidator* validator,
                         const NTXKRYAlgorithmFactory* factory) const;
  // 0 for version v1, else the version's read error.
  int validateBasicResponseVersion(const NTXASNOcspBasicResponse& basic) const;
  // The signature under the key: 0, 575012, or an encoding error; a second try with
  // the version written out accepts a signer that encoded the DEFAULT v1.
  int validateBasicResponseSignature(const NTXASNOcspBasicResponse& basic, const NTXASNSubjectPublicKeyInfo& key,
                                     const NTXKRYAlgorithmFactory* factory) const;
  // A signer for the response: an included OCSP-signing certificate issued by the
  // issuer and valid through a duplicate of the validator, the issuer itself, or a
  // certificate of the validator's trusted sources that is the issuer or an
  // OCSP-signing certificate it issued.  Nesting beyond 10 levels is refused.
  int validateBasicResponseSignature(const NTXASNOcspBasicResponse& basic, const NTXASNx509Certificate& issuer,
                                     const NTXValidator* validator, const NTXKRYAlgorithmFactory* factory) const;
  // 0 when the response's nonce equals the request's, 575067 when it differs, 575068
  // when the response has none, or a decoding error.
  int validateBasicResponseNonce(const NTXASNOcspBasicResponse& basic, const NTXASNOcspRequest& request) const;
  // Whether a responder certificate asks not to be checked for revocation.
  bool isNoCertCRLChecking(const NTXASNx509Certificate& cert) const;
  // The verdict of the single responses for the request's first item at now (seconds
  // since 1970), as validateNotRevoked gives it after its checks, and the position of
  // the single response it came from (-1 for none).
  int decideStatus(const NTXASNOcspBasicResponse& basic, const NTXASNOcspRequest& request, long now,
                   int& position) const;

  // The responder side: answers every Request of the DER request from the CRLs (the
  // first whose issuer is the Request's CA counts), the CAs found among the
  // certificates of the validator's trust-point and certificate sources.  0 with
  // responseStatus successful and responseBytes set; 0 with malformedRequest for a
  // request that does not decode, is not v1 or has an unreadable CertID; otherwise the
  // engine's code returned, or the exception thrown, with responseStatus as it was.
  int generate(const NTXBuffer& request, const NTXASNx509Certificate& chainCertificate, const NTXKRYKey& signingKey,
               const NTXASNAlgorithmID& signatureAlgorithm, const NTXASNx509Certificate& responderCertificate,
               const NTXASNAlgorithmID& secondAlgorithm, const NTXValidator* validator,
               const NTXKRYAlgorithmFactory* factory, const NTXASNCRLContainer* crls);
  // Adds the CA certificates of the validator's sources to issuerNameMap under the
  // hashes of their subject name and key by the algorithm.
  void buildIssuerNameMap(const NTXValidator* validator, const NTXASNAlgorithmID& hashAlgorithm,
                          const NTXKRYAlgorithmFactory* factory);
  // 0 for a request of version v1, else ASN_INVALID_VALUE or the read error.
  int validateRequestVersion(const NTXASNOcspRequest& request) const;
};

// Whether the certificate's extended key usage names id-kp-OCSPSigning itself (an OCSP
// responder its issuer authorised); false for an extension that does not decode.
bool hasOcspSigning(const NTXASNx509Certificate& certificate);

// The revocation status of one certificate by OCSP, in the name of a validator whose
// method copy holds the settings (responder URL, nonce, signing key, client, cache)
// and receives the results (ocspStatus, the log, the certificates without an OCSP
// location).  Callers fill the two fields on their stack.
struct NTXOCSPManager {
  NTXValidator* validator;
  const NTXKRYAlgorithmFactory* algorithmFactory;

  // 0 not revoked, 575032 revoked, 575062 undetermined, 575069 no client, or the
  // response check's code.  output (may be null) receives the body of every response
  // that decoded; extensions (may be null) go into unsigned requests.
  int validateNotRevoked(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                         NTXBuffer* output, const NTXASNx509Extensions* extensions);
  // True when the cache holds a good or revoked answer for a request without nonce.
  bool haveCachedResponse(NTXASNOcspRequest& request, int& status);
  // Caches the single response that decided the request (none when the response
  // carries a nonce).
  void storeResponse(NTXASNOcspResponse& response, const NTXASNOcspRequest& request, int maxAge);
  NTXASNx509Extension* getOcspNonceExtension(NTXASNOcspRequest& request, NTXASNx509Extension& extension);
  NTXASNx509Extension* getOcspNonceExtension(NTXASNOcspResponse& response, NTXASNx509Extension& extension);
  // The max-age of the reply's Cache-Control header; 0 when there is none.
  unsigned int getMaxAge(const NTXBuffer& reply) const;

 private:
  int exchange(const NTXBuffer& url, const NTXASNOcspRequest& request, const NTXBuffer& der,
               const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer, NTXBuffer* output,
               bool configured, int result);
  NTXASNOcspRequest* buildRequest(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                                  bool allowSigned, const NTXASNx509Extensions* extensions);
};
