// The bridge through which connections reach certificates, keys and validation in
// the kit core: the cms_ functions.  Each returns 0 or a status (a kit error code or
// an internal code); none raises unless it says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslerror.h"

class NTXContext;
class NTXKRYAlgorithmFactory;
class NTXASNx500Name;
struct SSLHandle;

// A distinguished name as the text the lists 720 and 721 and the CA name texts use
// (RFC 2253, most significant first).
std::string ssl_nameText(const NTXASNx500Name& name);

// The own key record for the handle: by label, or the first one without a label.
// 12 when no key has the label; a server without any key SSL_STATUS_NO_CERTIFICATE.
// A record whose init failed is not chosen and its status is the result (a client
// without a label then goes on without a key).
int cms_setSSLKey(const char* label, int handshakeType, SSLHandle* handle);
// The own chain in wire form: per certificate a 3-byte big-endian length and the DER,
// leaf first; empty without an own key.
int cms_getMyCertChain(SSLHandle* handle, std::vector<unsigned char>& out);
// SSL_STATUS_UNKNOWN ("UNKNOWN_ERROR set: SSL Handle doesn't have a certificate.") without an own key.
int cms_getMyPrivateKeySizeInBit(SSLHandle* handle, int* bits);
// bytes start at the leaf's DER inside a certificate_list (entries of a 3-byte length
// and a DER certificate; the leaf's own length is leafLength).  0 at once when the
// peer is not validated; the validator's result is kept as the connection's last
// validation error.
int cms_validateCertChain(SSLHandle* handle, const unsigned char* bytes, std::size_t length, std::size_t leafLength);
int cms_validateCert(SSLHandle* handle, const NTXBuffer& der);
int cms_getCertPublicKey(const NTXBuffer& der, NTXKRYKey& key);
int cms_createPublicKey(const NTXBuffer& modulus, const NTXBuffer& exponent, NTXKRYKey& key);
int cms_encryptData_RSAPKCS(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data, NTXBuffer& out);
int cms_decryptData_RSAPKCS(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data, NTXBuffer& out);
int cms_encryptDataWithPrivate_RSAPKCS(SSLHandle* handle, const NTXBuffer& data, NTXBuffer& out);
// One failure code (CMS_RSA_DECRYPT_FAILED) whatever went wrong: bad padding, a bad
// length or a key failure look alike to the caller.
constexpr int CMS_RSA_DECRYPT_FAILED = SSL_STATUS_CRYPTO;  // the private-key decryption failed
int cms_decryptDataWithPrivate_RSAPKCS(SSLHandle* handle, bool useTemporaryKey, const NTXBuffer& data,
                                       NTXBuffer& out);
int cms_signDataWithPrivate_MD5WithRSA(SSLHandle* handle, const NTXBuffer& data, NTXBuffer& signature);
int cms_verifyData_MD5WithRSA(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data,
                              const NTXBuffer& signature, bool* verified);
int cms_cleanUp(SSLHandle* handle);
// The certificate_authorities field of a CertificateRequest: names of a 2-byte length
// and a DER name each.
int cms_processServerIssuersList(SSLHandle* handle, const unsigned char* bytes, std::size_t length);
int cms_getNewCertData(const unsigned char* der, std::size_t length, CertDataElement** out, int* count,
                       const NTXKRYAlgorithmFactory* provider);
void cms_freeNewCertData(CertDataElement* array, int count);
int cms_getCertByLabel(NTXContext* context, const char* label, CertDataElement** out, int* count, void* connection);
int cms_validatePassword(NTXContext* context, const char* label, const char* password);
int cms_encodeData_BASE64(const NTXBuffer& bytes, std::string& text, const NTXKRYAlgorithmFactory* provider);
// OCSP stapling.  The DER of request extensions holding one fresh nonce of size
// bytes (the request object's default when size is 0).
int cms_makeOcspNonceExtensions(SSLHandle* handle, int32_t size, std::vector<unsigned char>& der);
// A stapled OCSP response checked for the peer's certificate (its issuer from the
// chain the connection's validator builds, the request rebuilt with requestExtensions,
// which may be empty): 0 when it shows the certificate good, CMS_OCSP_UNCHECKABLE when
// it cannot be checked at all, else the check's code.
constexpr int CMS_OCSP_UNCHECKABLE = SSL_STATUS_ASN;  // the stapled answer cannot be checked
// True when der is one DER X.509 Extensions value.
bool cms_isOcspExtensions(const std::vector<unsigned char>& der);
int cms_verifyStapledResponse(SSLHandle* handle, const unsigned char* der, std::size_t length,
                              const std::vector<unsigned char>& requestExtensions);
// The server's own OCSP response through the kit's OCSP manager, the client's request
// extensions passed on; false with the reason (a trace text) when none was obtained.
bool cms_fetchOwnOcspResponse(SSLHandle* handle, const std::vector<unsigned char>& requestExtensions,
                              std::vector<unsigned char>& der, std::string& reason);
void RNG_ProtectedGenRanBytes(NTXContext* context, unsigned char* out, std::size_t count);

