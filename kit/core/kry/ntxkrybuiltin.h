// The built-in provider NTXRorevazeKRYKRYAlgorithmFactory: the SHA-2 digests and
// HMAC-SHA-256 in the kit's own code (ntxkrysha2.h), and the RSA signature and
// verification algorithms over the same digests.  Every other make operation answers
// null.  Stateless: one instance may serve any number of threads.
//
// The digest objects hash as data arrives and keep only the partial block, so any
// amount of data can be given; digestDataFinal leaves the state as it was, so a second
// Final gives the same value and an Update after Final extends the same message.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrysha2.h"

class ntxRorevazeKRYSHA2Stream;

class NTXRorevazeKRYDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  explicit NTXRorevazeKRYDigestAlgorithm(const NTXRorevazeKRYUtility::AlgorithmCID& cid);
  ~NTXRorevazeKRYDigestAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  void digestDataInit() override;
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer digestDataFinal() override;

 private:
  NTXRorevazeKRYUtility::AlgorithmCID d_cid;
  std::unique_ptr<ntxRorevazeKRYSHA2Stream> d_stream;
};

// HMAC (RFC 2104) over SHA-256 with a 64-byte block; the key is kept in a sensitive
// buffer, long keys (65 bytes or more) replaced by their digest.
class NTXRorevazeKRYKeyedDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  NTXRorevazeKRYKeyedDigestAlgorithm(const NTXRorevazeKRYUtility::AlgorithmCID& cid, const NTXASNCBuffer& key);
  ~NTXRorevazeKRYKeyedDigestAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  // Starts a new message under the same key.
  void digestDataInit() override;
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  // The 32-byte HMAC of the data since the last Init (or construction).
  NTXBuffer digestDataFinal() override;

 private:
  // The 64-byte key block XOR pad into out.
  void keyBlock(unsigned char pad, unsigned char* out) const;
  NTXRorevazeKRYUtility::AlgorithmCID d_cid;
  NTXBuffer d_key;  // sensitive
  std::unique_ptr<ntxRorevazeKRYSHA2Stream> d_inner;
};

class NTXRorevazeKRYKRYAlgorithmFactory : public NTXKRYAlgorithmFactory {
 public:
  NTXRorevazeKRYKRYAlgorithmFactory();
  NTXRorevazeKRYKRYAlgorithmFactory(const NTXRorevazeKRYKRYAlgorithmFactory& other);
  ~NTXRorevazeKRYKRYAlgorithmFactory() override;
  NTXKRYAlgorithmFactory* duplicate() const override;

  NTXKRYDigestAlgorithm* make_SHA256_DigestAlgorithm() const override;
  NTXKRYDigestAlgorithm* make_SHA384_DigestAlgorithm() const override;
  NTXKRYDigestAlgorithm* make_SHA512_DigestAlgorithm() const override;
  NTXKRYDigestAlgorithm* make_SHA224_DigestAlgorithm() const override;
  // Null, with the trace record "Invalid KeyBlob", for an empty key.
  NTXKRYDigestAlgorithm* make_SHA256_KeyedDigestAlgorithm(const NTXASNCBuffer& key) const override;
  // A private RSA key in PrivateKeyInfo form (else null).  The RSA signature code is
  // not built yet: a matching key throws NTXKRYException 571004.
  NTXKRYSignatureAlgorithm* make_SHA256WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA384WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA512WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA224WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  // A public RSA key in SubjectPublicKeyInfo form (else null); a matching key throws
  // 571004 as the signatures do.
  NTXKRYVerificationAlgorithm* make_SHA256WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA384WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA512WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA224WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
