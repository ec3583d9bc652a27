// NTXVEXAPKCS7Builder: one buffer of application data into a PKCS#7 message
// (signed, enveloped, or both in either order, attached or detached) and back.  One
// builder lives for one protect or unprotect call; keys, certificates, validation and
// the provider are reached through the environment's PKI interface only.
#pragma once

#include <ctime>
#include <deque>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/idup/include/vexaidup.h"

class NTXVEXAGSSEnvPKI;
class NTXVEXAContentInfo;
class NTXVEXAInternalName;
class NTXVEXAInternalNameSet;
class NTXVEXASignerInfo;
class NTXASNAttribute;
class NTXASNAttributes;
class NTXASNRecipientInfo;
class NTXASNx509Certificate;
class NTXKRYKey;
class VEXAKeyRecord;
template <class T>
class NTXASNSetOf;

// Statuses of the builder beside the shared ones of the layers.
constexpr unsigned VEXA_ERR_NOMEM = 1;
constexpr unsigned VEXA_ERR_QOP = 7;
constexpr unsigned VEXA_ERR_NO_SIGNER_CERT = 19;
constexpr unsigned VEXA_ERR_NOT_PKCS7_TYPE = 20;
constexpr unsigned VEXA_ERR_CONTENT_DECRYPT = 26;
constexpr unsigned VEXA_ERR_KEY_UNWRAP = 27;
constexpr unsigned VEXA_ERR_DIGEST_ALGORITHM = 28;
constexpr unsigned VEXA_ERR_SIGNATURE_ALGORITHM = 29;
constexpr unsigned VEXA_ERR_NO_SIGNER_VERIFIED = 33;
constexpr unsigned VEXA_ERR_NOT_RECIPIENT = 43;
constexpr unsigned VEXA_ERR_NOT_CONTENT_INFO = 44;
constexpr unsigned VEXA_ERR_CONTENT_DECODE = 54;
constexpr unsigned VEXA_ERR_SIGNATURE_CHECK = 56;
constexpr unsigned VEXA_ERR_EXPIRED = 59;
constexpr unsigned VEXA_ERR_CERT_INVALID = 62;
constexpr unsigned VEXA_ERR_CERT_EXPIRED = 63;
// More protection layers than the parser opens.
constexpr unsigned VEXA_ERR_TOO_DEEP = 65;
// The deepest nesting of protection layers parse opens.
constexpr int VEXA_MAX_LAYERS = 4;

typedef std::deque<NTXASNBuffer*> BufferList;
typedef std::deque<NTXASNAlgorithmID*> AlgorithmList;

class ProtectionKind {
 public:
  explicit ProtectionKind(int v = 0) : d_value(v) {}
  int set(int v) {
    d_value = v;
    return 0;
  }
  int get() const { return d_value; }

 private:
  int d_value;
};

class NTXVEXAPKCS7Builder {
 public:
  NTXVEXAPKCS7Builder() : pkiInterface(nullptr), includeSignerCertificate(true) {}
  ~NTXVEXAPKCS7Builder() {}

  void setPKIInterface(NTXVEXAGSSEnvPKI* pki);

  unsigned buildSignOnly(const NTXASNAlgorithmID& digestAlgorithm, const BufferList& input, bool detached,
                         NTXASNBuffer** message, NTXASNBuffer** signature);
  unsigned buildEncryptOnly(int qop, NTXVEXAInternalNameSet* recipients, const BufferList& input,
                            NTXASNBuffer** message);
  unsigned buildSignThenEncrypt(int qop, const NTXASNAlgorithmID& digestAlgorithm, NTXVEXAInternalNameSet* recipients,
                                const BufferList& input, NTXASNBuffer** message);
  unsigned buildEncryptThenSign(int qop, const NTXASNAlgorithmID& digestAlgorithm, NTXVEXAInternalNameSet* recipients,
                                const BufferList& input, NTXASNBuffer** message);
  unsigned parse(const BufferList& input, NTXASNBuffer* detachedSignature, ProtectionKind** kind,
                 NTXASNAlgorithmID** encryptionAlgorithm, NTXASNAlgorithmID** digestAlgorithm, NTXBuffer& data,
                 NTXVEXAInternalNameSet** signerNames, struct tm* signingTime);
  unsigned parseInternal(NTXVEXAContentInfo** layer, NTXASNBuffer* detachedContent, ProtectionKind** kind,
                         NTXASNAlgorithmID** encryptionAlgorithm, NTXASNAlgorithmID** digestAlgorithm,
                         NTXVEXAContentInfo** dataLayer, NTXVEXAInternalNameSet** signerNames,
                         struct tm* signingTime, int depth = 1);
  static void releaseAlgorithmList(AlgorithmList** list);
  static void releaseNameSet(NTXVEXAInternalNameSet** set);

  // Data content and buffer lists.
  unsigned buildData(const NTXASNBuffer& bytes, NTXVEXAContentInfo& contentInfo);
  unsigned parseData(const NTXVEXAContentInfo& contentInfo, NTXBuffer& data);
  unsigned convertBufferListToSingleBuffer(const BufferList& list, NTXASNBuffer** joined);

  // Content types and quality of protection.
  static bool isContentTypeEqual(const NTXVEXAContentInfo* contentInfo, gss_OID type);
  static bool isValidContentType(gss_OID type);
  static int determineQualityOfProtection(const NTXASNAlgorithmID& algorithm);
  unsigned determineQOPAndKeySize(int qop, NTXASNAlgorithmID& algorithm, int* keySize);
  static int determineQualityOfSigning(const NTXASNAlgorithmID& digestAlgorithm);
  static bool determineDigestEncryptionAlgorithm(const NTXASNAlgorithmID& algorithm);
  static void setNullParameters(NTXASNAlgorithmID& algorithm);
  // The OID of a table entry into an algorithm identifier (parameters untouched).
  static void setAlgorithm(NTXASNAlgorithmID& algorithm, int tableIndex);

  // Signed data.
  unsigned buildSignedData(const NTXASNAlgorithmID& digestAlgorithm, const NTXVEXAContentInfo& inContentInfo,
                           const NTXASNBuffer* externalData, bool detached, NTXVEXAContentInfo& outContentInfo);
  static void getContentOctets(const NTXASNBuffer& encoding, NTXASNBuffer& out);
  unsigned parseSignedData(AlgorithmList** outDigestAlgorithms, NTXVEXAInternalNameSet** outSignerNames,
                           NTXVEXAContentInfo** message, const NTXASNBuffer* externalData,
                           NTXVEXAContentInfo** outContentInfo, struct tm* signingTime);
  unsigned findSignerCertificate(const NTXVEXASignerInfo& signerInfo,
                                 const NTXASNSetOf<NTXASNx509Certificate>* certificates, VEXAKeyRecord** outRecord,
                                 NTXASNx509Certificate& outCertificate, NTXASNBuffer& outNameText);
  static const NTXASNAttribute* findAttribute(const NTXASNAttributes& attributes, gss_OID type);
  unsigned verifyCurrentSigner(const NTXVEXASignerInfo& signerInfo, const NTXKRYKey& publicKey,
                               const NTXASNCBuffer& data, bool& verified);

  // Enveloped data.
  unsigned buildEnvelopedData(int qop, NTXVEXAInternalNameSet* recipients, const NTXVEXAContentInfo& inner,
                              NTXVEXAContentInfo& outContentInfo);
  unsigned buildRecipientInfo(NTXVEXAInternalName* recipientName, const NTXASNBuffer& contentKey,
                              NTXASNRecipientInfo& recipientInfo);
  unsigned parseEnvelopedData(NTXVEXAInternalNameSet** recipientNames, NTXVEXAContentInfo** envelope,
                              NTXVEXAContentInfo** outContentInfo, NTXASNAlgorithmID** outAlgorithm);
  static void setRC2Parameters(class NTXVEXARC2CBCParameter& parameter, const NTXASNBuffer& iv,
                               int effectiveKeyBits);

  NTXVEXAGSSEnvPKI* pkiInterface;
  bool includeSignerCertificate;

 private:
  unsigned buildVariant(int variant, int qop, const NTXASNAlgorithmID* digestAlgorithm,
                        NTXVEXAInternalNameSet* recipients, const BufferList& input, bool detached,
                        NTXASNBuffer** out);
};

// DER of an object into a new buffer; throws on an encoding failure.
void vexaEncode(const class NTXASNObject& object, NTXASNBuffer& out);
// Reads exactly the bytes into object: 0 or non-zero (trailing bytes count as failure).
int vexaDecode(const unsigned char* bytes, unsigned length, class NTXASNObject& object);
// The DER of a buffer decoded into the object: 0 or the engine's code.
inline int vexaReadInto(const NTXASNBuffer& b, class NTXASNObject& object) {
  return vexaDecode(b.get_storage(), b.get_length(), object);
}
// Reads the SignedData members (without the SEQUENCE's own tag and length) one by one
// into sd; the first of the four before the signer infos that does not decode is traced
// and reading goes on with the signer infos.  True when the signer infos decoded.
bool vexaReadSignedMembers(const unsigned char* bytes, unsigned length, class NTXVEXASignedData& sd);
// An OID of the library's table as an ASN.1 object identifier.
void vexaOidOf(int index, class NTXASNObjectID& out);
