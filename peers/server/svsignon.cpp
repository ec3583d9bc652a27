// The sign-on phase of a session: authentication and password exchanges.
#include "peers/server/svsession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>


#include "peers/server/svsessutil.h"

namespace sv {

// ---------------------------------------------------------------------------------------
// Sign-on

void Session::Run() {
  try {
    if (SignOnPhase() && Authenticate()) {
      ctx_->Update(id_, SessionInfo{node_, adminSess_});
      if (!adminSess_ && !platform_.empty() && !ctx_->cfg.replica) ctx_->store.SetPlatform(node_, platform_);
      if (adminSess_ && (sessType_ == 6 || sessType_ == 10)) ConsoleStream();
      else MainLoop();
    }
  } catch (const TruncatedVerb& e) {
    // A verb that ends inside a field it must hold is malformed, as one that fails its layout.
    Log("protocol error 136: verb 0x%X ends before its %zu-byte field at offset %zu; closing the session", e.code,
        e.need, e.off);
  }
  Rollback();
}

bool Session::SignOnPhase() {
  const Config& c = ctx_->cfg;
  Verb v;
  if (!RecvAnsweringPings(&v)) return false;
  if (v.code != V_IDENTIFY) return Fail("expected Identify", v.code);
  {
    Builder b(V_IDENTIFYRESP, 45);
    b.U8(4, 102);
    b.U8(5, c.codeSet);
    Date now = NowDate();
    b.Bytes(6, now.data(), now.size());
    unsigned char map[16] = {};
    if (sa_) {
      // The agent's own identity, level and map.
      b.Var(13, sa_->conf.name);
      b.Var(17, sa_->conf.type);
      for (int i = 0; i < 4; i++) b.U16(21 + 2 * static_cast<size_t>(i), sa_->conf.level[i]);
      for (int n = 0; n < 128; n++)
        if (HasBit(n)) map[n / 8] |= static_cast<unsigned char>(0x80 >> (n % 8));
    } else {
      b.Var(13, c.serverName);
      b.Var(17, c.serverType);
      for (int i = 0; i < 4; i++) b.U16(21 + 2 * static_cast<size_t>(i), c.level[i]);
      c.FuncMap(map);
    }
    b.Bytes(29, map, 16);
    if (!Send(b.Finish())) return false;
  }
  for (;;) {
    if (!RecvAnsweringPings(&v)) return false;
    // An agent answers its configuration query, and a sign-off, before the sign-on.
    if (sa_ && v.code == V_QUERYCONFIG) {
      if (!AnswerQueryConfig()) return false;
      continue;
    }
    if (sa_ && v.code == V_SIGNOFF) {
      Log("signed off before signing on");
      return false;
    }
    break;
  }
  if (v.code != V_SIGNON) return Fail("expected SignOn", v.code);
  sessType_ = v.U8(9);
  idType_ = v.U8(10);
  if (sa_) {
    sa_->lastSessType = sessType_;
    Log("agent sign-on with session type %u", sessType_);
  }
  node_ = Upper(v.Str(11));
  platform_ = v.Str(5).substr(0, 16);
  const std::string owner = v.Str(15);
  if (const std::string language = v.Str(20); !language.empty()) Log("language \"%s\"", language.c_str());
  std::memcpy(clientMap_, v.At(26, 16), 16);
  if (HasBit(5) && (clientMap_[0] & 0x01)) reader_.largeBuffers = true;
  aes_ = HasBit(34) && HasBit(49) && MapBit(clientMap_, 25);
  uint16_t reqUserAuths = 0;
  uint32_t parentAffinity = 0;
  uint16_t affinity = 0;
  if (idType_ == 2 && HasBit(6)) {
    uint32_t want = HasBit(26) ? V_SIGNONENH2 : V_SIGNONENH;
    if (!Recv(&v)) return false;
    if (v.code != want) return Fail("expected the enhanced sign-on", v.code);
    enhanced_ = true;
    if (want == V_SIGNONENH2) {
      if (HasBit(10)) user_ = Upper(v.Str(21));
      reqUserAuths = v.U16(25);
      affinity = v.U16(27);
      if (v.U16(4) >= 2) parentAffinity = v.U32(49);
      if (v.U16(4) >= 4) replMode_ = v.U8(94);
      if (v.U16(4) >= 3) CheckOwnerMessages(v, owner);
      // A relay appends the address of its connection.
      if (std::string addr = v.Str(33); !addr.empty()) Log("relayed from address %s", addr.substr(0, 64).c_str());
    } else {
      if (HasBit(10)) user_ = Upper(v.Str(17));
      reqUserAuths = v.U16(21);
      affinity = v.U16(23);
    }
  }
  // An administrator signs on with version 103, id type 1 and an administrative session
  // type; a node id signing on as an administrator is unknown (3).
  // A verifier update (session type 8) signs on with id type 1 as the node whose
  // verifier it changes, on a server with bit 22.
  const bool verifierUpdate = idType_ == 1 && sessType_ == 8 && HasBit(22);
  adminSess_ = idType_ == 1 && !verifierUpdate;
  bool known = Identity(node_, adminSess_, &nodeRec_);
  uint8_t rc = 0;
  if (node_.empty() || (idType_ != 1 && idType_ != 2)) rc = 3;
  else if (verifierUpdate) rc = !known ? 3 : (nodeRec_.locked ? 11 : 0);
  else if (adminSess_) rc = known && v.U8(4) == 103 && (sessType_ == 6 || sessType_ == 7 || sessType_ == 10) ? 0 : 3;
  else if (sessType_ == 2) rc = c.openRegistration ? 0 : 3;
  else if (!known) rc = 3;
  else if (nodeRec_.locked) rc = 11;
  if (replMode_ >= 2) Log("fail-over session (mode %u)", replMode_);
  // A session the server opened for a prompted node signs on as that node.
  if (rc == 0 && !prompted_.empty() && node_ != prompted_) rc = 3;
  // A result from the fault table goes into one reply or both.
  uint8_t rcE = rc, rcR = rc;
  if (const FaultRule* f = Hit("signon_rc", V_SIGNON)) {
    if (f->in & 1) rcE = static_cast<uint8_t>(f->value);
    if (f->in & 2) rcR = static_cast<uint8_t>(f->value);
  }
  if (enhanced_) {
    const FaultRule* evLen = Hit("event_vector_len", V_SIGNON);
    const FaultRule* v3 = Hit("eresp_v3", V_SIGNON);
    const FaultRule* incomplete = Hit("repl_incomplete", V_SIGNON);
    const FaultRule* addrRc = Hit("server_addr_rc", V_SIGNON);
    const FaultRule* noParent = Hit("parent_affinity_zero", V_SIGNON);
    Builder b(V_SIGNONERESP, 193);
    b.U8(4, rcE);
    std::vector<unsigned char> events(evLen ? static_cast<size_t>(std::clamp<long>(evLen->value, 0, 313)) : 125, 0);
    // Bit n asks for event 14000 + n.
    for (int e : c.events)
      if (e >= 14000 && static_cast<size_t>((e - 14000) / 8) < events.size())
        events[static_cast<size_t>((e - 14000) / 8)] |= static_cast<unsigned char>(0x80 >> ((e - 14000) % 8));
    // The replication servers this node fails over to, when it is configured for it.
    bool replicated = false;
    for (const NodeConf& n : c.nodes)
      if (n.name == node_ && n.replicate) replicated = true;
    const bool replList = !v3 && replicated && !c.replicas.empty();
    b.Var(5, events.data(), events.size());
    b.U32(9, c.commTimeout);
    b.U16(13, user_.empty() ? 2 : (reqUserAuths ? reqUserAuths : 2));
    b.U16(15, affinity ? affinity : 1);
    b.U8(17, c.subfileBackup);
    b.U8(18, 2);
    b.U8(19, HasBit(23) ? c.crcMode : 0);
    b.U16(20, c.maxNumMP);
    b.U8(22, v3 || replList ? 3 : 2);
    b.U16(23, 193);
    b.U32(25, noParent ? 0 : (parentAffinity ? parentAffinity : c.parentAffinity));
    b.U16(29, 30);
    if (v3) {
      // Replication-server entries {name, address, TCP port, SSL port, GUID}; the count may
      // say more than the eight slots hold, and the last entry may lack its fields.
      long count = std::clamp<long>(v3->value, 0, 255);
      b.U8(31, static_cast<uint8_t>(count));
      // Entry i is the configured replica i when there is one, else a made-up one.
      for (long i = 0; i < std::min<long>(count, 8); i++) {
        size_t e = 32 + static_cast<size_t>(i) * 20;
        const ReplicaConf* r = static_cast<size_t>(i) < c.replicas.size() ? &c.replicas[static_cast<size_t>(i)] : nullptr;
        b.Var(e, r ? r->name : "REPL" + std::to_string(i + 1));
        if (incomplete && i == std::min<long>(count, 8) - 1) continue;
        b.Var(e + 4, r ? r->address : std::string("127.0.0.1"));
        b.Var(e + 8, std::to_string(r ? r->port : 1600 + i));
        b.Var(e + 12, r ? std::string("0") : std::to_string(1700 + i));
        unsigned char guid[16];
        for (int g = 0; g < 16; g++) guid[g] = r ? r->guid[g] : static_cast<unsigned char>(0x10 * (i + 1) + g);
        b.Var(e + 16, guid, sizeof guid);
      }
      b.U8(192, addrRc ? static_cast<uint8_t>(addrRc->value) : 0);
    } else if (replList) {
      const size_t count = std::min<size_t>(c.replicas.size(), 8);
      b.U8(31, static_cast<uint8_t>(count));
      for (size_t i = 0; i < count; i++) {
        const ReplicaConf& r = c.replicas[i];
        size_t e = 32 + i * 20;
        b.Var(e, r.name);
        b.Var(e + 4, r.address);
        b.Var(e + 8, std::to_string(r.port));
        b.Var(e + 12, std::string("0"));
        b.Var(e + 16, r.guid, sizeof r.guid);
      }
      b.U8(192, 0);
    }
    if (!Send(b.Finish())) return false;
  }
  {
    Builder b(V_SIGNONRESP, 18);
    b.Var(4, c.platform);
    b.U8(8, rcR);
    b.U8(9, c.openRegistration ? 1 : 2);
    b.U8(10, 3);
    b.U8(11, 3);
    // Archive and backup deletion: 1 allowed, 2 refused.
    bool noDelete = false;
    for (const NodeConf& n : c.nodes)
      if (n.name == node_ && n.noDelete) noDelete = true;
    b.U8(12, noDelete ? 2 : 1);
    b.U8(13, noDelete ? 2 : 1);
    b.U8(14, 1);
    // The fault table can announce another method on server-started sessions (the client
    // refuses none and simple there).
    const FaultRule* pa = prompted_.empty() ? nullptr : Hit("prompted_auth", V_SIGNON);
    b.U8(15, pa ? static_cast<uint8_t>(pa->value) : c.authMethod);
    b.U16(16, c.txnGroupLimit);
    if (!Send(b.Finish())) return false;
  }
  crcOn_ = true;
  // 19 is an acceptance with a notice: the session goes on.
  if (rc != 0 || (rcR != 0 && rcR != 19)) {
    Log("sign-on refused with result %u", rc != 0 ? rc : rcR);
    return false;
  }
  return true;
}

// QueryConfigResp (0x9300, 41): version 1, the server's address and port, the agent's name
// and whether the server connection uses SSL.
bool Session::AnswerQueryConfig() {
  const AgentConf& a = sa_->conf;
  Builder b(V_QUERYCONFIGRESP, 41);
  b.U8(12, 1);
  b.Var(13, a.serverHost.empty() ? std::string("127.0.0.1") : a.serverHost);
  b.Var(17, std::to_string(a.serverPort ? a.serverPort : ctx_->serverPort));
  b.Var(21, a.name);
  b.U8(25, a.ssl);
  return Send(b.Finish());
}

bool Session::SendAuthResult(uint8_t codeNode, uint8_t codeUser) {
  const Config& c = ctx_->cfg;
  // The fault table can put any code into the node part (in=1), the user part (in=2) or
  // both (in=3); the session goes on as the real codes say.
  if (const FaultRule* f = Hit("auth_code", V_AUTHRESULT)) {
    if (f->in & 1) codeNode = static_cast<uint8_t>(f->value);
    if (f->in & 2) codeUser = static_cast<uint8_t>(f->value);
  }
  bool ex = HasBit(10) && (sessType_ == 4 || sessType_ == 5);
  if (c.authMethod == 2) ex = true;
  NodeRec userRec;
  bool haveUser = !user_.empty() && ctx_->store.GetNode(user_, &userRec);
  if (!ex) {
    Builder b(V_AUTHRESULT, 12);
    b.Bytes(4, nodeRec_.lastAccess.data(), 7);
    b.U8(11, codeNode);
    return Send(b.Finish());
  }
  Builder b(V_AUTHRESULTEX, 44);
  b.Bytes(4, nodeRec_.lastAccess.data(), 7);
  if (haveUser) b.Bytes(11, userRec.lastAccess.data(), 7);
  b.U8(18, codeNode);
  b.U8(19, codeUser);
  b.Var(20, nullptr, 0);
  b.U16(24, codeNode == 6 ? daysNode_ : 0);
  b.U16(26, codeUser == 6 ? daysUser_ : 0);
  return Send(b.Finish());
}

bool Session::Authenticate() {
  const Config& c = ctx_->cfg;
  if (sessType_ == 2) return true;  // open registration: no exchange, no result
  bool ex = HasBit(10) && (sessType_ == 4 || sessType_ == 5);
  if (c.authMethod == 0) {
    ctx_->store.SetLastAccess(node_, NowDate());
    return SendAuthResult(1, user_.empty() ? 2 : 1);
  }
  if (c.authMethod == 2) return SimpleExchange();
  return EncryptedExchange(ex);
}

uint8_t Session::StateCode(const NodeRec& r, uint16_t* days) const {
  if (r.locked) return 4;
  if (r.expired && sessType_ != 3 && sessType_ != 8) return 3;
  for (const NodeConf& n : ctx_->cfg.nodes)
    if (n.name == r.name && n.expiringDays > 0 && sessType_ != 3 && sessType_ != 8) {
      if (days) *days = n.expiringDays;
      return 6;
    }
  return 1;
}

void Session::CheckOwnerMessages(const Verb& v, const std::string& owner) {
  const Cipher ci = aes_ ? Cipher::AES128 : Cipher::DES56;
  const size_t n = KeySize(ci);
  const std::vector<unsigned char> ownerMsg = v.Bytes(53), platformMsg = v.Bytes(86);
  const std::string wantOwner = owner.empty() ? "root" : owner;
  const std::string wantPlatform = "MULTI-USER";
  std::string who;
  for (const std::string& name : {node_, user_}) {
    NodeRec r;
    if (name.empty() || !ctx_->store.GetNode(name, &r) || !(aes_ ? r.hasAes : r.hasDes)) continue;
    unsigned char key[32] = {};
    std::memcpy(key, aes_ ? r.pkAes : r.pkDes, n);
    for (unsigned char& k : key) k = static_cast<unsigned char>(k + 1);
    std::vector<unsigned char> a, b;
    bool ok = CipherData(ci, false, key, ownerMsg.data(), ownerMsg.size(), &a) == 0 &&
              CipherData(ci, false, key, platformMsg.data(), platformMsg.size(), &b) == 0 &&
              std::string(a.begin(), a.end()) == wantOwner && std::string(b.begin(), b.end()) == wantPlatform;
    OPENSSL_cleanse(key, sizeof key);
    if (ok) {
      who = name;
      break;
    }
  }
  if (who.empty()) Log("owner messages refused");
  else Log("owner messages checked under %s (owner %s)", who.c_str(), wantOwner.c_str());
}

bool Session::SimpleExchange() {
  Verb v;
  if (!Recv(&v)) return false;
  if (v.code != V_SIMPLEAUTH) return Fail("expected SignOnSimpleAuth", v.code);
  auto check = [&](size_t off, const std::string& who, uint8_t* code) {
    *code = 2;
    uint16_t n = 0;
    const unsigned char* p = v.Field(off, &n);
    NodeRec r;
    if (!p || who.empty() || !ctx_->store.GetNode(who, &r)) return;
    size_t len = 0;
    while (len < n && p[len]) len++;
    std::vector<unsigned char> pw(p, p + len);
    Upper7(&pw);
    unsigned char key[32];
    bool ok = DeriveKey(Cipher::DES56, pw.data(), pw.size(), key) == 0 && r.hasDes &&
              CRYPTO_memcmp(key, r.pkDes, 8) == 0;
    OPENSSL_cleanse(pw.data(), pw.size());
    OPENSSL_cleanse(key, sizeof key);
    if (ok) *code = StateCode(r, &(who == node_ ? daysNode_ : daysUser_));
  };
  uint8_t cn = 2, cu = 2;
  if (user_.empty() || user_ == node_) check(15, node_, &cn);
  if (!user_.empty()) check(19, user_, &cu);
  OPENSSL_cleanse(sessKey_, sizeof sessKey_);
  encAuth_ = false;
  Date prev = nodeRec_.lastAccess;
  if (cn == 1 || cn == 3) ctx_->store.SetLastAccess(node_, NowDate());
  nodeRec_.lastAccess = prev;
  pwExpired_ = (cn == 3 || cu == 3) && cn != 1 && cu != 1 && cn != 6 && cu != 6;
  if (!SendAuthResult(cn, cu)) return false;
  if (cn != 1 && cn != 3 && cn != 6 && cu != 1 && cu != 3 && cu != 6) {
    Log("authentication failed");
    return false;
  }
  return true;
}

// The identity's password-derived keys: a node (or user id) from the node table, an
// administrator from the administrator table.
bool Session::Identity(const std::string& who, bool admin, NodeRec* rec) {
  if (!admin) return ctx_->store.GetNode(who, rec);
  AdminRec a;
  if (!ctx_->store.GetAdmin(who, &a)) return false;
  *rec = NodeRec{};
  rec->name = a.name;
  rec->hasDes = a.hasDes;
  rec->hasAes = a.hasAes;
  std::memcpy(rec->pkDes, a.pkDes, 8);
  std::memcpy(rec->pkAes, a.pkAes, 16);
  return true;
}

bool Session::EncryptedExchange(bool ex) {
  ExchangePart parts[2];
  parts[0].present = !ex || user_.empty() || user_ == node_;
  parts[0].who = node_;
  parts[0].admin = adminSess_;
  parts[1].present = ex && !user_.empty();
  parts[1].who = user_;
  // A user id the node table does not hold may name an administrator, who then signs
  // the node's session on with the administrator's password.
  NodeRec asUser;
  AdminRec asAdmin;
  parts[1].admin = parts[1].present && !ctx_->store.GetNode(user_, &asUser) && ctx_->store.GetAdmin(user_, &asAdmin);
  int good = -1;
  if (!RunExchange(ex, parts, &good)) return false;
  if (good < 0) {
    Log("authentication failed");
    return false;
  }
  return true;
}

// The encrypted exchange for one or two identities: M1 = E_PK(K || V) per part, the
// answer E_K(V || C), the client's E_K(C), then AuthResult(Ex).  good is the part whose
// proof succeeded (its K becomes the session key), -1 for none.
bool Session::RunExchange(bool ex, ExchangePart parts[2], int* good) {
  const Cipher ci = aes_ ? Cipher::AES128 : Cipher::DES56;
  const size_t n = KeySize(ci);
  const uint32_t code = ex ? V_SIGNONAUTHEX : V_SIGNONAUTH;
  *good = -1;
  Verb v;
  if (!Recv(&v)) return false;
  if (v.code != code) return Fail("expected the first authentication message", v.code);
  const size_t descs[2] = {4, 8};
  bool anyMsg = false;
  for (int i = 0; i < 2; i++) {
    ExchangePart& p = parts[i];
    if (!p.present) continue;
    uint16_t len = 0;
    const unsigned char* msg = v.Field(descs[i], &len);
    p.known = Identity(p.who, p.admin, &p.rec) && (aes_ ? p.rec.hasAes : p.rec.hasDes);
    unsigned char pk[32] = {};
    if (p.known) std::memcpy(pk, aes_ ? p.rec.pkAes : p.rec.pkDes, n);
    else RandomBytes(pk, n);
    std::vector<unsigned char> plain;
    unsigned char vtok[16] = {};
    if (!msg || CipherData(ci, false, pk, msg, len, &plain) != 0 || plain.size() != 2 * n) {
      // A wrong password or a malformed message: answer with noise, the check fails.
      RandomBytes(p.k, n);
      RandomBytes(vtok, n);
    } else {
      std::memcpy(p.k, plain.data(), n);
      std::memcpy(vtok, plain.data() + n, n);
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(pk, sizeof pk);
    RandomBytes(p.c, n);
    // Faults: a wrong V in the answer (the client reports 137), an answer longer than the
    // 64 bytes the client's buffers hold.
    if (Hit("auth_wrong_v", code)) vtok[0] ^= 0x01;
    unsigned char body[80];
    std::memcpy(body, vtok, n);
    std::memcpy(body + n, p.c, n);
    size_t bodyLen = 2 * n;
    if (Hit("auth_long_reply", code)) {
      RandomBytes(body + bodyLen, 72 - bodyLen);
      bodyLen = 72;
    }
    if (CipherData(ci, true, p.k, body, bodyLen, &p.reply) != 0) return Fail("cipher failure", code);
    anyMsg = true;
  }
  if (!anyMsg) return Fail("no authentication part to run", code);
  if (ex) {
    Builder b(V_SIGNONAUTHEX, 32);
    b.Var(4, parts[0].reply.data(), parts[0].reply.size());
    b.Var(8, parts[1].reply.data(), parts[1].reply.size());
    if (!Send(b.Finish())) return false;
  } else {
    Builder b(V_SIGNONAUTH, 8);
    b.Var(4, parts[0].reply.data(), parts[0].reply.size());
    if (!Send(b.Finish())) return false;
  }
  if (!Recv(&v)) return false;
  if (v.code != code) return Fail("expected the third authentication message", v.code);
  for (int i = 0; i < 2; i++) {
    ExchangePart& p = parts[i];
    if (!p.present) continue;
    uint16_t len = 0;
    const unsigned char* msg = v.Field(descs[i], &len);
    std::vector<unsigned char> plain;
    if (p.known && msg && CipherData(ci, false, p.k, msg, len, &plain) == 0 && plain.size() == n &&
        CRYPTO_memcmp(plain.data(), p.c, n) == 0)
      p.result = p.admin ? 1 : StateCode(p.rec, i == 0 ? &daysNode_ : &daysUser_);
    OPENSSL_cleanse(plain.data(), plain.size());
  }
  auto passed = [](uint8_t code) { return code == 1 || code == 3 || code == 6; };
  *good = passed(parts[0].result) ? 0 : (passed(parts[1].result) ? 1 : -1);
  if (*good >= 0) {
    std::memcpy(sessKey_, parts[*good].k, sizeof sessKey_);
    encAuth_ = true;
  }
  Date now = NowDate();
  for (int i = 0; i < 2; i++) {
    ExchangePart& p = parts[i];
    if (!p.admin && !ctx_->cfg.replica && passed(p.result)) ctx_->store.SetLastAccess(p.who, now);
    OPENSSL_cleanse(p.k, sizeof p.k);
  }
  pwExpired_ = *good >= 0 && parts[*good].result == 3;
  return SendAuthResult(parts[0].result, parts[1].result);
}

}  // namespace sv
