// NTXHttpClient: the abstract HTTP/1.1 client over one owned NTXHTTPChannel.  A
// subclass builds the request; getResponse sends it on a fresh connection, reads the
// reply framed by Content-Length, chunked coding or the peer's close, within the
// channel's time-out and maxPayload bytes, and closes the connection.
#pragma once

#include <cstddef>
#include <string>

#include "kit/core/http/ntxhttpchannel.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXHTTPClientException : public NTXException {
 public:
  NTXHTTPClientException(const NTXString& file, int line, int error, const NTXString& message);
  NTXHTTPClientException(const NTXString& file, int line, int error, const NTXString& message, int extra);
  NTXHTTPClientException(const NTXHTTPClientException& other);
  ~NTXHTTPClientException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXHttpClient {
 public:
  static constexpr int readBufferSize = 10240;  // no read asks for more

  // A channel of its own with this time-out.
  NTXHttpClient(int maxPayload, int timeout);
  // Takes over httpChannel (owned from now, not null) with its settings.
  NTXHttpClient(NTXHTTPChannel* httpChannel, int maxPayload);
  virtual ~NTXHttpClient();
  NTXHttpClient(const NTXHttpClient&) = delete;
  NTXHttpClient& operator=(const NTXHttpClient&) = delete;

  // One exchange with the URL: 0, or a transport error code (573501 to 573508).
  virtual int getHttpResponse(const NTXBuffer& url, const NTXBuffer& request, NTXBuffer& response,
                              bool includeHeaders) = 0;
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  const char* getURL() const;
  void setURL(const char* text);
  const NTXHTTPChannel& getSocketChannel() const;
  bool isUsingProxy() const;
  void setProxy(const char* host, unsigned int port);
  const char* getProxyServer() const;  // null while no proxy is set
  int getProxyPort() const;
  void setTimeout(long seconds);
  long getTimeout() const;
  int getMaxPayload() const { return maxPayload; }

  // The channel's open; a channel exception is traced and gives false.
  bool openChannel();
  bool closeChannel();
  // Points the channel at url (when it differs) and opens a new connection.
  bool reconnectIfNeeded(const NTXBuffer& url);
  // Sends request, reads the framed reply and appends its body (with includeHeaders
  // and no chunked coding: the head and the body) to response.  0, or an error code
  // with response emptied: the channel's codes, 573506 for an empty, unframed-and-cut,
  // truncated or badly framed reply, 573508 beyond maxPayload.  The connection is
  // closed after it.
  int getResponse(const NTXBuffer& request, NTXBuffer& response, bool includeHeaders);
  // The channel's read / write; its error codes are thrown as NTXHTTPClientException.
  int readBytes(void* buffer, int length);
  int sendBytes(void* buffer, int length);
  // Throws NTXHTTPClientException 573508 when total is above maxPayload.
  void checkMaxPayload(int total);

  // Whether a URL may go into a request line: no control character, space or DEL.
  static bool isSendableURL(const NTXBuffer& url);

 protected:
  NTXHTTPChannel* httpChannel;   // owned, never null
  int maxPayload;                // bytes one reply may bring, head and framing included
  unsigned char* readBuffer;     // readBufferSize bytes, owned

 private:
  struct Reader;
  int readResponse(Reader& in, NTXBuffer& response, bool includeHeaders);
  // The chunked body from pos on into body; throws when the reply ends before its last chunk.
  void readChunks(Reader& in, size_t pos, std::string& body);
};
