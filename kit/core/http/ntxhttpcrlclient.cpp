/*
 * Fetches one document per call with an HTTP GET, on top of the base client's channel. A call
 * screens the URL, lets reconnectIfNeeded put it on the channel and connect, and then builds the
 * request text from the channel's parsed URL, so these steps cannot change places. The base
 * class's getResponse sends that text, collects the framed reply and closes the connection, which
 * is why the next call connects again.
 */
#include "kit/core/http/ntxhttpcrlclient.h"

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;
}

NTXHttpCRLClient::NTXHttpCRLClient(int maxPayload_, int timeout) : NTXHttpClient(maxPayload_, timeout) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpCRLClient::NTXHttpCRLClient()");
}

NTXHttpCRLClient::NTXHttpCRLClient(NTXHTTPChannel* channel, int maxPayload_) : NTXHttpClient(channel, maxPayload_) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpCRLClient::NTXHttpCRLClient(httpChannel)");
}

NTXHttpCRLClient::~NTXHttpCRLClient() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpCRLClient::~NTXHttpCRLClient()");
}

int NTXHttpCRLClient::getHttpResponse(const NTXBuffer& url, const NTXBuffer& extraHeaders, NTXBuffer& response,
                                      bool includeHeaders) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpCRLClient::getHttpResponse()");
  // The URL comes from a certificate: a CR LF in it would split the request.
  if (!isSendableURL(url)) return NTX_HTTPCLN_ERR_NOT_SUPPROTED;
  if (!reconnectIfNeeded(url)) return NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED;
  // The parsed URL belongs to this call only after reconnectIfNeeded has set it, so the scheme is
  // tested here and not before.
  if (httpChannel->getURLObject().protocol != NTXURL::HTTP) return NTX_HTTPCLN_ERR_NOT_SUPPROTED;
  return getViaGet(response, extraHeaders, includeHeaders);
}

int NTXHttpCRLClient::getViaGet(NTXBuffer& response, NTXBuffer extraHeaders, bool includeHeaders) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpCRLClient::getViaGet()");
  const NTXURL& url = httpChannel->getURLObject();
  NTXString text("GET ");
  // The proxy's absolute form leaves out the URL's user information: a password in it
  // would otherwise travel in the clear to the proxy.
  if (httpChannel->isUsingProxy()) text += url.getURLWithoutUserInfo();
  else if (url.path.empty()) text += "/";
  else text += url.path;
  text += " HTTP/1.1\r\nHOST: ";
  text += url.host;
  text += "\r\n";
  // Extra lines must end in their own CR LF, because the CR LF added below is the empty line that
  // ends the head. With none, path /a and host h give "GET /a HTTP/1.1", "HOST: h" and the empty
  // line.
  const char* extra = extraHeaders.c_str();
  if (*extra) text += extra;
  text += "\r\n";
  return getResponse(NTXBuffer(text), response, includeHeaders);
}

bool NTXHttpCRLClient::isKindOf(const NTXString& name) const { return name == "NTXHttpCRLClient"; }
NTXString NTXHttpCRLClient::getInstanceName() const { return getClassName(); }
NTXString NTXHttpCRLClient::getClassName() { return NTXString("NTXHttpCRLClient"); }

NTXHttpCRLClient* NTXHttpCRLClient::duplicate() const {
  NTXHttpCRLClient* copy = new NTXHttpCRLClient(maxPayload, static_cast<int>(getTimeout()));
  // Without a proxy getProxyServer gives null, so the setting is carried over only when one is in
  // use.
  if (isUsingProxy()) copy->setProxy(getProxyServer(), static_cast<unsigned>(getProxyPort()));
  return copy;
}
