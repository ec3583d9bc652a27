// The store items: the values in which every key store hands out and takes in what it
// holds.  NTXStoreItem carries the label (the DER of a UTF8String whose value never
// ends in a zero byte), a trusted and a default flag; NTXKeyItem adds a key,
// NTXCertItem a certificate, NTXKeyCertItem a private key with its certificate and
// NTXCrlItem a CRL.  Certificates, CRLs and labels are kept as DER and decoded only
// when read; bytes given to a constructor or setter are stored unchecked, so a reader
// is where a bad encoding shows (NTXASNException with the engine's code).  Copies are
// deep.  The class names and isKindOf chains are shared by every kit library.
#pragma once

#include <iosfwd>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXStoreItem {
 public:
  // An empty label buffer (zero bytes, no encoding), both flags false.
  NTXStoreItem();
  // The label as setLabel(const NTXBuffer&) takes it, both flags false.
  explicit NTXStoreItem(const NTXBuffer& label);

  // " Label[text]", then "!" when trusted and "*" when default, on the current line.
  virtual void dump(std::ostream& out) const;
  virtual ~NTXStoreItem();
  // True for "NTXStoreItem" only (exact, case-sensitive).
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // Decodes the stored label into out; an empty or bad encoding throws NTXASNException.
  NTXASNUTF8String& getLabel(NTXASNUTF8String& out) const;
  // The bytes of getLabelAsString().
  NTXBuffer getLabel() const;
  // A copy of the stored encoding (zero bytes for a label never set).
  NTXBuffer getLabelDER() const;
  // The label's UTF-8 text, or the hex dump of its DER when the value does not convert.
  NTXString getLabelAsString() const;
  // Both setters store the UTF8String of the candidate text with trailing zero bytes
  // dropped.  Bytes that start with a whole UTF8String element give its value (the
  // rest is ignored); any other bytes are the text itself.
  void setLabel(const NTXASNUTF8String& label);
  void setLabel(const NTXBuffer& label);

  bool isTrusted() const;
  void setTrusted(bool on);
  bool isDefault() const;
  void setDefault(bool on);

 protected:
  NTXStoreItem(const NTXStoreItem&) = delete;
  NTXStoreItem& operator=(const NTXStoreItem&) = delete;
  // The label line fragment without a class line (for the derived dumps).
  void dumpLabel(std::ostream& out) const { NTXStoreItem::dump(out); }

 private:
  NTXBuffer* d_label;  // owned: DER of the label's UTF8String
  bool d_default;
  bool d_trusted;
};

class NTXKeyItem : public NTXStoreItem {
 public:
  NTXKeyItem();
  NTXKeyItem(const NTXKRYKey& key, const NTXASNUTF8String& label);
  NTXKeyItem(const NTXKRYKey& key, const NTXBuffer& label);
  // Label from other's encoding, the key, then both flags.
  NTXKeyItem(const NTXKeyItem& other);
  // Label, flags, then the key; nothing on self-assignment.
  NTXKeyItem& operator=(const NTXKeyItem& other);
  ~NTXKeyItem() override;

  // "NTXKeyItem", the label line, the key's own dump; each line ended by std::endl.
  void dump(std::ostream& out) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXKRYKey getKey() const;
  void setKey(const NTXKRYKey& key);

 private:
  NTXKRYKey* d_key;  // owned
};

class NTXCertItem : public NTXStoreItem {
 public:
  NTXCertItem();
  NTXCertItem(const NTXASNx509Certificate& cert, const NTXASNUTF8String& label);
  NTXCertItem(const NTXASNx509Certificate& cert, const NTXBuffer& label);
  // The bytes are stored unchanged.
  NTXCertItem(const NTXBuffer& certDER, const NTXASNUTF8String& label);
  NTXCertItem(const NTXBuffer& certDER, const NTXBuffer& label);
  NTXCertItem(const NTXCertItem& other);
  NTXCertItem& operator=(const NTXCertItem& other);
  ~NTXCertItem() override;

  // The certificate is decoded first; then "NTXCertItem", the label line and the
  // certificate summary (subject, issuer, serial number, public key).
  void dump(std::ostream& out) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer getCertificateDER() const;
  NTXASNx509Certificate& getCertificate(NTXASNx509Certificate& out) const;
  void setCertificate(const NTXASNx509Certificate& cert);

 private:
  NTXBuffer* d_certificate;  // owned: DER
};

// The key and certificate of a key-and-certificate item.
struct NTXKeyCertItemRecord {
  NTXKRYKey key;           // the private key
  NTXBuffer certificate;   // DER
};

class NTXKeyCertItem : public NTXStoreItem {
 public:
  NTXKeyCertItem();
  // The key item's key and the certificate item's bytes; the label given; flags false.
  NTXKeyCertItem(const NTXKeyItem& key, const NTXCertItem& cert, const NTXASNUTF8String& label);
  // As above with the certificate item's label text and trusted flag (default false).
  NTXKeyCertItem(const NTXKeyItem& key, const NTXCertItem& cert);
  NTXKeyCertItem(const NTXKRYKey& key, const NTXBuffer& certDER, const NTXASNUTF8String& label);
  NTXKeyCertItem(const NTXKRYKey& key, const NTXBuffer& certDER, const NTXBuffer& label);
  NTXKeyCertItem(const NTXKeyCertItem& other);
  NTXKeyCertItem& operator=(const NTXKeyCertItem& other);
  ~NTXKeyCertItem() override;

  // The certificate is decoded first; then the class line, the label line, the
  // certificate summary and the key's dump.
  void dump(std::ostream& out) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // This item's key (or certificate), its label and both flags.
  NTXKeyItem getKeyItem() const;
  NTXCertItem getCertItem() const;
  NTXKRYKey getKey() const;
  NTXBuffer getCertificateDER() const;
  NTXASNx509Certificate& getCertificate(NTXASNx509Certificate& out) const;
  void setKey(const NTXKRYKey& key);
  void setKey(const NTXKeyItem& key);
  void setCertificate(const NTXASNx509Certificate& cert);
  void setCertificate(const NTXCertItem& cert);

 private:
  NTXKeyCertItemRecord* d_record;  // owned
};

class NTXCrlItem : public NTXStoreItem {
 public:
  NTXCrlItem();
  NTXCrlItem(const NTXASNCertificateList& crl, const NTXASNUTF8String& label);
  NTXCrlItem(const NTXASNCertificateList& crl, const NTXBuffer& label);
  // Label and CRL; the flags are not copied (both false).
  NTXCrlItem(const NTXCrlItem& other);
  // Label and CRL; this item's flags stay.
  NTXCrlItem& operator=(const NTXCrlItem& other);
  ~NTXCrlItem() override;

  // The CRL is decoded first; then "NTXCrlItem", the label line and the CRL's dump.
  void dump(std::ostream& out) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer getCrlDER() const;
  NTXASNCertificateList& getCrl(NTXASNCertificateList& out) const;
  void setCrl(const NTXASNCertificateList& crl);

 private:
  NTXBuffer* d_crl;  // owned: DER
};

// The certificate summary of the certificate item dumps (also used by other items):
// " Subject[..]", "\n Issuer[..]", "\n Serial# ..." and "\n public key ...".
void ntxStoreItemCertificateSummary(std::ostream& out, const NTXASNx509Certificate& cert);
