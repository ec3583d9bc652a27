// The client's verb functions against the stand-in storage server: the program started
// in a temporary folder on an ephemeral port with its own configuration, and a session
// object signed on to it (authentication none, the client's own sign-on), plus a scripted
// session for replies the stand-in never sends.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/com/sessattr.h"
#include "common/opt/optstore.h"
#include "tests/common/test_files.h"

namespace cutest {

using Bytes = std::vector<unsigned char>;

// A folder under the system's temporary directory, removed with its contents.
class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("cutest") {}
};

// The stand-in server program.
class Standin {
 public:
  ~Standin();
  // Writes the configuration (node NODE1 with password secret1, authentication none,
  // then extra) into dir and starts the program; false when it reports no port.
  bool Start(const std::string& dir, const std::string& extra);
  void Stop();
  uint16_t port() const { return port_; }
  // The server's log so far.
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string dir_;
};

// A session object of the client signed on to a stand-in.
class Session : public SessionObject {
 public:
  explicit Session(clientOptions* o) : SessionObject(o, 1) {}
  // Opens and signs on as NODE1 (password secret1) with the client's sign-on sequence;
  // 0 or its code.
  int SignOn(uint16_t port);
};

// A session whose receives answer from a queue of verbs and whose sends are kept.
class ScriptSess : public Sess_o {
 public:
  std::deque<Bytes> answers;
  std::vector<Bytes> sent;
  std::vector<int> features;
  bool pool = false;       // answers attribute 66
  bool noBuffer = false;   // sessGetBufferP answers null
  int sendRc = 0;          // result of every send
  bool recvCaller = false; // attribute 68 as last set
  std::vector<bool> recvCallerAtRecv;
  std::string node = "NODE1";
  clientOptions* options = nullptr;
  int unicodeEnabled = 0;
  int taken = 0;           // buffers handed out
  int returned = 0;        // buffers given back unsent

  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override;
  unsigned char* sessGetBufferP() override {
    if (noBuffer) return nullptr;
    taken++;
    return buffer_;
  }
  void sessRetBuffer(unsigned char*) override { returned++; }
  int sessSendVerb(unsigned char* b) override;
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** verb) override;
  uint8_t sessGetUint8(int a) override { return a == 10 ? 21 : 0; }
  bool sessGetBool(int a) override { return a == 66 && pool; }
  int sessSetBool(int a, bool v) override {
    if (a == 68) recvCaller = v;
    return 0;
  }
  bool sessTestFuncMap(int f) override;
  clientOptions* sessGetOptions() override { return options; }
  int sessIsUnicodeEnabled() override { return unicodeEnabled; }

 private:
  unsigned char buffer_[65536] = {};
  Bytes current_;
};

// Verb bytes by hand.
Bytes Verb(uint8_t code, const Bytes& rest);
Bytes Hex(const std::string& hex);
std::string ToHex(const Bytes& b);
inline uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// EndTxn with vote 1: the transaction is committed.
inline const Bytes kEndOk = {0x00, 0x06, 0x13, 0xA5, 0x01, 0x00};
// The server functions the file-space tests ask of the stand-in.
inline constexpr const char* kFsBits = "funcbits = 0 1 5 18 19 23 53\n";

// A response verb of one of the three forms, fields filled from the arguments.
struct FsResp {
  unsigned code = 0xBC;
  std::string name = "/home", type = "EXT4";
  Bytes info = Bytes(8, 0);
  uint32_t fsID = 3;
  uint16_t codePage = 0;
  uint8_t delim = '/', rename = 1;
  uint64_t occupancy = 0x100000002ull, capacity = 0x300000004ull;
  uint32_t failOver = 0;
  int dataOffsetDelta = 0;  // moves the announced data area of the second enhanced form
  int lengthDelta = 0;      // changes the total length in the header

  Bytes build() const {
    unsigned fixed = code == 0xB4 ? 53 : code == 0xB5 ? 76 : 118;
    unsigned base = code == 0xBC ? 7 : 4;
    Bytes v(fixed, 0);
    v[2] = static_cast<unsigned char>(code);
    v[3] = 0xA5;
    auto put16 = [&](unsigned off, unsigned x) {
      v[off] = static_cast<unsigned char>(x >> 8);
      v[off + 1] = static_cast<unsigned char>(x);
    };
    auto put32 = [&](unsigned off, uint32_t x) {
      put16(off, x >> 16);
      put16(off + 2, x & 0xFFFF);
    };
    unsigned used = 0;
    auto var = [&](unsigned off, const Bytes& b) {
      put16(off, used);
      put16(off + 2, static_cast<unsigned>(b.size()));
      v.insert(v.end(), b.begin(), b.end());
      used += static_cast<unsigned>(b.size());
    };
    if (code == 0xBC) {
      v[4] = 4;
      put16(5, static_cast<unsigned>(static_cast<int>(fixed) + dataOffsetDelta));
    }
    var(base, Bytes(name.begin(), name.end()));
    put32(base + 4, fsID);
    var(base + 8, Bytes(type.begin(), type.end()));
    var(base + 12, info);
    v[base + 16] = delim;
    put16(base + 17, codePage);
    v[base + 19] = 0x07;  // backStartDate 2025-...
    v[base + 20] = 0xE9;
    v[base + 21] = 3;
    put32(base + 33, static_cast<uint32_t>(occupancy >> 32));
    put32(base + 37, static_cast<uint32_t>(occupancy));
    put32(base + 41, static_cast<uint32_t>(capacity >> 32));
    put32(base + 45, static_cast<uint32_t>(capacity));
    if (code != 0xB4) {
      v[base + 49] = 0x07;  // incrImageDate year
      v[base + 56] = rename;
      v[base + 57] = 0x07;  // deletionDate year
      put32(base + 64, 77);  // maxPathLength
      put32(base + 68, 88);  // objectCount
    }
    if (code == 0xBC) {
      v[79] = 0x07;
      put32(114, failOver);
    }
    put16(0, static_cast<unsigned>(static_cast<int>(v.size()) + lengthDelta));
    return v;
  }
};

// Test fixture: the session layer's globals, an option store, a temporary folder.
class CuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts a stand-in with extra and signs a new session on to it.
  std::unique_ptr<Session> Connect(const std::string& extra);
  // Starts the stand-in again on the last run's data with extra and signs a new session on.
  std::unique_ptr<Session> Reconnect(const std::string& extra);
  clientOptions opts_;
  TempDir tmp_;
  Standin srv_;
  int runs_ = 0;
};

}  // namespace cutest
