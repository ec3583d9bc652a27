// Drives whole sessions of the stand-in server with arbitrary client byte streams:
// sign-on and authentication, transactions with inserts and data, queries, retrieves and
// no-query restores, administrators, proxies, object sets, remote operations and the
// scheduler's verbs, and sessions of the storage agent SA1.  Input: three bytes that choose
// the server's configuration, then the bytes the client sends.  Authentication choice 3 of
// the first byte makes the session the agent's (with the encrypted exchange); its fourth
// byte, when not 0, has the harness sign NODE1 on itself first (the exchange answers the
// server's random challenge, which no fixed input can), so that the input's verbs reach
// what an agent takes once signed on.  Each input gets a fresh inventory in a folder of its own, with
// node NODE1 (password SECRET1), a locked node LOCKED1, an expired node EXPIRED1, node
// NODE2 that lets NODE1 act for it and holds a file space /data with one backup version
// and the backup set SET1, administrator ADMIN1 (password ADMINPW1), and the schedule
// DAILY for NODE1 (made once, copied for each input); NODE1's filer has the file systems
// /data (a small folder) and /dest (empty, the input's own).  HALT ends the session only.  An input that registers an address and
// asks the server to open a session back to it (OpenClientSession) is not run: that
// connection would outlive the input.  A thread plays the client: it writes the stream, closes its
// sending side and reads every answer until the server closes the connection.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "peers/server/svadmcmd.h"
#include "peers/server/svsched.h"
#include "peers/server/svsession.h"

namespace {

std::string gBase;

void removeBase() {
  std::error_code ec;
  if (!gBase.empty()) std::filesystem::remove_all(gBase, ec);
}

// A folder below /dev/shm when there is one (the inventory syncs often), else TMPDIR.
bool makeBase() {
  const char* tmp = getenv("TMPDIR");
  std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  std::string t = root + "/zor_fuzz_session.XXXXXX";
  if (!mkdtemp(t.data())) return false;
  gBase = t;
  atexit(removeBase);
  return sv::CryptoInit();
}

// Fault rules the configuration byte can choose (none that ends the process).
struct FaultChoice {
  const char* name;
  long value;
  uint32_t verb;
  uint32_t in;
};
const FaultChoice kFaults[] = {
    {"bad_magic", 1, 0, 3},        {"long_length", 32769, 0, 3}, {"short_length", 2, 0, 3},
    {"partial_obj", 64, 0, 3},     {"truncate", 0, 0, 3},        {"wrong_answer", 0, 0, 3},
    {"ping_other", 0x1C, 0, 3},    {"endtxn_plain", 1, 0, 3},    {"double_answer", 1, 0, 3},
    {"no_answer", 1, 0, 3},        {"close", 1, 0x13, 3},        {"close_after_verbs", 5, 0, 3},
    {"signon_rc", 19, 0, 3},       {"signon_rc", 11, 0, 1},      {"event_vector_len", 313, 0, 3},
    {"eresp_v3", 12, 0, 3},        {"repl_incomplete", 1, 0, 3}, {"server_addr_rc", 3, 0, 3},
    {"parent_affinity_zero", 1, 0, 3}, {"txn_abort", 7, 0, 3},   {"deferred_vote", 0, 0, 3},
    {"deferred_vote", 9, 0, 3},    {"confirm_resp", 2, 0, 3},    {"drop_after_bytes", 3, 0, 3},
    {"drop_before_endtxn", 1, 0, 3}, {"corrupt_data", 2, 0, 3},  {"endobj_code", 5, 0, 3},
    {"endobj_code", 3, 0, 3},      {"restore_abort", 4, 0, 3},   {"unknown_id", 1, 0, 3},
    {"drop_restore", 3, 0, 3},     {"endnqr_code", 7, 0, 3},     {"confirm_storm", 2, 0, 3},
};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

bool agentSession(uint8_t a) { return (a & 3) == 3; }

void configure(sv::Config* c, uint8_t a, uint8_t b, uint8_t d) {
  c->authMethod = (a & 3) == 1 ? 2 : (a & 3) == 0 ? 0 : 1;
  c->funcBits.insert(c->funcBits.end(), {30, 37});  // object signals, loading tables of contents
  c->crcMode = static_cast<uint8_t>(((a >> 2) & 3) % 3);
  if (a & 0x10) c->funcBits.push_back(46);
  if (a & 0x20) c->funcBits.insert(c->funcBits.end(), {34, 49});
  if (a & 0x40) c->funcBits.push_back(40);
  c->openRegistration = (a & 0x80) != 0;
  if (b != 0) {
    const FaultChoice& f = kFaults[(b & 0x3F) % kFaultCount];
    sv::FaultRule r;
    r.name = f.name;
    r.value = f.value;
    r.verb = f.verb;
    r.in = f.in;
    r.nth = b >> 6;
    c->faults.push_back(r);
  }
  if (d & 0x01) c->txnGroupLimit = 2;
  if (d & 0x02) c->vere = c->verd = 1;
  if (d & 0x04) c->distDedup = 1;
  if (d & 0x08) c->dedupFound = 1;
  auto drop = [c](int bit) {
    for (size_t i = 0; i < c->funcBits.size(); i++)
      if (c->funcBits[i] == bit) c->funcBits.erase(c->funcBits.begin() + static_cast<long>(i--));
  };
  if (d & 0x10) drop(6);   // plain sign-on only
  if (d & 0x20) drop(26);  // SignOnEnhanced instead of SignOnEnhanced2
  if (d & 0x40) drop(10);  // no user ids, no Ex authentication verbs
  if (d & 0x80) drop(15);  // no enhanced queries
}

bool seedNode(sv::Store* s, const char* name, const char* pw, bool locked, bool expired) {
  unsigned char kd[32], ka[32];
  size_t n = std::strlen(pw);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pw);
  if (sv::DeriveKey(sv::Cipher::DES56, p, n, kd) != 0 || sv::DeriveKey(sv::Cipher::AES128, p, n, ka) != 0)
    return false;
  return s->SeedNode(name, std::vector<unsigned char>(kd, kd + 8), std::vector<unsigned char>(ka, ka + 16), locked,
                     expired) == 0;
}

// NODE2's data, the proxy grant, the administrator and the schedule.
bool seedRest(sv::ServerCtx* ctx) {
  sv::Store* s = &ctx->store;
  unsigned char kd[32], ka[32];
  const unsigned char pw[] = "ADMINPW1";
  if (!seedNode(s, "NODE2", "SECRET2", false, false) || sv::DeriveKey(sv::Cipher::DES56, pw, 8, kd) != 0 ||
      sv::DeriveKey(sv::Cipher::AES128, pw, 8, ka) != 0 ||
      s->SeedAdmin("ADMIN1", std::vector<unsigned char>(kd, kd + 8), std::vector<unsigned char>(ka, ka + 16), 1) != 0)
    return false;
  sv::Op fs;
  fs.kind = sv::Op::FsAdd;
  fs.fs.name = "/data";
  fs.fs.type = "EXT4";
  fs.fs.delim = '/';
  if (s->Commit("NODE2", {fs}) != 0) return false;
  std::vector<sv::FsRec> spaces = s->QueryFs("NODE2", "\x18");
  if (spaces.empty()) return false;
  sv::Op ins;
  ins.kind = sv::Op::BackIns;
  ins.obj.fsId = spaces[0].fsId;
  ins.obj.objType = 1;
  ins.obj.hl = "/data/";
  ins.obj.ll = "file1";
  ins.obj.owner = "root";
  sv::Op set;
  set.kind = sv::Op::GenSet;
  set.set.node = "NODE2";
  set.set.name = "SET1";
  set.set.descr = "weekly";
  set.set.fsNames = {"/data"};
  sv::Op grant;
  grant.kind = sv::Op::GrantProxy;
  grant.name = "NODE2";
  grant.name2 = "NODE1";
  if (s->Commit("NODE2", {ins}) != 0 || s->Commit("", {set}) != 0 || s->Commit("", {grant}) != 0) return false;
  sv::AdmCommand cmd;
  std::string why;
  sv::Op sched;
  sched.kind = sv::Op::DefSchedule;
  if (sv::ParseAdmCmd("DEFINE SCHEDULE DAILY ACTION=1 OBJECTS=/home DURATION=2 DURUNITS=1", &cmd, &why) != 0 ||
      sv::ScheduleFromCommand(cmd, sv::ServerTime(), &sched.sched, &why) != 0 || s->Commit("", {sched}) != 0)
    return false;
  sv::Op assoc;
  assoc.kind = sv::Op::DefAssoc;
  assoc.name = "DAILY";
  assoc.names = {"NODE1"};
  return s->Commit("", {assoc}) == 0;
}

bool holds(const uint8_t* p, size_t n, const unsigned char* what, size_t len) {
  for (size_t i = 0; i + len <= n; i++)
    if (memcmp(p + i, what, len) == 0) return true;
  return false;
}

// Whether the stream may register an address (RegisterZir) and ask for a session back to
// it (OpenClientSession, in either header form).
bool opensSessionBack(const uint8_t* p, size_t n) {
  static const unsigned char kReg[] = {0x08, 0xA5, 0, 0x03, 0x16, 0}, kShort[] = {0xA4, 0xA5},
                             kExt[] = {0x08, 0xA5, 0, 0, 0, 0xA4};
  return holds(p, n, kReg, sizeof kReg) && (holds(p, n, kShort, sizeof kShort) || holds(p, n, kExt, sizeof kExt));
}

// Reads one verb the server sends (CRC verbs skipped): false at the end, after a second of
// silence or for a verb too long for the buffer.
bool readVerb(int fd, std::vector<unsigned char>* v) {
  auto readN = [fd](unsigned char* p, size_t n) {
    while (n) {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, 1000) != 1) return false;
      ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  };
  for (int crcs = 0; crcs < 4; crcs++) {
    v->assign(4, 0);
    if (!readN(v->data(), 4)) return false;
    size_t len = GetTwo(v->data());
    uint32_t code = (*v)[2];
    if ((*v)[2] == 8) {
      v->resize(12);
      if (!readN(v->data() + 4, 8)) return false;
      code = GetFour(v->data() + 4);
      len = GetFour(v->data() + 8);
    }
    if (len < v->size() || len > (2u << 20)) return false;
    size_t have = v->size();
    v->resize(len);
    if (!readN(v->data() + have, len - have)) return false;
    if (code != sv::V_CRC) return true;
  }
  return false;
}

// The harness's own sign-on of NODE1 (password SECRET1, session type 4): Identify, SignOn,
// SignOnEnhanced2 and the encrypted exchange with K = 1..8 and V = 0x11..0x18.
bool signOnFirst(int fd) {
  auto send = [fd](const std::vector<unsigned char>& v) {
    return ::send(fd, v.data(), v.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(v.size());
  };
  std::vector<unsigned char> v;
  if (!send(sv::Builder(sv::V_IDENTIFY, 4).Finish()) || !readVerb(fd, &v)) return false;
  sv::Builder on(sv::V_SIGNON, 42);
  on.U8(4, 102);
  on.U8(9, 4);
  on.U8(10, 2);
  on.U8(19, 1);
  on.Var(5, std::string("Linux"));
  on.Var(11, std::string("NODE1"));
  sv::Builder e2(sv::V_SIGNONENH2, 103);
  e2.U16(4, 1);
  e2.U16(6, 103);
  e2.U16(8, 7);
  e2.U16(10, 1);
  e2.U16(12, 1);
  if (!send(on.Finish()) || !send(e2.Finish()) || !readVerb(fd, &v) || !readVerb(fd, &v)) return false;
  if (v.size() < 9 || v[2] != sv::V_SIGNONRESP || v[8] != 0) return false;
  const unsigned char pw[] = "SECRET1", k[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char pk[32];
  std::vector<unsigned char> m1(k, k + 8), msg;
  for (unsigned char i = 0x11; i <= 0x18; i++) m1.push_back(i);
  if (sv::DeriveKey(sv::Cipher::DES56, pw, 7, pk) != 0 || sv::CipherData(sv::Cipher::DES56, true, pk, m1.data(), 16, &msg))
    return false;
  sv::Builder a1(sv::V_SIGNONAUTHEX, 32);
  a1.Var(4, msg.data(), msg.size());
  if (!send(a1.Finish()) || !readVerb(fd, &v) || v.size() < 32 || v[2] != sv::V_SIGNONAUTHEX) return false;
  size_t off = 32 + GetTwo(&v[4]), len = GetTwo(&v[6]);
  std::vector<unsigned char> reply, y;
  if (off + len > v.size() || sv::CipherData(sv::Cipher::DES56, false, k, &v[off], len, &reply) != 0 ||
      reply.size() != 16 || sv::CipherData(sv::Cipher::DES56, true, k, &reply[8], 8, &y) != 0)
    return false;
  sv::Builder a2(sv::V_SIGNONAUTHEX, 32);
  a2.Var(4, y.data(), y.size());
  return send(a2.Finish()) && readVerb(fd, &v) && v.size() > 18 && v[2] == sv::V_AUTHRESULTEX && v[18] == 1;
}

// The client: writes the stream, then reads until the server closes.
void client(int fd, const uint8_t* data, size_t size, bool signOn) {
  if (signOn && !signOnFirst(fd)) {
    close(fd);
    return;
  }
  size_t sent = 0;
  bool writing = true;
  unsigned char sink[65536];
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    if (writing && (p.revents & POLLOUT)) {
      ssize_t w = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) sent += static_cast<size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) writing = false;
      if (sent == size) writing = false;
      if (!writing) shutdown(fd, SHUT_WR);
    }
  }
  close(fd);
}

// The inventory every input starts from, made once and copied for each input.
const std::string& seeded() {
  static const std::string dir = [] {
    std::string d = gBase + "/seeded";
    sv::ServerCtx ctx;
    std::string err;
    if (ctx.store.Open(d, &err) != 0 || !seedNode(&ctx.store, "NODE1", "SECRET1", false, false) ||
        !seedNode(&ctx.store, "LOCKED1", "SECRET1", true, false) ||
        !seedNode(&ctx.store, "EXPIRED1", "SECRET1", false, true) || !seedRest(&ctx))
      abort();
    return d;
  }();
  return dir;
}

// The folder NODE1's filer file system /data stands for: two files and a subfolder.
const std::string& filerSource() {
  static const std::string dir = [] {
    const std::string d = gBase + "/filersrc";
    std::filesystem::create_directories(d + "/sub");
    std::ofstream(d + "/a") << "alpha";
    std::ofstream(d + "/sub/b") << "beta";
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = makeBase();
  if (!ready || size < 3 || size > (4u << 20) || opensSessionBack(data + 3, size - 3)) return 0;
  static unsigned run = 0;
  std::string dir = gBase + "/" + std::to_string(++run);
  std::error_code ec;
  std::filesystem::copy(seeded(), dir, std::filesystem::copy_options::recursive, ec);
  if (ec) abort();
  {
    sv::ServerCtx ctx;
    configure(&ctx.cfg, data[0], data[1], data[2]);
    // NODE1's filer: a small source folder, and a destination of the input's own.
    ctx.cfg.filers.push_back(sv::FilerFs{"NODE1", "/data", "WAFL", filerSource()});
    std::filesystem::create_directories(dir + "/filerdst", ec);
    ctx.cfg.filers.push_back(sv::FilerFs{"NODE1", "/dest", "WAFL", dir + "/filerdst"});
    std::string err;
    if (ctx.store.Open(dir, &err) != 0) abort();
    ctx.haltEndsProcess = false;
    const bool agent = agentSession(data[0]);
    const bool signOn = agent && size > 3 && data[3] != 0;
    const size_t skip = agent && size > 3 ? 4 : 3;
    if (agent) {
      sv::AgentConf conf;
      conf.name = "SA1";
      conf.strict = (data[2] & 0x01) != 0;
      ctx.cfg.agents.push_back(conf);
      ctx.agents.push_back(std::make_unique<sv::AgentState>());
      ctx.agents.back()->conf = conf;
      // The agent's sign-on needs what the harness's own sign-on sends.
      if (signOn) ctx.cfg.funcBits.insert(ctx.cfg.funcBits.end(), {6, 10, 26});
    }
    int sp[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) abort();
    std::thread peer(client, sp[1], data + skip, size - skip, signOn);
    {
      sv::Session s(&ctx, sp[0], run, agent ? ctx.agents[0].get() : nullptr);
      s.Run();
    }
    peer.join();
  }
  std::filesystem::remove_all(dir, ec);
  return 0;
}
