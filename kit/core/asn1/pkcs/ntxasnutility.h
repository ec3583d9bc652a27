// NTXASNUtility: static helpers over the ASN.1 engine.  Copy any ASN.1 object into
// DER bytes (a buffer or a file) and back, RFC 2253 name text, value setters from
// byte buffers, the ECDSA signature value from a raw r || s, BIT STRING / OCTET
// STRING conversion, X.509 extensions carried as the PKCS#9 extensionRequest
// attribute, merging extension lists and filling a PKCS#10 request info.  Engine
// failures are thrown as NTXASNException with the engine's code.  Beside them the
// engine's allocation entry points ntxasn_malloc and friends.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"
#include "kit/core/runtime/ntxbuffer.h"

// ECDSA-Sig-Value (RFC 3279): SEQUENCE { r INTEGER, s INTEGER }.
class NTXASNECDSASignature : public NTXASNSequence {
 public:
  explicit NTXASNECDSASignature(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNECDSASignature() override;
  NTXASNInteger r;
  NTXASNInteger s;
};

// The value set of the PKCS#9 extensionRequest attribute: SET OF Extensions.
class NTXASNx509ExtensionReq : public NTXASNSetOf<NTXASNx509Extensions> {
 public:
  explicit NTXASNx509ExtensionReq(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNUtility {
 public:
  // The DER encoding in a new buffer.  The buffer is sensitive when the object or any
  // member of it is, so a plain private key copied through it is wiped on release.
  static NTXBuffer getDEREncoding(const NTXASNObject& object);
  // Decodes the bytes into the target; the caller's cursor does not move.  The target
  // may be partly filled after a failure.
  static void setDEREncoding(const NTXASNCBuffer& bytes, NTXASNObject& target);
  // Writes the bytes to a new file beside path and renames it over path, so a failure
  // never leaves a truncated file in its place.  Every failure (opening, writing,
  // closing, renaming) throws NTXException 571015 with the failed call's name and the
  // system error number.
  static void writeDEREncodingToFile(const NTXString& path, const NTXASNCBuffer& bytes);
  static void writeDEREncodingToFile(const NTXString& path, const NTXASNObject& object);
  static void getIssuerAndSerialNumber(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                       NTXASNIssuerAndSerialNumber& out);
  // The chosen alternative's text; nothing chosen: ASN_SELECTION_OUT_OF_RANGE.
  static NTXString getAsString(const NTXASNLabelString& label);
  // The text up to its first zero byte.
  static NTXString getAsString(const NTXASNPrintableString& text);
  static NTXString getAsString(const NTXASNVisibleString& text);
  static NTXString getRFC2253String(const NTXASNx500Name& name, bool mostSignificantFirst,
                                    const NTXASNStrRepType& representation);
  // setRFC2253Name over the text's characters in the local code page.
  static NTXASNx500Name& setRFC2253CName(NTXASNx500Name& name, const NTXString& text, bool mostSignificantFirst);
  // Sets the RFC 2253 separators and order on the name (they stay), then parses the
  // bytes by representation: 0 local text (up to a zero byte or the end), 2 IA5,
  // 3 BMP, 4 Universal, 5 UTF-8; another one throws NTXException 571002.
  static NTXASNx500Name& setRFC2253Name(NTXASNx500Name& name, const NTXASNCBuffer& bytes,
                                        const NTXASNStrRepType& representation, bool mostSignificantFirst);
  // The bytes as the INTEGER's contents octets (no sign octet added).
  static void setASNInteger(NTXASNInteger& target, const NTXBuffer& bytes);
  // The bytes as a BIT STRING without unused bits.
  static void setASNBitString(NTXASNBitString& target, const NTXBuffer& bytes);
  static void setASNOctetString(NTXASNOctetString& target, const NTXBuffer& bytes);
  // r || s, two unsigned numbers of equal length (a last odd byte is ignored), as
  // non-negative DER integers; fewer than two bytes: ASN_INVALID_VALUE.
  static void setASNECDSASignature(NTXASNECDSASignature& target, const NTXBuffer& raw);
  static void convertOctetString2BitString(const NTXASNOctetString& from, NTXASNBitString& to);
  // The (bits + 7) / 8 leading bytes, unused bits as stored.
  static void convertBitString2OctetString(const NTXASNBitString& from, NTXASNOctetString& to);
  // Empties the set; a non-empty list becomes one extensionRequest attribute holding
  // it as the one value.
  static void attributesFromExtensions(const NTXASNx509Extensions& extensions, NTXASNAttributes& attributes);
  // Empties the list, then appends every extension of every extensionRequest value
  // in order; other attributes are skipped with a trace message.
  static void extensionsFromAttributes(const NTXASNAttributes& attributes, NTXASNx509Extensions& extensions);
  // Each extension of from replaces the first of into with the same extnID and
  // extnValue (so its criticality wins), or is appended.
  static void mergeExtensions(const NTXASNx509Extensions& from, NTXASNx509Extensions& into);
  // Version 0, then copies of the subject, the key and the attribute set.
  static void buildCertificationRequestInfo(const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& key,
                                            const NTXASNAttributes& attributes, NTXASNCertificationRequestInfo& out);
};

// The engine's allocation entry points over the kit's system library.
void* ntxasn_malloc(unsigned size);
void* ntxasn_calloc(unsigned count, unsigned size);
void* ntxasn_realloc(void* block, unsigned size);
void ntxasn_free(void* block);
