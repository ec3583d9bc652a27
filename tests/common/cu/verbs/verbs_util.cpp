#include "verbs_util.h"

#include "common/com/ctl/sessauth.h"
#include "common/ut/testflag.h"

#include "tests/common/cu/attrblock.h"
#include "tests/common/standin_proc.h"
#include "tests/common/standin_rows.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/com/commglobal.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/nls/nlcat.h"
#include "common/ut/base/byteorder.h"

extern char** environ;

namespace vt {

Bytes Hex(const std::string& hex) {
  Bytes out;
  int hi = -1;
  for (char c : hex) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) continue;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<unsigned char>(hi * 16 + d));
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& b) {
  std::string s;
  char t[4];
  for (unsigned char c : b) {
    snprintf(t, sizeof t, "%02x", c);
    s += t;
  }
  return s;
}

Bytes Verb(unsigned code, size_t fixedLen) {
  Bytes v(fixedLen, 0);
  SetVerbHdr(v.data(), code, static_cast<unsigned>(fixedLen));
  return v;
}

void AddField(Bytes* v, size_t off, size_t dataStart, const Bytes& field) {
  size_t at = v->size() - dataStart;
  SetVchar(v->data() + off, static_cast<unsigned>(at), static_cast<unsigned>(field.size()));
  v->insert(v->end(), field.begin(), field.end());
  unsigned code = GetVerbCode(v->data());
  SetVerbHdr(v->data(), code, static_cast<unsigned>(v->size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes EndTxn(uint8_t vote, uint8_t reason) {
  Bytes v = Verb(0x13, 6);
  v[4] = vote;
  v[5] = reason;
  return v;
}

void FsNameDel::operator()(fileSpec_t* f) const { fmDeleteFileSpec(f); }

int ScriptSess::sessSendVerb(unsigned char* verb) {
  sent.emplace_back(verb, verb + GetVerbLen(verb));
  return sendRc;
}

int ScriptSess::sessRecvVerb(unsigned char** verb) {
  *verb = nullptr;
  if (script.empty()) return -50;
  recv_ = script.front();
  script.pop_front();
  recv_.resize(recv_.size() + 16, 0);  // room a reader may look at past a short verb
  *verb = recv_.data();
  return 0;
}

void ScriptSess::setMap(std::initializer_list<int> bits) {
  unsigned char map[SESS_FUNCMAP_LEN] = {};
  for (int b : bits) map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
  sessCopyFuncMap(map);
}

void ScriptSess::setEvents(std::initializer_list<int> events) {
  unsigned char v[SESS_EVENT_VECTOR_LEN] = {};
  for (int e : events) v[(e - 14000) / 8] |= static_cast<unsigned char>(0x80 >> ((e - 14000) % 8));
  sessSetEventVector(v, SESS_EVENT_VECTOR_LEN);
}

void LoadCatalogue() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("LANG", "C", 1);
  newNlsGlobalObject(nullptr, 1);
  nlsReturnInfo_t info{};
  nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat");
}

Standin::Standin(const std::string& dir, const std::string& extra) : dir_(dir) {
  {
    std::ofstream p(dir + "/passwords");
    p << "NODE1 secret1\nNODE2 secret2\nNODE12 secret12\nOTHER secret0\n";
  }
  chmod((dir + "/passwords").c_str(), 0600);
  std::ofstream(dir + "/standin.cfg") << "server_name = STANDIN\nport = 0\nauth = none\npassword_file = " << dir
                                      << "/passwords\nnode NODE1\nnode NODE2\n"
                                      << extra;
  standintest::SpawnStandin(STANDIN_BIN, dir + "/standin.cfg", dir + "/data", dir + "/standin.err", false,
                            &pid_, &port_);
}

Standin::~Standin() { stop(); }

void Standin::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::vector<std::string> Standin::rows(const std::string& sql) const {
  return standintest::InventoryRows(dir_ + "/data", sql);
}

std::string Standin::log() const {
  std::ifstream in(dir_ + "/standin.err");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool sendVerb(SessionObject* s, const Bytes& v) {
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return false;
  memcpy(b, v.data(), v.size());
  return s->sessSendVerb(b) == 0;
}

bool recvVerb(SessionObject* s, Bytes* out) {
  unsigned char* v = nullptr;
  if (s->sessRecvVerb(&v) != 0) return false;
  out->assign(v, v + GetVerbLen(v));
  return true;
}

std::unique_ptr<SessionObject> SignedOn(clientOptions* o, const Standin& sv, const std::string& node,
                                        uint8_t sessType) {
  auto s = std::make_unique<SessionObject>(o, 0);
  s->sessFillSCBstartUp("127.0.0.1", sv.port(), node.c_str(), 1, 0, "EN_US", "");
  s->sessSetString(SESS_ATTR_NODENAME, node.c_str());
  if (s->sessInit() != 0 || s->sessOpen() != 0) {
    ADD_FAILURE() << "session open";
    return nullptr;
  }
  if (sessType == 4) {
    // The client's own sign-on sequence.
    s->sessSetPassword(node == "NODE2" ? "secret2" : "secret1");
    // Tests that give the server bit 21 sign on directly all the same.
    const unsigned char directSa = TEST_ALLOW_DIRECT_SA.on;
    TEST_ALLOW_DIRECT_SA.on = 1;
    int rc = NegotiateSession(s.get());
    TEST_ALLOW_DIRECT_SA.on = directSa;
    if (rc != 0 || s->sessGetState() != sSignedOn) {
      ADD_FAILURE() << "sign-on: " << rc << "\n" << sv.log();
      return nullptr;
    }
    return s;
  }
  // Other session types (open registration) with a sign-on built here.
  Bytes v;
  if (!sendVerb(s.get(), Hex("0004 1D A5")) || !recvVerb(s.get(), &v) || v[2] != 0x1E || v.size() < 45) {
    ADD_FAILURE() << "identify";
    return nullptr;
  }
  s->sessCopyFuncMap(v.data() + 29);
  Bytes signOn = Verb(0x1A, 42);
  AddField(&signOn, 5, 42, Text("Linux"));
  AddField(&signOn, 11, 42, Text(node));
  AddField(&signOn, 15, 42, {});
  AddField(&signOn, 20, 42, {});
  signOn[4] = 102;
  signOn[9] = sessType;
  signOn[10] = 2;
  signOn[19] = 1;
  signOn[24] = '*';
  signOn[25] = '?';
  if (!sendVerb(s.get(), signOn)) return nullptr;
  if (s->sessTestFuncMap(SESS_FUNC_ENHANCED)) {
    Bytes e2 = Verb(0x2A, 103);
    SetTwo(e2.data() + 4, 1);
    SetTwo(e2.data() + 6, 103);
    SetTwo(e2.data() + 8, 7);
    SetTwo(e2.data() + 10, 1);
    SetTwo(e2.data() + 12, 1);
    if (!sendVerb(s.get(), e2) || !recvVerb(s.get(), &v) || v[2] != 0x1F) {
      ADD_FAILURE() << "enhanced sign-on";
      return nullptr;
    }
    unsigned off = GetTwo(v.data() + 5), len = GetTwo(v.data() + 7);
    if (len == SESS_EVENT_VECTOR_LEN && 193 + off + len <= v.size())
      s->sessSetEventVector(v.data() + 193 + off, static_cast<unsigned short>(len));
  }
  if (!recvVerb(s.get(), &v) || v[2] != 0x1C || v[8] != 0) {
    ADD_FAILURE() << "sign-on answer";
    return nullptr;
  }
  if (sessType == 2) return s;
  if (!recvVerb(s.get(), &v) || (v[2] != 0x11 && v[2] != 0x3B)) {
    ADD_FAILURE() << "authentication result";
    return nullptr;
  }
  return s;
}

int Ping(SessionObject* s) {
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return -72;
  SetVerbHdr(b, 0x18, 4);
  int rc = s->sessSendVerb(b);
  if (rc == 0) rc = s->sessFlushVerb();
  unsigned char* v = nullptr;
  if (rc == 0) rc = s->sessRecvVerb(&v);
  if (rc == 0 && GetVerbCode(v) != 0x18) rc = 136;
  return rc;
}

void VerbTest::SetUp() {
  LoadCatalogue();
  ASSERT_EQ(sessGlobalInit(), 0);
}

void VerbTest::TearDown() {
  sessGlobalDestroy();
}

const Bytes kFsAdd = Hex(
    "0034 B0 A5  0000 0005  0005 0004  0009 0008  2F  0000  00000000 00001000  00000000 00002000"
    "2F686F6D65  45585434  0001020304050607");

Bytes backIns(char name) {
  Bytes v = Hex(
      "003E 8D A5  00000001  01  0000 0008  0008 0001  00000001  00000001  0000 0000  0009 000A"
      "00000000 0000000B  00  01"
      "2F686F6D652F752F  66  00112233445566778899");
  v[0x3E - 11] = static_cast<unsigned char>(name);
  return v;
}

Bytes AttrBlock(uint32_t size) {
  attrblock::Hdr h;
  h.sizeHi = 0;
  h.sizeLo = size;
  Bytes dep(PS_ATTRDEP_NET_LEN, 0);
  dep[0] = 8;
  return attrblock::newBlock(h, dep);
}

Bytes ExtData(const std::string& s) {
  Bytes v = Hex("0000 08 A5 00000100 00000000");
  v.insert(v.end(), s.begin(), s.end());
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  return v;
}

void StandinTest::launch(const std::string& config) {
  sv_ = std::make_unique<Standin>(dir_.path(), config);
  ASSERT_GT(sv_->port(), 0);
  s_ = SignedOn(&opts_, *sv_);
  ASSERT_TRUE(s_) << sv_->log();
}

void StandinTest::TearDown() {
  if (s_) s_->sessClose();
  s_.reset();
  sv_.reset();
  VerbTest::TearDown();
}

std::pair<int, int> StandinTest::txn(const std::vector<Bytes>& verbs) {
  EXPECT_EQ(cuBeginTxn(s_.get()), 0);
  for (const Bytes& v : verbs) EXPECT_TRUE(sendVerb(s_.get(), v));
  return endTxn();
}

std::pair<int, int> StandinTest::endTxn() {
  uint8_t vote = 1;
  uint16_t reason = 0;
  EXPECT_EQ(cuEndTxn(s_.get(), &vote, &reason), 0);
  return {vote, reason};
}

}  // namespace vt
