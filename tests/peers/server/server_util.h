// Test driver for the stand-in storage server: starts the real program, speaks raw verbs.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

using Bytes = std::vector<unsigned char>;

Bytes Hex(const std::string& hex);
std::string ToHex(const Bytes& b);
uint16_t Be16(const Bytes& b, size_t off);
uint32_t Be32(const Bytes& b, size_t off);
void Put16(Bytes* b, size_t off, uint16_t v);
void Put32(Bytes* b, size_t off, uint32_t v);

// A short-header verb: code and fixed part (header bytes included, zero-filled), then the
// variable fields in order; each descriptor offset in descs gets {running offset, length}.
Bytes ShortVerb(uint8_t code, size_t fixedLen, const std::vector<std::pair<size_t, Bytes>>& vars);
Bytes ExtVerb(uint32_t code, size_t fixedLen, const std::vector<std::pair<size_t, Bytes>>& vars);
Bytes Str(const std::string& s);
// The variable field behind the descriptor at off of a received verb (data area at dataStart).
Bytes FieldOf(const Bytes& v, size_t off, size_t dataStart);

class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("standin-test") {}
};

class ServerProc {
 public:
  ~ServerProc();
  // Writes the config and password files into dir and starts the program; false when it
  // does not report its port within a few seconds.
  bool Start(const std::string& dir, const std::string& config, const std::string& passwords);
  bool Restart();  // same files, same data
  void Kill(int sig);
  uint16_t port() const { return port_; }
  // The port of a storage agent the server runs (0 when none has the name).
  uint16_t AgentPort(const std::string& name) const {
    for (const auto& [n, p] : agents_)
      if (n == name) return p;
    return 0;
  }
  // The port of a storage agent's shared-memory listener (0 when it has none).
  uint16_t AgentShmPort(const std::string& name) const {
    for (const auto& [n, p] : shmPorts_)
      if (n == name) return p;
    return 0;
  }
  pid_t pid() const { return pid_; }
  std::string Log() const;
  // Later starts run the program through launcher (given the program's own arguments
  // after the program's path); empty: directly.
  void SetLauncher(const std::string& launcher) { launcher_ = launcher; }

 private:
  bool Launch();
  void CheckSanitizers();
  pid_t pid_ = -1;
  std::string launcher_;
  size_t checked_ = 0;  // bytes of the log already looked through
  uint16_t port_ = 0;
  std::string dir_;
  std::vector<std::pair<std::string, uint16_t>> agents_, shmPorts_;
};

class Conn {
 public:
  ~Conn();
  bool Open(uint16_t port);
  // Carries the verbs over another transport: write sends n bytes, read gets exactly n
  // (both false on a failure or the end); Close stops using them.
  void UseStream(std::function<bool(const unsigned char*, size_t)> write,
                 std::function<bool(unsigned char*, size_t)> read) {
    Close();
    write_ = std::move(write);
    read_ = std::move(read);
  }
  // Takes over a connected socket (one the server opened to the test).
  void Adopt(int fd);
  // Hands the connected socket over (-1 when not connected); this no longer uses it.
  int Release() {
    int fd = read_ || write_ ? -1 : fd_;
    if (fd >= 0) fd_ = -1;
    return fd;
  }
  bool Send(const Bytes& v);
  // Reads one whole verb; false on a closed connection or after a few seconds.
  bool Recv(Bytes* v);
  // CRC verbs in front of a verb are taken off by Recv and kept here.
  Bytes lastCrc;
  bool RecvRaw(Bytes* v);
  // Reads exactly n bytes, whatever they are.
  bool ReadBytes(Bytes* out, size_t n) {
    out->assign(n, 0);
    return ReadN(out->data(), n);
  }
  // True when the server closes the connection (within a few seconds).
  bool ClosedByPeer();
  void Close();
  // Verbs and bytes sent and received on this connection (CRC verbs included).
  uint64_t verbsSent = 0, bytesSent = 0, verbsRecv = 0, bytesRecv = 0;

 private:
  bool ReadN(unsigned char* p, size_t n);
  int fd_ = -1;
  std::function<bool(const unsigned char*, size_t)> write_;
  std::function<bool(unsigned char*, size_t)> read_;
};

// A loopback listener of the test that the server connects to.
class Listener {
 public:
  Listener();
  ~Listener();
  uint16_t port() const { return port_; }
  // Accepts one connection within ms milliseconds; -1 when none came.
  int Accept(int ms = 5000);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The tests' own ciphers (OpenSSL EVP directly).
Bytes DesCbcWhole(const Bytes& key, const Bytes& iv, const Bytes& in, bool enc);
Bytes AesCbc(const Bytes& key, const Bytes& in, bool enc);
Bytes DerivePk(const std::string& upperPassword, bool aes);

struct SignOnOpts {
  std::string node = "NODE1";
  std::string password = "SECRET1";
  uint8_t sessType = 4;
  bool aes = false;      // announce client bit 25
  bool large = false;    // announce large buffers
  bool enhanced = true;  // the server announces bit 6 (send the enhanced sign-on)
  bool ex = true;        // the server announces bit 10 (Ex authentication verbs)
  uint8_t version = 102;  // 103 and id type 1 for an administrator
  uint8_t idType = 2;
  uint16_t enhVersion = 1;  // version of SignOnEnhanced2; 4 carries clntReplMode
  uint8_t replMode = 0;     // clntReplMode: 2 and 3 mark a fail-over session
};

struct SignOnResult {
  uint8_t signOnRc = 0xFF;
  uint8_t authCode = 0xFF;  // node code of AuthResult(Ex)
  Bytes sessionKey;         // K
  Bytes eresp, resp;
};

// Opens a connection to port and runs Identify; false when any step fails.
bool OpenIdentified(Conn* c, uint16_t port);
// The plain sign-on of NODE1 (session type 4) and the enhanced second part with its own
// variable fields (version 1, length 103).
Bytes BasicSignOn();
Bytes SignOnEnh(const std::vector<std::pair<size_t, Bytes>>& vars);
// EndTxnEnhanced (28 bytes) with the given vote and everything else zero.
Bytes EndTxnEnh(uint8_t vote);

// Runs Identify, sign-on and the encrypted exchange with fixed K and V.
bool SignOn(Conn* c, const SignOnOpts& o, SignOnResult* r);

// The session cipher under key K: DES-56 from the fixed chaining value with the tail rule,
// or AES-128-CBC with PKCS#7 padding.
Bytes SessionCipher(bool aes, const Bytes& key, const Bytes& in, bool enc);

// Sign-on options of an administrator (version 103, id type 1, session type 7, plain verbs).
SignOnOpts AdminOpts(const std::string& name = "ADM1", const std::string& pw = "adminpw1");
// AdmCmd (0xF0): the command field {0, L} at 4, commitFlag at 8, confirmFlag at 9, the
// text (enciphered with the session key K) from 10.
Bytes AdmCmd(const Bytes& key, const std::string& text, uint8_t commit = 1, uint8_t confirm = 0);

// Signs on as an administrator at port, runs one command (commit flag 1) and returns the
// record stream of its first answer verb.
Bytes AdminRun(uint16_t port, const std::string& name, const std::string& password, const std::string& text);
// The same for several commands on one session, each with its commit flag; the record
// stream of the last one's first answer verb.
Bytes AdminRun(uint16_t port, const std::string& name, const std::string& password,
               const std::vector<std::pair<std::string, uint8_t>>& commands);

// The tests' own digests (OpenSSL EVP directly).
Bytes Sha1(const Bytes& in);
Bytes Md5(const Bytes& in);

// ExtData (0x100) carrying the bytes.
Bytes ExtDataOf(const Bytes& payload);
// FSAdd of "/home", type "EXT4", 8 bytes of fsInfo, delimiter "/", occupancy 0x1000, capacity 0x2000.
Bytes FsAddHome();
// BackIns (0x8D, 43) of hl + ll in file space 1: copy group 1, class 1, no owner, the
// attribute bytes 0B09 and the given size estimate (0 leaves the field zero).
Bytes BackIns(const std::string& hl, const std::string& ll, uint8_t objType = 1, uint32_t size = 0);
// BackIns of hl + ll with a size estimate of 100 bytes; ll alone: below /home/u/.
Bytes Ins(const std::string& hl, const std::string& ll, uint8_t objType = 1);
Bytes Ins(const std::string& ll);
// The fields of a NoQueryRestore that the tests vary.
struct Nqr {
  std::string hl = "/home/u/", ll = "\x18", owner;
  uint8_t confirms = 0, topDir = 0, restart = 0;
  Bytes options = Hex("01020304");
  Bytes timeStamp = Bytes(7, 0);
};
// NoQueryRestore (0x53, 58): node {}, fsID 1, any type, owner, no pit, confirmsRequested@25,
// qualifier at qualifierStart@30, includeTopDir@32, restart@33, options@42, timeStamp@47.
Bytes NqrVerb(const Nqr& n);
// FsAddHome, and the EndTxn answers as ToHex text: committed (vote 1) and aborted for
// nothing found (vote 2, reason 2).
inline const Bytes kFsAdd = FsAddHome();
inline const std::string kOk = "000613a50100";
inline const std::string kNone = "000613a50202";
// BeginTxn, and EndTxn with vote 1 (commit).
inline const Bytes kBeginTxn = Hex("0004 12 A5");
inline const Bytes kCommit = Hex("0006 13 A5 01 00");
// The password file of NODE1 and the administrator ADM1.
inline constexpr const char* kNodeAdminPw = "NODE1 secret1\nADM1 adminpw1\n";
// n bytes of a pattern that differs for each seed.
Bytes Pattern(size_t n, unsigned seed);
// The verb code of a received verb: the 32-bit code of an extended header, else byte 2.
uint32_t CodeOf(const Bytes& v);
// The bytes from..to of a received verb.
Bytes Sub(const Bytes& v, size_t from, size_t to);

// Opens a connection to port and signs on with the options (NODE1 by default); a failure
// fails the test, the server's log shown.
void SignedOnAt(Conn* c, uint16_t port, const ServerProc& srv, const SignOnOpts& o = {});
// One transaction: BeginTxn, the verbs and the end verb (EndTxn with vote 1 by default);
// the answer in hex, "no answer" when none came.
std::string TxnAnswer(Conn* c, const std::vector<Bytes>& verbs, const Bytes& end = kCommit);
// BeginTxn and the verb sent, then the first answer into *v: false when a step fails.
bool FirstAnswer(Conn* c, const Bytes& verb, Bytes* v);
// The data of a retrieve's answer: the bytes of its data verbs (code 8) up to the
// EndTxn (at most 10 verbs); *last is the last verb received.
std::string RetrievedData(Conn* c, Bytes* last);
// BackIns of /home/u/ + f in file space 1: a file, copy group 1, class 1, no owner, 10
// attribute bytes, size 11.
inline const Bytes kBackInsF = Hex(
    "003E 8D A5  00000001  01  0000 0008  0008 0001  00000001  00000001  0000 0000  0009 000A"
    "00000000 0000000B  00  01"
    "2F686F6D652F752F  66  00112233445566778899");
// BackQry of file space 1, any type, /home/u/ and any name, active and inactive.
inline const Bytes kBackQryHome = Hex(
    "0034 47 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000  0000 0000  00  00  00"
    "00000000000000  2F686F6D652F752F  18");

// A running stand-in with one node NODE1 (password secret1) and the given configuration
// lines, and helpers for signed-on sessions and whole transactions.
class ServerTest : public ::testing::Test {
 protected:
  void Start(const std::string& config, const std::string& passwords = "NODE1 secret1\n");
  // Restarts the server on the same data with another configuration.
  void Reconfigure(const std::string& config);
  // The data folder of the running server, and the 512-byte blocks its content files hold.
  std::string DataDir() const { return runDir_ + "/data"; }
  long ContentBlocks() const;
  void SignedOn(Conn* c, SignOnOpts o = {});
  // One transaction ended with EndTxn (or EndTxnEnhanced); returns the answer in hex.
  std::string Txn(Conn* c, const std::vector<Bytes>& verbs);
  std::string TxnEnh(Conn* c, const std::vector<Bytes>& verbs);
  // Sends the verbs after BeginTxn and collects the answers up to and including EndTxn.
  std::vector<Bytes> Query(Conn* c, const std::vector<Bytes>& verbs);
  TempDir tmp_;
  ServerProc srv_;
  int runs_ = 0;
  std::string runDir_, passwords_;
};
