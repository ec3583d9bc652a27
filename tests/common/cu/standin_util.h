// The client's verb functions against the stand-in storage server: the program started
// in a temporary folder on an ephemeral port with its own configuration, and a session
// object signed on to it (authentication none, a SignOn built by hand), plus a scripted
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

namespace cutest {

using Bytes = std::vector<unsigned char>;

// A folder under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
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
  // Opens, identifies and signs on as NODE1; 0, a code, or 1000 + the sign-on result.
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
  uint8_t unicode = 0;     // attribute 10 stays ASCII; see below

  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override;
  unsigned char* sessGetBufferP() override { return noBuffer ? nullptr : buffer_; }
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

 private:
  unsigned char buffer_[65536] = {};
  Bytes current_;
};

// Verb bytes by hand.
Bytes Verb(uint8_t code, const Bytes& rest);
Bytes Hex(const std::string& hex);
std::string ToHex(const Bytes& b);
inline uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Test fixture: the session layer's globals, an option store, a temporary folder.
class CuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts a stand-in with extra and signs a new session on to it.
  std::unique_ptr<Session> Connect(const std::string& extra);
  clientOptions opts_;
  TempDir tmp_;
  Standin srv_;
  int runs_ = 0;
};

}  // namespace cutest
