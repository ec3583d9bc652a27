// The storage agent inside the stand-in, driven as the LAN-free relay drives it: the short
// session (Identify, QueryConfig, SignOff), the server session with the policy query that
// names the agent, the agent session that signs on, acts for a node and stores a LAN-free
// transaction, which the server finds and both ends restore; the agent's counters against
// the driver's, AGENT DOWN and UP, the enhanced sign-off, the verbs an agent refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "common/com/comm.h"
#include "common/com/shmcomm.h"
#include "comtest_util.h"
#include "peers/shmlink/shmlink.h"
#include "server_util.h"

namespace {

const std::string kOk = "000613a50100";
const char* kConf =
    "funcbits = 6 10 15 21 23 26 46\n"
    "node NODE2\nproxy NODE2 NODE1\nadmin ADM1\n"
    "class STANDARD 1\nclass LF 2 lanfree=backup\n"
    "agent SA1 funcbits=0,1,5,6,10,15,18,21,23,26,46 type=AGENT-TEST level=7.1.2.3 strict=yes\n";
const char* kPw = "NODE1 secret1\nNODE2 secret2\nADM1 adminpw1\n";

// BackIns of /home/u/ + ll in file space 1 with the class (its backup copy group 2n-1).
Bytes InsOf(const std::string& ll, uint32_t cls, uint32_t size) {
  Bytes v = BackIns("/home/u/", ll, 1, size);
  Put32(&v, 17, 2 * cls - 1);
  Put32(&v, 21, cls);
  return v;
}

Bytes ProxyBegin(const std::string& target) {
  Bytes v = ExtVerb(0x31100, 31, {{13, Str(target)}, {17, {}}});
  v[12] = 1;
  return v;
}

// The cells of the first table in an administrative record stream.
std::vector<std::string> Cells(const Bytes& s) {
  std::vector<std::string> out;
  if (s.size() < 5 || s[0] != 2) return out;
  size_t p = 1;
  uint16_t cols = Be16(s, p), tl = Be16(s, p + 2);
  p += 4 + tl;
  for (uint16_t i = 0; i < cols; i++) p += 5 + Be16(s, p + 3);
  while (p + 6 <= s.size() && s[p] != 0xFF) {
    uint16_t n = Be16(s, p + 4);
    out.emplace_back(s.begin() + static_cast<long>(p + 6), s.begin() + static_cast<long>(p + 6 + n));
    p += 6 + n;
  }
  return out;
}

// The LAN-free transaction: an insert of /home/u/lf in class LF, its data in ExtData verbs.
std::vector<Bytes> LanFreeTxn(const Bytes& data) {
  std::vector<Bytes> verbs = {InsOf("lf", 2, static_cast<uint32_t>(data.size()))};
  for (size_t off = 0; off < data.size(); off += 32756) {
    Bytes part(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(std::min(data.size(), off + 32756)));
    verbs.push_back(ExtDataOf(part));
  }
  return verbs;
}

// NoQueryRestore of NODE2's /home/u/lf naming the agent.
Bytes NqrFor(const std::string& agent) {
  Bytes q = Hex("0008 2F686F6D652F752F 0002 6C66");  // the qualifier: /home/u/ and lf
  Bytes v = ShortVerb(0x53, 58, {{4, Str("NODE2")}, {13, {}}, {42, {}}, {54, Str(agent)}});
  Put32(&v, 8, 1);
  v[12] = 1;
  Put16(&v, 28, 1);
  Put16(&v, 30, static_cast<uint16_t>(v.size() - 58));
  v.insert(v.end(), q.begin(), q.end());
  Put16(&v, 0, static_cast<uint16_t>(v.size()));
  return v;
}

// Reads a no-query restore's answer: the data restored, the EndNoQueryRestore code in *end.
Bytes ReadRestore(Conn* g, int* end) {
  Bytes restored, v;
  *end = -1;
  for (int i = 0; i < 1000 && g->Recv(&v); i++) {
    if (CodeOf(v) == 0x100) restored.insert(restored.end(), v.begin() + 12, v.end());
    if (CodeOf(v) == 0x13 && !g->Send(Hex("0006 54 A5 01 00"))) break;
    if (CodeOf(v) == 0x55) {
      *end = v[4];
      break;
    }
  }
  return restored;
}

class Agent : public ServerTest {
 protected:
  Bytes Admin(const std::string& text) { return AdminRun(srv_.port(), "ADM1", "adminpw1", text); }
  uint16_t AgentPort() { return srv_.AgentPort("SA1"); }
  // The server session's backup query for /home/u/lf: the object's id, 0 when not found.
  uint64_t FindOnServer(Conn* s) {
    Bytes bq = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("lf")}, {29, {}}});
    Put32(&bq, 8, 1);
    bq[12] = 1;
    bq[33] = 1;
    std::vector<Bytes> found = Query(s, {bq});
    if (found.size() != 2) return 0;
    return uint64_t{Be32(found[0], 29)} << 32 | Be32(found[0], 33);
  }
  // NODE1 signs on to the agent with the encrypted exchange and acts for NODE2.
  void SignOnActingForNode2(Conn* g) {
    SignOnResult r;
    ASSERT_TRUE(SignOn(g, SignOnOpts{}, &r)) << srv_.Log();
    ASSERT_EQ(r.signOnRc, 0);
    ASSERT_EQ(r.authCode, 1);
    Bytes pr;
    ASSERT_TRUE(g->Send(ProxyBegin("NODE2")) && g->Recv(&pr));
    EXPECT_EQ(Be16(pr, 14), 0);
  }
  // The agent session g stores data as the LAN-free transaction (and is refused a class
  // without a LAN-free destination); the server session s finds and retrieves it, and the
  // agent's no-query restore gives it back (into *restored).
  void StoreAndRestore(Conn* s, Conn* g, const Bytes& data, Bytes* restored) {
    EXPECT_EQ(Txn(g, LanFreeTxn(data)), kOk);
    EXPECT_EQ(Txn(g, {InsOf("lan", 1, 0)}), "000613a50202") << "strict: a class without a LAN-free destination";
    const uint64_t id = FindOnServer(s);
    ASSERT_NE(id, 0u) << srv_.Log();
    EXPECT_TRUE(RetrieveOnServer(s, id) == data) << "ObjRtrv on the server";
    ASSERT_TRUE(g->Send(NqrFor("SA1")));
    int end = -1;
    *restored = ReadRestore(g, &end);
    EXPECT_EQ(end, 0);
    EXPECT_TRUE(*restored == data) << "NQR on the agent, " << restored->size() << " bytes";
  }
  // ObjRtrv of the object on the server session: its data.
  Bytes RetrieveOnServer(Conn* s, uint64_t id) {
    Bytes ids(8);
    Put32(&ids, 0, static_cast<uint32_t>(id >> 32));
    Put32(&ids, 4, static_cast<uint32_t>(id));
    Bytes rt = ShortVerb(0x48, 10, {{6, ids}});
    rt[4] = 11;
    Bytes got;
    for (const Bytes& a : Query(s, {rt}))
      if (CodeOf(a) == 0x100) got.insert(got.end(), a.begin() + 12, a.end());
    return got;
  }
};

TEST_F(Agent, TheRelaysSessionsStoreAndRestoreThroughTheAgent) {
  Start(std::string(kConf) + "verb_log = " + tmp_.path() + "/verbs.log\n", kPw);
  ASSERT_NE(AgentPort(), 0) << "AGENT SA1 PORT n before PORT n";
  uint64_t sent = 0, sentBytes = 0, recv = 0, recvBytes = 0, dataIn = 0;
  auto tally = [&](Conn& c) {
    sent += c.verbsSent;
    sentBytes += c.bytesSent;
    recv += c.verbsRecv;
    recvBytes += c.bytesRecv;
  };

  // The short session: the agent's identity and where its server is.
  {
    Conn a;
    ASSERT_TRUE(a.Open(AgentPort()));
    Bytes id;
    ASSERT_TRUE(a.Send(Hex("0004 1D A5")) && a.Recv(&id));
    ASSERT_EQ(id[2], 0x1E);
    EXPECT_EQ(FieldOf(id, 13, 45), Str("SA1"));
    EXPECT_EQ(FieldOf(id, 17, 45), Str("AGENT-TEST"));
    EXPECT_EQ(ToHex(Sub(id, 21, 29)), "0007000100020003") << "level 7.1.2.3";
    EXPECT_EQ(ToHex(Sub(id, 29, 45)), "c6212520000200000000000000000000") << "the agent's own map";
    Bytes q = ExtVerb(0x9200, 29, {});
    q[12] = 1;
    Bytes r;
    ASSERT_TRUE(a.Send(q) && a.Recv(&r));
    ASSERT_EQ(CodeOf(r), 0x9300u);
    EXPECT_EQ(r.size(), 41u + 9 + std::to_string(srv_.port()).size() + 3);
    EXPECT_EQ(FieldOf(r, 13, 41), Str("127.0.0.1"));
    EXPECT_EQ(FieldOf(r, 17, 41), Str(std::to_string(srv_.port())));
    EXPECT_EQ(FieldOf(r, 21, 41), Str("SA1"));
    EXPECT_EQ(r[25], 0) << "ssl";
    ASSERT_TRUE(a.Send(Hex("0004 14 A5")));
    EXPECT_TRUE(a.ClosedByPeer());
    tally(a);
  }

  // The server session: the policy query that names the agent sees the LAN-free class.
  Conn s;
  SignedOn(&s);
  Bytes pe = ExtVerb(0x9100, 37, {{13, Str("NODE1")}, {17, Str("SA1")}});
  pe[12] = 1;
  auto lanfreeItems = [](const std::vector<Bytes>& answer) {
    std::string all;
    for (const Bytes& b : answer) all += ToHex(b);
    size_t n = 0;
    for (size_t at = all.find("0005101801"); at != std::string::npos; at = all.find("0005101801", at + 1)) n++;
    return n;
  };
  EXPECT_EQ(lanfreeItems(Query(&s, {pe})), 1u) << "item 4120 of LF's backup copy group";
  EXPECT_EQ(lanfreeItems(Query(&s, {ShortVerb(0xA0, 8, {{4, Str("NODE1")}})})), 0u) << "the classic query answers 0";
  Bytes other = ExtVerb(0x9100, 37, {{13, Str("NODE1")}, {17, Str("NOAGENT")}});
  EXPECT_EQ(lanfreeItems(Query(&s, {other})), 0u);
  Bytes pr;
  ASSERT_TRUE(s.Send(ProxyBegin("NODE2")) && s.Recv(&pr));
  EXPECT_EQ(Be16(pr, 14), 0) << "the server session acts for NODE2";
  ASSERT_EQ(Txn(&s, {FsAddHome()}), kOk);
  EXPECT_EQ(Txn(&s, {Hex("0008 30 A5 00000000")}), "000613a50283") << "space management: 131";

  // The agent session: sign-on, proxy, the LAN-free transaction.
  Conn g;
  ASSERT_TRUE(g.Open(AgentPort()));
  ASSERT_NO_FATAL_FAILURE(SignOnActingForNode2(&g));
  SignOnResult r;
  Bytes data = Str(std::string(70000, 'q'));
  dataIn += data.size();
  Bytes restored;
  ASSERT_NO_FATAL_FAILURE(StoreAndRestore(&s, &g, data, &restored));
  Bytes v;
  ASSERT_TRUE(g.Send(NqrFor("SA9")) && g.Recv(&v));
  EXPECT_EQ(ToHex(v), "001455a502" + std::string(30, '0')) << "another agent's restore: EndNoQueryRestore 2";
  EXPECT_NE(srv_.Log().find("no-query restore for agent \"SA1\""), std::string::npos);

  // QUERY AGENT counts as the driver counted; QUERY CONTENTS names the path.
  tally(g);
  std::vector<std::string> row = Cells(Admin("QUERY AGENT SA1"));
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row[0], "SA1");
  EXPECT_EQ(row[1], "2") << "sessions";
  EXPECT_EQ(row[2], std::to_string(sent)) << "verbs in";
  EXPECT_EQ(row[3], std::to_string(recv)) << "verbs out";
  EXPECT_EQ(row[4], std::to_string(sentBytes));
  EXPECT_EQ(row[5], std::to_string(recvBytes));
  EXPECT_EQ(row[6], std::to_string(dataIn));
  EXPECT_EQ(row[7], std::to_string(restored.size()));
  EXPECT_EQ(row[8], "1") << "stored";
  EXPECT_EQ(row[9], "1") << "restored";
  EXPECT_EQ(row[10], "4") << "last session type";
  std::vector<std::string> contents = Cells(Admin("QUERY CONTENTS NODE2"));
  ASSERT_EQ(contents.size(), 6u);
  EXPECT_EQ(contents[3], "lf");
  EXPECT_EQ(contents[5], "SA1");

  // AGENT DOWN ends the session and turns new ones away; AGENT UP lets a sign-on in.
  Admin("AGENT DOWN SA1");
  EXPECT_TRUE(g.ClosedByPeer());
  Conn late;
  ASSERT_TRUE(late.Open(AgentPort()));
  EXPECT_TRUE(late.ClosedByPeer());
  Admin("AGENT UP SA1");
  Conn again;
  ASSERT_TRUE(again.Open(AgentPort()));
  ASSERT_TRUE(SignOn(&again, SignOnOpts{}, &r));
  EXPECT_EQ(r.authCode, 1);
  // SignOffEnhanced ends both, answered with itself.
  for (Conn* c : {&again, &s}) {
    ASSERT_TRUE(c->Send(Hex("0006 10 A5 01 01")));
    Bytes a;
    ASSERT_TRUE(c->Recv(&a));
    EXPECT_EQ(ToHex(a), "000610a50101");
    EXPECT_TRUE(c->ClosedByPeer());
  }
  std::ifstream log(tmp_.path() + "/verbs.log");
  std::stringstream lines;
  lines << log.rdbuf();
  EXPECT_NE(lines.str().find(" SA1 in 0x9200 29\n"), std::string::npos);
  EXPECT_NE(lines.str().find(" server out 0x10 6\n"), std::string::npos);
}

// Verbs an agent refuses, and fault rules aimed at one personality.
TEST_F(Agent, RefusalsAndFaultsOfOnePersonality) {
  Start(std::string(kConf) + "fault signon_rc 2 on=SA1\n", kPw);
  Conn g;
  ASSERT_TRUE(g.Open(AgentPort()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&g, SignOnOpts{}, &r));
  EXPECT_EQ(r.signOnRc, 2) << "the agent's sign-on fails";
  Conn s;
  SignedOn(&s);  // the server's does not
  Reconfigure(kConf);
  Conn a;
  ASSERT_TRUE(a.Open(AgentPort()));
  ASSERT_TRUE(SignOn(&a, SignOnOpts{}, &r));
  ASSERT_TRUE(a.Send(Hex("0004 B6 A5")));
  EXPECT_TRUE(a.ClosedByPeer()) << "a time query is not an agent verb";
  EXPECT_NE(srv_.Log().find("not an agent verb"), std::string::npos);
  Conn b;
  ASSERT_TRUE(b.Open(AgentPort()));
  Bytes v;
  ASSERT_TRUE(b.Send(Hex("0004 1D A5")) && b.Recv(&v));
  ASSERT_TRUE(b.Send(Hex("000C 08 A5 00009200 0000000C")));
  EXPECT_TRUE(b.ClosedByPeer()) << "a QueryConfig shorter than its fixed part";
}

// A client communication object of the shared-memory method, closed when it goes.
class ShmClient {
 public:
  ~ShmClient() {
    if (c_->shm) c_->commClose(c_.get());
  }
  Comm_p* get() const { return c_.get(); }
  Comm_p* operator->() const { return c_.get(); }
  // Opens the method on port; shared: the client brings its own segment.  commOpen's code.
  int Open(uint16_t port, int shared) {
    if (c_->commLoad(c_.get(), COMM_SHAREDMEM) != 0) return -1;
    c_->info.shm.port = port;
    c_->info.shm.sharedModeFlag = &sharedMode_;
    c_->clientSharedBuffers = shared;
    if (shared) c_->verbBufferCount = 1;
    return c_->commOpen(c_.get());
  }
  // Has conn carry its verbs through the method.
  void Carry(Conn* conn) {
    Comm_p* c = c_.get();
    conn->UseStream(
        [c](const unsigned char* p, size_t n) {
          return c->commWrite(c, const_cast<unsigned char*>(p), static_cast<unsigned>(n)) == 0;
        },
        [c](unsigned char* p, size_t n) { return c->commRead(c, p, static_cast<unsigned>(n)) == 0; });
  }

 private:
  comtest::CommObj c_;
  int32_t sharedMode_ = 0;
};

std::string WithShmPort(std::string conf) {
  conf.replace(conf.find("strict=yes"), 10, "strict=yes shm_port=0");
  return conf;
}

// The LAN-free transaction over the agent's shared-memory port, through the client's
// shared-memory method: in the copy variant and with the client's own buffers.
struct ShmRow {
  const char* name;
  int clientShared;  // the client brings its segment (variant 4)
  uint32_t variant;
};

class AgentShm : public Agent, public ::testing::WithParamInterface<ShmRow> {
 protected:
  void TearDown() override {
    // What a killed server made is removed.
    const pid_t pid = srv_.pid();
    srv_.Kill(SIGKILL);
    shml::RemoveLeftovers(pid, srv_.Log());
  }
  // The message queues the server's log names.
  std::vector<int> LoggedQueues() {
    std::vector<int> ids;
    std::istringstream lines(srv_.Log());
    std::string line;
    while (std::getline(lines, line)) {
      size_t at = line.find(" shm: queue ");
      if (at != std::string::npos) ids.push_back(std::stoi(line.substr(at + 12)));
    }
    return ids;
  }
  bool LogShows(const std::string& text) {
    for (int i = 0; i < 500; i++) {
      if (srv_.Log().find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
};

TEST_P(AgentShm, TheLanFreeTransactionRunsOverSharedMemory) {
  Start(WithShmPort(kConf), kPw);
  ASSERT_NE(srv_.AgentShmPort("SA1"), 0) << "AGENT SA1 PORT n SHMPORT m";
  Conn s;
  SignedOn(&s);
  Bytes pr;
  ASSERT_TRUE(s.Send(ProxyBegin("NODE2")) && s.Recv(&pr));
  ASSERT_EQ(Txn(&s, {FsAddHome()}), kOk);

  // The agent session, its verbs through the segment's buffers: more data than one buffer.
  ShmClient c;
  ASSERT_EQ(c.Open(srv_.AgentShmPort("SA1"), GetParam().clientShared), 0) << srv_.Log();
  EXPECT_EQ(c->shm->protocol, GetParam().variant);
  Conn g;
  c.Carry(&g);
  ASSERT_NO_FATAL_FAILURE(SignOnActingForNode2(&g));
  Bytes data(1300000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i * 7 + i / 4099);
  Bytes restored;
  ASSERT_NO_FATAL_FAILURE(StoreAndRestore(&s, &g, data, &restored));
  std::vector<std::string> row = Cells(Admin("QUERY AGENT SA1"));
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row[1], "1") << "sessions";
  EXPECT_EQ(row[2], std::to_string(g.verbsSent)) << "verbs in";
  EXPECT_EQ(row[3], std::to_string(g.verbsRecv)) << "verbs out";
  EXPECT_EQ(row[4], std::to_string(g.bytesSent));
  EXPECT_EQ(row[5], std::to_string(g.bytesRecv));
  EXPECT_EQ(row[6], std::to_string(data.size())) << "data bytes in";
  EXPECT_EQ(row[7], std::to_string(data.size())) << "data bytes out";
  EXPECT_EQ(row[8], "1") << "stored";
  EXPECT_EQ(row[9], "1") << "restored";
  std::vector<std::string> contents = Cells(Admin("QUERY CONTENTS NODE2"));
  ASSERT_EQ(contents.size(), 6u);
  EXPECT_EQ(contents[5], "SA1");

  // SignOffEnhanced is answered with itself and ends the session; the close leaves no
  // queue behind.
  ASSERT_TRUE(g.Send(Hex("0006 10 A5 01 01")));
  Bytes a;
  ASSERT_TRUE(g.Recv(&a));
  EXPECT_EQ(ToHex(a), "000610a50101");
  EXPECT_TRUE(g.ClosedByPeer());
  EXPECT_EQ(c->commClose(c.get()), 0);
  ASSERT_TRUE(LogShows("shm: cleaned")) << srv_.Log();
  const std::vector<int> queues = LoggedQueues();
  EXPECT_EQ(queues.size(), 4u);
  for (int q : queues) {
    msqid_ds ds;
    EXPECT_NE(msgctl(q, IPC_STAT, &ds), 0) << "queue " << q << " is still there";
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, AgentShm,
                         ::testing::Values(ShmRow{"CopyVariant", 0, 2}, ShmRow{"ClientOwnedBuffers", 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// AGENT DOWN ends a shared-memory session as it ends a TCP one, and turns the next
// handshake away.
TEST_F(AgentShm, SessionsEndOnAgentDown) {
  Start(WithShmPort(kConf), kPw);
  ShmClient c;
  ASSERT_EQ(c.Open(srv_.AgentShmPort("SA1"), 0), 0) << srv_.Log();
  Conn g;
  c.Carry(&g);
  SignOnResult r;
  ASSERT_TRUE(SignOn(&g, SignOnOpts{}, &r));
  Admin("AGENT DOWN SA1");
  EXPECT_TRUE(g.ClosedByPeer());
  EXPECT_EQ(c->commClose(c.get()), 0);
  ShmClient late;
  EXPECT_EQ(late.Open(srv_.AgentShmPort("SA1"), 0), SHM_RC_FAILED) << "a downed agent turns the handshake away";
  Admin("AGENT UP SA1");
  ShmClient again;
  ASSERT_EQ(again.Open(srv_.AgentShmPort("SA1"), 0), 0);
  Conn h;
  again.Carry(&h);
  ASSERT_TRUE(SignOn(&h, SignOnOpts{}, &r));
  EXPECT_EQ(r.authCode, 1);
}

// A TLS connection of the tests' own (OpenSSL directly); the certificate is not checked.
class TlsClient {
 public:
  ~TlsClient() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(uint16_t port) {
    Conn tcp;
    for (int i = 0; i < 200 && !tcp.Open(port); i++) usleep(20000);  // until the tunnel listens
    fd_ = tcp.Release();
    if (fd_ < 0) return false;
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = ctx_ ? SSL_new(ctx_) : nullptr;
    return ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
  }
  void Carry(Conn* conn) {
    SSL* ssl = ssl_;
    conn->UseStream([ssl](const unsigned char* p, size_t n) { return SSL_write(ssl, p, static_cast<int>(n)) == static_cast<int>(n); },
                    [ssl](unsigned char* p, size_t n) {
                      while (n) {
                        int r = SSL_read(ssl, p, static_cast<int>(n));
                        if (r <= 0) return false;
                        p += r;
                        n -= static_cast<size_t>(r);
                      }
                      return true;
                    });
  }
  std::string Version() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// The agent that names a TLS port (ssl=1, server=): socat's OPENSSL-LISTEN in front of the
// server.  The relay's way, played by the driver: the configuration query gives the port
// and ssl 1, and a server session over TLS there signs on and stores.
TEST_F(Agent, ServerBehindTlsAsTheAgentNamesIt) {
  const std::string d = tmp_.path();
  ASSERT_EQ(system((std::string(OPENSSL_BIN) + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                    d + "/tls.key -out " + d + "/tls.pem -subj /CN=127.0.0.1 -days 1 2>/dev/null")
                       .c_str()),
            0);
  const int tlsPort = comtest::freePort();
  std::string conf = kConf;
  conf.replace(conf.find("strict=yes"), 10, "strict=yes ssl=1 server=127.0.0.1:" + std::to_string(tlsPort));
  Start(conf, kPw);
  const int tunnel = comtest::spawn({SOCAT_BIN, "OPENSSL-LISTEN:" + std::to_string(tlsPort) +
                                                    ",bind=127.0.0.1,reuseaddr,fork,cert=" + d + "/tls.pem,key=" + d +
                                                    "/tls.key,verify=0",
                                     "TCP:127.0.0.1:" + std::to_string(srv_.port())});
  ASSERT_GT(tunnel, 0);
  struct Stop {
    int pid;
    ~Stop() { comtest::killChild(pid); }
  } stop{tunnel};

  Conn a;
  ASSERT_TRUE(OpenIdentified(&a, AgentPort()));
  Bytes q = ExtVerb(0x9200, 29, {});
  q[12] = 1;
  Bytes r;
  ASSERT_TRUE(a.Send(q) && a.Recv(&r));
  ASSERT_EQ(CodeOf(r), 0x9300u);
  EXPECT_EQ(FieldOf(r, 13, 41), Str("127.0.0.1"));
  EXPECT_EQ(FieldOf(r, 17, 41), Str(std::to_string(tlsPort))) << "the port server= names";
  EXPECT_EQ(r[25], 1) << "ssl";

  TlsClient tls;
  ASSERT_TRUE(tls.Connect(static_cast<uint16_t>(tlsPort)));
  EXPECT_NE(tls.Version().find("TLS"), std::string::npos);
  Conn s;
  tls.Carry(&s);
  SignOnResult res;
  ASSERT_TRUE(SignOn(&s, SignOnOpts{}, &res)) << srv_.Log();
  EXPECT_EQ(res.authCode, 1);
  Bytes pr;
  ASSERT_TRUE(s.Send(ProxyBegin("NODE2")) && s.Recv(&pr));
  ASSERT_EQ(Txn(&s, {FsAddHome()}), kOk) << "a server session through the tunnel";
  ASSERT_EQ(Txn(&s, {InsOf("tls", 1, 5), ExtDataOf(Str("hello"))}), kOk);
  std::vector<std::string> contents = Cells(Admin("QUERY CONTENTS NODE2"));
  ASSERT_EQ(contents.size(), 6u);
  EXPECT_EQ(contents[3], "tls");
  EXPECT_EQ(contents[5], "LAN") << "stored by the server, not the agent";
}

}  // namespace
