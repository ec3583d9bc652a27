// Digests and keyed digests (HMAC) over the crypto library, named by the provider's
// digest-name constants (crxkrynames.h).  Init starts a message unless one is running
// (a running one is kept); an Update or Final on a new object starts one first; an
// Update after Final starts a new message; a Final right after a Final throws.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/provider/crxkryapi.h"

class CRXKRYDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  // Throws 572006 "CRX_EVP_get_digestbyname" for a name the library does not offer.
  CRXKRYDigestAlgorithm(const CRXKRYAPI& api, const char* const& digestName);
  ~CRXKRYDigestAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  void digestDataInit() override;
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer digestDataFinal() override;

 private:
  CRXKRYAPI d_api;
  const EVP_MD* d_digest;  // the library's
  EVP_MD_CTX* d_context;   // owned
  bool d_finished;
  bool d_started;
};

class CRXKRYKeyedDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  CRXKRYKeyedDigestAlgorithm(const CRXKRYAPI& api, const char* const& digestName, const NTXASNCBuffer& key);
  ~CRXKRYKeyedDigestAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  void digestDataInit() override;
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer digestDataFinal() override;

 private:
  CRXKRYAPI d_api;
  const EVP_MD* d_digest;
  HMAC_CTX* d_context;  // owned
  bool d_finished;
  bool d_started;
  NTXBuffer d_key;  // sensitive
};
