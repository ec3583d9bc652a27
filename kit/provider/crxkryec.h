// Elliptic curves over the crypto library: the holder of one library EC key, the
// library's EC private key encoding, ECDSA signature and verification (the message
// hashed by a CRXKRYDigestAlgorithm, only the hash handed to the library) and the
// ECDH shared secret.
#pragma once

#include <memory>
#include <string>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/provider/crxkryapi.h"

class NTXASNSubjectPublicKeyInfo;

// One library EC key, freed with the holder (also when an exception leaves).
class NTX_CRX_EC_KEY {
 public:
  // An empty key; none from the library throws 572006 "CRX_EC_KEY_new".
  explicit NTX_CRX_EC_KEY(const CRXKRYAPI& api);
  ~NTX_CRX_EC_KEY();
  NTX_CRX_EC_KEY(const NTX_CRX_EC_KEY&) = delete;
  NTX_CRX_EC_KEY& operator=(const NTX_CRX_EC_KEY&) = delete;
  EC_KEY* get() const { return d_key; }
  // The key's slot, for the library's loading functions that fill it in place.
  EC_KEY** slot() { return &d_key; }

 private:
  CRXKRYAPI d_api;
  crxContext d_library;
  EC_KEY* d_key;
};

// The library's EC private key (RFC 5915 layout), every member sensitive.
class NTXASNECPrivateKey_CRX : public NTXASNECPrivateKey {
 public:
  NTXASNECPrivateKey_CRX();
};

// The private EC key of a PKCS#8 PrivateKeyInfo into a new holder, made once the key
// has been converted.  The curve may be given by the inner ECPrivateKey or, as openssl
// writes it, by the AlgorithmIdentifier only.  Not loadable: 572006 "Unable to load
// key".  Failures are raised under the source file name src.
void crxkryLoadECPrivateKey(const CRXKRYAPI& api, const NTXKRYKey& key, std::unique_ptr<NTX_CRX_EC_KEY>& holder,
                            const char* src);
// The public EC key of a SubjectPublicKeyInfo (its curve and point) into the holder's
// key: 572006 "Unsupported parameters", "Unsupported key group type" or "Unable to load
// key".
void crxkryLoadECPublicKey(const CRXKRYAPI& api, const NTXASNSubjectPublicKeyInfo& info, NTX_CRX_EC_KEY& holder);
// The DER of a group's parameters as the library writes them (a named curve's OID); empty
// when the library cannot write them.
std::string crxkryECGroupParameters(crxContext lib, const EC_GROUP* group);
// A partner's public key for key agreement, read into info and loaded into the holder's
// key as any public key: its blob strict DER, else 572007 "partner key is not DER";
// then the refusals of crxkryLoadECPublicKey.
void crxkryLoadECPeerKey(const CRXKRYAPI& api, const NTXKRYKey& peer, NTXASNSubjectPublicKeyInfo& info,
                         NTX_CRX_EC_KEY& holder);
// The EC private key of a PKCS#8 PrivateKeyInfo, its privateKey bytes as they are (the
// AlgorithmIdentifier's curve is not read), into the holder's key: 572006 "Unable to
// load key".
void crxkryLoadECPrivateKeyAsIs(const CRXKRYAPI& api, const NTXKRYKey& key, NTX_CRX_EC_KEY& holder);
// The partner's point of info on own's curve into the holder's key: the curve named alike,
// or explicit parameters that are exactly own's, else 572022 "CRX_ECDH_compute_key"; the
// point a member of the curve's group, else 572006 "Unable to load key".
void crxkryPlaceECPeerPoint(const CRXKRYAPI& api, const NTXASNSubjectPublicKeyInfo& info, const NTX_CRX_EC_KEY& own,
                            NTX_CRX_EC_KEY& holder);

class CRXKRYECSignatureAlgorithm : public NTXKRYSignatureAlgorithm {
 public:
  // digest: 0 SHA-1, 1 SHA-224, 2 SHA-256, 3 SHA-384, 4 SHA-512.
  CRXKRYECSignatureAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& privateKey, int digest);
  ~CRXKRYECSignatureAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer signData(const NTXASNCBuffer& data) override;
  void signDataInit() override;
  void signDataUpdate(const NTXASNCBuffer& data) override;
  // The DER ECDSA-Sig-Value of the message collected since Init (kept for more).
  NTXBuffer signDataFinal() override;

 private:
  CRXKRYAPI d_api;
  std::unique_ptr<NTX_CRX_EC_KEY> d_key;
  crxContext d_library;
  int d_digestKind;
  std::unique_ptr<NTXKRYDigestAlgorithm> d_digest;
  NTXASNBuffer d_data;
};

class CRXKRYECVerificationAlgorithm : public NTXKRYVerificationAlgorithm {
 public:
  CRXKRYECVerificationAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& publicKey, int digest);
  ~CRXKRYECVerificationAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  bool verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) override;
  void verifyDataInit() override;
  void verifyDataUpdate(const NTXASNCBuffer& data) override;
  // True for a valid signature of the collected message, false for one that is not;
  // a signature the library cannot read throws 572015.
  bool verifyDataFinal(const NTXASNCBuffer& signature) override;

 private:
  CRXKRYAPI d_api;
  std::unique_ptr<NTX_CRX_EC_KEY> d_key;
  crxContext d_library;
  int d_digestKind;
  std::unique_ptr<NTXKRYDigestAlgorithm> d_digest;
  NTXASNBuffer d_data;
};

// ECDH with the partner's public key given when made (the object keeps its own copy).
// The secret comes back as a key of type public in SubjectPublicKeyInfo form (the
// partner's curve) whose bit string holds the secret's bytes; its blob is sensitive.
class CRXKRYPublicKeyComputeAlgorithm : public NTXKRYPublicKeyComputeAlgorithm {
 public:
  // A partner key of another algorithm than EC throws 572006.
  CRXKRYPublicKeyComputeAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& partnerKey);
  ~CRXKRYPublicKeyComputeAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXKRYKey computeKey(const NTXKRYKey& privateKey) override;

 private:
  CRXKRYAPI d_api;
  NTXKRYKey d_partnerKey;
  crxContext d_library;
};

// The digest object of an ECDSA digest selector: 572006 "Unsupported digest type".
// Failures are raised under the source file name src.
std::unique_ptr<NTXKRYDigestAlgorithm> crxkryECDigest(const CRXKRYAPI& api, int digest, const char* src);
