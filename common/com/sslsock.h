// The SSL channel of a TCP connection: turns a connected socket into a TLS client
// connection to the server, checks that the server's certificate names the server
// that was asked for, and carries the method's reads and writes.  One SSL
// environment serves every connection of the process.
#pragma once

#include <cstddef>
#include <cstdint>

struct MutexDesc;

// Return codes of the channel.
enum : int {
  SSL_RC_GENERIC = -361,
  SSL_RC_LOGGED = -362,
  SSL_RC_KEYDB = -363,
  SSL_RC_KEYDB_PASSWORD = -364,
  SSL_RC_BAD_CERT = -365,
  SSL_RC_UNTRUSTED = -367,
  SSL_RC_VALIDITY = -368,
  SSL_RC_IDENTITY = -369,
  SSL_RC_VALIDATION = -370,
};

// The key database of the client and its stash file ("sth" for the last three).
constexpr char SSL_KEYDB_NAME[] = "zorcert.kdb";

class SSLsock {
 public:
  // Allocates the channel for a connected socket and runs the handshake; always
  // returns an object whose getRC() the caller must test (0: usable).
  static SSLsock* newSock(int socket, const char* serverAddress);
  // Runs the destructor and frees the memory (null ignored).
  static void delSock(SSLsock* sock);
  // Closes the process's SSL environment.
  static void globalCleanup();

  // Return code of the last failure; the base has none to give: -361.
  virtual int getRC();
  // Text of the last failure, or null.
  virtual const char* getErrorStr();
  // One write of the whole buffer; the count written in *sent.  0 or a code.
  virtual int send(const unsigned char* buffer, unsigned length, unsigned* sent);
  // One read into the buffer; the count in *received.  0 or a code.
  virtual int recv(unsigned char* buffer, unsigned length, unsigned* received);
  // A one-line description of the connection ("TLSv1.2 AES-256"); false and nothing
  // written before the handshake completed.
  virtual bool getConnInfo(char* out);
  virtual ~SSLsock() = default;
};

// The implementation over the SSL library's exported calls.
class Nutex : public SSLsock {
 public:
  Nutex(int socket, const char* serverAddress);
  ~Nutex() override;
  Nutex(const Nutex&) = delete;
  Nutex& operator=(const Nutex&) = delete;

  int getRC() override { return rc; }
  const char* getErrorStr() override { return rc ? errorText : nullptr; }
  int send(const unsigned char* buffer, unsigned length, unsigned* sent) override;
  int recv(unsigned char* buffer, unsigned length, unsigned* received) override;
  bool getConnInfo(char* out) override;

  static void globalCleanup();
  // The star of a pattern stands for part of one name label, or for nothing.
  static bool matchDNS(const char* pattern, const char* host);
  // The key database path (owned by the caller, freed with zorFree): 0, -363, 102.
  static int getKeyDbName(char** out);

  static void* envHandle;
  static int32_t envIsLoaded;
  static MutexDesc* initMutex;

 private:
  // Records the failure: text "label returned code: 'library text'" and rc by the
  // table of codes; logs message 1579 when log is set.
  void setError(int code, const char* label, bool log);
  void setErrorStr(char* text);
  bool verifyPartnerIdentity(const char* serverAddress);
  // Environment set-up, once per process; 0 or the code recorded.
  int loadEnvironment();

  void* connection = nullptr;  // the library's connection handle, owned
  char* errorText = nullptr;
  int32_t rc = 0;
  char* protocolText = nullptr;  // as the library reports it ("TLSV12")
  char* cipherText = nullptr;    // two hexadecimal digits ("35")
};
