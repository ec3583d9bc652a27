/*
 * Plays both servers a client meets and records what the client sent. A background thread follows
 * the Script: the acceptor conversation names a port, then the agent conversation goes through
 * identify, sign-on and a two-round challenge. Verb builds outgoing messages and View reads
 * incoming ones; a failed read shows as an empty message whose fields are 0. The thread fills
 * seen_, error_ and conn_ without a lock, so a test calls finish() before it looks at them. With
 * onSession set, both conversations repeat and each connection passes to a thread of its own.
 */
#include "peers/target/agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "peers/server/codec/svcrypto.h"

namespace tgt {

namespace {

// High byte first, with no bounds check: off + 1 must lie inside b. Through put4, 0x10400 becomes
// 00 01 04 00.
void put2(Bytes& b, unsigned off, unsigned v) {
  b[off] = static_cast<unsigned char>(v >> 8);
  b[off + 1] = static_cast<unsigned char>(v);
}
void put4(Bytes& b, unsigned off, uint32_t v) {
  put2(b, off, v >> 16);
  put2(b, off + 2, v & 0xFFFF);
}

// The end of a connection also counts as readable, so quietFor is false when the client closes. A
// failed poll counts as not readable.
bool waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

bool readN(int fd, unsigned char* out, size_t n, int seconds) {
  size_t got = 0;
  while (got < n) {
    if (!waitReadable(fd, seconds * 1000)) return false;
    ssize_t r = ::read(fd, out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

int acceptOne(int listener, int seconds) {
  if (!waitReadable(listener, seconds * 1000)) return -1;
  return accept(listener, nullptr, nullptr);
}

sv::Cipher svCipher(int c) { return c == 2 ? sv::Cipher::AES128 : sv::Cipher::DES56; }

}  // namespace

// ---- Verbs ---------------------------------------------------------------------------

Verb::Verb(unsigned code, unsigned fixed, bool dataOffset) : code_(code), fixed_(fixed), b_(fixed, 0) {
  put2(b_, 12, 1);
  if (dataOffset) put2(b_, 14, fixed);
}
Verb& Verb::tail(const Bytes& b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
Verb& Verb::u8(unsigned off, unsigned v) {
  b_[off] = static_cast<unsigned char>(v);
  return *this;
}
Verb& Verb::u16(unsigned off, unsigned v) {
  put2(b_, off, v);
  return *this;
}
Verb& Verb::u32(unsigned off, uint32_t v) {
  put4(b_, off, v);
  return *this;
}
Verb& Verb::raw(unsigned off, const Bytes& b) {
  memcpy(b_.data() + off, b.data(), b.size());
  return *this;
}
// The offset is taken before the append and counts from the start of the variable area, so the
// order of calls sets the layout. In a verb of fixed length 22, text(16, "1500") writes offset 0
// and length 8; a second text would get offset 8.
Verb& Verb::bin(unsigned off, const Bytes& b) {
  put2(b_, off, static_cast<unsigned>(data_.size()));
  put2(b_, off + 2, static_cast<unsigned>(b.size()));
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
Verb& Verb::text(unsigned off, const std::string& s) { return bin(off, wire(s)); }
// The header is written here because the total is known only once the data is in: 22 fixed and 8
// variable bytes give a length of 30. It replaces whatever the setters put in the first 12 bytes.
Bytes Verb::bytes() const {
  Bytes out = b_;
  out[0] = 0;
  out[1] = 0;
  out[2] = 8;
  out[3] = 0xA5;
  put4(out, 4, code_);
  put4(out, 8, static_cast<uint32_t>(fixed_ + data_.size()));
  out.insert(out.end(), data_.begin(), data_.end());
  return out;
}

unsigned View::u8(unsigned off) const { return off < v.size() ? v[off] : 0; }
unsigned View::u16(unsigned off) const { return off + 2 <= v.size() ? (v[off] << 8) | v[off + 1] : 0; }
uint32_t View::u32(unsigned off) const {
  return off + 4 <= v.size() ? (static_cast<uint32_t>(u16(off)) << 16) | u16(off + 2) : 0;
}
unsigned View::code() const { return u32(4); }
unsigned View::length() const { return u32(8); }
Bytes View::bin(unsigned off) const {
  // With 22 at offset 14, a descriptor of offset 0 and length 8 selects bytes 22 to 29. A range
  // past the end gives an empty result, the same as a descriptor of length 0.
  unsigned start = (base ? base : u16(14)) + vOff(off), n = vLen(off);
  if (start + n > v.size()) return {};
  return Bytes(v.begin() + start, v.begin() + start + n);
}
std::string View::text(unsigned off) const {
  Bytes b = bin(off);
  std::string s;
  // Narrowing to char keeps the low byte of each 16-bit unit, so 00 41 gives "A"; an odd last byte
  // is left out.
  for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char>(b[i + 1] | (b[i] << 8)));
  return s;
}

Bytes wire(const std::string& s) {
  Bytes b;
  for (unsigned char ch : s) {
    b.push_back(0);
    b.push_back(ch);
  }
  return b;
}

// ---- Sockets -------------------------------------------------------------------------

int listenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

Bytes readVerb(int fd, int seconds) {
  Bytes v(12);
  if (fd < 0 || !readN(fd, v.data(), 4, seconds)) return {};
  // The third byte is checked before the next 8 are awaited, so another kind of header is refused
  // at once instead of running into the time limit.
  if (v[2] != 8 || !readN(fd, v.data() + 4, 8, seconds)) return {};
  View h{v};
  unsigned total = h.length();
  // Below 12 the length would not cover the header already read; the upper bound of 1 MiB limits
  // what resize allocates on the sender's word.
  if (total < 12 || total > 1 << 20) return {};
  v.resize(total);
  if (total > 12 && !readN(fd, v.data() + 12, total - 12, seconds)) return {};
  return v;
}

bool writeVerb(int fd, const Bytes& v) {
  size_t done = 0;
  while (done < v.size()) {
    ssize_t w = ::send(fd, v.data() + done, v.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool quietFor(int fd, int ms) { return !waitReadable(fd, ms); }

// ---- Ciphers -------------------------------------------------------------------------

Bytes passwordKey(int c, const std::string& password) {
  Bytes pw(password.begin(), password.end());
  sv::Upper7(&pw);
  unsigned char key[32];
  if (sv::DeriveKey(svCipher(c), pw.data(), pw.size(), key) != 0) return {};
  return Bytes(key, key + 32);
}

Bytes cipher(int c, bool encrypt, const Bytes& key, const Bytes& in) {
  std::vector<unsigned char> out;
  if (key.size() < 16 && c == 2) return {};
  if (sv::CipherData(svCipher(c), encrypt, key.data(), in.data(), in.size(), &out) != 0) return {};
  return out;
}

// ---- The scripted peers --------------------------------------------------------------

Agent::Agent(Script s) : s_(std::move(s)) {
  sv::CryptoInit();
  // Both listeners exist before the thread starts, so the ports are known when the constructor
  // returns and an early client waits in the backlog.
  cadListen_ = listenLoopback(&cadPort_);
  agentListen_ = listenLoopback(&agentPort_);
  thread_ = std::thread([this] { run(); });
}

Agent::~Agent() {
  // The thread uses the listeners, so it is joined before they close; with no client this can take
  // acceptSeconds.
  finish();
  closeConn();
  if (cadListen_ >= 0) close(cadListen_);
  if (agentListen_ >= 0) close(agentListen_);
}

void Agent::closeConn() {
  if (conn_ >= 0) close(conn_);
  conn_ = -1;
}

bool Agent::finish() {
  if (!joined_) {
    // run() appends to sessions_, so it must end before the list is walked.
    thread_.join();
    for (std::thread& t : sessions_) t.join();
    joined_ = true;
  }
  return ok_;
}

bool Agent::fail(const std::string& why) {
  error_ = why;
  return false;
}

void Agent::run() {
  if (!s_.onSession) {
    // After a refusal or a substituted port no client is expected at the agent; waiting there
    // would use up acceptSeconds and fail the script.
    ok_ = serveAcceptor() && (s_.acceptorResult != 0 || !s_.portText.empty() || serveAgent());
    return;
  }
  // The stand-in program: each link session from its acceptor request on, then its
  // transactions on a thread of its own.
  ok_ = true;
  for (int i = 0; i < s_.sessions; i++) {
    // vmcPassword is built by appending, so a left-over Seen would mix two sessions.
    seen_ = Seen{};
    if (!serveAcceptor() || !serveAgent() || conn_ < 0) {
      ok_ = false;
      closeConn();
      return;
    }
    const int fd = conn_;
    // The connection now belongs to the session thread; with conn_ at -1 neither closeConn nor the
    // destructor closes it a second time. seen is a copy because the next round resets seen_.
    conn_ = -1;
    const Seen seen = seen_;
    sessions_.emplace_back([this, fd, seen] { s_.onSession(fd, seen); });
  }
}

bool Agent::serveAcceptor() {
  int fd = acceptOne(cadListen_, s_.acceptSeconds);
  if (fd < 0) return fail("no connection to the acceptor");
  View q{readVerb(fd)};
  if (q.code() != kReqConn || q.length() != 16 || q.u16(12) != 1 || q.u16(14) != 16) {
    close(fd);
    return fail("acceptor: not a connection request");
  }
  std::string port = s_.portText.empty() ? std::to_string(agentPort_) : s_.portText;
  writeVerb(fd, Verb(kReqConnResp, 22).text(16, port).u16(20, s_.acceptorResult).bytes());
  // The client closes this connection before it goes to the agent.
  readVerb(fd, 20);
  close(fd);
  return true;
}

bool Agent::serveAgent() {
  conn_ = acceptOne(agentListen_, s_.acceptSeconds);
  if (conn_ < 0) return fail("no connection to the agent");
  View id{recv()};
  if (id.code() != kIdentify || id.u16(14) != 31) return fail("agent: not an identify verb");
  seen_.identifyCharSet = id.u16(16);
  seen_.identifyNode = id.text(20);
  seen_.identifyMulti = id.text(24);
  send(Verb(s_.identifyCode, 198)
           .u8(16, 1)
           .text(24, s_.serverName)
           .text(28, "STANDIN")
           .u16(32, 8)
           .u16(34, 1)
           .text(40, "Solaris x86")
           .u16(104, s_.serverCharSet)
           .text(106, "root")
           .text(110, "remotehost")
           .u8(118, s_.authentication)
           .u16(119, s_.identifyResult)
           .u8(157, s_.agentBuild)
           .u8(158, s_.agentMod)
           .u8(192, s_.isFailOverMode)
           .text(193, "REPL1")
           .bytes());
  if (s_.stopAfterIdentify || s_.identifyResult != 0) {
    recv(5);
    return true;
  }
  View so{recv(5)};
  if (so.v.empty()) return true;  // the client refused the agent
  if (so.code() != kSignOn || so.u16(14) != 70) return fail("agent: not a sign-on verb");
  seen_.signOnId = so.text(16);
  seen_.signOnLength = so.length();
  seen_.vmcHost = so.text(58);
  seen_.vmcUser = so.text(62);
  seen_.vmcPasswordField = so.bin(66);
  send(Verb(kSignOnResp, 32).text(16, "Solaris x86").u16(20, s_.signOnResult).bytes());
  if (s_.signOnResult != 0) return true;

  View a1{recv()};
  if (a1.code() != kAuthEx || a1.u16(14) != 24) return fail("agent: not the first challenge message");
  Bytes nodeMsg = a1.bin(16), userMsg = a1.bin(20);
  seen_.nodeSlot = !nodeMsg.empty();
  seen_.userSlot = !userMsg.empty();
  if (seen_.nodeSlot == seen_.userSlot) return fail("agent: expected exactly one slot");
  const size_t k = s_.cipher == 2 ? 16 : 8;
  Bytes pk = passwordKey(s_.cipher, s_.password);
  Bytes m = cipher(s_.cipher, false, pk, seen_.nodeSlot ? nodeMsg : userMsg);
  // The first message holds r1 and r2 sealed under the password key: 16 bytes in all for DES, 32
  // for AES. A cipher failure gives an empty m and ends here as well.
  if (m.size() != 2 * k) return fail("agent: the first message did not decipher to two keys");
  Bytes r1(m.begin(), m.begin() + static_cast<long>(k));
  Bytes r2(m.begin() + static_cast<long>(k), m.end());
  seen_.sessionKey = r1;
  r1.resize(32, 0);
  if (!seen_.vmcPasswordField.empty()) {
    Bytes plain = cipher(s_.cipher, false, pk, seen_.vmcPasswordField);
    for (size_t i = 0; i + 1 < plain.size(); i += 2) seen_.vmcPassword.push_back(static_cast<char>(plain[i + 1]));
  }
  Bytes token(k);
  sv::RandomBytes(token.data(), k);
  // Returning r2 shows the client that the agent could open its message; the random token appended
  // asks the same of the client. For DES the plain answer is 8 + 8 bytes, sealed under r1.
  Bytes answer = r2;
  if (s_.corruptR2) answer[0] ^= 0x55;
  answer.insert(answer.end(), token.begin(), token.end());
  Bytes sealed = cipher(s_.cipher, true, r1, answer);
  if (s_.shortAnswer) sealed.resize(4);
  if (s_.pingForAnswer) {
    send(Verb(kPing, 16).bytes());
    return true;
  }
  Verb a2(kAuthEx, 24);
  if (seen_.nodeSlot)
    a2.bin(16, sealed);
  else
    a2.bin(20, sealed);
  send(a2.bytes());

  View a3{recv()};
  if (a3.code() != kAuthEx) return fail("agent: not the second challenge message");
  Bytes y = seen_.nodeSlot ? a3.bin(16) : a3.bin(20);
  if ((seen_.nodeSlot ? a3.vLen(20) : a3.vLen(16)) != 0) return fail("agent: the other slot is not empty");
  // A wrong or undeciphered token only leaves tokenBack false; the result verb below carries the
  // scripted values either way.
  seen_.tokenBack = cipher(s_.cipher, false, r1, y) == token;
  send(Verb(kAuthResultEx, 32).u8(30, s_.resultNode).u8(31, s_.resultUser).bytes());
  return true;
}

}  // namespace tgt
