#include "server_util.h"

#include "tests/common/standin_proc.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/com/wire/sharedvals.h"

Bytes Hex(const std::string& hex) {
  Bytes b;
  int hi = -1;
  for (char ch : hex) {
    int v = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else {
      b.push_back(static_cast<unsigned char>(hi * 16 + v));
      hi = -1;
    }
  }
  return b;
}

std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

uint16_t Be16(const Bytes& b, size_t off) { return off + 2 <= b.size() ? static_cast<uint16_t>(b[off] << 8 | b[off + 1]) : 0; }
uint32_t Be32(const Bytes& b, size_t off) {
  return off + 4 <= b.size() ? (uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3]) : 0;
}
void Put16(Bytes* b, size_t off, uint16_t v) {
  (*b)[off] = static_cast<unsigned char>(v >> 8);
  (*b)[off + 1] = static_cast<unsigned char>(v);
}
void Put32(Bytes* b, size_t off, uint32_t v) {
  Put16(b, off, static_cast<uint16_t>(v >> 16));
  Put16(b, off + 2, static_cast<uint16_t>(v));
}

static Bytes Vars(Bytes v, size_t fixedLen, const std::vector<std::pair<size_t, Bytes>>& vars) {
  size_t run = 0;
  for (const auto& [off, data] : vars) {
    Put16(&v, off, static_cast<uint16_t>(data.empty() ? 0 : run));
    Put16(&v, off + 2, static_cast<uint16_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    run += data.size();
  }
  (void)fixedLen;
  return v;
}

Bytes ShortVerb(uint8_t code, size_t fixedLen, const std::vector<std::pair<size_t, Bytes>>& vars) {
  Bytes v(fixedLen, 0);
  v = Vars(v, fixedLen, vars);
  Put16(&v, 0, static_cast<uint16_t>(v.size()));
  v[2] = code;
  v[3] = 0xA5;
  return v;
}

Bytes ExtVerb(uint32_t code, size_t fixedLen, const std::vector<std::pair<size_t, Bytes>>& vars) {
  Bytes v(fixedLen, 0);
  v = Vars(v, fixedLen, vars);
  v[2] = 8;
  v[3] = 0xA5;
  Put32(&v, 4, code);
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes FieldOf(const Bytes& v, size_t off, size_t dataStart) {
  uint16_t o = Be16(v, off), n = Be16(v, off + 2);
  if (n == 0 || dataStart + o + n > v.size()) return {};
  return Bytes(v.begin() + static_cast<long>(dataStart + o), v.begin() + static_cast<long>(dataStart + o + n));
}

ServerProc::~ServerProc() { Kill(SIGKILL); }

bool ServerProc::Start(const std::string& dir, const std::string& config, const std::string& passwords) {
  Kill(SIGKILL);
  if (dir != dir_) checked_ = 0;
  dir_ = dir;
  {
    std::ofstream p(dir + "/passwords");
    p << passwords;
  }
  chmod((dir + "/passwords").c_str(), 0600);
  std::ofstream c(dir + "/server.conf");
  c << "password_file = " << dir << "/passwords\n" << config;
  c.close();
  return Launch();
}

bool ServerProc::Restart() {
  Kill(SIGKILL);
  return Launch();
}

bool ServerProc::Launch() {
  const char* bin = launcher_.empty() ? STANDIN_BIN : launcher_.c_str();
  return standintest::LaunchStandin(bin, dir_, &pid_, &port_, &agents_, &shmPorts_);
}

void ServerProc::Kill(int sig) {
  if (pid_ > 0) {
    kill(pid_, sig);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    CheckSanitizers();
  }
}

// The server is killed, not ended, so a sanitizer's report in its log would go unseen: each
// report written since the last check fails the test.
void ServerProc::CheckSanitizers() {
  std::string log = Log();
  if (log.size() < checked_) checked_ = 0;
  std::string fresh = log.substr(checked_);
  checked_ = log.size();
  for (const char* mark : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "runtime error:"}) {
    size_t at = fresh.find(mark);
    if (at != std::string::npos)
      ADD_FAILURE() << "the server's log holds a sanitizer report:\n" << fresh.substr(at, 4000);
  }
}

std::string ServerProc::Log() const {
  std::ifstream in(dir_ + "/server.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Conn::~Conn() { Close(); }

void Conn::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  write_ = nullptr;
  read_ = nullptr;
}

bool Conn::Open(uint16_t port) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  timeval tv{5, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void Conn::Adopt(int fd) {
  Close();
  fd_ = fd;
  timeval tv{5, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
}

int Listener::Accept(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool Conn::Send(const Bytes& v) {
  verbsSent++;
  bytesSent += v.size();
  if (write_) return write_(v.data(), v.size());
  size_t done = 0;
  while (done < v.size()) {
    ssize_t w = send(fd_, v.data() + done, v.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool Conn::ReadN(unsigned char* p, size_t n) {
  if (read_) return read_(p, n);
  while (n) {
    ssize_t r = recv(fd_, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Conn::Recv(Bytes* v) {
  lastCrc.clear();
  for (int i = 0; i < 4; i++) {
    if (!RecvRaw(v)) return false;
    if (!(v->size() == 21 && (*v)[2] == 8 && Be32(*v, 4) == 0x30000)) return true;
    lastCrc = *v;
  }
  return false;
}

bool Conn::RecvRaw(Bytes* v) {
  v->assign(4, 0);
  if (!ReadN(v->data(), 4)) return false;
  size_t len = Be16(*v, 0);
  if ((*v)[2] == 8) {
    v->resize(12);
    if (!ReadN(v->data() + 4, 8)) return false;
    len = Be32(*v, 8);
  }
  if (len < v->size() || len > 2 * 1048576) return false;
  size_t have = v->size();
  v->resize(len);
  if (!ReadN(v->data() + have, len - have)) return false;
  verbsRecv++;
  bytesRecv += len;
  return true;
}

bool Conn::ClosedByPeer() {
  unsigned char b[4096];
  if (read_) {
    for (int i = 0; i < 1000; i++)
      if (!read_(b, 1)) return true;
    return false;
  }
  for (int i = 0; i < 1000; i++) {
    ssize_t r = recv(fd_, b, sizeof b, 0);
    if (r == 0) return true;
    if (r < 0) return errno == ECONNRESET;
  }
  return false;
}

static Bytes Evp(const EVP_CIPHER* c, const Bytes& key, const unsigned char* iv, const Bytes& in, bool enc, bool pad) {
  static bool loaded = [] {
    static OSSL_PROVIDER* l = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* d = OSSL_PROVIDER_load(nullptr, "default");
    atexit([] {
      OSSL_PROVIDER_unload(l);
      OSSL_PROVIDER_unload(d);
    });
    return true;
  }();
  (void)loaded;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int l1 = 0, l2 = 0;
  EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv, enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  EVP_CipherUpdate(ctx, out.data(), &l1, in.data(), static_cast<int>(in.size()));
  if (EVP_CipherFinal_ex(ctx, out.data() + l1, &l2) != 1) l2 = 0;
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(l1 + l2));
  return out;
}

Bytes DesCbcWhole(const Bytes& key, const Bytes& iv, const Bytes& in, bool enc) {
  return Evp(EVP_des_cbc(), key, iv.data(), in, enc, false);
}

Bytes AesCbc(const Bytes& key, const Bytes& in, bool enc) {
  static const unsigned char zero[16] = {};
  return Evp(EVP_aes_128_cbc(), key, zero, in, enc, true);
}

Bytes DerivePk(const std::string& pw, bool aes) {
  Bytes p(pw.begin(), pw.end());
  if (aes) {
    Bytes k(16, ZOR_AES128_DERIVE_BYTE);
    Bytes out = AesCbc(k, p, true);
    return Bytes(out.end() - 16, out.end());
  }
  p.resize((p.size() + 7) / 8 * 8, 0);
  Bytes out = DesCbcWhole(Bytes(ZOR_DES_PSWD_KEY, ZOR_DES_PSWD_KEY + 8), Bytes(ZOR_DES_PSWD_IV, ZOR_DES_PSWD_IV + 8), p, true);
  return Bytes(out.end() - 8, out.end());
}

static Bytes SessCipher(bool aes, const Bytes& key, const Bytes& in, bool enc) {
  if (aes) return AesCbc(key, in, enc);
  return DesCbcWhole(key, Bytes(ZOR_DES_ONESHOT_IV, ZOR_DES_ONESHOT_IV + 8), in, enc);
}

Bytes SessionCipher(bool aes, const Bytes& key, const Bytes& in, bool enc) {
  if (aes) return AesCbc(key, in, enc);
  // DES: whole blocks in CBC, a tail combined with the encryption of the last cipher block
  // (or the chaining value), the length kept.
  const Bytes iv(ZOR_DES_ONESHOT_IV, ZOR_DES_ONESHOT_IV + 8);
  size_t whole = in.size() / 8 * 8;
  Bytes out = in;
  if (whole) {
    Bytes body = DesCbcWhole(key, iv, Bytes(in.begin(), in.begin() + static_cast<long>(whole)), enc);
    std::copy(body.begin(), body.end(), out.begin());
  }
  if (whole < in.size()) {
    Bytes last = whole ? Bytes((enc ? out : in).begin() + static_cast<long>(whole - 8),
                               (enc ? out : in).begin() + static_cast<long>(whole))
                       : iv;
    Bytes pad = DesCbcWhole(key, Bytes(8, 0), last, true);  // one block: CBC from zero is ECB
    for (size_t i = whole; i < in.size(); i++) out[i] = static_cast<unsigned char>(in[i] ^ pad[i - whole]);
  }
  return out;
}

bool OpenIdentified(Conn* c, uint16_t port) {
  Bytes v;
  return c->Open(port) && c->Send(Hex("0004 1D A5")) && c->Recv(&v);
}

Bytes BasicSignOn() {
  Bytes signOn = ShortVerb(0x1A, 42, {{5, Str("Linux")}, {11, Str("NODE1")}});
  signOn[4] = 102;
  signOn[9] = 4;
  signOn[10] = 2;
  return signOn;
}

Bytes SignOnEnh(const std::vector<std::pair<size_t, Bytes>>& vars) {
  Bytes e2 = ShortVerb(0x2A, 103, vars);
  Put16(&e2, 4, 1);
  Put16(&e2, 6, 103);
  return e2;
}

Bytes EndTxnEnh(uint8_t vote) {
  Bytes endEnh(28, 0);
  Put16(&endEnh, 0, 28);
  endEnh[2] = 0x3C;
  endEnh[3] = 0xA5;
  endEnh[4] = vote;
  return endEnh;
}

bool SignOn(Conn* c, const SignOnOpts& o, SignOnResult* r) {
  Bytes v;
  if (!c->Send(Hex("0004 1D A5")) || !c->Recv(&v) || v[2] != 0x1E) return false;
  Bytes map(16, 0);
  if (o.large) map[0] |= 0x01;
  if (o.aes) map[3] |= 0x40;  // client bit 25
  Bytes signOn = ShortVerb(0x1A, 42, {{5, Str("Linux")}, {11, Str(o.node)}, {15, {}}, {20, {}}});
  signOn[4] = o.version;
  signOn[9] = o.sessType;
  signOn[10] = o.idType;
  signOn[19] = 1;
  signOn[24] = '*';
  signOn[25] = '?';
  std::copy(map.begin(), map.end(), signOn.begin() + 26);
  if (!c->Send(signOn)) return false;
  if (o.enhanced) {
    Bytes e2 = ShortVerb(0x2A, 103, {});
    Put16(&e2, 4, o.enhVersion);
    Put16(&e2, 6, 103);
    e2[94] = o.replMode;
    Put16(&e2, 8, 7);
    Put16(&e2, 10, 1);
    Put16(&e2, 12, 1);
    if (!c->Send(e2) || !c->Recv(&r->eresp) || r->eresp[2] != 0x1F) return false;
  }
  if (!c->Recv(&r->resp) || r->resp[2] != 0x1C) return false;
  r->signOnRc = r->resp[8];
  if ((r->signOnRc != 0 && r->signOnRc != 19) || o.sessType == 2) return true;  // 19: accepted with a notice
  size_t n = o.aes ? 16 : 8;
  Bytes k, vtok;
  for (size_t i = 0; i < n; i++) {
    k.push_back(static_cast<unsigned char>(1 + i));
    vtok.push_back(static_cast<unsigned char>(0x11 + i));
  }
  Bytes m1 = k;
  m1.insert(m1.end(), vtok.begin(), vtok.end());
  std::string up = o.password;
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  Bytes pk = DerivePk(up, o.aes);
  Bytes msg = SessCipher(o.aes, pk, m1, true);
  uint8_t code = o.ex ? 0x3A : 0x16;
  size_t fixed = o.ex ? 32 : 8;
  if (!c->Send(o.ex ? ShortVerb(code, fixed, {{4, msg}, {8, {}}}) : ShortVerb(code, fixed, {{4, msg}}))) return false;
  if (!c->Recv(&v) || v[2] != code) return false;
  Bytes reply = SessCipher(o.aes, k, FieldOf(v, 4, fixed), false);
  Bytes y;
  if (reply.size() == 2 * n && Bytes(reply.begin(), reply.begin() + static_cast<long>(n)) == vtok)
    y.assign(reply.begin() + static_cast<long>(n), reply.end());
  else
    y.assign(n, 0);
  Bytes m3 = SessCipher(o.aes, k, y, true);
  if (!c->Send(o.ex ? ShortVerb(code, fixed, {{4, m3}, {8, {}}}) : ShortVerb(code, fixed, {{4, m3}}))) return false;
  if (!c->Recv(&v)) return false;
  if (v[2] == 0x3B) r->authCode = v[18];
  else if (v[2] == 0x11) r->authCode = v[11];
  else return false;
  r->sessionKey = k;
  return true;
}

static Bytes DigestOf(const EVP_MD* md, const Bytes& in) {
  Bytes d(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), d.data(), &n, md, nullptr);
  d.resize(n);
  return d;
}
Bytes Sha1(const Bytes& in) { return DigestOf(EVP_sha1(), in); }
Bytes Md5(const Bytes& in) { return DigestOf(EVP_md5(), in); }

Bytes ExtDataOf(const Bytes& payload) {
  Bytes v = Hex("0000 08 A5 00000100 00000000");
  v.insert(v.end(), payload.begin(), payload.end());
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

Bytes FsAddHome() {
  return Hex(
      "0034 B0 A5  0000 0005  0005 0004  0009 0008  2F  0000  00000000 00001000  00000000 00002000"
      "2F686F6D65  45585434  0001020304050607");
}

Bytes NqrVerb(const Nqr& n) {
  Bytes q;
  Bytes len(2);
  Put16(&len, 0, static_cast<uint16_t>(n.hl.size()));
  q.insert(q.end(), len.begin(), len.end());
  q.insert(q.end(), n.hl.begin(), n.hl.end());
  Put16(&len, 0, static_cast<uint16_t>(n.ll.size()));
  q.insert(q.end(), len.begin(), len.end());
  q.insert(q.end(), n.ll.begin(), n.ll.end());
  Bytes v(58, 0);
  v[3] = 0xA5;
  v[2] = 0x53;
  Put32(&v, 8, 1);
  v[12] = 0xFE;
  Put16(&v, 13, 0);
  Put16(&v, 15, static_cast<uint16_t>(n.owner.size()));
  v.insert(v.end(), n.owner.begin(), n.owner.end());
  v[25] = n.confirms;
  Put16(&v, 28, 1);
  Put16(&v, 30, static_cast<uint16_t>(n.owner.size()));
  v.insert(v.end(), q.begin(), q.end());
  v[32] = n.topDir;
  v[33] = n.restart;
  Put16(&v, 42, static_cast<uint16_t>(n.owner.size() + q.size()));
  Put16(&v, 44, static_cast<uint16_t>(n.options.size()));
  v.insert(v.end(), n.options.begin(), n.options.end());
  std::copy(n.timeStamp.begin(), n.timeStamp.end(), v.begin() + 47);
  Put16(&v, 0, static_cast<uint16_t>(v.size()));
  return v;
}

Bytes BackIns(const std::string& hl, const std::string& ll, uint8_t objType, uint32_t size) {
  Bytes v = ShortVerb(0x8D, 43, {{9, Str(hl)}, {13, Str(ll)}, {25, {}}, {29, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = objType;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  if (size) Put32(&v, 37, size);
  return v;
}

Bytes Ins(const std::string& hl, const std::string& ll, uint8_t objType) { return BackIns(hl, ll, objType, 100); }
Bytes Ins(const std::string& ll) { return BackIns("/home/u/", ll, 1, 100); }

Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

uint32_t CodeOf(const Bytes& v) { return v.size() >= 12 && v[2] == 8 ? Be32(v, 4) : (v.size() > 2 ? v[2] : 0); }

Bytes Sub(const Bytes& v, size_t from, size_t to) {
  if (from > to || to > v.size()) return {};
  return Bytes(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

void ServerTest::Start(const std::string& config, const std::string& passwords) {
  // Every start has a folder of its own, so a table of cases starts from empty data.
  std::string dir = tmp_.path() + "/run" + std::to_string(++runs_);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  runDir_ = dir;
  passwords_ = passwords;
  ASSERT_TRUE(srv_.Start(dir, "node NODE1\n" + config, passwords)) << srv_.Log();
}

void ServerTest::Reconfigure(const std::string& config) {
  ASSERT_TRUE(srv_.Start(runDir_, "node NODE1\n" + config, passwords_)) << srv_.Log();
}

long ServerTest::ContentBlocks() const {
  long blocks = 0;
  std::string dir = DataDir() + "/content";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      if (e->d_name[0] != '.' && stat((dir + "/" + e->d_name).c_str(), &st) == 0) blocks += st.st_blocks;
    }
    closedir(d);
  }
  return blocks;
}

void SignedOnAt(Conn* c, uint16_t port, const ServerProc& srv, const SignOnOpts& o) {
  ASSERT_TRUE(c->Open(port));
  SignOnResult r;
  ASSERT_TRUE(SignOn(c, o, &r)) << srv.Log();
  ASSERT_EQ(r.signOnRc, 0);
  ASSERT_EQ(r.authCode, 1) << srv.Log();
}

std::string TxnAnswer(Conn* c, const std::vector<Bytes>& verbs, const Bytes& end) {
  EXPECT_TRUE(c->Send(kBeginTxn));
  for (const Bytes& v : verbs) EXPECT_TRUE(c->Send(v));
  EXPECT_TRUE(c->Send(end));
  Bytes a;
  if (!c->Recv(&a)) return "no answer";
  return ToHex(a);
}

bool FirstAnswer(Conn* c, const Bytes& verb, Bytes* v) {
  return c->Send(kBeginTxn) && c->Send(verb) && c->Recv(v);
}

std::string RetrievedData(Conn* c, Bytes* last) {
  std::string data;
  for (int i = 0; i < 10 && c->Recv(last) && (*last)[2] != 0x13; i++)
    if ((*last)[2] == 8) data.append(last->begin() + 12, last->end());
  return data;
}

void ServerTest::SignedOn(Conn* c, SignOnOpts o) { SignedOnAt(c, srv_.port(), srv_, o); }

std::string ServerTest::Txn(Conn* c, const std::vector<Bytes>& verbs) { return TxnAnswer(c, verbs); }

std::string ServerTest::TxnEnh(Conn* c, const std::vector<Bytes>& verbs) { return TxnAnswer(c, verbs, EndTxnEnh(1)); }

std::vector<Bytes> ServerTest::Query(Conn* c, const std::vector<Bytes>& verbs) {
  EXPECT_TRUE(c->Send(kBeginTxn));
  for (const Bytes& v : verbs) EXPECT_TRUE(c->Send(v));
  std::vector<Bytes> out;
  Bytes a;
  for (int i = 0; i < 10000 && c->Recv(&a); i++) {
    out.push_back(a);
    if (CodeOf(a) == 0x13) break;
  }
  return out;
}

SignOnOpts AdminOpts(const std::string& name, const std::string& pw) {
  SignOnOpts o;
  o.node = name;
  o.password = pw;
  o.version = 103;
  o.idType = 1;
  o.sessType = 7;
  o.enhanced = false;
  o.ex = false;
  return o;
}

Bytes AdmCmd(const Bytes& key, const std::string& text, uint8_t commit, uint8_t confirm) {
  Bytes t = SessionCipher(false, key, Str(text), true);
  Bytes v(10, 0);
  v[2] = 0xF0;
  v[3] = 0xA5;
  Put16(&v, 6, static_cast<uint16_t>(t.size()));
  v[8] = commit;
  v[9] = confirm;
  v.insert(v.end(), t.begin(), t.end());
  Put16(&v, 0, static_cast<uint16_t>(v.size()));
  return v;
}

Bytes AdminRun(uint16_t port, const std::string& name, const std::string& password, const std::string& text) {
  return AdminRun(port, name, password, {{text, 1}});
}

Bytes AdminRun(uint16_t port, const std::string& name, const std::string& password,
               const std::vector<std::pair<std::string, uint8_t>>& commands) {
  Conn a;
  SignOnResult r;
  if (!a.Open(port) || !SignOn(&a, AdminOpts(name, password), &r) || r.authCode != 1) return {};
  Bytes resp;
  for (const auto& [text, commit] : commands)
    if (!a.Send(AdmCmd(r.sessionKey, text, commit)) || !a.Recv(&resp) || resp.size() < 4) return {};
  return Bytes(resp.begin() + 4, resp.end());
}
