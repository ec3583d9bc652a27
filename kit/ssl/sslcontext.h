// The environment context's key stores and own keys (the first share of NTXContext).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslldapagent.h"

class NTXVALManager;
class NTXValidator;
class NTXKRYAlgorithmFactory;
class NTXKRYCompositeAlgorithmFactory;
class NTXSIDCacheManager;
class NTXPKCS11Manager;
class NTXSlotManager;
class NTXTrustPoints;
class NTXMemoryDataSource;
class NTXDataSource;
class NTXRSATempKeyPair;
class NTXKeyRecord;
class NTXKeyVector;

// One own key as the store walk finds it: its label and its key-and-certificate item
// (the certificate and the private key); its key record holds the chain.
struct NTXOwnKeyEntry {
  std::string label;
  NTXKeyCertItem item;
  NTXBuffer certificateDER;
};

class NTXContext {
 public:
  // Where the own keys come from: a key database (any name but the two below; the
  // ".kdb" extension is taken off for the connect) or a PKCS#12 file (".p12", ".pfx").
  // The environment's OCSP settings (defaults as the environment handle's).
  struct OcspSettings {
    bool enable = false;
    bool nonceCheck = false;
    bool nonceGeneration = false;
    int nonceSize = 0;  // 0: the request's own default
    std::string url;
    long maxResponseSize = 20480;
    bool viaPost = true;
    int timeout = 30;  // seconds
  };
  // One directory server of the LDAP set-up, in list order.
  struct LdapServer {
    std::string server, user, driverPath;
    NTXBuffer password;  // sensitive
    int port = 389;
    int version = 2;
  };
  struct KeyStoreSettings {
    std::string keyringFile;  // empty: no key database (a token alone)
    NTXBuffer password;       // sensitive; the context keeps no copy
    OcspSettings ocsp = {};
    // Providers: the base crypto library (546 BSAFE, 547 the crypto library, 548 the
    // system default), FIPS mode, the generator selections.
    int baseCrypto = 548;
    bool fips = false;
    int prng = 0;
    int trng = 0;
    bool aesniDisable = false;
    bool pkix = false;  // PKIX validation (422)
    // A PKCS#11 token: its module, label and PIN (sensitive).  With a module and a
    // label the token's key pairs are own keys.
    std::string pkcs11Module = {};
    std::string tokenLabel = {};
    NTXBuffer tokenPassword = {};
    // The token's provider is attached when any of its uses is asked for.
    bool tokenSymmetric = false, tokenDigest = false, tokenRandom = false, tokenPublicKeyGen = false;
    // Session caches; the application's (801) when its four entries are set.
    ntx_sid_cache_callbacks applicationCache = {};
    std::size_t v2CacheSize = 256, v3CacheSize = 512;
    int64_t v2Timeout = 100, v3Timeout = 86400;
    // LDAP set-up: entries up to the first without a server.
    std::vector<LdapServer> ldap = {};
    bool ldapRequired = false;
    int ldapReconnectionPeriod = -1;
    // The application's LDAP initialisation callback (808) and the argument it gets;
    // with one, every directory of the list opens its sessions through it.
    NTXLDAPInitCallBack ldapInit = nullptr;
    void* ldapInitEnvironment = nullptr;
    // Revocation sources: the CRL cache in front of the directories (life in seconds
    // and entries; both 0: none), the client of HTTP distribution points (its
    // response limit, time-out and proxy) and whether URI distribution points are
    // passed over.
    int64_t crlCacheLifetime = 0, crlCacheSize = 0;
    long cdpMaxResponseSize = 204800;
    int cdpTimeout = 30;
    std::string httpProxy = {};
    int httpProxyPort = 0;
    bool uriCdpDisable = false;
    // Entries of the HTTP CRL cache (327) and of the OCSP answer cache (326); 0: none.
    int64_t httpCrlCacheSize = 0, ocspCacheSize = 0;
    // The RFC 5280 method accepts a CA whose basic constraints are not critical (432).
    bool allowNonCriticalBasicConstraints = false;
  };

  // Opens the key store and reads its own keys and CA names; kit exceptions pass
  // (574031 for a missing file, 574016 or the PKCS#12 bad-password code for a wrong
  // password).
  explicit NTXContext(const KeyStoreSettings& settings);
  ~NTXContext();
  NTXContext(const NTXContext&) = delete;
  NTXContext& operator=(const NTXContext&) = delete;

  // The composite algorithm factory every algorithm comes from.
  const NTXKRYAlgorithmFactory* provider() const;
  NTXKRYCompositeAlgorithmFactory& factory() { return *d_factory; }
  NTXSIDCacheManager* sessionCache() { return d_cache.get(); }
  // Crypto self test over the context's provider.
  bool selftestKRY() const;
  // The labels of the own keys whose record's chain holds a certificate whose subject,
  // as an RFC 2253 text most significant RDN first, is one of the names, in own-key
  // order; keys whose record failed its init are left out.
  std::vector<std::string> GetSupportedKeysList(const std::vector<std::string>& caNames) const;
  // Method name -> the provider that last served it.
  std::map<std::string, std::string> implementationMap() const;
  // The certificate information of an own key, built once and kept with the entry.
  int certDataOf(const NTXOwnKeyEntry& entry, CertDataElement** out, int* count);
  // Whether password is the key store's (a salted digest is kept, never the password).
  bool isStorePassword(const char* password) const;
  // How many directory sources the LDAP set-up connected.
  std::size_t ldapSourceCount() const;
  // The temporary RSA key pair of export suites: made the first time a connection
  // needs it (512 bits), then shared by every connection of the environment.
  const NTXRSATempKeyPair& temporaryRSAKeyPair();

  // A CRL cache in front of the directory when either cache setting is not 0 (the
  // caller's), else null: the directory is asked directly.
  static NTXDataSource* crlCacheOver(NTXDataSource& directory, const KeyStoreSettings& settings);
  // A new read-only store over the file (the caller's).
  static NTXDataStore* openKeyStore(const std::string& file, const NTXBuffer& password);
  static std::string storeFileName(const std::string& file);

  NTXDataStore& keyStore() { return d_store ? *d_store : *d_tokenStore; }
  // Validation over the key store: its trusted certificates as trust points, its
  // other certificates as intermediates.
  NTXVALManager& validationManager() { return *d_validation; }
  // The validation parameters a connection duplicates, with the OCSP settings copied
  // in (nonce generation on whenever the nonce check is).
  const NTXVALMethod::X509& validationParameters() const { return *d_params; }
  // A connection's own validation manager over the context's parameters: a native
  // validator, then an RFC 5280 one (the RFC 5280 one alone when the environment asked
  // for it); each keeps its copy of the parameters and the logs it writes; *validator
  // is the first (owned by the manager).
  NTXVALManager* makeConnectionManager(NTXValidator** validator) const;
  const std::vector<NTXOwnKeyEntry>& ownKeys() const { return d_ownKeys; }
  // The key record of an own key of this context (initialised with its validation
  // manager and provider), or null for an entry that is not one of ownKeys().
  const NTXKeyRecord* keyRecordOf(const NTXOwnKeyEntry& entry) const;
  // The entry with exactly this label, or null.
  const NTXOwnKeyEntry* findOwnKey(const std::string& label) const;
  // The trusted certificates' subject names in certificate_authorities form: per name
  // a two-byte big-endian length and the DER name, in store order (the list's own
  // outer length is the message writer's).
  const std::vector<unsigned char>& caNameList() const { return d_caNames; }

 private:
  struct Sources;
  void attachProviders(const KeyStoreSettings& settings);
  void openToken(const KeyStoreSettings& settings);
  void connectLdap(const KeyStoreSettings& settings);
  void readStore(NTXDataStore& store, std::vector<NTXBuffer>& trusted);

  std::unique_ptr<NTXKRYCompositeAlgorithmFactory> d_factory;
  std::unique_ptr<NTXSIDCacheManager> d_cache;
  std::unique_ptr<NTXPKCS11Manager> d_pkcs11;
  std::unique_ptr<NTXSlotManager> d_slot;
  std::unique_ptr<NTXDataStore> d_tokenStore;
  std::unique_ptr<NTXDataStore> d_store;
  // The directories' initialisation agent: it outlives their managers.
  std::unique_ptr<NTXLDAPInitCallBackAgent> d_ldapAgent;
  std::vector<std::unique_ptr<NTXDataSource>> d_ldapSources;  // the fail-over source
  std::size_t d_ldapConnected = 0;
  std::mutex d_tempKeyLock;
  std::unique_ptr<NTXRSATempKeyPair> d_tempKey;
  std::unique_ptr<Sources> d_sources;
  std::unique_ptr<NTXVALMethod::X509> d_params;
  std::unique_ptr<NTXVALMethod::PKIX> d_pkixParams;  // after the native method; none with 422
  std::unique_ptr<NTXVALManager> d_validation;
  std::vector<NTXOwnKeyEntry> d_ownKeys;
  std::unique_ptr<NTXKeyVector> d_keyRecords;  // one per own key, in own-key order
  std::vector<unsigned char> d_caNames;
  NTXBuffer d_passwordSalt;
  NTXBuffer d_passwordDigest;
  std::mutex d_certDataLock;  // guards d_certData
  std::map<const NTXOwnKeyEntry*, std::pair<CertDataElement*, int>> d_certData;
};
