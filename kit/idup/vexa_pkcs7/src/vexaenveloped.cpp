// Enveloped data: building for a set of recipients (RSA key transport) and opening
// an envelope addressed to the environment's own credential.
//
// Opening never tells a failed RSA unwrap from a content that does not decrypt or
// decode: a failed unwrap goes on with a random key of the right size and ends as that
// key's decryption and decoding end, 26 or 54 (an answer of its own would be a padding
// oracle on the wrapped key, RFC 3218 2.3). A SignedData given by its members alone
// counts as read when its signer infos decode.
#include <cstring>
#include <memory>
#include <new>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexakry.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

// The text is joined to the class prefix as a string literal, so only a literal works here. The
// object has a fixed name, which allows one use per scope, and it lives until the method returns.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, "NTXVEXAPKCS7Builder::" text)

namespace {
// The object's DER as the ANY parameters of an algorithm identifier.
void setParameters(NTXASNAlgorithmID& a, const NTXASNObject& o) {
  NTXASNBuffer b(NTXASN_ORDINARY);
  vexaEncode(o, b);
  // Only a view of b, so b has to stay alive until the parameters have been read from it.
  NTXASNCBuffer c(b.get_storage(), b.get_length());
  a.parameters.read(c);
  a.parameters.set_optional(false);
}
// RFC 2268 section 6: the parameter version of effective key bits below 256.
const unsigned char kRc2Versions[256] = {
    0xbd, 0x56, 0xea, 0xf2, 0xa2, 0xf1, 0xac, 0x2a, 0xb0, 0x93, 0xd1, 0x9c, 0x1b, 0x33, 0xfd, 0xd0, 0x30, 0x04, 0xb6,
    0xdc, 0x7d, 0xdf, 0x32, 0x4b, 0xf7, 0xcb, 0x45, 0x9b, 0x31, 0xbb, 0x21, 0x5a, 0x41, 0x9f, 0xe1, 0xd9, 0x4a, 0x4d,
    0x9e, 0xda, 0xa0, 0x68, 0x2c, 0xc3, 0x27, 0x5f, 0x80, 0x36, 0x3e, 0xee, 0xfb, 0x95, 0x1a, 0xfe, 0xce, 0xa8, 0x34,
    0xa9, 0x13, 0xf0, 0xa6, 0x3f, 0xd8, 0x0c, 0x78, 0x24, 0xaf, 0x23, 0x52, 0xc1, 0x67, 0x17, 0xf5, 0x66, 0x90, 0xe7,
    0xe8, 0x07, 0xb8, 0x60, 0x48, 0xe6, 0x1e, 0x53, 0xf3, 0x92, 0xa4, 0x72, 0x8c, 0x08, 0x15, 0x6e, 0x86, 0x00, 0x84,
    0xfa, 0xf4, 0x7f, 0x8a, 0x42, 0x19, 0xf6, 0xdb, 0xcd, 0x14, 0x8d, 0x50, 0x12, 0xba, 0x3c, 0x06, 0x4e, 0xec, 0xb3,
    0x35, 0x11, 0xa1, 0x88, 0x8e, 0x2b, 0x94, 0x99, 0xb7, 0x71, 0x74, 0xd3, 0xe4, 0xbf, 0x3a, 0xde, 0x96, 0x0e, 0xbc,
    0x0a, 0xed, 0x77, 0xfc, 0x37, 0x6b, 0x03, 0x79, 0x89, 0x62, 0xc6, 0xd7, 0xc0, 0xd2, 0x7c, 0x6a, 0x8b, 0x22, 0xa3,
    0x5b, 0x05, 0x5d, 0x02, 0x75, 0xd5, 0x61, 0xe3, 0x18, 0x8f, 0x55, 0x51, 0xad, 0x1f, 0x0b, 0x5e, 0x85, 0xe5, 0xc2,
    0x57, 0x63, 0xca, 0x3d, 0x6c, 0xb4, 0xc5, 0xcc, 0x70, 0xb2, 0x91, 0x59, 0x0d, 0x47, 0x20, 0xc8, 0x4f, 0x58, 0xe0,
    0x01, 0xe2, 0x16, 0x38, 0xc4, 0x6f, 0x3b, 0x0f, 0x65, 0x46, 0xbe, 0x7e, 0x2d, 0x7b, 0x82, 0xf9, 0x40, 0xb5, 0x1d,
    0x73, 0xf8, 0xeb, 0x26, 0xc7, 0x87, 0x97, 0x25, 0x54, 0xb1, 0x28, 0xaa, 0x98, 0x9d, 0xa5, 0x64, 0x6d, 0x7a, 0xd4,
    0x10, 0x81, 0x44, 0xef, 0x49, 0xd6, 0xae, 0x2e, 0xdd, 0x76, 0x5c, 0x2f, 0xa7, 0x1c, 0xc9, 0x09, 0x69, 0x9a, 0x83,
    0xcf, 0x29, 0x39, 0xb9, 0xe9, 0x4c, 0xff, 0x43, 0xab};
// Content-key bytes of a content-encryption code, for the stand-in key.
unsigned keyBytesOf(int code) {
  // Code 6 gets 32 bytes, while 1, 2, 5 and unrecognised codes get 16. An unrecognised code must
  // still yield a size, because parseEnvelopedData asks for it before checking the code's range.
  switch (code) {
    case 3: return 8;
    case 4: return 24;
    case 6: return 32;
    default: return 16;
  }
}
// One table of codes for both directions, so building and opening map a code to the same cipher.
// The argument order differs: encryption takes input, algorithm, key; decryption takes key,
// algorithm, input.
unsigned symmetric(bool encrypt, int code, const NTXASNCBuffer& in, const NTXASNAlgorithmID& alg,
                   const NTXASNBuffer& key, NTXBuffer& out, VEXAFactory f) {
  switch (code) {
    case 1: return encrypt ? NTXVEXAKry::encryptData_RC2CBCIV8(in, alg, key, out, f)
                           : NTXVEXAKry::decryptData_RC2CBCIV8(key, alg, in, out, f);
    case 2: return encrypt ? NTXVEXAKry::encryptData_RC4(in, alg, key, out, f)
                           : NTXVEXAKry::decryptData_RC4(key, alg, in, out, f);
    case 3: return encrypt ? NTXVEXAKry::encryptData_DESCBCIV8(in, alg, key, out, f)
                           : NTXVEXAKry::decryptData_DESCBCIV8(key, alg, in, out, f);
    case 4: return encrypt ? NTXVEXAKry::encryptData_DES3KEYEDECBCIV8(in, alg, key, out, f)
                           : NTXVEXAKry::decryptData_DES3KEYEDECBCIV8(key, alg, in, out, f);
    // Both codes share one routine; no key size is passed, so the key buffer's own length is all
    // that tells them apart.
    case 5:
    case 6: return encrypt ? NTXVEXAKry::encryptData_AESCBC(in, alg, key, out, f)
                           : NTXVEXAKry::decryptData_AESCBC(key, alg, in, out, f);
    default: return VEXA_ERR_CONTENT_DECRYPT;
  }
}
// Folds the engine's two ways of failing, a non-zero code and a thrown NTXException, into false.
// Other exception types pass through to the caller.
bool readMember(NTXASNObject& m, NTXASNCBuffer& c) {
  try {
    return m.read(c) == 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return false;
  }
}
}  // namespace

// The reads share one cursor, so each member starts where the previous read left it. True speaks
// for the signer infos alone: the four members before them may be missing or incomplete, and a
// caller must not take them as read.
bool vexaReadSignedMembers(const unsigned char* bytes, unsigned length, NTXVEXASignedData& sd) {
  NTXASNCBuffer c(bytes, length);
  // The table order is the order of the members in the encoding. Since the cursor is shared,
  // reordering the entries would read members from the wrong places.
  const struct {
    NTXASNObject* member;
    const char* failure;
  } steps[] = {{&sd.version, "Failed to decode signed data version"},
               {&sd.digestAlgorithms, "Failed to decode signed data digestAlgorithm"},
               {&sd.contentInfo, "Failed to decode signed data contentInfo"},
               {&sd.certificates, "Failed to decode signed data certificates"}};
  for (const auto& s : steps) {
    if (!readMember(*s.member, c)) {
      VEXA_MSG(s.failure);
      break;  // the rest is read as the signer infos
    }
  }
  if (!readMember(sd.signerInfos, c)) {
    VEXA_MSG("Failed to decode signed data signerInfos");
    return false;
  }
  return true;
}

// An effective size of 32 bits is written as the IV alone, other sizes up to 1024 as version and
// IV. For example, 128 is looked up at index 128 of the table, while 256 is stored as 256 itself.
// A size outside 1 to 1024 leaves the parameter untouched and reports nothing.
void NTXVEXAPKCS7Builder::setRC2Parameters(NTXVEXARC2CBCParameter& parameter, const NTXASNBuffer& iv, int b) {
  if (b == 32) {
    parameter.select(0);
    parameter.iv.set_value(iv.get_storage(), iv.get_length());
  } else if (b >= 1 && b <= 1024) {
    parameter.select(1);
    parameter.params.rc2ParameterVersion.set_value(b < 256 ? static_cast<long>(kRc2Versions[b]) : b);
    parameter.params.iv.set_value(iv.get_storage(), iv.get_length());
  }
}

// Fills one recipient entry with issuer, serial number and the content key wrapped under that
// recipient's public key. The issuer and serial number are what parseEnvelopedData later uses to
// find the matching private key. On an error the entry may be left partly filled.
unsigned NTXVEXAPKCS7Builder::buildRecipientInfo(NTXVEXAInternalName* name, const NTXASNBuffer& contentKey,
                                                 NTXASNRecipientInfo& ri) {
  SENTRY("buildRecipientInfo");
  VEXAKeyRecord* r = name->GetKeyRecord();
  // A record already attached to the name wins; the certificate search runs only without one, and
  // its status is handed back unchanged.
  if (!r)
    if (unsigned rc = pkiInterface->getInfoByLabelFromAllCert(name, &r)) return rc;
  if (!r->isValid()) return VEXA_ERR_EXPIRED;
  ri.version.set_value(0);
  // A record whose names do not decode would give a recipient info that names no one.
  if (vexaReadInto(r->issuerName, ri.issuerAndSerialNumber.issuer) != 0 ||
      vexaReadInto(r->serialNumber, ri.issuerAndSerialNumber.serialNumber) != 0)
    return VEXA_ERR_NOT_CONTENT_INFO;
  // setAlgorithm leaves the parameters alone, so the NULL that rsaEncryption carries has to be set
  // separately.
  setAlgorithm(ri.keyEncryptionAlgorithm, VEXA_OID_RSA_ENCRYPTION);
  setNullParameters(ri.keyEncryptionAlgorithm);
  NTXASNBuffer wrapped(NTXASN_ORDINARY);
  unsigned rc = NTXVEXAKry::encryptData_RSAPKCS(r->publicKey, contentKey, wrapped, pkiInterface->getAlgorithm());
  if (rc == 0) ri.encryptedKey.set_value(wrapped.get_storage(), wrapped.get_length());
  return rc;
}

// Makes one content key, wraps it once per recipient and encrypts the content a single time under
// it. Any failure ends the build and can leave out partly filled, so it is usable only when 0 is
// returned.
unsigned NTXVEXAPKCS7Builder::buildEnvelopedData(int qop, NTXVEXAInternalNameSet* recipients,
                                                 const NTXVEXAContentInfo& inner, NTXVEXAContentInfo& out) {
  SENTRY("buildEnvelopedData");
  NTXASNAlgorithmID alg(NTXASN_ORDINARY);
  int bits = 0;
  if (unsigned rc = determineQOPAndKeySize(qop, alg, &bits)) return rc;
  // The code is derived from the algorithm identifier rather than from qop, the same way
  // parseEnvelopedData derives it from the received message.
  const int code = determineQualityOfProtection(alg);
  if (code == 0) return VEXA_ERR_QOP;
  vexaOidOf(VEXA_OID_ENVELOPED_DATA, out.contentType);
  // The selected alternative has to agree with the content type set above; parseEnvelopedData
  // refuses anything but alternative 4.
  out.content.inner.select(4);
  NTXVEXAEnvelopedData& ed = out.content.inner.envelopedData;
  ed.version.set_value(0);
  const VEXAFactory f = pkiInterface->getAlgorithm();
  // The key is held in a sensitive buffer. The IV needs no such care, as it travels unencrypted in
  // the algorithm parameters.
  NTXASNBuffer key(NTXASN_SENSITIVE), iv(NTXASN_ORDINARY);
  unsigned rc = 0;
  switch (code) {
    case 1: {
      // RC2 and AES take the IV before the key, DES and triple DES the key before the IV. Both are
      // NTXASNBuffer, so a swapped pair would still compile.
      rc = NTXVEXAKry::generateKey_RC2(bits, iv, key, f);
      NTXVEXARC2CBCParameter p(NTXASN_ORDINARY);
      setRC2Parameters(p, iv, bits);
      if (rc == 0) setParameters(alg, p);
      break;
    }
    // RC4 is a stream cipher without an IV, so no parameters are written for it.
    case 2: rc = NTXVEXAKry::generateKey_RC4(bits, key, f); break;
    case 3: rc = NTXVEXAKry::generateKey_DES(key, iv, f); break;
    case 4: rc = NTXVEXAKry::generateKey_DES3KEY(key, iv, f); break;
    default: rc = NTXVEXAKry::generateKey_AES(bits, iv, key, f); break;
  }
  if (rc) return rc;
  // DES, triple DES and AES carry the IV as a plain OCTET STRING; RC2 has set its own structure
  // above. This must come before alg is copied into the message and handed to the cipher, or the
  // opener would have no IV.
  if (code >= 3) {
    NTXASNOctetString o(NTXASN_ORDINARY);
    o.set_value(iv.get_storage(), iv.get_length());
    setParameters(alg, o);
  }
  if (recipients) {
    // GetMember(nullptr) starts the walk and GetMember(m) continues it. One recipient that cannot
    // be served fails the whole message instead of being left out.
    for (NTXVEXAInternalName* m = recipients->GetMember(nullptr); m; m = recipients->GetMember(m)) {
      VEXA_MSG("Top of recipient loop");
      NTXASNRecipientInfo* ri = ed.recipientInfos.add_child();
      if (!ri) return VEXA_ERR_NOMEM;
      if ((rc = buildRecipientInfo(m, key, *ri))) return rc;
    }
  }
  VEXA_MSG("Done building recipient list, now building NTXASNEncryptedContentInfo");
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  // Type and algorithm are copied by encoding and decoding again. The inner type stays readable
  // outside the encryption, and decodePlain chooses by it how to read the plaintext.
  vexaEncode(inner.contentType, scratch);
  vexaReadInto(scratch, ed.encryptedContentInfo.contentType);
  vexaEncode(alg, scratch);
  vexaReadInto(scratch, ed.encryptedContentInfo.contentEncryptionAlgorithm);
  VEXA_MSG("Encrypting input content");
  NTXASNBuffer plain(NTXASN_SENSITIVE);
  // Points either into inner or into plain, so both must stay unchanged until the encryption below
  // is done.
  NTXASNCBuffer plainView;
  unsigned char* octets = nullptr;
  unsigned octetCount = 0;
  if (inner.content.is_present() && inner.content.inner.selected() == 0 &&
             inner.content.inner.data.get_value(octets, octetCount) == 0) {
    // Data: the OCTET STRING's value is the contents octets; no copy.
    plainView.set(octets, octetCount);
  } else {
    // Other types are encrypted without their outer tag and length. A SignedData therefore travels
    // as its bare members, the form decodePlain hands to vexaReadSignedMembers.
    vexaEncode(inner.content.inner, scratch);
    getContentOctets(scratch, plain);
    plainView.set(plain.get_storage(), plain.get_length());
  }
  NTXBuffer cipher;
  rc = symmetric(true, code, plainView, alg, key, cipher, f);
  if (rc) return rc;
  ed.encryptedContentInfo.encryptedContent.inner.set_value(cipher.getValue(), cipher.getLength());
  VEXA_MSG("done building the content info");
  return 0;
}

namespace {
// The decrypted bytes into the new content info: data, a whole content info, or the
// members of a SignedData.
bool decodePlain(NTXVEXAPKCS7Builder& builder, const NTXASNObjectID& contentType, const NTXBuffer& plain,
                 NTXVEXAContentInfo& inner) {
  NTXVEXAInternalOID type;
  type.SetFromASNObjectID(contentType);
  // Data is tested first because its bytes are arbitrary: a payload that starts with 0x30 must not
  // be tried as a content info.
  if (type.IsEqual(VEXAGetOID(VEXA_OID_DATA))) {
    NTXASNBuffer plainBuffer(NTXASN_ORDINARY);
    plainBuffer.set(plain.getValue(), plain.getLength());
    return builder.buildData(plainBuffer, inner) == 0;
  } else if (plain.getLength() > 2 && plain.getValue()[0] == 0x30 &&
             vexaDecode(plain.getValue(), plain.getLength(), inner) == 0) {
    return true;
  } else if (type.IsEqual(VEXAGetOID(VEXA_OID_SIGNED_DATA))) {
    // The SignedData members alone.
    vexaOidOf(VEXA_OID_SIGNED_DATA, inner.contentType);
    // Bare members start with the version, an INTEGER with tag 0x02, so they miss the 0x30 test
    // above and arrive here. So do bytes that start with 0x30 but did not decode as a whole
    // content info.
    inner.content.inner.select(3);
    return vexaReadSignedMembers(plain.getValue(), plain.getLength(), inner.content.inner.signedData);
  }
  return false;
}

}  // namespace

unsigned NTXVEXAPKCS7Builder::parseEnvelopedData(NTXVEXAInternalNameSet** recipientNames,
                                                 NTXVEXAContentInfo** envelope, NTXVEXAContentInfo** outContentInfo,
                                                 NTXASNAlgorithmID** outAlgorithm) {
  SENTRY("parseEnvelopedData");
  *outAlgorithm = nullptr;
  // Common exit for errors: the algorithm and the name set are released, so the caller gets
  // neither. *outContentInfo is not touched and may hold a partly decoded object that remains the
  // caller's.
  auto failed = [&](unsigned rc) {
    delete *outAlgorithm;
    *outAlgorithm = nullptr;
    if (recipientNames) releaseNameSet(recipientNames);
    return rc;
  };
  // Checked before ownership is taken: with a wrong type the envelope still belongs to the caller.
  if (!isContentTypeEqual(*envelope, VEXAGetOID(VEXA_OID_ENVELOPED_DATA))) return failed(VEXA_ERR_NOT_PKCS7_TYPE);
  NTXASNBuffer contentDer(NTXASN_ORDINARY);
  {
    // From here the envelope is consumed on success and failure alike, and the caller's pointer is
    // null.
    std::unique_ptr<NTXVEXAContentInfo> env(*envelope);
    *envelope = nullptr;
    if (!env->content.is_present()) return failed(VEXA_ERR_NOT_PKCS7_TYPE);
    vexaEncode(env->content.inner, contentDer);
  }
  NTXVEXAContent content;
  // Decoding the content afresh gives an object independent of the envelope, which is already
  // destroyed, and confirms that it really holds enveloped data.
  if (vexaReadInto(contentDer, content) != 0 || content.selected() != 4) return failed(VEXA_ERR_NOT_PKCS7_TYPE);
  const NTXVEXAEnvelopedData& ed = content.envelopedData;
  unsigned status = 0;
  if (ed.recipientInfos.get_child_count() == 0) {
    VEXA_MSG("0 recipients on the recipient list! Not good!");
    return failed(10);
  }
  const VEXAFactory f = pkiInterface->getAlgorithm();
  bool opened = false;
  // Stops at the first recipient entry whose key the credential holds. Once such an entry is
  // found, an error with it ends the parse; later entries are not tried.
  for (int i = 0; i < ed.recipientInfos.get_child_count() && !opened; ++i) {
    const NTXASNRecipientInfo& ri = *ed.recipientInfos.get_element(static_cast<unsigned>(i));
    VEXAKeyRecord* r = nullptr;
    const unsigned look = pkiInterface->getInfoByIssuerAndSNFromCred(ri.issuerAndSerialNumber.issuer,
                                                                    ri.issuerAndSerialNumber.serialNumber, &r);
    // This status means only that the entry is addressed to someone else. Any other lookup error
    // is final.
    if (look == VEXA_ERR_NO_SIGNER_CERT) continue;
    if (look) return failed(look);
    const NTXASNAlgorithmID& cea = ed.encryptedContentInfo.contentEncryptionAlgorithm;
    const int code = determineQualityOfProtection(cea);
    unsigned char* ek = nullptr;
    unsigned ekn = 0;
    ri.encryptedKey.get_value(ek, ekn);
    // This answer depends on the algorithm identifier, which anyone can read in the message, and
    // not on the outcome of the unwrap.
    if (!determineDigestEncryptionAlgorithm(ri.keyEncryptionAlgorithm)) return failed(VEXA_ERR_KEY_UNWRAP);
    NTXASNBuffer* unwrapped = nullptr;
    bool unwrapFailed = NTXVEXAKry::decryptData_RSAPKCS(NTXASNCBuffer(ek, ekn), r->privateKey, &unwrapped, f) != 0;
    // Takes ownership at once, so the unwrapped key is freed on every return below.
    std::unique_ptr<NTXASNBuffer> keyOwner(unwrapped);
    NTXASNBuffer key(NTXASN_SENSITIVE);
    if (!unwrapFailed && unwrapped) {
      key.append(unwrapped->get_storage(), unwrapped->get_length());
    } else {
      unwrapFailed = true;
      NTXBuffer random = NTXKRYUtility::generateRandomData(keyBytesOf(code), nullptr, f);
      key.append(random.getValue(), random.getLength());
    }
    if (code < 1 || code > 6) return failed(VEXA_ERR_CONTENT_DECRYPT);
    unsigned char* cp = nullptr;
    unsigned cn = 0;
    ed.encryptedContentInfo.encryptedContent.inner.get_value(cp, cn);
    NTXBuffer plain;
    if (symmetric(false, code, NTXASNCBuffer(cp, cn), cea, key, plain, f) != 0)
      return failed(VEXA_ERR_CONTENT_DECRYPT);
    // The caller's pointer must be null or own a heap object on entry, since whatever it holds is
    // deleted here.
    delete *outContentInfo;
    *outContentInfo = new NTXVEXAContentInfo;
    // A random key's plaintext that happens to decode is still no content.
    if (!decodePlain(*this, ed.encryptedContentInfo.contentType, plain, **outContentInfo) || unwrapFailed)
      return failed(VEXA_ERR_CONTENT_DECODE);
    // Names are collected only if the caller asked for them. An existing set is extended,
    // otherwise one is created, and only the recipient whose key opened the envelope is added.
    if (recipientNames) {
      if (!*recipientNames && !(*recipientNames = new (std::nothrow) NTXVEXAInternalNameSet))
        return failed(VEXA_ERR_NOMEM);
      NTXVEXAInternalName n;
      gss_buffer_desc text{r->subjectName.getLength(), const_cast<unsigned char*>(r->subjectName.getValue())};
      n.Set(VEXAGetOID(VEXA_OID_USER_NAME), &text);
      int index = 0;
      (*recipientNames)->AddMember(&n, index);
    }
    // cea lives inside the local content, so the caller receives a heap copy, which it has to
    // delete.
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(cea, der);
    if (!(*outAlgorithm = new (std::nothrow) NTXASNAlgorithmID(NTXASN_ORDINARY))) return failed(VEXA_ERR_NOMEM);
    vexaReadInto(der, **outAlgorithm);
    opened = true;
  }
  // Reached when every entry was skipped as addressed to someone else.
  if (!opened) return failed(VEXA_ERR_NOT_RECIPIENT);
  return status;
}
