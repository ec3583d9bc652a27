// NTXP12DataStore: the key store whose whole content is one PKCS#12 PFX held in
// memory, read from a file or a buffer and written back to the file or to a buffer.
// The PFX keeps three lists of bags in insertion order: certificate bags, plain key
// bags and shrouded key bags, each with a friendly name and a local key id.  Items
// are made from bags when an operation needs them and bags from items:
//   - a bag's friendly name is its item's label (both cross as IA5 text, so a label
//     outside ASCII cannot be stored);
//   - a certificate bag's local key id is the DER of the certificate's signature
//     BIT STRING, and the key bag of the same pair carries the same id;
//   - a pending request is a certificate bag holding a pseudo-certificate made from it
//     (marked by a subjectKeyIdentifier extension whose value is the tag text) and a
//     shrouded key bag with its private key and the pseudo-certificate's key id.
// A key bag pairs with a certificate bag when both carry the same friendly name, or
// else the same local key id.  The file holds exactly one DER PFX (version 3, MAC
// HMAC-SHA-1 with 8-byte salt and 1024 iterations, or a file's higher MAC and safe
// counts when it is rewritten, the shrouded keys in a data safe and the other bags in
// an encrypted safe under encryptionType); a store without bags is a PFX of no safe
// under the MAC, so its file still proves the password (a buffer of no bags is empty).
// Writes lock the file, write a new one beside it and rename it over (NTXP12File), so
// the file holds the old version or the new one.  The PKCS#12 password forms leave no
// room for certificates under an empty password: such a store holds shrouded keys
// only.  One thread at a time per store.
#pragma once

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdatastoreops.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/kry/ntxpasswordencryptor.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXP12DataStore : public NTXDataStore {
 public:
  // The iterators: a snapshot of the items of one kind, built when the iterator is
  // made; they never look at the store again.  next() lends the item at the position
  // and advances (null past the end).
  class NTXP12CertIterator : public NTXDataStore::Iterator {
   public:
    explicit NTXP12CertIterator(NTXP12DataStore* store);
    ~NTXP12CertIterator() override;
    // True for "NTXP12CertIterator" only.
    bool isKindOf(const NTXString& name) const override;
    NTXString getInstanceName() const override;
    static NTXString getClassName();
    NTXCertItem* next();
    unsigned long size() const;
    bool hasNext();
    bool equals(NTXP12CertIterator* other);
    int index() const;

   private:
    unsigned long position;
    NTXP12DataStore* store;  // not owned; used while the constructor runs
    NTXCertItemContainer items;
  };

  class NTXP12KeyCertIterator : public NTXDataStore::Iterator {
   public:
    explicit NTXP12KeyCertIterator(NTXP12DataStore* store);
    ~NTXP12KeyCertIterator() override;
    bool isKindOf(const NTXString& name) const override;
    NTXString getInstanceName() const override;
    static NTXString getClassName();
    NTXKeyCertItem* next();
    unsigned long size() const;
    bool hasNext();
    bool equals(NTXP12KeyCertIterator* other);
    int index() const;

   private:
    unsigned long position;
    NTXP12DataStore* store;
    NTXKeyCertItemContainer items;
  };

  class NTXP12KeyCertReqItemIterator : public NTXDataStore::Iterator {
   public:
    explicit NTXP12KeyCertReqItemIterator(NTXP12DataStore* store);
    ~NTXP12KeyCertReqItemIterator() override;
    bool isKindOf(const NTXString& name) const override;
    NTXString getInstanceName() const override;
    static NTXString getClassName();
    NTXKeyCertReqItem* next();
    unsigned long size() const;
    bool hasNext();
    bool equals(NTXP12KeyCertReqItemIterator* other);
    int index() const;

   private:
    unsigned long position;
    NTXP12DataStore* store;
    NTXKeyCertReqItemContainer items;
  };

  // A PKCS#12 key database file: created (CREATE, CREATE_FIPS) or read (OPEN,
  // OPEN_FIPS) by the descriptor's connect type; read-only with READ_ONLY; the
  // descriptor's password and a duplicate of its provider.  A file that cannot be read
  // throws NTXException with read()'s code, "Unable to decode PKCS12 data from file"; a
  // wrong password or a PFX without MAC NTXASNException ASN_PKCS12_BAD_PASSWORD.
  NTXP12DataStore(NTXASNOID::Type encryptionType, const NTXDBConnectInfo::OBJECT& connect);
  // Decoded from PFX bytes (no file); a failing decode throws NTXException with its
  // code, "Unable to decode PKCS12 data in buffer" (or the decoder's exception).
  NTXP12DataStore(const NTXBuffer& password, NTXASNOID::Type encryptionType, const NTXASNBuffer& pfxData,
                  bool readOnly);
  // Empty, no file (an export: items are inserted, then write(NTXBuffer&, type)).
  NTXP12DataStore(const NTXBuffer& password, NTXASNOID::Type encryptionType);
  // Read from an existing file, as the descriptor form with OPEN.
  NTXP12DataStore(const NTXBuffer& password, NTXASNOID::Type encryptionType, const char* fileName);
  // A deep copy; the provider duplicated when the other has one.
  NTXP12DataStore(const NTXP12DataStore& other);
  // A store that is not read-only and changed since its file last matched it commits
  // (writes its file, when it has one); an unchanged one leaves the file byte for byte.
  // A failure is traced and dropped, and the file keeps its old bytes.  Callers that
  // must know call commitCurrentVersion first.
  ~NTXP12DataStore() override;

  // A read-only copy.
  NTXDataStore* duplicate() const override;
  // The flag, else whether the file is not writable (ntx_access).
  bool isReadOnly() override;
  // No bag of any kind.
  bool isEmpty() override;
  // A plain NTXDataStore::Iterator: the store keeps no CRLs.
  Iterator* getCrlIterator() override;
  Iterator* getCertIterator() override;
  Iterator* getKeyCertIterator() override;
  Iterator* getKeyCertReqIterator() override;
  // Null, whatever the iterator.
  NTXCrlItem* getNextCrlItem(Iterator& iterator) override;
  // A copy of the iterator's next item; an iterator of another class throws
  // NTXException 571002 "Invalid argument: NTXP12CertIterator expected." (and the like).
  NTXCertItem* getNextCertItem(Iterator& iterator) override;
  NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) override;
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) override;
  NTXCrlItem* getItem(CrlUniqueIndex index, const NTXASNObject& key) override;
  // The first item (of the certificate iterator, the key-and-certificate iterator or
  // the request iterator) whose indexed field has key's DER, marked trusted (requests
  // are not); a key of the wrong class throws NTXException 571002, an index outside
  // 0-3 571004 (requests: outside 0, 571002 "Invalid index argument. ").
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) override;
  NTXCrlItemContainer* getItems(CrlMultiIndex index, const NTXASNObject& key) override;
  // Read from the certificate bags themselves: every certificate, also those of pairs
  // and the request pseudo-certificates, each marked trusted.
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key) override;
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  // The size of the list getItems gives.
  unsigned long getItemCount(CrlMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  // 0: the store keeps no CRLs.
  int insertItem(const NTXCrlItem& item) override;
  // Insertions change the PFX in memory only; they reach the file at the next commit.
  // 1 inserted; 0 when the item is already there (contains) or its label cannot be
  // stored.  An insertion is whole or nothing.  A read-only store throws NTXException
  // 574009 "read only"; a certificate under an empty password NTXException 571002.
  int insertItem(const NTXCertItem& item) override;
  int insertItem(const NTXKeyCertItem& item) override;
  int insertItem(const NTXKeyCertReqItem& item) override;
  int updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) override;
  // The old item out and the new one in, in memory, then one commit: the file holds
  // the old item or the new.  0 (nothing changed) when the old item is not there or
  // the new one is not inserted.
  int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) override;
  int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) override;
  // The request becomes the pair of its private key and the certificate, in one commit.
  int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) override;
  int deleteItem(const NTXCrlItem& item) override;
  // Deletions build the surviving bags into a new PFX, install it and commit at once.
  // Every certificate bag holding the item's certificate: their count.
  int deleteItem(const NTXCertItem& item) override;
  // The certificate bags of the item's certificate and label, and the key bag paired
  // with each (by the local key id, else by the label when no other certificate bag
  // claims that key): the number of key bags removed.
  int deleteItem(const NTXKeyCertItem& item) override;
  // The request's pseudo-certificates and their key bags (the same rule): their count.
  int deleteItem(const NTXKeyCertReqItem& item) override;
  // False; login and logout do nothing.
  bool isLoginRequired() override;
  void login(const NTXBuffer& password) override;
  void logout() override;
  // Re-enciphers every shrouded key from the old password to the new one (three-key
  // triple DES) and commits.  A read-only store throws 574009 "read only"; an old
  // password that is not the store's NTXASNException ASN_PKCS12_BAD_PASSWORD and an
  // empty new one NTXException 571002, each with nothing changed; a key that does not
  // re-encipher leaves the store and its password as they were.
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) override;
  // "".
  NTXString getLabel() override;
  // True for "NTXP12DataStore" only.
  NTX_DATASTORE_KIND_OPERATIONS;

  // The file: made whole (0600, never over an existing one) as a PKCS#12 file of no
  // bags under the password: 0, or NTXException 574030 when it exists, the failure's
  // code otherwise.
  int create() const;
  // Reads the file into the PFX: 0; 574031 missing; 574002 not opened (traced); 574008
  // a read or decode failure.  The decoder's exceptions pass through.  A file of zero
  // bytes is an empty store for a read-only store only; a writable one throws
  // NTXException 574008 naming the file, as no password can be checked.
  int read();
  // Encodes the PFX and replaces the file: the number of bytes written.  NTXException:
  // the encoder's code "Unabled to write to file:"; 574009 read-only; -1 "Unable to
  // obtain lock for file: "; 574031 (missing) or the error number "Unable to write to
  // file:"; 574009 when writing the new file fails (the old one stays).
  int write() const;
  // The whole store as PFX bytes under the given encryption (the store's own type is
  // unchanged); read-only stores too.
  void write(NTXBuffer& out, NTXASNOID::Type encryptionType) const;
  // Writes the file when the store has one; a read-only store throws 574009 "read only".
  void commitCurrentVersion();
  // After a failed commit of insertions: reads the file back, so memory holds what the
  // file holds and no later commit writes the refused change after all.  read()'s code.
  int revertToFile();

  // Bags to items: a new item, or null when no label can be formed (a certificate bag
  // without a usable friendly name takes its subject's RFC 2253 text).  Exceptions of
  // the key conversions pass through.
  NTXCertItem* createCertItem(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName) const;
  NTXKeyItem* createKeyItem(const NTXASNP12PrivateKeyInfoBlob& keyBag, const NTXASNBMPString& friendlyName) const;
  NTXKeyItem* createKeyItem(const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag,
                            const NTXASNBMPString& friendlyName) const;
  NTXKeyCertItem* createKeyCertItem(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName,
                                    const NTXASNP12PrivateKeyInfoBlob& keyBag) const;
  NTXKeyCertItem* createKeyCertItem(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName,
                                    const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const;
  NTXKeyCertReqItem* createKeyCertReqItem(const NTXASNBMPString& friendlyName, const NTXASNx500Name& subject,
                                          const NTXASNSubjectPublicKeyInfo& publicKey,
                                          const NTXASNAttributes& attributes,
                                          const NTXASNP12PrivateKeyInfoBlob& keyBag) const;
  NTXKeyCertReqItem* createKeyCertReqItem(const NTXASNBMPString& friendlyName, const NTXASNx500Name& subject,
                                          const NTXASNSubjectPublicKeyInfo& publicKey,
                                          const NTXASNAttributes& attributes,
                                          const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const;
  // Items to bags appended to the PFX: 0, or the first failing code (a label outside
  // IA5 gives the conversion's code).
  int insertKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId, bool shrouded);
  int insertPrivKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId);
  int insertEncryptedPrivKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId);
  int insertCert(const NTXCertItem& certificate);
  // The pseudo-certificate and a shrouded key bag with its key id.
  int insertCertReq(const NTXKeyCertReqItem& request);

  // Some certificate bag holds the item's certificate (labels not compared).
  bool contains(const NTXCertItem& item);
  // A certificate bag has the item's label, and a key bag that label or that bag's id.
  bool contains(const NTXKeyCertItem& item);
  // A request has the item's label.
  bool contains(const NTXKeyCertReqItem& item);

  // The bag holds the item's certificate under the item's label.
  bool isStoreItemEquivalentOf(const NTXASNP12CertificateBlob& bag, const NTXCertItem& item) const;
  // The certificate's local key id: the DER of its signature BIT STRING.
  static void generateKeyId(const NTXASNx509Certificate& certificate, NTXASNOctetString& keyId);

  // The 25-character tag text of request pseudo-certificates.
  static const NTXString getCertificateRequestTag();
  // Fills a freshly made certificate with the pseudo-certificate of the request: v3,
  // serial 0, empty issuer, notBefore = notAfter = now, the request's subject, key and
  // extensions and then the tag extension, signed with the request's key by the
  // default provider.  Failures are NTXASNException (certificate partly filled).
  static void buildCertReqCertificate(NTXASNx509Certificate& certificate, const NTXKeyCertReqItem& request);
  // The certificate carries the tag extension.
  static bool isCertRequestCertificate(const NTXASNx509Certificate& certificate);

  // The key bag pairs with the certificate bag (same friendly name, else same key id).
  bool isPrivateComponentOf(const NTXASNP12CertificateBlob& certificateBag,
                            const NTXASNP12PrivateKeyInfoBlob& keyBag) const;
  bool isPrivateComponentOf(const NTXASNP12CertificateBlob& certificateBag,
                            const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const;

 private:
  NTXP12DataStore& operator=(const NTXP12DataStore&) = delete;

  bool isEmptyPfx() const;
  // The clear password (sensitive) for one use.
  NTXBuffer clearPassword() const;
  void readOnlyCheck(int line) const;
  // A new PFX (owned by the caller) of the same bags, every shrouded key deciphered
  // with from and enciphered under to (three-key triple DES) with its own count.
  NTXASNPFX* reenciphered(const NTXBuffer& from, const NTXBuffer& to) const;
  // Builds the surviving bags of a deletion into a new PFX; the count removed.
  int removeCert(const NTXCertItem& item, NTXASNPFX*& survivors);
  int removeKeyCert(const NTXKeyCertItem& item, NTXASNPFX*& survivors);
  int removeKeyCertReq(const NTXKeyCertReqItem& item, NTXASNPFX*& survivors);
  // Installs the new PFX in place of the old one.
  void install(NTXASNPFX* fresh);
  // Installs fresh (owned) and commits; when the commit throws, the old PFX is back
  // and fresh is gone, so memory matches the file.
  void commitReplacing(NTXASNPFX* fresh);
  // Runs an insertion on a copy of the PFX and keeps it only when it succeeds.
  template <class Insert>
  int insertWhole(Insert insert);
  // Replaces the PFX with survivors, runs the insertion and commits once; on any
  // failure the old PFX stays.
  template <class Insert>
  int replaceWhole(NTXASNPFX* survivors, Insert insert);

  NTXASNPFX* pfx;                    // owned: the whole content
  NTXASNOID::Type encryptionType;    // of the encrypted safe and new shrouded keys
  NTXPasswordEncryptor password;
  NTXString fileName;                // empty for a buffer or an export
  bool readOnly;
  // The file's bytes as this store last read or wrote them: a write finds the file
  // still holding them or refuses as busy (another process changed it meanwhile).
  mutable NTXBuffer fileBytes;
  // The PFX's change stamp when the file last matched memory: a close writes only a
  // store changed since.
  mutable uint64_t savedStamp = 0;
};
