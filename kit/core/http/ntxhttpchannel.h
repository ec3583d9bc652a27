// NTXHTTPChannel: one TCP connection to an HTTP URL's host and port, or to a proxy in
// their place, read and written with a wait limit per operation.  It knows nothing of
// HTTP.  This header also holds the error codes of the whole HTTP transport.
#pragma once

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxurl.h"

constexpr int NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR = 573501;
constexpr int NTX_HTTPCLN_ERR_SOCKET_CREATE_ERROR = 573502;
constexpr int NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED = 573503;
constexpr int NTX_HTTPCLN_ERR_INVALID_STATE = 573504;
constexpr int NTX_HTTPCLN_ERR_SOCKET_CLOSED = 573505;
constexpr int NTX_HTTPCLN_ERR_IO_ERROR = 573506;
constexpr int NTX_HTTPCLN_ERR_NOT_SUPPROTED = 573507;
constexpr int NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR = 573508;

class NTXHTTPChannelException : public NTXException {
 public:
  NTXHTTPChannelException(const NTXString& file, int line, int error, const NTXString& message);
  NTXHTTPChannelException(const NTXString& file, int line, int error, const NTXString& message, int extra);
  NTXHTTPChannelException(const NTXHTTPChannelException& other);
  ~NTXHTTPChannelException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXHTTPChannel {
 public:
  // Closed, time-out 30 s, no proxy.  Throws NTXHTTPChannelException 573501 when the
  // socket library cannot start.
  NTXHTTPChannel();
  virtual ~NTXHTTPChannel();
  NTXHTTPChannel(const NTXHTTPChannel&) = delete;
  NTXHTTPChannel& operator=(const NTXHTTPChannel&) = delete;

  virtual const char* getURL() const;             // null when no URL is set
  virtual void setURL(const char* text);          // an open socket is not touched
  virtual const NTXURL& getURLObject() const;
  // Closes, then connects to the URL's host and port (or the proxy); true when connected.
  virtual bool open();
  virtual bool close();                           // always true
  virtual void setTimeout(long seconds);          // 0 or less: no limit
  virtual long getTimeout() const;
  virtual void setProxy(const char* host, unsigned int port);
  virtual bool isUsingProxy() const;
  virtual const char* getProxyServer() const;
  virtual int getProxyPort() const;
  // A byte count (0: the peer closed; the socket is kept) or 573504 (no socket),
  // 573505 (the call failed) or 573506 (time-out); the last two close the socket.
  virtual int readData(void* buffer, int length);
  virtual int writeData(void* buffer, int length);
  virtual bool isChannelOpen() const;
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  void setServerName(const NTXString& host);
  const char* getServerName() const;

 private:
  bool OpenChannel();
  // Connects to the first resolved address that gives a socket, blocking and without
  // a time limit; a refused connect ends the attempt.
  bool OpenChannel_real(const char* host, unsigned int port);
  void CloseChannel();
  bool StartSockets();
  void StopSockets();
  // Waits until the socket is ready for events; false on time-out or failure.
  bool waitFor(short events);

  NTXURL url;
  // -1 when no socket is held: descriptor 0 is a socket like any other when standard
  // input is closed, and taking 0 for none would leave such a socket unread and unclosed.
  int channelSocket;
  long timeout;        // seconds per read or write; 0 or less: no limit
  bool usingProxy;
  NTXString proxyServer;
  int proxyPort;
};
