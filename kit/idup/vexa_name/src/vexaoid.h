// The library's object-identifier table (46 static entries reached by index), the
// small OID value class NTXVEXAInternalOID that reads and writes OIDs as brace or
// dotted text, as ASN.1 objects and as GSS descriptors, and the mappings between
// content-encryption OIDs and quality-of-protection codes.
#pragma once

#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/idup/include/vexaidup.h"

// Table indexes the library asks for by name.
enum VEXAOIDIndex : int {
  VEXA_OID_EXPORT_NAME = 0,
  VEXA_OID_USER_NAME = 1,
  VEXA_OID_ANONYMOUS = 6,
  VEXA_OID_PKCS7 = 7,
  VEXA_OID_DATA = 8,
  VEXA_OID_SIGNED_DATA = 9,
  VEXA_OID_ENVELOPED_DATA = 10,
  VEXA_OID_ENCRYPTED_DATA = 13,
  VEXA_OID_CONTENT_TYPE = 14,
  VEXA_OID_MESSAGE_DIGEST = 15,
  VEXA_OID_SIGNING_TIME = 16,
  VEXA_OID_RC2_CBC = 17,
  VEXA_OID_DES_EDE3_CBC = 18,
  VEXA_OID_DES_CBC = 19,
  VEXA_OID_SHA1 = 21,
  VEXA_OID_SERVICE_ENCRYPT = 22,
  VEXA_OID_SERVICE_SIGN = 24,
  VEXA_OID_SERVICE_DECRYPT = 28,
  VEXA_OID_SERVICE_VERIFY = 30,
  VEXA_OID_RC4 = 36,
  VEXA_OID_MD5 = 37,
  VEXA_OID_RSA_ENCRYPTION = 38,
  VEXA_OID_MD2 = 39,
  VEXA_OID_AES128_CBC = 40,
  VEXA_OID_AES256_CBC = 41,
  VEXA_OID_SHA224 = 42,
  VEXA_OID_SHA256 = 43,
  VEXA_OID_SHA384 = 44,
  VEXA_OID_SHA512 = 45,
  VEXA_OID_COUNT = 46
};

// Status of a text or descriptor that is no OID.
constexpr unsigned VEXA_ERR_BAD_OID = 38;
// Status of a quality of protection outside the table.
constexpr unsigned VEXA_ERR_BAD_QOP = 7;
// The code that stands for no listed algorithm.
constexpr int VEXA_QOP_NONE = 0x1f00;

bool VEXAIsOIDEqual(gss_OID a, gss_OID b);
// The argument when it is one of the table's own entries, else null.
gss_OID VEXAFindTableOID(gss_OID oid);
unsigned VEXAGetQOPFromOID(gss_OID oid, int& code);
unsigned VEXAGetOIDFromQOP(int code, gss_OID& oid, int& keyBits);

class NTXVEXAInternalOID {
 public:
  NTXVEXAInternalOID() : count(0), arcs(nullptr) {}
  ~NTXVEXAInternalOID() { Clean(); }
  NTXVEXAInternalOID(const NTXVEXAInternalOID&) = delete;
  NTXVEXAInternalOID& operator=(const NTXVEXAInternalOID&) = delete;

  unsigned Clean();
  // Brace text {1 2 3} or dotted text 1.2.3; 0 or 38 (an arc of 0 is refused).
  unsigned SetFromString(const char* text);
  // "{" arcs each followed by a blank, the last blank replaced by "}"; malloc'ed.
  unsigned GetString(char** out) const;
  unsigned SetFromASNObjectID(const NTXASNObjectID& oid);
  unsigned GetASNObjectID(NTXASNObjectID** out) const;
  unsigned CopyToASNObjectID(NTXASNObjectID& oid) const;
  // The descriptor's contents octets; 0, 1 or 38.
  unsigned SetFromGssOID(gss_OID oid);
  // A new malloc'ed descriptor with a zero-terminated copy of the octets.
  unsigned GetGssOID(gss_OID* out) const;
  bool IsEqual(const NTXVEXAInternalOID& other) const;
  bool IsEqual(const char* text) const;
  bool IsEqual(const NTXASNObjectID& oid) const;
  bool IsEqual(gss_OID oid) const;

  unsigned count;
  unsigned* arcs;  // malloc'ed, owned
};
