// IPv4 TCP sockets: addresses with name look-ups, connected sockets with their streams and
// listening sockets.  Connected sockets are non-blocking; reads and writes wait with select.
#pragma once

#include <netinet/in.h>

#include "scanner/base/ByteArray.h"
#include "scanner/base/Object.h"
#include "scanner/base/Streams.h"
#include "scanner/base/String.h"

class InetAddress : public Object {
 public:
  // 127.0.0.1, port 0.
  InetAddress();
  explicit InetAddress(const sockaddr_in& address);
  InetAddress(const InetAddress& other);
  InetAddress& operator=(const InetAddress& other);

  // A dotted numeric host is looked up in reverse, any other by name; -250 on failure.
  static long getByName(const char* host, InetAddress& result);
  // The address of the host name; 127.0.0.1 when it cannot be looked up.
  static InetAddress getLocalHost();

  // The four bytes in network order.
  ByteArray getAddress() const;
  String getHostAddress() const;
  // The official name from a reverse look-up; -251 on failure.
  long getHostName(String& name) const;
  sockaddr_in* toSockAddr(int port, sockaddr_in* out) const;
  bool isMulticastAddress() const;
  String toString() const override;

 private:
  sockaddr_in addr;
};

class SocketInputStream : public InputStream {
 public:
  explicit SocketInputStream(int fd) : fd(fd), timeout(0) {}
  using InputStream::read;
  int read() override;
  // Waits (for ever with a time-out of 0); recv's result, 0 on time-out or when the peer
  // closed, -1 or -2 on failure.
  int read(char* buffer, int size) override;
  // 1 when data can be read at once.
  int available() override;
  void setTimeout(int ms) { timeout = ms; }
  int getTimeout() const { return timeout; }

 private:
  int fd;
  int timeout;
};

class SocketOutputStream : public OutputStream {
 public:
  explicit SocketOutputStream(int fd) : fd(fd) {}
  using OutputStream::write;
  void write(int byte) override;
  // Sends everything, waiting for writability; stops silently on failure.
  void write(const char* data, int length) override;

 private:
  int fd;
};

class Socket : public Object {
 public:
  // An unconnected TCP socket.
  Socket();
  Socket(const InetAddress& address, int port);
  Socket(const char* host, int port);
  Socket(const InetAddress& address, int port, const InetAddress& localAddress, int localPort);
  // Adopts an accepted descriptor.
  Socket(int descriptor, const InetAddress* address, int port);
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  InputStream* getInputStream() { return input; }
  OutputStream* getOutputStream() { return output; }
  const InetAddress* getInetAddress() const { return remote; }
  int getPort() const { return remotePort; }
  const InetAddress* getLocalAddress() const { return local; }
  int getLocalPort() const { return localPort; }
  int getDescriptor() const { return fd; }

  int getReceiveBufferSize() const;
  int getSendBufferSize() const;
  void setReceiveBufferSize(int size);
  void setSendBufferSize(int size);
  int getSoLinger() const;
  void setSoLinger(int on, int seconds);
  int getTcpNoDelay() const;
  void setTcpNoDelay(int on);
  int getSoTimeout() const { return input->getTimeout(); }
  void setSoTimeout(int ms) { input->setTimeout(ms); }

  static int setNonBlocking(int descriptor);
  // select's count (1 ready, 0 timed out); a negative ms waits for ever; -1 for invalid
  // descriptors (including those of 1,024 and above), -2 on EAGAIN.
  static int waitFor(int descriptor, int forReading, int ms);

 private:
  void connectTo(const InetAddress* address, int port, const InetAddress* localAddr, int lport);
  void makeStreams();

  int fd;
  InetAddress* remote;
  int remotePort;
  InetAddress* local;
  int localPort;
  SocketInputStream* input;
  SocketOutputStream* output;
};

class ServerSocket : public Object {
 public:
  // Bound to 127.0.0.1 unless an address is given.
  explicit ServerSocket(int port);
  ServerSocket(int port, int backlog);
  ServerSocket(int port, int backlog, const InetAddress& bindAddress);
  ~ServerSocket() override;
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // A new Socket, or null on time-out or failure.
  Socket* accept();
  const InetAddress* getInetAddress() const { return address; }
  // The requested port.
  int getLocalPort() const { return port; }
  int getSoTimeout() const { return timeout; }
  void setSoTimeout(int ms) { timeout = ms; }
  int getDescriptor() const { return fd; }

 private:
  void open(const InetAddress& bindAddress);

  int fd;
  int timeout;
  int backlog;
  InetAddress* address;
  int port;
};
