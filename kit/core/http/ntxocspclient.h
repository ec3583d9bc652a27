// NTXOcspClient: carries one OCSP request to a responder over HTTP, by POST (the DER
// as body) or GET (the base64 text in the path), and returns the whole reply.
#pragma once

#include "kit/core/http/ntxhttpclient.h"

class NTXOcspClient : public NTXHttpClient {
 public:
  NTXOcspClient(int maxPayload, bool viaPOST, int timeout);
  NTXOcspClient(NTXHTTPChannel* httpChannel, int maxPayload, bool viaPOST);
  ~NTXOcspClient() override;

  // 0, 573503 (no connection), 573507 (not http, or a URL that cannot go into a
  // request line), or getResponse's codes; the reply comes with its head.  The flag
  // is not used.
  int getHttpResponse(const NTXBuffer& url, const NTXBuffer& payload, NTXBuffer& response, bool flag) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  virtual NTXOcspClient* duplicate() const;
  static NTXString getClassName();

  // payload: the DER request.
  int getViaPost(const NTXBuffer& payload, NTXBuffer& response);
  // payload: the request's base64 text, sent in the path (RFC 2560 appendix A).
  int getViaGet(const NTXBuffer& payload, NTXBuffer& response);

  bool viaPOST;
};
