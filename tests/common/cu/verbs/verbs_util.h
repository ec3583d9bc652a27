// Helpers of the verb tests: a session that records what is sent and answers from a
// script, the message catalogue, and the stand-in server signed on over a real session.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/com/sessattr.h"
#include "common/opt/optstore.h"
#include "tests/common/test_files.h"

struct fileSpec_t;

namespace vt {

using Bytes = std::vector<unsigned char>;

Bytes Hex(const std::string& hex);
std::string ToHex(const Bytes& b);
// A verb of code with fixedLen bytes (header included, zero-filled): the short header
// for codes below 256 but 8, else the extended one.
Bytes Verb(unsigned code, size_t fixedLen);
// Appends a field behind the data area start and sets its descriptor at off.
void AddField(Bytes* v, size_t off, size_t dataStart, const Bytes& field);
Bytes Text(const std::string& s);
// An EndTxn answer with its vote and reason.
Bytes EndTxn(uint8_t vote, uint8_t reason);

// A file name object that deletes itself.
struct FsNameDel {
  void operator()(fileSpec_t* f) const;
};
using FsName = std::unique_ptr<fileSpec_t, FsNameDel>;

// A session whose sends are recorded and whose receives come from a script; when the
// script is empty a receive answers -50.
class ScriptSess : public SessionObject {
 public:
  explicit ScriptSess(clientOptions* o) : SessionObject(o, 0) { sessSetState(sSignedOn); }
  ~ScriptSess() override { sessSetState(sUninit); }
  unsigned char* sessGetBufferP() override { return noBuffer ? nullptr : buf_.data(); }
  void sessRetBuffer(unsigned char*) override { returned++; }
  int sessSendVerb(unsigned char* verb) override;
  int sessFlushVerb() override {
    flushes++;
    return 0;
  }
  int sessRecvVerb(unsigned char** verb) override;
  void setMap(std::initializer_list<int> bits);
  void setEvents(std::initializer_list<int> events);

  std::vector<Bytes> sent;
  std::deque<Bytes> script;
  int sendRc = 0;
  bool noBuffer = false;
  int returned = 0;  // buffers given back unsent
  int flushes = 0;

 private:
  Bytes buf_ = Bytes(70000, 0);
  Bytes recv_;
};

// Loads the catalogue once per process (messages by number).
void LoadCatalogue();

// The stand-in server, started in dir with extra config lines; node NODE1 (password
// secret1) is known and authentication is off.
class Standin {
 public:
  Standin(const std::string& dir, const std::string& extra);
  ~Standin();
  int port() const { return port_; }
  std::string log() const;
  // Stops the server; then the inventory can be read.
  void stop();
  // Rows of a query of the stopped server's inventory, columns joined by '|'.
  std::vector<std::string> rows(const std::string& sql) const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A session opened to the stand-in and signed on as node (password secretN) with the
// client's own sign-on sequence.  Null on failure (with a test failure).  Session type 2
// is an open-registration session, signed on with verbs built here (Identify, SignOn,
// the enhanced sign-on when the server has bit 6, the answer; no authentication result).
std::unique_ptr<SessionObject> SignedOn(clientOptions* o, const Standin& sv, const std::string& node = "NODE1",
                                        uint8_t sessType = 4);

// Raw verbs over a real session: false on a failure.
bool sendVerb(SessionObject* s, const Bytes& v);
bool recvVerb(SessionObject* s, Bytes* out);

// Sends Ping and waits for its answer: 0, or the failing code (136 for another verb).
int Ping(SessionObject* s);

// Temporary folder.
class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("cuverbs") {}
};

class VerbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  clientOptions opts_;
};

// FsAdd of file space 5, /home, of type EXT4.
extern const Bytes kFsAdd;
// BackIns of /home/u/ + name: file, copy group 1, class 1, no owner, 10 attribute bytes.
Bytes backIns(char name);
// The attribute block the writer produces: major 11, minor 9, a 114-byte dependent part.
Bytes AttrBlock(uint32_t size);
// A data verb carrying s.
Bytes ExtData(const std::string& s);

// A test against the stand-in, signed on over a real session; closed in TearDown.
class StandinTest : public VerbTest {
 protected:
  // Starts the stand-in with config and signs on as NODE1.
  void launch(const std::string& config);
  void TearDown() override;
  // One transaction of raw verbs; the vote and reason of the server's answer.
  std::pair<int, int> txn(const std::vector<Bytes>& verbs);
  std::pair<int, int> endTxn();
  TempDir dir_;
  std::unique_ptr<Standin> sv_;
  std::unique_ptr<SessionObject> s_;
};

}  // namespace vt
