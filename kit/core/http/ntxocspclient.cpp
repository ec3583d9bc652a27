#include "kit/core/http/ntxocspclient.h"

#include <cstdio>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;

// The proxy's absolute form or the path ("/" when empty).  The absolute form leaves
// out the URL's user information: HTTP senders must not generate it, a proxy may
// refuse the request for it, and its password would go to the proxy in the clear.
NTXString targetOf(const NTXHTTPChannel& channel) {
  const NTXURL& url = channel.getURLObject();
  if (channel.isUsingProxy()) return url.getURLWithoutUserInfo();
  return url.path.empty() ? NTXString("/") : url.path;
}

NTXString headOf(const char* method, const NTXString& target, const NTXString& host, int length) {
  NTXString head(method);
  head += " ";
  head += target;
  head += " HTTP/1.1\r\nHOST:";
  head += host;
  char tail[96];
  std::snprintf(tail, sizeof tail, "\r\nContent-Type: application/ocsp-request\r\nContent-Length: %d\r\n\r\n", length);
  head += tail;
  return head;
}
}  // namespace

NTXOcspClient::NTXOcspClient(int maxPayload_, bool post, int timeout)
    : NTXHttpClient(maxPayload_, timeout), viaPOST(post) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::NTXOcspClient()");
}

NTXOcspClient::NTXOcspClient(NTXHTTPChannel* channel, int maxPayload_, bool post)
    : NTXHttpClient(channel, maxPayload_), viaPOST(post) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::NTXOcspClient(httpChannel, maxPayload, viaPOST)");
}

NTXOcspClient::~NTXOcspClient() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::~NTXOcspClient()");
}

int NTXOcspClient::getHttpResponse(const NTXBuffer& url, const NTXBuffer& payload, NTXBuffer& response, bool) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::getHttpResponse()");
  // The URL comes from a certificate: a CR LF in it would split the request.
  if (!isSendableURL(url)) return NTX_HTTPCLN_ERR_NOT_SUPPROTED;
  if (!reconnectIfNeeded(url)) return NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED;
  if (httpChannel->getURLObject().protocol != NTXURL::HTTP) {
    NTXTrace* t = NTXTrace::s_defaultTracePtr;
    if (t && t->isTracing(kCommon, NTXTRACE_TYPE_EXCEPTION))
      t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_EXCEPTION, "protocol not supported", 22);
    return NTX_HTTPCLN_ERR_NOT_SUPPROTED;
  }
  return viaPOST ? getViaPost(payload, response) : getViaGet(payload, response);
}

int NTXOcspClient::getViaPost(const NTXBuffer& payload, NTXBuffer& response) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::getViaPost()");
  NTXBuffer message(headOf("POST", targetOf(*httpChannel), httpChannel->getURLObject().host,
                           static_cast<int>(payload.getLength())));
  message += payload;
  return getResponse(message, response, true);
}

int NTXOcspClient::getViaGet(const NTXBuffer& payload, NTXBuffer& response) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXOcspClient::getViaGet()");
  NTXString target = targetOf(*httpChannel);
  if (target.empty() || target[target.size() - 1] != '/') target += "/";
  // The base64 text URL-encoded; line breaks an encoder may put in are left out.
  const unsigned char* p = payload.getValue();
  for (unsigned i = 0; i < payload.getLength(); ++i) {
    switch (p[i]) {
      case '+': target += "%2B"; break;
      case '/': target += "%2F"; break;
      case '=': target += "%3D"; break;
      case '\r': case '\n': case ' ': case '\t': break;
      default:
        if (p[i] < 0x21 || p[i] >= 0x7f) {
          char esc[4];
          std::snprintf(esc, sizeof esc, "%%%02X", p[i]);
          target += esc;
        } else {
          target += static_cast<char>(p[i]);
        }
    }
  }
  // A GET carries no body: Content-Length 0, so no proxy waits for one.
  const NTXBuffer message(headOf("GET", target, httpChannel->getURLObject().host, 0));
  return getResponse(message, response, true);
}

bool NTXOcspClient::isKindOf(const NTXString& name) const { return name == "NTXOcspClient"; }
NTXString NTXOcspClient::getInstanceName() const { return getClassName(); }
NTXString NTXOcspClient::getClassName() { return NTXString("NTXOcspClient"); }

NTXOcspClient* NTXOcspClient::duplicate() const {
  NTXOcspClient* copy = new NTXOcspClient(maxPayload, viaPOST, static_cast<int>(getTimeout()));
  if (isUsingProxy()) copy->setProxy(getProxyServer(), static_cast<unsigned>(getProxyPort()));
  return copy;
}
