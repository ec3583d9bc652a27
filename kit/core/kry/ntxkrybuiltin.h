// The built-in provider NTXRorevazeKRYKRYAlgorithmFactory: the SHA-2 digests and
// HMAC-SHA-256 in the kit's own code (ntxkrysha2.h), and the RSA signature and
// verification algorithms over the same digests.  Every other make operation answers
// null.  Stateless: one instance may serve any number of threads.
//
// The digest objects collect all data given to them and hash it in one piece when the
// digest is asked for; digestDataFinal leaves the data as it was, so a second Final
// gives the same value and an Update after Final extends the same message.
#pragma once


#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrysha2.h"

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
  NTXBuffer d_data;  // collected since the last Init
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
  NTXBuffer d_key;   // sensitive
  NTXBuffer d_data;  // collected since the last Init
};

// PKCS#1 v1.5 signatures over SHA-2 (RFC 8017 EMSA-PKCS1-v1_5): the digest and the
// DigestInfo are the kit's own, the RSA operation with the key is the process-wide
// default provider's (no RSA there: 572006).  Data is collected until Final; Final
// leaves it, so a second Final works on the same data.
class NTXRorevazeKRYSignatureAlgorithm : public NTXKRYSignatureAlgorithm {
 public:
  // key: a private RSA key in PrivateKeyInfo form; cid: SHA256WithRSA, SHA384WithRSA,
  // SHA512WithRSA or SHA224WithRSA.
  NTXRorevazeKRYSignatureAlgorithm(const NTXKRYKey& key, const NTXRorevazeKRYUtility::AlgorithmCID& cid);
  ~NTXRorevazeKRYSignatureAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer signData(const NTXASNCBuffer& data) override;
  void signDataInit() override;
  void signDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer signDataFinal() override;

  // The DER DigestInfo of the identifier's digest OID and the digest, its parameters
  // NULL (withNull) or absent.
  static NTXBuffer digestInfo(NTXRorevazeKRYUtility::AlgorithmCID cid, const NTXBuffer& digest, bool withNull);

 private:
  NTXKRYKey d_key;
  NTXRorevazeKRYUtility::AlgorithmCID d_cid;
  NTXBuffer d_data;
};

// Verification: the unpadded block must be a DigestInfo naming the identifier's
// digest (else 572015 "Invalid OID"), with NULL or absent parameters (else 572015
// "Invalid parameter"); a different digest gives false; for an equal digest the raw
// block is checked whole (checkBlock).
class NTXRorevazeKRYVerificationAlgorithm : public NTXKRYVerificationAlgorithm {
 public:
  NTXRorevazeKRYVerificationAlgorithm(const NTXKRYKey& key, const NTXRorevazeKRYUtility::AlgorithmCID& cid);
  ~NTXRorevazeKRYVerificationAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  bool verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) override;
  void verifyDataInit() override;
  void verifyDataUpdate(const NTXASNCBuffer& data) override;
  bool verifyDataFinal(const NTXASNCBuffer& signature) override;

  // The raw RSA block as RFC 8017 8.2.2 builds it: 00 01, at least eight FF, 00,
  // then exactly one of the two DigestInfo encodings.  Nothing looser: a check that
  // skips the padding bytes lets forged blocks through.  A wrong start, padding or
  // separator throws NTXKRYException 572015 "Invalid padding"; anything else after the
  // separator 572004 "Invalid padding".
  static void checkBlock(const NTXASNCBuffer& raw, const NTXBuffer& withNull, const NTXBuffer& withoutParameters);

 private:
  NTXKRYKey d_key;
  NTXRorevazeKRYUtility::AlgorithmCID d_cid;
  NTXBuffer d_data;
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
  // A private RSA key in PrivateKeyInfo form (else null).
  NTXKRYSignatureAlgorithm* make_SHA256WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA384WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA512WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYSignatureAlgorithm* make_SHA224WithRSA_SignatureAlgorithm(const NTXKRYKey& key) const override;
  // A public RSA key in SubjectPublicKeyInfo form (else null).
  NTXKRYVerificationAlgorithm* make_SHA256WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA384WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA512WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYVerificationAlgorithm* make_SHA224WithRSA_VerificationAlgorithm(const NTXKRYKey& key) const override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
