#include "standin_util.h"

#include "tests/common/standin_proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/cu/frame/cuverb.h"

namespace cutest {

Standin::~Standin() { Stop(); }

void Standin::Stop() {
  // The guard makes repeated calls harmless and keeps -1 away from kill(), where it would address
  // every process the user may signal. waitpid() reaps the child, so no zombie remains.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

bool Standin::Start(const std::string& dir, const std::string& extra) {
  Stop();
  dir_ = dir;
  // The result is ignored because Reconnect() comes back with a directory that already exists.
  mkdir(dir.c_str(), 0700);
  {
    // The inner block closes the stream, so the text is on disk before chmod and the launch.
    std::ofstream p(dir + "/passwords");
    p << "NODE1 secret1\n";
  }
  chmod((dir + "/passwords").c_str(), 0600);
  {
    std::ofstream c(dir + "/server.conf");
    c << "password_file = " << dir << "/passwords\nnode NODE1\nauth = none\n" << extra;
  }
  return standintest::LaunchStandin(STANDIN_BIN, dir, &pid_, &port_);
}

std::string Standin::Log() const {
  std::ifstream in(dir_ + "/server.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


int Session::SignOn(uint16_t port) {
  sessFillSCBstartUp("127.0.0.1", port, "NODE1", 1, 0, "EN_US", "");
  int rc = sessInit();
  if (rc == 0) rc = sessOpen();
  if (rc != 0) return rc;
  // The client's own sign-on sequence: identify, sign-on, enhanced sign-on, result.
  sessSetPassword("secret1");
  rc = NegotiateSession(this);
  // Negotiation can return 0 without reaching the signed-on state; that case is reported as 136.
  return rc == 0 && sessGetState() != sSignedOn ? 136 : rc;
}

const char* ScriptSess::sessGetString(int a) { return a == 5 ? node.c_str() : nullptr; }

int ScriptSess::sessSendVerb(unsigned char* b) {
  sent.emplace_back(b, b + GetVerbLen(b));
  return sendRc;
}

int ScriptSess::sessRecvVerb(unsigned char** verb) {
  recvCallerAtRecv.push_back(recvCaller);
  if (answers.empty()) return -50;
  // The returned pointer refers to current_, so an answer stays valid only until the next receive.
  current_ = answers.front();
  answers.pop_front();
  // With attribute 68 the answer goes into the caller's buffer.
  if (recvCaller && *verb != nullptr) {
    memcpy(*verb, current_.data(), current_.size());
    return 0;
  }
  *verb = current_.data();
  return 0;
}

bool ScriptSess::sessTestFuncMap(int f) {
  for (int x : features)
    if (x == f) return true;
  return false;
}

Bytes Verb(uint8_t code, const Bytes& rest) {
  Bytes v(4 + rest.size());
  std::copy(rest.begin(), rest.end(), v.begin() + 4);
  SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}

Bytes Hex(const std::string& hex) {
  Bytes out;
  int hi = -1;
  for (char ch : hex) {
    int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    // Separators are skipped, and an unpaired last digit is dropped: "0A 5" gives the single byte
    // 0A.
    if (d < 0) continue;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<unsigned char>(hi << 4 | d));
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

void CuFixture::SetUp() { ASSERT_EQ(sessGlobalInit(), 0); }
void CuFixture::TearDown() {
  srv_.Stop();
  sessGlobalDestroy();
}

std::unique_ptr<Session> CuFixture::Connect(const std::string& extra) {
  // A new number means a fresh directory; Reconnect() alone reuses the last one with its files.
  ++runs_;
  return Reconnect(extra);
}

std::unique_ptr<Session> CuFixture::Reconnect(const std::string& extra) {
  std::string dir = tmp_.path() + "/run" + std::to_string(runs_);
  EXPECT_TRUE(srv_.Start(dir, extra)) << srv_.Log();
  auto s = std::make_unique<Session>(&opts_);
  EXPECT_TRUE(s->constructed());
  int rc = s->SignOn(srv_.port());
  EXPECT_EQ(rc, 0) << srv_.Log();
  if (rc != 0) return nullptr;
  return s;
}

}  // namespace cutest
