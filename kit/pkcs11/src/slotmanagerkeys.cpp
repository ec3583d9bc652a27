// SlotManagerUtility: key objects and key identifiers.
#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/pkcs11/src/ntxkeyinfo.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/pkcs11/src/pkcs11trace.h"
#include "kit/pkcs11/src/slotmanager.h"
#include "kit/pkcs11/src/slotmanagerutility.h"

namespace {

// Converts between key objects on the token and key items. Reading starts with the common
// attributes, then builds a public key as SubjectPublicKeyInfo DER and a private RSA key as a
// record that refers to the object, without its private numbers. Writing goes the other way: DER
// keys become new objects, while a record leads back to the existing object, whose label and
// subject are updated. The CKA_ID derived here links the halves of a pair, and the duplicate
// checks are meant to run before a write.
const char kSource[] = "slotmanagerkeys";

// Being noreturn, it lets callers go on as if the checked condition held; keyType in makeKeyItem,
// for instance, is set on every path that leaves its switch.
[[noreturn]] void notSupported(int line, const char* text) {
  throw NTXPKCS11Exception(kSource, line, NTX_ERR_NOT_SUPPORTED, text);
}

// The class and key type of a key object, checked.
void classAndType(const PKCS11Template& t, CK_ULONG& cls, CK_ULONG& type) {
  // The starting values fail both tests below, so an object whose class or key type is not
  // delivered is refused and not read as some default kind.
  cls = CKO_VENDOR_DEFINED;
  type = CKK_VENDOR_DEFINED;
  t.getULong(CKA_CLASS, cls);
  t.getULong(CKA_KEY_TYPE, type);
  if (cls != CKO_PUBLIC_KEY && cls != CKO_PRIVATE_KEY)
    notSupported(__LINE__, "Only PUBLIC and PRIVATE key types are supported.");
  if (type != CKK_RSA && type != CKK_EC) notSupported(__LINE__, "Only RSA and EC Keys are supported.");
}

void readHeader(SlotManager& slot, CK_OBJECT_HANDLE handle, PKCS11Template& result) {
  PKCS11Template request;
  request.addAttribute(CKA_CLASS);
  request.addAttribute(CKA_KEY_TYPE);
  request.addAttribute(CKA_SUBJECT);
  request.addAttribute(CKA_LABEL);
  request.addAttribute(CKA_ID);
  slot.getClient()->getAttributeValue(&slot.getSessionHandle(), handle, request, result);
}

// Only logs. Label, subject and ID may be missing from a key object, and reading goes on with
// empty values.
void missingTexts(const PKCS11Template& t) {
  if (!t.has(CKA_LABEL)) p11Message(kSource, __LINE__, "CKA_LABEL missing on Key Object");
  if (!t.has(CKA_SUBJECT)) p11Message(kSource, __LINE__, "CKA_SUBJECT missing on Key Object");
  if (!t.has(CKA_ID)) p11Message(kSource, __LINE__, "CKA_ID missing on Key Object");
}

// Drops leading zero bytes so that the length reflects the number's size: 00 00 9F 01 becomes 9F
// 01. A buffer of zeros alone ends up empty, which the caller must test for before reading the
// first byte.
NTXBuffer stripped(const NTXBuffer& b) {
  const unsigned char* p = b.getValue();
  unsigned long n = b.getLength();
  while (n > 0 && *p == 0) ++p, --n;
  return NTXBuffer(p, n);
}

// Names just two formats for the error text; the others give an empty string, so that the message
// ends after "format=".
const char* formatName(NTXKRYKey::Format f) {
  switch (f) {
    case NTXKRYKey::FORMAT_CLEAR_BUFFER:
      return "FORMAT_CLEAR_BUFFER";
    case NTXKRYKey::FORMAT_NONE:
      return "FORMAT_NONE";
    default:
      return "";
  }
}

}  // namespace

// Builds the SubjectPublicKeyInfo DER from the object's public attributes. This works for RSA keys
// of either class, because a private RSA object can also hold modulus and public exponent, but for
// EC it needs the public object. A missing attribute throws.
NTXBuffer SlotManagerUtility::getPublicKeyInfo(SlotManager& slot, CK_OBJECT_HANDLE handle) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyItem(CK_OBJECT_HANDLE)");
  PKCS11Template head;
  readHeader(slot, handle, head);
  CK_ULONG cls, type;
  classAndType(head, cls, type);
  missingTexts(head);
  // The EC point is an attribute of the public key object, so it cannot be requested from a
  // private one.
  if (type == CKK_EC && cls == CKO_PRIVATE_KEY) notSupported(__LINE__, "Only PUBLIC EC key types are supported (not private).");
  PKCS11Template request, result;
  if (type == CKK_EC) {
    request.addAttribute(CKA_EC_POINT);
    request.addAttribute(CKA_EC_PARAMS);
  } else {
    request.addAttribute(CKA_MODULUS);
    request.addAttribute(CKA_PUBLIC_EXPONENT);
  }
  slot.getClient()->getAttributeValue(&slot.getSessionHandle(), handle, request, result);
  if (type == CKK_RSA) {
    NTXBuffer modulus, exponent;
    if (!result.getBuffer(CKA_MODULUS, modulus))
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_KEY, "CKA_MODULUS missing on Private Key Object");
    if (!result.getBuffer(CKA_PUBLIC_EXPONENT, exponent))
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_KEY,
                               "CKA_PUBLIC_EXPONENT missing on Private Key Object");
    NTXSubjectPublicKeyInfo info(NTXASN_ORDINARY);
    info.setModulus(modulus);
    info.setPublicExponent(exponent);
    info.setAlgorithm(NTXASNOID::VALUE_RSA, sizeof NTXASNOID::VALUE_RSA / sizeof(unsigned));
    return info.getDER();
  }
  NTXBuffer point, params;
  if (!result.getBuffer(CKA_EC_POINT, point))
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_KEY, "CKA_EC_POINT missing on Private Key Object");
  if (!result.getBuffer(CKA_EC_PARAMS, params))
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_KEY, "CKA_EC_PARAMS missing on Private Key Object");
  NTXASNSubjectPublicKeyInfo spki(NTXASN_ORDINARY);
  if (spki.algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecPublicKey,
                                         sizeof NTXASNOID::VALUE_EC_ecPublicKey / sizeof(unsigned)) != 0)
    throw NTXASNException(kSource, __LINE__, ASN_VALUE_OVERFLOW, "");
  // CKA_EC_PARAMS already holds DER, so it is decoded straight into the algorithm parameters.
  NTXASNUtility::setDEREncoding(params.get(), spki.algorithm.parameters);
  // Modules differ in how they wrap the point, so a BIT STRING is tried first and an OCTET STRING
  // second. An uncompressed P-256 point has 1 + 32 + 32 = 65 bytes: as an OCTET STRING it starts
  // 04 41 04, which fails the first decoding and is converted. If the second decoding fails too,
  // that exception reaches the caller.
  try {
    NTXASNUtility::setDEREncoding(point.get(), spki.subjectPublicKey);
  } catch (const NTXASNException&) {
    NTXASNOctetString octets;
    NTXASNUtility::setDEREncoding(point.get(), octets);
    NTXASNUtility::convertOctetString2BitString(octets, spki.subjectPublicKey);
    p11Message(kSource, __LINE__, "CKA_EC_POINT is an ASNOctetString. Converted to ASNBitString.");
  }
  return NTXASNUtility::getDEREncoding(spki);
}

// Public key information is optional here: any failure to read it gives an empty buffer. A private
// EC key therefore still yields an item, while an unsupported class or type throws again in the
// overload called below.
NTXKeyItem* SlotManagerUtility::makeKeyItem(SlotManager& slot, CK_OBJECT_HANDLE handle) {
  NTXBuffer info;
  try {
    info = getPublicKeyInfo(slot, handle);
  } catch (...) {
    info = NTXBuffer();
  }
  return makeKeyItem(slot, handle, info);
}

NTXKeyItem* SlotManagerUtility::makeKeyItem(SlotManager& slot, CK_OBJECT_HANDLE handle, const NTXBuffer& info) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyItem(CK_OBJECT_HANDLE)");
  PKCS11Template head;
  readHeader(slot, handle, head);
  CK_ULONG cls, type;
  classAndType(head, cls, type);
  missingTexts(head);
  NTXBuffer label, subject, id;
  head.getBuffer(CKA_LABEL, label);
  head.getBuffer(CKA_SUBJECT, subject);
  head.getBuffer(CKA_ID, id);
  // A DER value takes at least two bytes, tag and length, so anything shorter cannot be a subject
  // and is treated as none.
  if (subject.getLength() < 2) subject = NTXBuffer();
  NTXKRYKey key;
  key.setType(cls == CKO_PRIVATE_KEY ? NTXKRYKey::TYPE_PRIVATE : NTXKRYKey::TYPE_PUBLIC);
  key.setAlgorithm(type == CKK_EC ? NTXKRYKey::ALGORITHM_EC : NTXKRYKey::ALGORITHM_RSA);
  if (cls == CKO_PUBLIC_KEY) {
    key.setFormat(NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    // When the public key information could not be read, info is empty and the public key has an
    // empty blob.
    key.setKeyBlob(info);
  } else if (type == CKK_RSA) {
    // A private RSA key stays on the token and travels as a reference.  Its numbers are
    // read whether or not the public key information came with it; they measure the key
    // when it did not.  An attribute the module answers with no bytes counts as missing.
    PKCS11Template request, result;
    request.addAttribute(CKA_MODULUS);
    request.addAttribute(CKA_PUBLIC_EXPONENT);
    slot.getClient()->getAttributeValue(&slot.getSessionHandle(), handle, request, result);
    NTXBuffer modulus, exponent;
    const bool haveModulus = result.getBuffer(CKA_MODULUS, modulus);
    if (!haveModulus) p11Message(kSource, __LINE__, "CKA_MODULUS missing on Private Key Object");
    if (!result.getBuffer(CKA_PUBLIC_EXPONENT, exponent))
      p11Message(kSource, __LINE__, "CKA_PUBLIC_EXPONENT missing on Private Key Object");
    unsigned long bits = 0;
    // The size comes from the public key information when there is some, otherwise from the
    // modulus. With neither, it stays 0.
    if (info.getLength() > 0) {
      const NTXKRYKey publicKey(NTXKRYKey::TYPE_PUBLIC, key.getAlgorithm(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                                info.get());
      bits = NTXKRYUtility::getKeySizeInBits(publicKey);
    } else if (haveModulus) {
      const NTXBuffer m = stripped(modulus);
      // Eight bits per byte, less four when the top half of the first byte is zero. 128 bytes
      // starting with C0 give 1024; starting with 0A they give 1020. The result is thus exact to
      // four bits, not to one.
      bits = m.getLength() ? 8ul * m.getLength() - (m.getValue()[0] < 0x10 ? 4 : 0) : 0;
    }
    // The record is the key's blob: it holds slot label, object ID, size and subject, from which
    // the other methods find the object again.
    const NTXPKCS11ASNKeyRecord record(slot.getLabel(), id, bits, subject);
    key.setFormat(NTXKRYKey::FORMAT_PKCS11);
    key.setKeyBlob(record.getBuffer());
  }
  // A private EC key keeps no format and no blob.
  return new NTXKeyItem(key, label);
}

NTXKRYKeyPair SlotManagerUtility::makeKeyPair(SlotManager& slot, CK_OBJECT_HANDLE publicKey,
                                              CK_OBJECT_HANDLE privateKey) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyPair(CK_OBJECT_HANDLE)");
  // Read once from the public object and used for both halves, so the private key's size is
  // measured from the public key. Unlike in makeKeyItem, a failure here is not swallowed.
  const NTXBuffer info = getPublicKeyInfo(slot, publicKey);
  std::unique_ptr<NTXKeyItem> pub(makeKeyItem(slot, publicKey, info));
  std::unique_ptr<NTXKeyItem> priv(makeKeyItem(slot, privateKey, info));
  return NTXKRYKeyPair(pub->getKey(), priv->getKey());
}

// Derives the ID from the modulus, so both DER forms of one RSA key give the same value and the
// halves of a pair match. A key already on the token keeps the ID stored in its record.
NTXBuffer SlotManagerUtility::createCKAID(const NTXKRYKey& key) {
  switch (key.getFormat()) {
    case NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER: {
      const NTXSubjectPublicKeyInfo info(key.getKeyBlob());
      return sha1(info.getModulus(true));
    }
    case NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER: {
      const NTXPrivateKeyInfo info(key.getKeyBlob());
      return sha1(info.getModulus(true));
    }
    case NTXKRYKey::FORMAT_PKCS11: {
      const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
      return record.getObjectId();
    }
    default:
      // An unsupported format is logged and gets a fixed ID. makeKeyItem calls this before its own
      // format check, which then refuses the key.
      p11Message(kSource, __LINE__, "Can not create CKA_ID--unsupported key format");
      return sha1(NTXBuffer("\x00", 1));
  }
}

// Writes a key item to the token. A given ID wins over the derived one, which is how insertItem
// puts a key under its certificate's ID. The handle is set only when a new object is created.
bool SlotManagerUtility::makeKeyItem(SlotManager& slot, const NTXKeyItem& item, CK_OBJECT_HANDLE& handle,
                                     const NTXBuffer& givenId, const NTXBuffer& subject) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyItem(NTXKeyItem)");
  const NTXKRYKey key = item.getKey();
  CK_ULONG keyType;
  switch (key.getAlgorithm()) {
    case NTXKRYKey::ALGORITHM_RSA:
      keyType = CKK_RSA;
      break;
    case NTXKRYKey::ALGORITHM_DSA:
      keyType = CKK_DSA;
      break;
    case NTXKRYKey::ALGORITHM_EC:
      keyType = CKK_EC;
      break;
    default:
      notSupported(__LINE__, "Only RSA, DSA, and EC key algorithms are supported.");
  }
  const NTXBuffer id = givenId.getLength() ? givenId : createCKAID(key);
  const NTXKRYKey::Format format = key.getFormat();
  if (format == NTXKRYKey::FORMAT_PKCS11) {
    const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    // A record holds no key material to create an object from, so the private key it names must
    // already be there.
    if (!findItem(slot, CKO_PRIVATE_KEY, MATCH_ID, record.getObjectId(), found))
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_OBJECTID, "Private key was not found.");
    PKCS11Template change;
    change.setBuffer(CKA_LABEL, item.getLabel());
    // Same two-byte minimum as when reading: an empty subject leaves the object's present subject
    // alone.
    if (subject.getLength() > 1) change.setBuffer(CKA_SUBJECT, subject);
    slot.getClient()->setAttributeValue(&slot.getSessionHandle(), found, change);
    return true;
  }
  if (format != NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER && format != NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER)
    notSupported(__LINE__, (std::string("Can not insert keys with format=") + formatName(format)).c_str());
  PKCS11Template tpl;
  // CKA_TOKEN makes the object outlast the session. CKA_MODIFIABLE is needed because later updates
  // change label, ID and subject in place.
  tpl.setBool(CKA_TOKEN, 1);
  tpl.setBool(CKA_MODIFIABLE, 1);
  tpl.setULong(CKA_KEY_TYPE, keyType);
  tpl.setBuffer(CKA_LABEL, item.getLabel());
  tpl.setBuffer(CKA_ID, id);
  if (subject.getLength() > 1) tpl.setBuffer(CKA_SUBJECT, subject);
  if (format == NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER) {
    const NTXSubjectPublicKeyInfo info(key.getKeyBlob());
    tpl.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
    // A public key is readable without login; the private key below is not.
    tpl.setBool(CKA_PRIVATE, 0);
    tpl.setBuffer(CKA_MODULUS, info.getModulus(false));
    tpl.setBuffer(CKA_PUBLIC_EXPONENT, info.getPublicExponent());
  } else {
    // Tokens of one manufacturer get the private key's numbers in a different form. The name must
    // match exactly, and the public exponent is not affected.
    const bool strip = slot.getTokenManufacturer().compare("Schlumberger") == 0;
    const NTXPrivateKeyInfo info(key.getKeyBlob());
    tpl.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
    tpl.setBool(CKA_PRIVATE, 1);
    // The private numbers are marked sensitive: left to the token's default, a token that
    // defaults to not sensitive would hand them out in the clear to any logged-in reader.
    tpl.setBool(CKA_SENSITIVE, 1);
    tpl.setBool(CKA_DECRYPT, 1);
    tpl.setBool(CKA_SIGN, 1);
    tpl.setBuffer(CKA_MODULUS, info.getModulus(strip));
    tpl.setBuffer(CKA_PUBLIC_EXPONENT, info.getPublicExponent());
    tpl.setBuffer(CKA_PRIVATE_EXPONENT, info.getPrivateExponent(strip));
    tpl.setBuffer(CKA_PRIME_1, info.getPrime1(strip));
    tpl.setBuffer(CKA_PRIME_2, info.getPrime2(strip));
    tpl.setBuffer(CKA_EXPONENT_1, info.getExponent1(strip));
    tpl.setBuffer(CKA_EXPONENT_2, info.getExponent2(strip));
    tpl.setBuffer(CKA_COEFFICIENT, info.getCoefficient(strip));
  }
  slot.getClient()->createObject(&slot.getSessionHandle(), tpl, &handle);
  return true;
}

// A key on the token is a duplicate by its ID, any other key by its label. Only the key's own
// class is searched, so a public and a private key may share a label. The code is written only
// when the result is true.
bool SlotManagerUtility::exists(SlotManager& slot, const NTXKeyItem& item, int& code) {
  P11_TRACE(kSource, "SlotManagerUtility::exists()");
  const NTXKRYKey key = item.getKey();
  const CK_OBJECT_CLASS cls = keyClass(key);
  CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
  if (key.getFormat() == NTXKRYKey::FORMAT_PKCS11) {
    const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
    if (findItem(slot, cls, MATCH_ID, record.getObjectId(), found)) {
      code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SUBJECT_AND_ID;
      return true;
    }
    return false;
  }
  if (findItem(slot, cls, MATCH_LABEL, item.getLabel(), found)) {
    code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL;
    return true;
  }
  return false;
}

// Never returns false: a duplicate is thrown with the code that exists chose, which tells the
// caller whether the label or the ID clashed.
bool SlotManagerUtility::isUnique(SlotManager& slot, const NTXKeyItem& item) {
  P11_TRACE(kSource, "SlotManagerUtility::isUnique()");
  int code = 0;
  if (exists(slot, item, code)) throw NTXPKCS11Exception(kSource, __LINE__, code, "");
  return true;
}
