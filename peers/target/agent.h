// A scripted acceptor daemon and remote agent on loopback, written from the verb
// layouts of the client-to-client conversation (extended header, verbVersion at 12,
// dataOffset at 14, 4-byte descriptors into the variable area, texts as big-endian
// 16-bit units).  The agent answers identify, sign-on and both challenge rounds in a
// thread of its own; afterwards the test reads and writes verbs on its connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tgt {

using Bytes = std::vector<unsigned char>;

// ---- Verbs ---------------------------------------------------------------------------

// Builds a verb of a fixed length: fields set by offset, variable data appended.
class Verb {
 public:
  // dataOffset: the verb carries it at 14 (di verbs); else its data begin at fixed.
  Verb(unsigned code, unsigned fixed, bool dataOffset = true);
  Verb& u8(unsigned off, unsigned v);
  Verb& u16(unsigned off, unsigned v);
  Verb& u32(unsigned off, uint32_t v);
  Verb& raw(unsigned off, const Bytes& b);
  // A text in the wire form (ASCII only here), appended; its descriptor at off.
  Verb& text(unsigned off, const std::string& s);
  Verb& bin(unsigned off, const Bytes& b);
  // Raw bytes appended to the variable area without a descriptor.
  Verb& tail(const Bytes& b);
  Bytes bytes() const;

 private:
  unsigned code_, fixed_;
  Bytes b_;
  Bytes data_;
};

// Reads fields of a received verb (asserting nothing: out-of-range reads give 0 / "").
// The variable area begins at dataOffset (at 14), or at base when base is not 0.
struct View {
  Bytes v;
  unsigned base = 0;
  unsigned code() const;
  unsigned length() const;
  unsigned u8(unsigned off) const;
  unsigned u16(unsigned off) const;
  uint32_t u32(unsigned off) const;
  // The descriptor at off: offset and length.
  unsigned vOff(unsigned off) const { return u16(off); }
  unsigned vLen(unsigned off) const { return u16(off + 2); }
  Bytes bin(unsigned off) const;
  std::string text(unsigned off) const;
};

// The big-endian 16-bit form of an ASCII text.
Bytes wire(const std::string& s);

// Verb codes.
enum : unsigned {
  kReqConn = 0x10200, kReqConnResp = 0x10300, kIdentify = 0x10400, kIdentifyResp = 0x10500,
  kSignOn = 0x10600, kSignOnResp = 0x10700, kAuthEx = 0x14000, kAuthResultEx = 0x14100,
  kPing = 0x10A00, kBeginTxn = 0x10B00, kEndTxn = 0x10C00, kConfirm = 0x10D00, kKill = 0x10E00,
  kBeginRestore = 0x11700, kRestore = 0x11900, kDisconnect = 0x11B00, kResponse = 0x12000,
  kBackup = 0x12500, kBackupResp = 0x12600, kStatsNew = 0x13A00,
};

// ---- Sockets -------------------------------------------------------------------------

int listenLoopback(int* port);
// One whole verb (12-byte extended header first); empty on end or after seconds.
Bytes readVerb(int fd, int seconds = 20);
bool writeVerb(int fd, const Bytes& v);
// True when nothing arrives within ms milliseconds.
bool quietFor(int fd, int ms);

// ---- The scripted peers --------------------------------------------------------------

struct Seen;

struct Script {
  // Acceptor daemon.
  unsigned acceptorResult = 0;
  std::string portText;  // empty: the agent's port
  // diIdentifyResp.
  std::string serverName = "SRV1";
  unsigned serverCharSet = 21;
  unsigned agentBuild = 41, agentMod = 0;
  unsigned authentication = 1;
  unsigned identifyResult = 0;
  unsigned isFailOverMode = 0;
  bool stopAfterIdentify = false;
  // diSignOnResp.
  unsigned signOnResult = 0;
  // The challenge: cipher 1 DES-56, 2 AES-128, and the password the agent checks with.
  int cipher = 1;
  std::string password = "nodepw";
  bool corruptR2 = false;
  unsigned resultNode = 0, resultUser = 0;
  // Faults: the identify answer under another verb code; a first challenge answer
  // of only four bytes; another verb instead of the first challenge answer.
  unsigned identifyCode = 0x10500;
  bool shortAnswer = false;
  bool pingForAnswer = false;
  // How long the listeners wait for the client.
  int acceptSeconds = 20;
  // The stand-in program: this many link sessions, each served after its sign-on by
  // onSession on a thread of its own, which owns the connection (closes it).
  int sessions = 0;
  std::function<void(int fd, const Seen& seen)> onSession;
};

// What the agent saw.
struct Seen {
  std::string identifyNode, identifyMulti;
  unsigned identifyCharSet = 0;
  std::string signOnId, vmcHost, vmcUser;
  unsigned signOnLength = 0;
  Bytes vmcPasswordField;     // the field as it travelled
  std::string vmcPassword;    // its text ("" when none)
  bool nodeSlot = false, userSlot = false;  // the slot the first message came in
  bool tokenBack = false;     // the client's second message gave back the agent's token
  Bytes sessionKey;           // R1 as the agent learnt it
};

class Agent {
 public:
  explicit Agent(Script s);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  int acceptorPort() const { return cadPort_; }
  int agentPort() const { return agentPort_; }
  // Waits for the scripted part to end; false when it failed (see error()).
  bool finish();
  const std::string& error() const { return error_; }
  const Seen& seen() const { return seen_; }
  // The agent's connection, once finish() returned.
  int fd() const { return conn_; }
  Bytes recv(int seconds = 20) { return readVerb(conn_, seconds); }
  bool send(const Bytes& v) { return writeVerb(conn_, v); }
  // Accepts a second connection on the agent's listener (a second handle).
  void closeConn();

 private:
  void run();
  bool serveAcceptor();
  bool serveAgent();
  bool fail(const std::string& why);

  Script s_;
  Seen seen_;
  std::string error_;
  int cadListen_ = -1, agentListen_ = -1, cadPort_ = 0, agentPort_ = 0, conn_ = -1;
  std::thread thread_;
  std::vector<std::thread> sessions_;
  bool joined_ = false, ok_ = false;
};

// The key the client derives from a password (upper-cased 7-bit, ASCII code set).
Bytes passwordKey(int cipher, const std::string& password);
// One-shot cipher as the client's session cipher does it.
Bytes cipher(int cipher, bool encrypt, const Bytes& key, const Bytes& in);

}  // namespace tgt
