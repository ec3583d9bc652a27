// NTXHttpCRLClient: fetches a document (a CRL) from an http URL with one GET per call.
#pragma once

#include "kit/core/http/ntxhttpclient.h"

class NTXHttpCRLClient : public NTXHttpClient {
 public:
  NTXHttpCRLClient(int maxPayload, int timeout);
  NTXHttpCRLClient(NTXHTTPChannel* httpChannel, int maxPayload);
  ~NTXHttpCRLClient() override;

  // One GET of url with the extra header lines (each with its own CR LF): 0, or
  // 573503 (no connection), 573507 (not http, or a URL that cannot go into a request
  // line), or getResponse's codes.
  int getHttpResponse(const NTXBuffer& url, const NTXBuffer& extraHeaders, NTXBuffer& response,
                      bool includeHeaders) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  // Same limit, time-out and proxy, a channel of its own, no URL; the caller owns it.
  virtual NTXHttpCRLClient* duplicate() const;
  static NTXString getClassName();

  // The GET of the channel's URL, then getResponse.
  int getViaGet(NTXBuffer& response, NTXBuffer extraHeaders, bool includeHeaders);
};
