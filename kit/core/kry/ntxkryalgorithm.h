// The algorithm objects: NTXKRYAlgorithm and its fifteen kinds, the pure interfaces
// every provider's concrete classes implement.  A make operation of a provider
// returns a new object of one kind, which the caller owns, uses on one thread and
// deletes through the virtual destructor.  Streamed operations run Init, any number
// of Updates and Final; the one-call operation gives the same result.  Kinds are
// told apart by name (isKindOf with a kind's getClassName), never by language type
// information.  Failures throw NTXKRYException with the kind's code.
#pragma once

#include <cstdint>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXKRYAlgorithm {
 public:
  NTXKRYAlgorithm() {}
  virtual ~NTXKRYAlgorithm();
  NTXKRYAlgorithm(const NTXKRYAlgorithm&) = delete;
  NTXKRYAlgorithm& operator=(const NTXKRYAlgorithm&) = delete;
  // True for "NTXKRYAlgorithm" only; a derived class adds its own name first.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();
};

// The identity operations of a kind: its own name, then NTXKRYAlgorithm's.
#define NTXKRY_KIND_IDENTITY(Kind)                          \
 public:                                                    \
  bool isKindOf(const NTXString& name) const override;      \
  NTXString getInstanceName() const override;               \
  static NTXString getClassName();

// Failure code 572020.
class NTXKRYCompressionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYCompressionAlgorithm)
  virtual NTXBuffer compressData(const NTXASNCBuffer& data) = 0;
  virtual void compressDataInit() = 0;
  virtual NTXBuffer compressDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer compressDataFinal() = 0;
};

// Failure code 572019.
class NTXKRYDecodeAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYDecodeAlgorithm)
  virtual NTXBuffer decodeData(const NTXASNCBuffer& data) = 0;
  virtual void decodeDataInit() = 0;
  virtual NTXBuffer decodeDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer decodeDataFinal() = 0;
};

// Failure code 572021.
class NTXKRYDecompressionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYDecompressionAlgorithm)
  virtual NTXBuffer decompressData(const NTXASNCBuffer& data) = 0;
  virtual void decompressDataInit() = 0;
  virtual NTXBuffer decompressDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer decompressDataFinal() = 0;
};

// Failure code 572017.
class NTXKRYDecryptionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYDecryptionAlgorithm)
  virtual NTXBuffer decryptData(const NTXASNCBuffer& data) = 0;
  virtual void decryptDataInit() = 0;
  virtual NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer decryptDataFinal() = 0;
};

// Authenticated decryption; the input is the ciphertext followed by the tag.  A
// failed tag check throws and returns no plaintext.  Failure code 572017.
class NTXKRYAEADDecryptionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYAEADDecryptionAlgorithm)
  virtual NTXBuffer decryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                                const NTXASNCBuffer& additionalData) = 0;
  virtual void decryptDataInit(const NTXASNCBuffer& iv) = 0;
  virtual NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data, const NTXASNCBuffer& additionalData) = 0;
  virtual NTXBuffer decryptDataFinal() = 0;
};

// Digests and keyed digests (a keyed digest gets its key when made).  Final without
// Init throws where a provider tracks it (572012; keyed 572013).
class NTXKRYDigestAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYDigestAlgorithm)
  virtual NTXBuffer digestData(const NTXASNCBuffer& data) = 0;
  virtual void digestDataInit() = 0;
  virtual void digestDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer digestDataFinal() = 0;
};

// Failure code 572018.
class NTXKRYEncodeAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYEncodeAlgorithm)
  virtual NTXBuffer encodeData(const NTXASNCBuffer& data) = 0;
  virtual void encodeDataInit() = 0;
  virtual NTXBuffer encodeDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer encodeDataFinal() = 0;
};

// Failure code 572016.
class NTXKRYEncryptionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYEncryptionAlgorithm)
  virtual NTXBuffer encryptData(const NTXASNCBuffer& data) = 0;
  virtual void encryptDataInit() = 0;
  virtual NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer encryptDataFinal() = 0;
  // The key recovery block, owned by the object; null for every provider here.
  virtual const NTXBuffer* getKeyRecoveryBlock() const = 0;
};

// Authenticated encryption; Final's output ends with the tag.  Failure code 572016.
class NTXKRYAEADEncryptionAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYAEADEncryptionAlgorithm)
  virtual NTXBuffer encryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                                const NTXASNCBuffer& additionalData) = 0;
  virtual void encryptDataInit(const NTXASNCBuffer& iv) = 0;
  virtual NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data, const NTXASNCBuffer& additionalData) = 0;
  virtual NTXBuffer encryptDataFinal() = 0;
  virtual const NTXBuffer* getKeyRecoveryBlock() const = 0;
};

// Key agreement with the partner's public key given when made.  Failure code 572022.
class NTXKRYPublicKeyComputeAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYPublicKeyComputeAlgorithm)
  virtual NTXKRYKey computeKey(const NTXKRYKey& privateKey) = 0;
};

// Failure code 572010.
class NTXKRYPublicKeyGenAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYPublicKeyGenAlgorithm)
  virtual NTXKRYKeyPair generateKeyPair() = 0;
};

// A length of 0 gives an empty buffer.  Failure code 572009.
class NTXKRYRandomDataGenAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYRandomDataGenAlgorithm)
  virtual NTXBuffer generateRandomData(uint64_t length) = 0;
  virtual void updateSeed(const NTXASNCBuffer& seed) = 0;
};

// generateInitVector(0) asks for the algorithm's own vector length.  Failure code
// 572011.
class NTXKRYSecretKeyGenAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYSecretKeyGenAlgorithm)
  virtual NTXKRYKey generateKey() = 0;
  virtual NTXBuffer generateInitVector(uint64_t length) = 0;
};

// Failure code 572014.
class NTXKRYSignatureAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYSignatureAlgorithm)
  virtual NTXBuffer signData(const NTXASNCBuffer& data) = 0;
  virtual void signDataInit() = 0;
  virtual void signDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual NTXBuffer signDataFinal() = 0;
};

// verifyData runs Init, Update with the data and Final with the signature.  Failure
// code 572015.
class NTXKRYVerificationAlgorithm : public NTXKRYAlgorithm {
  NTXKRY_KIND_IDENTITY(NTXKRYVerificationAlgorithm)
  virtual bool verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) = 0;
  virtual void verifyDataInit() = 0;
  virtual void verifyDataUpdate(const NTXASNCBuffer& data) = 0;
  virtual bool verifyDataFinal(const NTXASNCBuffer& signature) = 0;
};
