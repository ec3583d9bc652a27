// The crypto layer's exceptions and its error codes (range 572001-572022).
// NTXKRYException carries a crypto code (or a general kit code); NTXCRXException
// marks a failed call into the crypto library and folds the library's result and
// error text into its message.  Neither adds data to NTXException.
#pragma once

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"

constexpr int NTXKRY_ERR_INVALID_POLICY_LIBRARY = 572001;
constexpr int NTXKRY_ERR_POLICY_LIBRARY_NOT_FOUND = 572002;
constexpr int NTXKRY_ERR_INVALID_IMPL_LIBRARY = 572003;
constexpr int NTXKRY_ERR_INVALID_ALGORITHM = 572004;
constexpr int NTXKRY_ERR_ALGORITHM_INIT_FAILED = 572005;
constexpr int NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED = 572006;
constexpr int NTXKRY_ERR_INVALID_KEY = 572007;
constexpr int NTXKRY_ERR_KEY_INIT_FAILED = 572008;
constexpr int NTXKRY_ERR_RANDOMDATAGEN_FAILED = 572009;
constexpr int NTXKRY_ERR_PUBLICKEYGEN_FAILED = 572010;
constexpr int NTXKRY_ERR_SECRETKEYGEN_FAILED = 572011;
constexpr int NTXKRY_ERR_DIGEST_FAILED = 572012;
constexpr int NTXKRY_ERR_KEYEDDIGEST_FAILED = 572013;
constexpr int NTXKRY_ERR_SIGNATURE_FAILED = 572014;
constexpr int NTXKRY_ERR_VERIFICATION_FAILED = 572015;
constexpr int NTXKRY_ERR_ENCRYPTION_FAILED = 572016;
constexpr int NTXKRY_ERR_DECRYPTION_FAILED = 572017;
constexpr int NTXKRY_ERR_ENCODE_FAILED = 572018;
constexpr int NTXKRY_ERR_DECODE_FAILED = 572019;
constexpr int NTXKRY_ERR_COMPRESS_FAILED = 572020;
constexpr int NTXKRY_ERR_DECOMPRESS_FAILED = 572021;
constexpr int NTXKRY_ERR_COMPUTEKEY_FAILED = 572022;

class NTXKRYException : public NTXException {
 public:
  NTXKRYException(const NTXString& file, int line, int error, const NTXString& message);
  // The message becomes message + ": error " + detail.
  NTXKRYException(const NTXString& file, int line, int error, const NTXString& message, int detail);
  NTXKRYException(const NTXKRYException& other);
  ~NTXKRYException() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXCRXException : public NTXKRYException {
 public:
  NTXCRXException(const NTXString& file, int line, int error, const NTXString& message);
  // message + ": error " + result, then the library's text as it stands, right after
  // the number (the text brings its own leading blanks).
  NTXCRXException(const NTXString& file, int line, int error, const NTXString& message, int result,
                  const NTXString& libraryText);
  NTXCRXException(const NTXCRXException& other);
  ~NTXCRXException() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
