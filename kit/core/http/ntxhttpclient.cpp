// Framing is found by searching all received bytes, ignoring case: "content-length:"
// anywhere gives Content-Length framing (it wins over chunked coding), else
// "transfer-encoding:" with "chunked" at or after it gives chunked coding, else the
// reply runs to the peer's close.  A reply that ends before its framing says (no header
// end, fewer bytes than announced, a close inside a chunk or before any chunk of size
// 0) is a failure, not a whole reply.  Lengths and chunk sizes past an int are held at
// INT_MAX + 1: no reply of that size fits maxPayload, so the limit still ends it.
#include "kit/core/http/ntxhttpclient.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;

void traceMessage(const char* text, unsigned long length) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kCommon, NTXTRACE_TYPE_MESSAGE))
    t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, length);
}

void traceException(const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(kCommon, *NTXTrace::s_defaultTracePtr);
}

[[noreturn]] void fail(int line, int code, const char* message) {
  throw NTXHTTPClientException(NTX_SRC, line, code, message);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(const std::string& s, size_t pos, size_t n, const char* word) {
  const size_t w = std::strlen(word);
  if (n != w) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(s[pos + i]) != word[i]) return false;
  return true;
}

enum class Framing { Close, Length, Chunked };

// What a length or chunk size is held at: one past any reply maxPayload allows.
constexpr long long kBeyondInt = static_cast<long long>(INT_MAX) + 1;

struct HeadInfo {
  Framing framing = Framing::Close;
  long long length = 0;  // Content-Length, at most kBeyondInt
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first position of word in data[from, end) ignoring case, or npos.
size_t findIgnoreCase(const std::string& data, const char* word, size_t from = 0) {
  const size_t w = std::strlen(word);
  for (size_t i = from; i + w <= data.size(); ++i)
    if (equalsIgnoreCase(data, i, w, word)) return i;
  return std::string::npos;
}

// The framing of the received bytes, all of them searched.  The length is the decimal
// number after the first "content-length:" (blanks skipped; no digits give 0).
HeadInfo framingOf(const std::string& data) {
  HeadInfo info;
  static const char kLength[] = "content-length:";
  const size_t at = findIgnoreCase(data, kLength);
  if (at != std::string::npos) {
    info.framing = Framing::Length;
    size_t p = at + sizeof kLength - 1;
    while (p < data.size() && isBlank(data[p])) ++p;
    for (; p < data.size() && data[p] >= '0' && data[p] <= '9'; ++p) {
      // Held there, so that many digits cannot overflow the count.
      info.length = std::min(kBeyondInt, info.length * 10 + (data[p] - '0'));
    }
    return info;
  }
  const size_t coding = findIgnoreCase(data, "transfer-encoding:");
  if (coding != std::string::npos && findIgnoreCase(data, "chunked", coding) != std::string::npos)
    info.framing = Framing::Chunked;
  return info;
}
}  // namespace

NTXHTTPClientException::NTXHTTPClientException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}
NTXHTTPClientException::NTXHTTPClientException(const NTXString& file, int line, int error, const NTXString& message,
                                               int extra)
    : NTXException(file, line, error, message, extra) {}
NTXHTTPClientException::NTXHTTPClientException(const NTXHTTPClientException& other) : NTXException(other) {}
NTXHTTPClientException::~NTXHTTPClientException() {}
bool NTXHTTPClientException::isKindOf(const NTXString& name) const {
  return name == "NTXHTTPClientException" || NTXException::isKindOf(name);
}
NTXString NTXHTTPClientException::getInstanceName() const { return getClassName(); }
NTXString NTXHTTPClientException::getClassName() { return NTXString("NTXHTTPClientException"); }

NTXHttpClient::NTXHttpClient(int maxPayload_, int timeout)
    : httpChannel(nullptr), maxPayload(maxPayload_), readBuffer(nullptr) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::NTXHttpClient()");
  try {
    httpChannel = new NTXHTTPChannel();
  } catch (const NTXHTTPChannelException& e) {
    traceException(e);
    throw;
  }
  httpChannel->setTimeout(timeout);
  readBuffer = new unsigned char[readBufferSize];
}

NTXHttpClient::NTXHttpClient(NTXHTTPChannel* channel, int maxPayload_)
    : httpChannel(channel), maxPayload(maxPayload_), readBuffer(nullptr) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::NTXHttpClient(httpChannel, maxPayload)");
  readBuffer = new unsigned char[readBufferSize];
}

NTXHttpClient::~NTXHttpClient() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::~NTXHttpClient()");
  closeChannel();
  delete httpChannel;
  delete[] readBuffer;
}

bool NTXHttpClient::isKindOf(const NTXString& name) const { return name == "NTXHttpClient"; }
NTXString NTXHttpClient::getInstanceName() const { return getClassName(); }
NTXString NTXHttpClient::getClassName() { return NTXString("NTXHttpClient"); }

const char* NTXHttpClient::getURL() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::getURL()");
  return httpChannel->getURL();
}

void NTXHttpClient::setURL(const char* text) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::setURL()");
  httpChannel->setURL(text);
}

const NTXHTTPChannel& NTXHttpClient::getSocketChannel() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::getSocketChannel()");
  return *httpChannel;
}

bool NTXHttpClient::isUsingProxy() const { return httpChannel->isUsingProxy(); }

void NTXHttpClient::setProxy(const char* host, unsigned int port) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::setProxy()");
  httpChannel->setProxy(host, port);
}

const char* NTXHttpClient::getProxyServer() const {
  return httpChannel->isUsingProxy() ? httpChannel->getProxyServer() : nullptr;
}
int NTXHttpClient::getProxyPort() const { return httpChannel->getProxyPort(); }
void NTXHttpClient::setTimeout(long seconds) { httpChannel->setTimeout(seconds); }
long NTXHttpClient::getTimeout() const { return httpChannel->getTimeout(); }

bool NTXHttpClient::openChannel() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::openChannel()");
  try {
    return httpChannel->open();
  } catch (const NTXHTTPChannelException& e) {
    traceException(e);
    return false;
  }
}

bool NTXHttpClient::closeChannel() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::closeChannel()");
  return httpChannel->close();
}

bool NTXHttpClient::reconnectIfNeeded(const NTXBuffer& url) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::reconnectIfNeeded()");
  const NTXString text(reinterpret_cast<const char*>(url.getValue()), url.getLength());
  const char* current = httpChannel->getURL();
  if (!current || text.compare(current) != 0) httpChannel->setURL(text.c_str());
  return openChannel();
}

namespace {
// The channel's three error codes are thrown, after a trace message; a count passes.
int ioResult(int n, const char* message) {
  if (n == NTX_HTTPCLN_ERR_INVALID_STATE || n == NTX_HTTPCLN_ERR_SOCKET_CLOSED || n == NTX_HTTPCLN_ERR_IO_ERROR) {
    char text[64];
    const int len = std::snprintf(text, sizeof text, "We got socket error %d\n", n);
    traceMessage(text, static_cast<unsigned long>(len));
    throw NTXHTTPClientException(NTX_SRC, __LINE__, n, message);
  }
  return n;
}
}  // namespace

int NTXHttpClient::readBytes(void* buffer, int length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::readBytes()");
  return ioResult(httpChannel->readData(buffer, length), "http data read error");
}

int NTXHttpClient::sendBytes(void* buffer, int length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::sendBytes()");
  return ioResult(httpChannel->writeData(buffer, length), "http Data write error");
}

void NTXHttpClient::checkMaxPayload(int total) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::checkMaxPayload()");
  if (total > maxPayload) fail(__LINE__, NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR, "Max payload size exceeded");
}

bool NTXHttpClient::isSendableURL(const NTXBuffer& url) {
  const unsigned char* p = url.getValue();
  for (unsigned i = 0; i < url.getLength(); ++i)
    if (p[i] <= 0x20 || p[i] == 0x7f) return false;
  return true;
}

// All bytes received in one exchange, read through readBytes with the limit checked
// at every growth.
struct NTXHttpClient::Reader {
  NTXHttpClient& client;
  std::string data;
  // Reads at most want bytes (never more than the read buffer); 0 when the peer closed.
  int more(int want = readBufferSize) {
    if (want > readBufferSize) want = readBufferSize;
    const int n = client.readBytes(client.readBuffer, want);
    if (n > 0) {
      data.append(reinterpret_cast<const char*>(client.readBuffer), static_cast<size_t>(n));
      client.checkMaxPayload(data.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(data.size()));
    }
    return n;
  }
  // Until data holds at least n bytes from pos; false when the peer closed first.
  bool need(size_t pos, size_t n) {
    while (data.size() - pos < n)
      if (more() == 0) return false;
    return true;
  }
};

int NTXHttpClient::getResponse(const NTXBuffer& request, NTXBuffer& response, bool includeHeaders) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpClient::getResponse()");
  Reader in{*this, std::string()};
  try {
    const unsigned char* p = request.getValue();
    unsigned left = request.getLength();
    while (left > 0) {
      const int chunk = left > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(left);
      const int sent = sendBytes(const_cast<unsigned char*>(p), chunk);
      p += sent;
      left -= static_cast<unsigned>(sent);
    }
    const int rc = readResponse(in, response, includeHeaders);
    closeChannel();
    return rc;
  } catch (const NTXHTTPClientException& e) {
    traceException(e);
    response.clear();
    closeChannel();
    return e.getError();
  }
}

int NTXHttpClient::readResponse(Reader& in, NTXBuffer& response, bool includeHeaders) {
  if (in.more() == 0) return NTX_HTTPCLN_ERR_IO_ERROR;
  size_t headEnd;
  while ((headEnd = in.data.find("\r\n\r\n")) == std::string::npos)
    if (in.more() == 0) break;
  const bool complete = headEnd != std::string::npos;
  const HeadInfo head = framingOf(in.data);
  if (!complete) {
    if (head.framing == Framing::Close) {
      std::string text = "We did not get a content length header nor was it a chunked message. "
                         "First 100 bytes of response is:  ";
      text.append(in.data, 0, 100);
      traceMessage(text.data(), text.size());
      return NTX_HTTPCLN_ERR_IO_ERROR;
    }
    // A framed reply without its header end is cut short: not a reply at all.
    fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, "incomplete header block");
  }
  const size_t bodyStart = headEnd + 4;
  const size_t from = includeHeaders ? 0 : bodyStart;
  switch (head.framing) {
    case Framing::Length: {
      const size_t expected = bodyStart + static_cast<size_t>(head.length);
      if (expected <= static_cast<size_t>(maxPayload)) in.data.reserve(expected);
      // A reply cut before its announced length would pass for a whole one.
      while (in.data.size() < expected)
        if (in.more(static_cast<int>(std::min<size_t>(expected - in.data.size(), readBufferSize))) == 0)
          fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, "connection closed before the announced length");
      // Every received byte, also any after the announced length.
      if (in.data.size() > from) response.append(in.data.size() - from, in.data.data() + from);
      return 0;
    }
    case Framing::Close:
      while (in.more() != 0) {
      }
      if (in.data.size() > from) response.append(in.data.size() - from, in.data.data() + from);
      return 0;
    case Framing::Chunked:
      break;
  }
  std::string body;
  readChunks(in, bodyStart, body);
  if (!body.empty()) response.append(body.size(), body.data());
  return 0;
}

void NTXHttpClient::readChunks(Reader& in, size_t pos, std::string& body) {
  // A body cut before its last chunk would pass for a whole one.
  static const char kCut[] = "chunked body ended before its last chunk";
  bool afterData = false;  // a chunk of a size other than 0 was just taken
  // A size line of 0 that is not "0\r\n" (a last chunk with an extension) does not end
  // the chunks; the peer's close after it then ends them as a whole body.
  bool sawLast = false;
  for (;;) {
    if (afterData) {
      // The CR LF after a chunk's data, not looked at.
      if (!in.need(pos, 2)) fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, kCut);
      pos += 2;
    }
    if (!in.need(pos, 3)) {
      if (sawLast) return;
      fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, kCut);
    }
    if (in.data.compare(pos, 3, "0\r\n") == 0) return;
    size_t eol;
    while ((eol = in.data.find("\r\n", pos)) == std::string::npos) {
      if (in.more() != 0) continue;
      if (sawLast) return;
      fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, kCut);
    }
    // The size line: blanks, hexadecimal digits up to the first other character (no
    // digits: 0).
    size_t q = pos;
    while (q < eol && isBlank(in.data[q])) ++q;
    long long size = 0;
    for (; q < eol; ++q) {
      const char c = in.data[q];
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else break;
      // Held there, so that many digits cannot overflow the count.
      size = std::min(kBeyondInt, size * 16 + v);
    }
    pos = eol + 2;
    afterData = size != 0;
    if (!afterData) {
      sawLast = true;
      continue;
    }
    const size_t n = static_cast<size_t>(size);
    if (!in.need(pos, n)) fail(__LINE__, NTX_HTTPCLN_ERR_IO_ERROR, kCut);
    body.append(in.data, pos, n);
    pos += n;
  }
}
