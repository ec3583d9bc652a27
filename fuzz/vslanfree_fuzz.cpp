// Feeds outside bytes to the LAN-free relay: the client's verbs through a session whose
// connection is the input (fuzz/verbfeed.h), and what the storage server and the storage
// agent answer through two listeners of this target on 127.0.0.1 (ports the system
// picks) that play them.  Every GetClientInfoResp of the client is rewritten to name only
// those two listeners (no trusted agent, no SSL, plain TCP), and every QueryConfigResp of
// the agent to name the server listener, so the relay connects nowhere else.
//
// Input: byte 0 bit 0: a GetClientInfoResp is put in after each Identify that has none
// behind it; bit 1: the relay runs as the session thread runs it (no counters looked at).  Bytes 1-2 and 3-4 (big-endian): the lengths of the client's part and of the
// server's part; the agent's part is the rest.  The client's part is a list of verbs,
// each a 2-byte big-endian length and that many bytes; a verb of 4 bytes with code 0 is
// a pause: the next verb is handed out once both peers have closed their connections and
// the relay's listen threads have ended (at most a second later).  A peer's part is a list of
// entries, each a 2-byte big-endian word and bytes: the low 15 bits are the entry's
// length; a length of 0 ends the script of a connection (the next entries serve the
// peer's next connection); with bit 15 the entry is a verb cut short, its header naming
// more bytes than are sent, and the connection ends after it.  Each entry's header gets
// its size as its length (as the client's verbs do), so the relay reads the entries as
// the target wrote them.  A peer sends its script at once, reads whatever comes, and ends
// a connection when its script is sent and the relay's side is quiet for a moment, or
// the client's verbs are used up; at most four connections a peer, each at most 3 s.
//
// Properties: the relay ends with the input, counts no more passed on to the server and
// the agent than the client sent, and no more received from a peer than it sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vslanfree.h"
#include "common/vs/vserver.h"
#include "fuzz/verbfeed.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

constexpr int kQuietMs = 30;
constexpr int kConnectionMs = 3000;
constexpr int kMaxConnections = 4;
constexpr size_t kMaxEntries = 64;

std::atomic<bool> clientUsedUp{false};
std::mutex feedLock;
std::thread::id loopThread;
// Whether the peers and the relay's listen threads are all done (for a pause verb).
std::function<bool()> allQuiet;
constexpr int kPauseMs = 1000;

// Writes of the relay loop are given back at its next receive (as the feed does); a
// listen thread's verb is the client's at once.
int feedWrite(Comm_p* c, unsigned char* b, unsigned) {
  if (std::this_thread::get_id() != loopThread) {
    c->freeQueue->fifoQpush(b, 1);
    return 0;
  }
  std::lock_guard<std::mutex> g(feedLock);
  zorfuzz::VerbFeed::current->inFlight.push_back(b);
  return 0;
}

int feedRecv(Comm_p* c, unsigned char** out) {
  zorfuzz::VerbFeed* f = zorfuzz::VerbFeed::current;
  std::vector<unsigned char*> back;
  Bytes next;
  {
    std::lock_guard<std::mutex> g(feedLock);
    back.swap(f->inFlight);
    if (!f->verbs.empty()) {
      next = std::move(f->verbs.front());
      f->verbs.pop_front();
    }
  }
  for (unsigned char* b : back) c->freeQueue->fifoQpush(b, 1);
  if (next.size() == VB_SHORT_HDR_LEN && next[2] == 0) {
    // A pause: the next verb comes when both peers have closed their connections and
    // the relay's listen threads have ended (or a second has passed).
    const auto until = Clock::now() + std::chrono::milliseconds(kPauseMs);
    while (allQuiet && !allQuiet() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return feedRecv(c, out);
  }
  if (next.empty()) {
    clientUsedUp = true;
    return -72;
  }
  // Never waits: the listen threads take buffers of the same pool.
  void* e = nullptr;
  if (c->freeQueue->fifoQFlushing(&e) != 0 || !e) return -72;
  unsigned char* b = static_cast<unsigned char*>(e);
  memcpy(b, next.data(), next.size());
  *out = b;
  if (c->currentBufOut) *c->currentBufOut = b;
  return 0;
}

// The header of v names its size (and carries the magic); an extended one is whole.
void fixHeader(Bytes& v, unsigned claimed) {
  if (v.size() < VB_SHORT_HDR_LEN) v.resize(VB_SHORT_HDR_LEN, 0);
  if (v[2] == VB_EXT_MARK && v.size() < VB_EXT_HDR_LEN) v.resize(VB_EXT_HDR_LEN, 0);
  if (v[2] == VB_EXT_MARK) SetFour(v.data() + 8, claimed);
  else SetTwo(v.data(), static_cast<unsigned short>(std::min(claimed, 0xFFFFu)));
  v[3] = v[3] == 0 ? VB_MAGIC : v[3];
}

unsigned code(const Bytes& v) { return v.size() >= VB_SHORT_HDR_LEN ? GetVerbCode(v.data()) : 0; }

std::string loopback() { return "127.0.0.1"; }

// The client's LAN-free record in a GetClientInfoResp: the two listeners only.
void pointAtPeers(Bytes& v, uint16_t serverPort, uint16_t agentPort) {
  if (v.size() < VS_GETCLIENTINFORESP_FIXED || v[2] != VB_EXT_MARK || code(v) != VB_GetClientInfoResp) return;
  const unsigned total = static_cast<unsigned>(v.size()), dataOff = VS_GETCLIENTINFORESP_FIXED;
  const unsigned off = GetTwo(v.data() + 17), n = GetTwo(v.data() + 19);
  if (n != sizeof(lanFreeOptions) || n > total - dataOff || off > total - dataOff - n) {
    // Not a record the relay takes: none is left for it to find.
    SetVchar(v.data() + 17, 0, 0);
    return;
  }
  lanFreeOptions o;
  memcpy(&o, v.data() + dataOff + off, sizeof o);
  o.useTrustedAgent = 0;
  o.tcpPort = serverPort;
  o.tcpClientPort = 0;
  o.tcpWindowSize = o.tcpSendBuffSize = o.tcpBuffSize = 0;
  memset(o.tcpServerAddress, 0, sizeof o.tcpServerAddress);
  snprintf(o.tcpServerAddress, sizeof o.tcpServerAddress, "%s", loopback().c_str());
  memset(o.tcpClientAddress, 0, sizeof o.tcpClientAddress);
  o.commMethod = COMM_TCPIP;
  o.lanFreeSsl = 0;
  o.lanFreeCommMethod = COMM_TCPIP;
  o.lanFreeTcpPort = agentPort;
  memset(o.lanFreeTcpServerAddress, 0, sizeof o.lanFreeTcpServerAddress);
  snprintf(o.lanFreeTcpServerAddress, sizeof o.lanFreeTcpServerAddress, "%s", loopback().c_str());
  memcpy(v.data() + dataOff + off, &o, sizeof o);
}

// A GetClientInfoResp with a verifier and a record naming the listeners.
Bytes clientInfo(uint16_t serverPort, uint16_t agentPort) {
  const char verifier[] = "PASSWORD1";
  const unsigned vlen = sizeof verifier - 1;
  Bytes v(VS_GETCLIENTINFORESP_FIXED + vlen + sizeof(lanFreeOptions), 0);
  SetVerbHdrExt(v.data(), VB_GetClientInfoResp, static_cast<unsigned>(v.size()));
  memcpy(v.data() + VS_GETCLIENTINFORESP_FIXED, verifier, vlen);
  SetVchar(v.data() + 13, 0, vlen);
  SetVchar(v.data() + 17, vlen, sizeof(lanFreeOptions));
  pointAtPeers(v, serverPort, agentPort);
  return v;
}

// A text of the agent's QueryConfigResp encoded as the relay decodes it; false when it
// does not come back as it went in.
bool putText(Bytes& v, unsigned vcharOff, unsigned* used, const std::string& text, uint8_t codeSet) {
  char work[80], dest[160] = {};
  snprintf(work, sizeof work, "%s", text.c_str());
  unsigned long len = 0;
  if (cuInsertVerb(11, NOENCODE, work, dest, &len, 0, 0, codeSet) != 0 || len > sizeof dest) return false;
  v.insert(v.end(), dest, dest + len);
  SetVchar(v.data() + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
  char back[80] = {};
  try {
    vscuExtractVcharFunc(11, v.data(), v.data() + vcharOff, v.data() + VS_QUERYCONFIGRESP_FIXED, back, sizeof back,
                         codeSet, 0, 0, "text", __FILE__, __LINE__);
  } catch (...) {
    return false;
  }
  return text == back;
}

// The agent's QueryConfigResp names the server listener (in the code set of the
// IdentifyResp before it) and no SSL; its storage agent name stays.
void pointAtServer(Bytes& v, uint8_t codeSet, uint16_t serverPort) {
  if (v.size() < VS_QUERYCONFIGRESP_FIXED || v[2] != VB_EXT_MARK || code(v) != VB_QueryConfigResp) return;
  Bytes name;
  const unsigned total = static_cast<unsigned>(v.size()), dataOff = VS_QUERYCONFIGRESP_FIXED;
  const unsigned off = GetTwo(v.data() + 21), n = GetTwo(v.data() + 23);
  if (n <= total - dataOff && off <= total - dataOff - n && n <= 64)
    name.assign(v.begin() + dataOff + off, v.begin() + dataOff + off + n);
  Bytes w(v.begin(), v.begin() + dataOff);
  w[25] = 0;
  unsigned used = 0;
  bool ok = putText(w, 13, &used, loopback(), codeSet) && putText(w, 17, &used, std::to_string(serverPort), codeSet);
  w.insert(w.end(), name.begin(), name.end());
  SetVchar(w.data() + 21, used, static_cast<unsigned>(name.size()));
  SetFour(w.data() + 8, static_cast<unsigned>(w.size()));
  if (!ok) {
    // A code set the address does not survive: the answer is no QueryConfigResp.
    w.assign(VB_SHORT_HDR_LEN, 0);
    SetVerbHdr(w.data(), VB_Ping, VB_SHORT_HDR_LEN);
  }
  v.swap(w);
}

struct Script {
  std::vector<Bytes> entries;
  bool cut = false;  // the last entry is cut short
  size_t bytes() const {
    size_t n = 0;
    for (const Bytes& e : entries) n += e.size();
    return n;
  }
};

std::vector<Script> parseScripts(const uint8_t* p, size_t n) {
  std::vector<Script> out(1);
  size_t pos = 0, entries = 0;
  while (pos + 2 <= n && entries < kMaxEntries && out.size() <= kMaxConnections) {
    const unsigned word = GetTwo(p + pos);
    pos += 2;
    size_t len = word & 0x7FFF;
    const bool cut = (word & 0x8000) != 0;
    if (len == 0 && !cut) {
      out.emplace_back();
      continue;
    }
    len = std::min(len, n - pos);
    Bytes v(p + pos, p + pos + len);
    pos += len;
    ++entries;
    fixHeader(v, static_cast<unsigned>(v.size()));
    out.back().entries.push_back(std::move(v));
    if (cut) {
      out.back().cut = true;
      out.emplace_back();
    }
  }
  if (out.size() > kMaxConnections) out.resize(kMaxConnections);
  return out;
}

// Rewrites the agent's QueryConfigResp entries; cuts the last entry of a cut script.
void prepareAgent(std::vector<Script>& scripts, uint16_t serverPort) {
  for (Script& s : scripts) {
    uint8_t codeSet = 0;
    for (Bytes& e : s.entries) {
      if (code(e) == VB_IdentifyResp && e.size() > 5) codeSet = e[5];
      pointAtServer(e, codeSet, serverPort);
    }
  }
}

void cutLast(std::vector<Script>& scripts) {
  for (Script& s : scripts) {
    if (!s.cut || s.entries.empty()) continue;
    Bytes& e = s.entries.back();
    // The header names 16 bytes more than come.
    fixHeader(e, static_cast<unsigned>(e.size()) + 16);
  }
}

// One peer: a listener on 127.0.0.1 and the thread that serves its connections in turn.
class Peer {
 public:
  explicit Peer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t al = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, kMaxConnections) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &al) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    stop();
    if (fd_ >= 0) close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  uint16_t port() const { return port_; }
  void setScripts(std::vector<Script> s) { scripts_ = std::move(s); }
  void start() {
    if (fd_ >= 0) thread_ = std::thread([this] {
        run();
        // Later connections are refused rather than left waiting in the backlog.
        close(fd_);
        fd_ = -1;
      });
  }
  void stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t sent() const { return sent_; }
  bool serving() const { return serving_; }

 private:
  void run() {
    for (int i = 0; i < kMaxConnections && !quit_; ++i) {
      int c = -1;
      while (!quit_ && c < 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      }
      if (c < 0) return;
      serving_ = true;
      serve(c, i < static_cast<int>(scripts_.size()) ? scripts_[i] : Script{});
      close(c);
      serving_ = false;
    }
  }

  void serve(int c, const Script& s) {
    Bytes out;
    for (const Bytes& e : s.entries) out.insert(out.end(), e.begin(), e.end());
    size_t at = 0;
    bool writing = true;
    const auto end = Clock::now() + std::chrono::milliseconds(kConnectionMs);
    auto quiet = Clock::now();
    unsigned char sink[16384];
    for (;;) {
      const auto now = Clock::now();
      if (quit_ || now >= end) return;
      if (writing && at == out.size() &&
          (s.cut || clientUsedUp || now - quiet >= std::chrono::milliseconds(kQuietMs))) {
        // The script is sent: the relay reads it to its end, then the end of the stream.
        shutdown(c, SHUT_WR);
        writing = false;
        quiet = now;
      }
      if (!writing && now - quiet >= std::chrono::milliseconds(kQuietMs)) return;
      pollfd p{c, static_cast<short>(POLLIN | (writing && at < out.size() ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 5) <= 0) continue;
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t r = recv(c, sink, sizeof sink, 0);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
          if (!writing || at == out.size()) return;  // the relay closed its side
          writing = false;
        }
        if (r > 0) quiet = Clock::now();
      }
      if ((p.revents & POLLOUT) && writing && at < out.size()) {
        const ssize_t w = send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (w > 0) {
          at += static_cast<size_t>(w);
          sent_ += static_cast<uint64_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          writing = false;
        }
      }
    }
  }

  std::vector<Script> scripts_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<bool> serving_{false};
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 65536) return 0;
  const size_t clientLen = std::min<size_t>(GetTwo(data + 1), size - 5);
  const size_t serverLen = std::min<size_t>(GetTwo(data + 3), size - 5 - clientLen);
  const uint8_t* client = data + 5;
  const uint8_t* server = client + clientLen;
  const uint8_t* agent = server + serverLen;
  const size_t agentLen = size - 5 - clientLen - serverLen;

  Peer srv({}), sa({});
  if (!srv.port() || !sa.port()) return 0;
  std::vector<Script> srvScripts = parseScripts(server, serverLen), saScripts = parseScripts(agent, agentLen);
  prepareAgent(saScripts, srv.port());
  cutLast(srvScripts);
  cutLast(saScripts);
  srv.setScripts(std::move(srvScripts));
  sa.setScripts(std::move(saScripts));

  Bytes framed(1 + clientLen, 0);
  if (clientLen) memcpy(framed.data() + 1, client, clientLen);
  auto split = zorfuzz::SplitVerbs(framed.data(), framed.size(), SIZE_MAX);
  std::deque<Bytes> verbs;
  for (size_t i = 0; i < split.size(); ++i) {
    Bytes v = std::move(split[i]);
    // An extended verb too short for its header is left out: its code would be read
    // from bytes of an earlier verb.
    if (v[2] == VB_EXT_MARK && v.size() < VB_EXT_HDR_LEN) continue;
    pointAtPeers(v, srv.port(), sa.port());
    const bool identify = code(v) == VB_Identify;
    verbs.push_back(std::move(v));
    if (identify && (data[0] & 1) &&
        (i + 1 >= split.size() || split[i + 1].size() < VB_EXT_HDR_LEN || split[i + 1][2] != VB_EXT_MARK ||
         GetVerbCode(split[i + 1].data()) != VB_GetClientInfoResp))
      verbs.push_back(clientInfo(srv.port(), sa.port()));
  }
  uint64_t fed = 0, dataFed = 0;
  for (const Bytes& v : verbs) {
    fed += v.size();
    if (vsIsDataVerb(code(v))) dataFed += v.size();
  }

  // The in-process server's anchor: a session gives back the policy object it was handed.
  if (!GvsAnchorP) GvsAnchorP = new ZccAnchorVS;
  clientUsedUp = false;
  loopThread = std::this_thread::get_id();
  srv.start();
  sa.start();
  zorfuzz::VerbFeed feed(std::move(verbs), feedWrite, 16);
  feed.comm->commRecvBuff = feedRecv;
  {
    ZccVirtualServerSession s(feed.comm, 0);
    s.sessInit();
    s.sessSetOpenState();
    if (data[0] & 2) {
      // As the session thread runs it (the relay's counters go with it).
      allQuiet = [&] { return !srv.serving() && !sa.serving(); };
      (void)vsRunLanFreeRelay(&s);
      clientUsedUp = true;
      allQuiet = nullptr;
    } else {
      ZccVsLanFreeProtocol relay;
      allQuiet = [&] {
        return !srv.serving() && !sa.serving() && !relay.serverListening.load() && !relay.agentListening.load();
      };
      relay.ExecuteProtocol(&s);
      clientUsedUp = true;
      allQuiet = nullptr;
      if (!relay.WaitForListenThreads()) __builtin_trap();
      // Passed on is at most what the client sent; received at most what a peer sent.
      if (relay.counter(lfRecvFromClient) > fed || relay.counter(lfDataRecvFromClient) > dataFed) __builtin_trap();
      if (relay.counter(lfSentToServer) + relay.counter(lfSentToAgent) > fed) __builtin_trap();
      if (relay.counter(lfDataSentToServer) + relay.counter(lfDataSentToAgent) > dataFed) __builtin_trap();
      // A peer counts what it sent after its send returned: its count is whole once it
      // has stopped.
      srv.stop();
      sa.stop();
      if (relay.counter(lfRecvFromServer) > srv.sent() || relay.counter(lfRecvFromAgent) > sa.sent())
        __builtin_trap();
    }
    srv.stop();
    sa.stop();
    std::lock_guard<std::mutex> g(feedLock);
    feed.giveBack();
  }
  return 0;
}
