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
  // A new PFX owned by the caller: the value when it is valid, and copies of the blobs.
  NTXASNPFX* duplicate() const;
  // Empties the value and frees every blob.
  void clear();

 private:
  NTXASNP12CertificateBlobContainer d_certificates;
  NTXASNP12PrivateKeyInfoBlobContainer d_privateKeys;
  NTXASNP12EncryptedPrivateKeyInfoBlobContainer d_encryptedPrivateKeys;
};
