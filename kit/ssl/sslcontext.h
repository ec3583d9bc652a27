// The environment context's key stores and own keys (the first share of NTXContext).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/val/ntxvalmethod.h"

class NTXVALManager;
class NTXTrustPoints;
class NTXMemoryDataSource;

// One own key: its label, its key-and-certificate item (the certificate and the
// private key) and its chain as the validation manager built it, anchor first, in the
// form the key record wraps.  chainStatus is the manager's code (0: chain built);
// an entry whose chain could not be built keeps an empty chain and its code.
struct NTXOwnKeyEntry {
  std::string label;
  NTXKeyCertItem item;
  NTXBuffer certificateDER;
  std::vector<NTXBuffer> chain;
  int chainStatus = 0;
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
  struct KeyStoreSettings {
    std::string keyringFile;
    NTXBuffer password;  // sensitive; the context keeps no copy
    OcspSettings ocsp = {};
  };

  // Opens the key store and reads its own keys and CA names; kit exceptions pass
  // (574031 for a missing file, 574016 or the PKCS#12 bad-password code for a wrong
  // password).
  explicit NTXContext(const KeyStoreSettings& settings);
  ~NTXContext();
  NTXContext(const NTXContext&) = delete;
  NTXContext& operator=(const NTXContext&) = delete;

  // A new read-only store over the file (the caller's).
  static NTXDataStore* openKeyStore(const std::string& file, const NTXBuffer& password);

  NTXDataStore& keyStore() { return *d_store; }
  // Validation over the key store: its trusted certificates as trust points, its
  // other certificates as intermediates.
  NTXVALManager& validationManager() { return *d_validation; }
  // The validation parameters a connection duplicates, with the OCSP settings copied
  // in (nonce generation on whenever the nonce check is).
  const NTXVALMethod::X509& validationParameters() const { return *d_params; }
  const std::vector<NTXOwnKeyEntry>& ownKeys() const { return d_ownKeys; }
  // The entry with exactly this label, or null.
  const NTXOwnKeyEntry* findOwnKey(const std::string& label) const;
  // The trusted certificates' subject names in certificate_authorities form: per name
  // a two-byte big-endian length and the DER name, in store order (the list's own
  // outer length is the message writer's).
  const std::vector<unsigned char>& caNameList() const { return d_caNames; }

 private:
  struct Sources;
  std::unique_ptr<NTXDataStore> d_store;
  std::unique_ptr<Sources> d_sources;
  std::unique_ptr<NTXVALMethod::X509> d_params;
  std::unique_ptr<NTXVALManager> d_validation;
  std::vector<NTXOwnKeyEntry> d_ownKeys;
  std::vector<unsigned char> d_caNames;
};
