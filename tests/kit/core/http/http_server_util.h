// Loopback peers of the HTTP transport tests.  ScriptedServer accepts connections on
// 127.0.0.1 (a port it picks) on a thread of its own, records each request (the head
// and as many body bytes as its Content-Length names) and answers it with canned
// pieces sent with pauses, then closes or stays silent until stopped.  FullListener
// never accepts and holds one pending connection, so further connects wait.
// PeerProcess runs a real program as a peer and waits for a line it prints.
// freeLoopbackPort reserves a port for such a peer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/http/ntxhttpclient.h"
#include "kit/core/runtime/ntxbuffer.h"

struct ScriptPiece {
  std::string bytes;
  int pauseMs = 0;  // before these bytes are sent
};

struct Script {
  std::vector<ScriptPiece> pieces;
  bool readRequest = true;  // false: answer (or close) without reading
  bool silent = false;      // after the pieces, hold the connection until stopped
};

// A script of one piece per split: the text cut at the offsets, each part after pauseMs.
Script splitScript(const std::string& text, const std::vector<size_t>& cuts, int pauseMs = 20);

class ScriptedServer {
 public:
  // One script per connection, in order; connections beyond them are closed at once.
  explicit ScriptedServer(std::vector<Script> scripts);
  explicit ScriptedServer(Script script) : ScriptedServer(std::vector<Script>{std::move(script)}) {}
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return d_port; }
  std::string url(const std::string& path = "/") const;
  // The request bytes of every connection so far (empty for one that sent nothing).
  std::vector<std::string> requests() const;
  int accepted() const { return d_accepted.load(); }
  // Ends the thread (a silent connection is closed); the destructor calls it.
  void stop();

 private:
  void run();
  void serve(int fd, const Script& script);
  std::vector<Script> d_scripts;
  int d_listen = -1;
  int d_port = 0;
  int d_wake[2] = {-1, -1};  // written to stop the thread
  std::atomic<int> d_accepted{0};
  mutable std::mutex d_mutex;
  std::vector<std::string> d_requests;
  std::thread d_thread;
};

class FullListener {
 public:
  FullListener();
  ~FullListener();
  int port() const { return d_port; }

 private:
  int d_listen = -1, d_pending = -1, d_port = 0;
};

class PeerProcess {
 public:
  // Starts argv[0] (searched in PATH) with its output into logFile and waits until a
  // line of readyFile (empty: the log) contains readyText (empty: no wait), woken by the
  // file's writes and by the peer's end, never by a timer.  ok() tells.
  PeerProcess(const std::vector<std::string>& argv, const std::string& logFile, const std::string& readyText,
              const std::string& workDir = std::string(), const std::string& readyFile = std::string());
  ~PeerProcess();  // SIGTERM, then SIGKILL after 5 s, and waited for
  bool ok() const { return d_ok; }
  pid_t pid() const { return d_pid; }
  void stop();

 private:
  pid_t d_pid = -1;
  bool d_ok = false;
};

// A loopback port for a peer, free on every address and kept for this process until it
// ends: outside the kernel's range for port 0 and outgoing connections, and locked by a
// file under /tmp against other test processes.  0 when none is left.
int freeLoopbackPort();

// A buffer's bytes as a string, and a string's bytes in a buffer.
inline std::string bufferText(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}
inline NTXBuffer textBuffer(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// The base client with the caller's request as it is: reconnect, then getResponse.
class PlainClient : public NTXHttpClient {
 public:
  PlainClient(int maxPayload, int timeout) : NTXHttpClient(maxPayload, timeout) {}
  int getHttpResponse(const NTXBuffer& url, const NTXBuffer& request, NTXBuffer& response,
                      bool includeHeaders) override {
    if (!reconnectIfNeeded(url)) return NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED;
    return getResponse(request, response, includeHeaders);
  }
};
