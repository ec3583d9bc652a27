// PKCS#12 v1.0 (RFC 7292) as the kit reads and writes it: the PFX, its authenticated
// safe, safe contents and bags, the MAC data and the PBE parameters, and NTXASNPFX,
// the in-memory PKCS#12 object.  Besides its own value a PFX owns three lists of
// blobs (certificates, plain private keys, shrouded private keys, each with an
// optional friendly name and local key id): the usable content of the file's bags.
// Blobs are copied in and out by DER, so every copy is an independent object.
#pragma once

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/runtime/ntxbuffer.h"

// MacData: mac DigestInfo, macSalt, iterations DEFAULT 1.
class NTXASNMACData : public NTXASNSequence {
 public:
  explicit NTXASNMACData(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNMACData() override;
  NTXASNDigestInfo mac;
  NTXASNOctetString macSalt;
  NTXASNInteger iterations;
};

// AuthenticatedSafe: SEQUENCE OF ContentInfo.
class NTXASNContents : public NTXASNSequenceOf<NTXASNContentInfo> {
 public:
  explicit NTXASNContents(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// SafeBag: bagId, [0] EXPLICIT bagValue (never empty), bagAttributes OPTIONAL.
class NTXASNSafeBag : public NTXASNSequence {
 public:
  explicit NTXASNSafeBag(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSafeBag() override;
  NTXASNObjectID bagId;
  NTXASNExplicit<NTXASNAny, 2, 0> bagValue;
  NTXASNAttributes bagAttributes;
};

// SafeContents: SEQUENCE OF SafeBag.  Made sensitive where it carries plain keys.
class NTXASNSafeContents : public NTXASNSequenceOf<NTXASNSafeBag> {
 public:
  explicit NTXASNSafeContents(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// CertBag: certId, [0] EXPLICIT certValue (for an X.509 certificate an OCTET STRING
// holding its DER).
class NTXASNCertBag : public NTXASNSequence {
 public:
  explicit NTXASNCertBag(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNCertBag() override;
  NTXASNObjectID certId;
  NTXASNExplicit<NTXASNAny, 2, 0> certValue;
};

// pkcs-12PbeParams: salt, iterations.
class NTXASNPKCS12PBEParams : public NTXASNSequence {
 public:
  explicit NTXASNPKCS12PBEParams(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNPKCS12PBEParams() override;
  NTXASNOctetString salt;
  NTXASNInteger iterations;
};

// The value sets of the friendlyName and localKeyId attributes.
class NTXASNP12FriendlyNames : public NTXASNSetOf<NTXASNBMPString> {
 public:
  explicit NTXASNP12FriendlyNames(NTXASNSecurityType security = NTXASN_ORDINARY);
};
class NTXASNP12KeyIDs : public NTXASNSetOf<NTXASNOctetString> {
 public:
  explicit NTXASNP12KeyIDs(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// The blobs: in memory only (their DER is the copying channel).  Name and key id are
// OPTIONAL.
class NTXASNP12CertificateBlob : public NTXASNSequence {
 public:
  explicit NTXASNP12CertificateBlob(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNP12CertificateBlob() override;
  NTXASNx509Certificate certificate;
  NTXASNBMPString friendlyName;
  NTXASNOctetString localKeyId;
};

// Made sensitive: it holds a plain private key.
class NTXASNP12PrivateKeyInfoBlob : public NTXASNSequence {
 public:
  explicit NTXASNP12PrivateKeyInfoBlob(NTXASNSecurityType security = NTXASN_SENSITIVE);
  ~NTXASNP12PrivateKeyInfoBlob() override;
  NTXASNPrivateKeyInfo privateKeyInfo;
  NTXASNBMPString friendlyName;
  NTXASNOctetString localKeyId;
};

class NTXASNP12EncryptedPrivateKeyInfoBlob : public NTXASNSequence {
 public:
  explicit NTXASNP12EncryptedPrivateKeyInfoBlob(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNP12EncryptedPrivateKeyInfoBlob() override;
  NTXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;
  NTXASNBMPString friendlyName;
  NTXASNOctetString localKeyId;
};

class NTXASNP12CertificateBlobContainer : public NTXASNTemplateContainer<NTXASNP12CertificateBlob> {
 public:
  explicit NTXASNP12CertificateBlobContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNP12CertificateBlobContainer() override;
};
class NTXASNP12PrivateKeyInfoBlobContainer : public NTXASNTemplateContainer<NTXASNP12PrivateKeyInfoBlob> {
 public:
  explicit NTXASNP12PrivateKeyInfoBlobContainer(const NTXOwnership& ownership)
      : NTXASNTemplateContainer(ownership) {}
  ~NTXASNP12PrivateKeyInfoBlobContainer() override;
};
class NTXASNP12EncryptedPrivateKeyInfoBlobContainer
    : public NTXASNTemplateContainer<NTXASNP12EncryptedPrivateKeyInfoBlob> {
 public:
  explicit NTXASNP12EncryptedPrivateKeyInfoBlobContainer(const NTXOwnership& ownership)
      : NTXASNTemplateContainer(ownership) {}
  ~NTXASNP12EncryptedPrivateKeyInfoBlobContainer() override;
};

// PFX: version (3), authSafe (content type data), macData OPTIONAL; and the three
// owning blob lists, which are not part of the encoding.
class NTXASNPFX : public NTXASNSequence {
 public:
  explicit NTXASNPFX(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNPFX() override;

  NTXASNInteger version;
  NTXASNContentInfo authSafe;
  NTXASNMACData macData;

  // Appends a copy of the item with the name and key id when they are present; 0.  A
  // copy that fails throws NTXASNException (source "ntxasnpkcs12").
  int addCert(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName,
              const NTXASNOctetString& localKeyId);
  int addPrivateKey(const NTXASNPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                    const NTXASNOctetString& localKeyId);
  int addEncryptedPrivateKey(const NTXASNEncryptedPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                             const NTXASNOctetString& localKeyId);
  // Appends copies of the list's blobs to the caller's container (not emptied); 0.
  int getCerts(NTXASNP12CertificateBlobContainer& out) const;
  int getPrivateKeys(NTXASNP12PrivateKeyInfoBlobContainer& out) const;
  int getEncryptedPrivateKeys(NTXASNP12EncryptedPrivateKeyInfoBlobContainer& out) const;
  // The lists themselves, read in place (valid until the PFX changes).
  const NTXASNP12CertificateBlobContainer& certs() const { return d_certificates; }
  const NTXASNP12PrivateKeyInfoBlobContainer& privateKeys() const { return d_privateKeys; }
  const NTXASNP12EncryptedPrivateKeyInfoBlobContainer& encryptedPrivateKeys() const { return d_encryptedPrivateKeys; }
  // Frees the blobs added after each list had the given size (a list no longer than
  // its size is left as it is).
  void truncate(uint64_t certCount, uint64_t keyCount, uint64_t encryptedKeyCount);
  // A new PFX owned by the caller: the value when it is valid, and copies of the blobs.
  NTXASNPFX* duplicate() const;
  // Empties the value and frees every blob.
  void clear();

  // Password-based decoding and encoding.  A const char* password is taken byte by
  // byte into the PKCS#12 form (each byte 00 b, then 00 00; an empty one stays empty);
  // the NTXBuffer forms take that form.  The type picks the encryption of the
  // encrypted safe when encoding: 78 and 79 (default) 128-bit RC4, 81 three-key
  // triple DES, 84 40-bit RC2, anything else NTXASNException ASN_INVALID_VALUE; it
  // has no effect on decoding.  Most failures throw NTXASNException or
  // NTXKRYException (source "ntxasnpkcs12").  Iteration counts of the file above
  // NTXKRYUtility::getIterationLimit() throw ASN_INVALID_VALUE before any
  // derivation.  decode empties the blob lists, checks version and MAC and refills
  // the lists bag by bag (an authenticated safe of no ContentInfo is no bags); it
  // returns 0, ASN_INVALID_VALUE for a signed-data safe, or the first failing safe's
  // result (the other safes are still decoded).
  int decode(const char* password, const NTXASNCBuffer& input);
  int decode(const char* password, const NTXASNCBuffer& input, int type);
  int decode(const NTXBuffer& password, const NTXASNCBuffer& input, int type);
  // Builds the value from the lists (left unchanged) and writes it to output; with
  // all three lists empty, 0 and nothing written.  output is untouched on failure.
  // An empty password has no PKCS#12 form for the provider's derivations: a file
  // with certificates or plain keys cannot be written under it (NTXKRYException
  // 572006); one with shrouded keys only can, and decodes under the empty password.
  int encode(const char* password, NTXBuffer& output);
  int encode(const char* password, NTXBuffer& output, int type);
  int encode(const NTXBuffer& password, NTXBuffer& output, int type);
  // As above with the iteration counts of the MAC and of the encrypted safe (each at
  // least 1; the others take 1024).
  int encode(const NTXBuffer& password, NTXBuffer& output, int type, int64_t macIterations, int64_t safeIterations);
  // The PFX of no bags whatever the lists hold (they are left unchanged): version 3, an
  // authenticated safe of type data holding no ContentInfo, and a SHA-1 MAC under the
  // password (PKCS#12 form) with the given count.  What decode reads as no bags and
  // other tools as an empty PKCS#12 file.  0; output untouched on failure.
  int encodeNoBags(const NTXBuffer& password, NTXBuffer& output, int64_t macIterations);
  // The counts the last decode found for the MAC and for the encrypted safe; 0 before
  // any decode or when the value had none.
  int64_t macIterations() const { return d_macIterations; }
  int64_t safeIterations() const { return d_safeIterations; }
  // A number that changes with every change of the blob lists (new for each PFX).
  uint64_t changeStamp() const { return d_stamp; }

  // 0, ASN_VALUE_NOT_SET or ASN_PKCS12_BAD_VERSION.
  int validateVersion() const;
  // 0; ASN_PKCS12_BAD_PASSWORD without MAC data or on a mismatch; ASN_WRONG_TYPE for
  // a safe that is not data or a MAC digest other than SHA-1.
  int validateMAC(const NTXBuffer& password) const;
  // The PKCS#12 derivation over the MAC data's digest (SHA-1 or MD5), salt and count.
  NTXBuffer computeP12Key(const NTXBuffer& password, unsigned char id, int length) const;
  int decodeP12Data(const NTXASNContentInfo* contentInfo);
  int decodeP12EncryptedData(const NTXBuffer& password, const NTXASNContentInfo* contentInfo, int type);
  int decodeP12SafeContents(const NTXASNSafeContents& safeContents);
  int encodeP12Data(NTXASNContentInfo* contentInfo);
  int encodeP12EncryptedData(const NTXBuffer& password, NTXASNContentInfo* contentInfo, int type);
  NTXBuffer derOfValue(const NTXASNCBuffer& safes) const;
  int sealSafes(const NTXBuffer& password, const NTXBuffer& safesDer, int64_t macIterations, NTXBuffer& output);

 private:
  void restamp();
  int64_t d_macIterations = 0;
  int64_t d_safeIterations = 0;
  int64_t d_encodeSafeIterations = 0;
  uint64_t d_stamp = 0;
  NTXASNP12CertificateBlobContainer d_certificates;
  NTXASNP12PrivateKeyInfoBlobContainer d_privateKeys;
  NTXASNP12EncryptedPrivateKeyInfoBlobContainer d_encryptedPrivateKeys;
};
