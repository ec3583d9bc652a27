// Administration: administrator sign-on inside a node session, administrative commands
// and their response record stream.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>

#include "peers/bset/bsetwriter.h"
#include "peers/server/svadmcmd.h"
#include "peers/server/svsched.h"
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

// Return codes of administrative commands (the end record).
constexpr uint16_t kAdmOk = 0, kAdmConfirm = 1, kAdmSyntax = 3, kAdmUnknown = 4, kAdmExists = 10,
                   kAdmNotFound = 11, kAdmFailed = 12;

// A pattern of the command text ('*' any run, '?' one character) in the encoded form.
std::string Pattern(const std::string& s) {
  // The wildcards become the control bytes 0x18 and 0x19, so NODE* turns into NODE followed by
  // 0x18. ParseAdmCmd refuses control characters below 0x20 other than tab, so a command cannot
  // carry these bytes itself.
  std::string p;
  for (char c : s) p += c == '*' ? '\x18' : c == '?' ? '\x19' : c;
  return p;
}

// Whole days, rounded down: 36 hours are 129600 seconds and give 1. An unset date and one in the
// future both give 0, so 0 does not prove recent use.
uint32_t DaysSince(const Date& d) {
  if (!IsDateSet(d.data())) return 0;
  int64_t t = DateToTime(d), now = ServerTime();
  return now > t ? static_cast<uint32_t>((now - t) / 86400) : 0;
}

bool ParseNumber(const std::string& s, uint64_t max, uint64_t* out) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the sum below cannot overflow
  // before it is compared with max.
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// True when the text is the single word alias (any case, blanks around it allowed).
bool IsAliasHalt(const std::string& text, const std::string& alias) {
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  // The blank-text test must come first: with both positions at npos the length would work out as
  // 1 and match an alias of one character. An empty alias matches nothing.
  if (b == std::string::npos || alias.empty() || e - b + 1 != alias.size()) return false;
  for (size_t i = 0; i < alias.size(); ++i)
    if (toupper(static_cast<unsigned char>(text[b + i])) != toupper(static_cast<unsigned char>(alias[i]))) return false;
  return true;
}

// Accepts 1 to 64 characters from 0x21 to 0x7E, so blanks, control characters and non-ASCII bytes
// are refused.
bool ValidPassword(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 0x7F) return false;
  return true;
}

}  // namespace

// SignOnAsAdmin (adminName@4, adminToken@8) inside a transaction on a node session: with a
// token, the token deciphered with the session key must be the administrator's password;
// without one the encrypted exchange for the administrator's id follows.  Either way the
// server ends the transaction (vote 1 on success).
bool Session::SignOnAsAdmin(const Verb& v) {
  // This verb ends the transaction itself, so changes already collected in ops_ would be left
  // without a commit of their own.
  if (!ops_.empty()) return Fail("SignOnAsAdmin in a transaction with changes", v.code);
  inTxn_ = false;
  const std::string name = Upper(v.Str(4));
  std::vector<unsigned char> token = v.Bytes(8);
  AdminRec a;
  const bool known = ctx_->store.GetAdmin(name, &a);
  // The authority is sent as 0 for an unknown name, because the record was not filled then. Result
  // 0 accepts and 3 refuses.
  auto answer = [&](uint8_t result) {
    Builder b(V_SIGNONASADMINRESP, 16);
    b.U16(4, known ? a.authority : 0);
    b.U8(6, 1);
    b.U8(7, result);
    return Send(b.Finish());
  };
  if (!token.empty()) {
    // Stays false unless every step succeeds: a known name, a session with an encrypted exchange,
    // a token that deciphers, a password that is not empty, and a derived key equal to the stored
    // one.
    bool ok = false;
    std::vector<unsigned char> pw;
    if (known && encAuth_ && CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, false, sessKey_, token.data(),
                                        token.size(), &pw) == 0) {
      while (!pw.empty() && pw.back() == 0) pw.pop_back();
      Upper7(&pw);
      unsigned char key[32];
      // hasDes must hold for the stored key to count. The comparison covers 8 bytes and takes the
      // same time wherever they differ.
      ok = !pw.empty() && DeriveKey(Cipher::DES56, pw.data(), pw.size(), key) == 0 && a.hasDes &&
           CRYPTO_memcmp(key, a.pkDes, 8) == 0;
      OPENSSL_cleanse(key, sizeof key);
    }
    // The deciphered password is wiped before the answer goes out, whether or not it matched.
    OPENSSL_cleanse(pw.data(), pw.size());
    if (!answer(ok ? 0 : 3)) return false;
    if (ok) admin_ = name;
    Log("administrator sign-on %s", ok ? "accepted" : "refused");
    return SendEndTxn(V_ENDTXN, ok ? 1 : 2, ok ? 0 : 2);
  }
  // An unknown name is refused here, before any exchange is started for it.
  if (!answer(known ? 0 : 3)) return false;
  if (!known) return SendEndTxn(V_ENDTXN, 2, 2);
  // The exchange for the administrator's id; the session keeps its own key.
  const bool ex = HasBit(10) && (sessType_ == 4 || sessType_ == 5);
  // RunExchange works on the same members that hold the node's own sign-on, so the key and both
  // flags are saved around it. Without this, later verbs of the session would be deciphered with
  // the administrator's exchange key.
  unsigned char keep[32];
  std::memcpy(keep, sessKey_, sizeof keep);
  const bool keepExpired = pwExpired_, keepEnc = encAuth_;
  ExchangePart parts[2];
  // The administrator takes the second part in the extended exchange and the first part otherwise;
  // the other part stays absent.
  parts[ex ? 1 : 0].present = true;
  parts[ex ? 1 : 0].who = name;
  parts[ex ? 1 : 0].admin = true;
  int good = -1;
  bool ok = RunExchange(ex, parts, &good);
  // Restored before ok is looked at, so a failed exchange leaves the node's key and flags as they
  // were too.
  std::memcpy(sessKey_, keep, sizeof keep);
  OPENSSL_cleanse(keep, sizeof keep);
  pwExpired_ = keepExpired;
  encAuth_ = keepEnc;
  // A broken exchange returns without an EndTxn. A completed one that accepted nobody leaves good
  // at -1 and is answered with vote 2.
  if (!ok) return false;
  if (good >= 0) admin_ = name;
  Log("administrator sign-on %s", good >= 0 ? "accepted" : "refused");
  return SendEndTxn(V_ENDTXN, good >= 0 ? 1 : 2, good >= 0 ? 0 : 2);
}

// Sends the record stream in AdmCmdResp verbs of at most the configured size.
bool Session::SendAdmResp(const std::vector<unsigned char>& stream) {
  // The 4 leaves room for the verb header. The lower bound of 1 matters: with a configured size of
  // 0 the loop below would not advance.
  const size_t chunk = std::max<size_t>(1, std::min<size_t>(ctx_->cfg.admRespChunk, VB_MAX_LEN - 4));
  // Cuts by byte count and not at record ends, so a record may span two verbs and the receiver has
  // to join them. With a chunk of 1000, a stream of 2500 bytes goes out as 1000, 1000 and 500.
  for (size_t off = 0; off < stream.size(); off += chunk) {
    size_t n = std::min(chunk, stream.size() - off);
    Builder b(V_ADMCMDRESP, 4);
    b.Append(stream.data() + off, n);
    if (!Send(b.Finish())) return false;
  }
  return true;
}

// AdmCmd (admwire's layout): the text (enciphered with the session key
// after an encrypted exchange) is parsed by the command grammar and run.  The text is never
// logged, only the command's name.
bool Session::AdminCommand(const Verb& v) {
  std::vector<unsigned char> raw = v.Bytes(admwire::kCmdText);
  std::string text;
  // Whether the text is enciphered follows from how the session signed on, not from anything in
  // the verb.
  if (encAuth_ && !raw.empty()) {
    std::vector<unsigned char> plain;
    if (CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, false, sessKey_, raw.data(), raw.size(), &plain) != 0)
      return Fail("administrative command that does not decipher", v.code);
    while (!plain.empty() && plain.back() == 0) plain.pop_back();
    text.assign(plain.begin(), plain.end());
    OPENSSL_cleanse(plain.data(), plain.size());
  } else {
    text.assign(raw.begin(), raw.end());
  }
  OPENSSL_cleanse(raw.data(), raw.size());
  const bool commit = v.U8(admwire::kCmdCommit) != 0, confirm = v.U8(admwire::kCmdConfirm) != 0;
  AdmResp resp;
  AdmCommand cmd;
  std::string err;
  int prc = ParseAdmCmd(text, &cmd, &err);
  // The configured alias of HALT halts as HALT does.
  if (prc == kAdmUnknown && IsAliasHalt(text, ctx_->cfg.aliasHalt)) {
    // Reached only when the grammar did not know the text, so an alias spelled like another
    // one-word command, such as COMMIT, does not replace it.
    prc = 0;
    cmd = AdmCommand{};
    cmd.verb = AdmVerb::Halt;
    cmd.name = "HALT";
  }
  // The text can hold a password, as in REGISTER NODE, so it is wiped once it is parsed.
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  if (prc != 0) {
    // The log gets just the class of error, since err may quote what was typed. The refusal is a
    // normal answer and the session goes on after it.
    Log("administrative command refused: %s", prc == kAdmUnknown ? "unknown command" : "wrong operands");
    resp.Text(err);
    resp.End(static_cast<uint16_t>(prc), 0);
    return SendAdmResp(resp.Bytes());
  }
  Log("administrative command %s", cmd.name.c_str());
  bool halt = false;
  RunAdminCommand(cmd, commit, confirm, &resp, &halt);
  // The answer is sent before the halt below, so the administrator still receives the halting text
  // and the end record.
  if (!SendAdmResp(resp.Bytes())) return false;
  if (halt) {
    Log("halted by an administrator");
    if (!ctx_->haltEndsProcess) return false;
    // _exit runs no destructors and flushes no stdio buffers, so the log and the pending output
    // are pushed out by hand first.
    fflush(stderr);
    (void)FlushOut();
    _exit(0);
  }
  return true;
}

// A console (session type 6) or mount (10) session takes no commands: the server streams
// the activity log to it as event records, a closing text and the end record, and the
// session ends.
bool Session::ConsoleStream() {
  AdmResp resp;
  uint32_t count = 0;
  for (const EventRec& e : ctx_->store.Events()) {
    char id[16];
    // The modulus keeps the number to five digits, so event 123456 is shown as QJE23456 and the
    // text fits the buffer.
    snprintf(id, sizeof id, "QJE%05u", e.num % 100000);
    resp.Event(e.session, e.at.data(), {"", e.node, "", "", "", "", "", "", std::string(id) + " " + e.text});
    count++;
  }
  resp.Text(sessType_ == 6 ? "End of the console stream." : "End of the mount stream.");
  resp.End(kAdmOk, count);
  Log("%s session: %u events streamed", sessType_ == 6 ? "console" : "mount", count);
  // The flush is needed because no further verb follows to push the last bytes out.
  return SendAdmResp(resp.Bytes()) && FlushOut();
}

// Applies an administrative change now (commitFlag 1) or keeps it for COMMIT.
void Session::AdminChange(Op op, bool commit, AdmResp* resp, uint32_t* count) {
  // Tested before the commit flag, so a replica does not even hold a change for later.
  if (ctx_->cfg.replica) {
    resp->Text("A replica server takes no changes.");
    resp->End(kAdmFailed, 0);
    endSent_ = true;
    return;
  }
  // A held change is not tried against the store yet; errors in it come out at COMMIT. The count
  // stays 0.
  if (!commit) {
    admOps_.push_back(std::move(op));
    resp->Text("The change is kept until COMMIT.");
    return;
  }
  // Commits this one change by itself. Changes already held in admOps_ stay held and are not
  // carried along.
  int rc = ctx_->Commit("", {op});
  if (rc == 0) {
    resp->Text("The change is committed.");
    ++*count;
  } else {
    resp->Text(rc == 19   ? "It exists already."
               : rc == 2  ? "Something it names does not exist."
               : rc == 45 ? "The node has held archive objects; release the hold first."
                          : "It failed.");
    // Only codes 19 and 2 have end codes of their own; 45 gets its own text but ends with the
    // general failure code.
    resp->End(rc == 19 ? kAdmExists : rc == 2 ? kAdmNotFound : kAdmFailed, 0);
    endSent_ = true;
  }
}

// One administrative command: the response it builds and the count of its end record.
// A refusal ends the response; the end record of success follows the handler.
struct Session::AdmRun {
  // The session and the command are held by reference, so an AdmRun must not outlive the
  // RunAdminCommand call that creates it.
  Session& s;
  const AdmCommand& cmd;
  bool commit;
  bool confirm;
  AdmResp* resp;
  // Goes into the end record of success; a refusal writes 0 instead.
  uint32_t count = 0;

  void Refuse(const std::string& msg, uint16_t rc);
  bool KeysOf(const std::string& pw, Op* op);
  // Adds 1 to count when the change is committed at once, and leaves it alone when the change is
  // held or refused.
  void Change(Op op) { s.AdminChange(std::move(op), commit, resp, &count); }
  // Without an operand the pattern is the "any run" byte alone, which selects every name.
  std::string NamePattern() const { return cmd.args.empty() ? "\x18" : Pattern(Upper(cmd.args[0])); }

  void QueryNodes();
  void QuerySessions();
  void QueryActlog();
  void QueryScans();
  void QueryPlatRels();
  void QueryOptions();
  void QueryAgents();
  void QueryContents();
  void SetAgentState();
  void NodeChange();
  void LockNode();
  void RemoveNode();
  void GrantProxy();
  void DefineSchedule();
  void DefineAssociation();
  void DefineClientAction();
  // Returns false after it has already written the refusal, so the caller must return without
  // refusing again.
  bool SetVolumeOptions(bset::Options* vo, std::string* prefix, bool* volumes, std::string* why);
  void GenerateBackupSet();
  void SetServerDate();
  void CommitHeld();
  void RollbackHeld();
};

// Handlers return right after this call, since text added later would stand behind the end record.
// Setting endSent_ keeps RunAdminCommand from adding a second one.
void Session::AdmRun::Refuse(const std::string& msg, uint16_t rc) {
  resp->Text(msg);
  resp->End(rc, 0);
  s.endSent_ = true;
}

// Works on a copy of the password that is wiped whether or not the keys could be made.
bool Session::AdmRun::KeysOf(const std::string& pw, Op* op) {
  std::vector<unsigned char> p(pw.begin(), pw.end());
  bool ok = s.PasswordKeys(p.data(), p.size(), op);
  OPENSSL_cleanse(p.data(), p.size());
  return ok;
}

void Session::AdmRun::QueryNodes() {
  const std::string pat = NamePattern();
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const NodeRec& n : s.ctx_->store.Nodes()) {
    if (!WildMatch(pat, n.name)) continue;
    rows.push_back({AdmResp::Str(n.name), AdmResp::Str(n.platform.empty() ? "(?)" : n.platform),
                    AdmResp::Str(n.domain), AdmResp::Unsigned(DaysSince(n.lastAccess)),
                    AdmResp::Unsigned(DaysSince(n.pwSet)), AdmResp::Str(n.locked ? "Yes" : "No")});
  }
  // An empty result is answered as not found, with no table sent.
  if (rows.empty()) return Refuse("No match was found.", kAdmNotFound);
  resp->Table("Nodes",
              {{"Node Name", 20, 1}, {"Platform", 16, 1}, {"Policy Domain Name", 20, 1},
               {"Days Since Last Access", 12, 2}, {"Days Since Password Set", 12, 2}, {"Locked?", 8, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

// Has no not-found case: an empty list would still be answered with a table and code 0.
void Session::AdmRun::QuerySessions() {
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const auto& [num, info] : s.ctx_->Sessions())
    rows.push_back({AdmResp::Unsigned(num), AdmResp::Str("Tcp/Ip"), AdmResp::Str("Run"),
                    AdmResp::Str(info.admin ? "Admin" : "Node"), AdmResp::Str(info.name)});
  resp->Table("Sessions",
              {{"Sess Number", 10, 2}, {"Comm. Method", 8, 1}, {"Sess State", 8, 1}, {"Sess Type", 8, 1},
               {"Client Name", 20, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

// Forms the event numbers and fields as ConsoleStream does, so an event looks the same in both. An
// empty log ends with success and count 0.
void Session::AdmRun::QueryActlog() {
  for (const EventRec& e : s.ctx_->store.Events()) {
    char id[16];
    snprintf(id, sizeof id, "QJE%05u", e.num % 100000);
    resp->Event(e.session, e.at.data(), {"", e.node, "", "", "", "", "", "", std::string(id) + " " + e.text});
    count++;
  }
}

// The scan reports of the nodes matching the pattern (every node without one).
void Session::AdmRun::QueryScans() {
  const std::string pat = NamePattern();
  auto n = [](uint32_t v) { return AdmResp::Unsigned(v); };
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const ReportRec& r : s.ctx_->store.Scans())
    if (WildMatch(pat, r.node))
      rows.push_back({AdmResp::Str(r.node), AdmResp::Str(r.pg), AdmResp::Str(r.psg), n(r.platformType),
                      AdmResp::Str(r.user), AdmResp::Str(r.sessionId), n(r.numProcess), n(r.numSuccess),
                      AdmResp::DateTime(r.start.data()), AdmResp::DateTime(r.end.data())});
  if (rows.empty()) return Refuse("No match found using this criteria.", kAdmNotFound);
  resp->Table("Protect Group Scans", {{"Node Name", 20, 1}, {"Protect Group", 20, 1}, {"Sub-group", 20, 1},
                                      {"Platform Type", 8, 1}, {"User", 16, 1}, {"Session", 16, 1},
                                      {"Processes", 8, 1}, {"Succeeded", 8, 1}, {"Start", 20, 1},
                                      {"End", 20, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

// The platform relationships of the nodes matching the pattern (every node without one).
void Session::AdmRun::QueryPlatRels() {
  const std::string pat = NamePattern();
  auto n = [](uint32_t v) { return AdmResp::Unsigned(v); };
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const ReportRec& r : s.ctx_->store.PlatRels())
    if (WildMatch(pat, r.node))
      rows.push_back({AdmResp::Str(r.node), AdmResp::Str(r.pg), AdmResp::Str(r.psg), n(r.platformType),
                      AdmResp::Str(r.platformName), AdmResp::Str(r.details), AdmResp::Str(r.guid),
                      AdmResp::Str(r.applications), n(r.status), AdmResp::Str(r.message),
                      AdmResp::DateTime(r.modified.data())});
  if (rows.empty()) return Refuse("No match found using this criteria.", kAdmNotFound);
  resp->Table("Platform Relationships",
              {{"Node Name", 20, 1}, {"Protect Group", 20, 1}, {"Sub-group", 20, 1}, {"Platform Type", 8, 1},
               {"Platform Name", 20, 1}, {"Details", 20, 1}, {"GUID", 20, 1}, {"Applications", 20, 1},
               {"Status", 8, 1}, {"Message", 20, 1}, {"Modified", 20, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

void Session::AdmRun::QueryOptions() {
  const Config& c = s.ctx_->cfg;
  const std::pair<std::string, std::string> opts[] = {
      {"ALIASHALT", c.aliasHalt}, {"SERVERNAME", c.serverName},
      {"TXNGROUPMAX", std::to_string(c.txnGroupLimit)}, {"COMMTIMEOUT", std::to_string(c.commTimeout)},
      {"IDLETIMEOUT", std::to_string(c.idleTimeout)}, {"MAXSESSIONS", std::to_string(c.maxSessions)}};
  // The operand is matched against the option's name, so MAX* finds MAXSESSIONS; the values play
  // no part.
  const std::string pat = NamePattern();
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const auto& [k, val] : opts)
    if (WildMatch(pat, k)) rows.push_back({AdmResp::Str(k), AdmResp::Str(val)});
  if (rows.empty()) return Refuse("No such option.", kAdmNotFound);
  resp->Table("Server Options", {{"Server Option", 20, 1}, {"Option Setting", 30, 1}}, rows);
  count = static_cast<uint32_t>(rows.size());
}

void Session::AdmRun::QueryAgents() {
  const std::string want = cmd.args.empty() ? std::string() : Upper(cmd.args[0]);
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const auto& a : s.ctx_->agents) {
    // Compares the whole name and takes no wildcards, unlike the queries that use NamePattern.
    if (!want.empty() && a->conf.name != want) continue;
    // The counters go out as decimal text because an Unsigned item holds just 32 bits.
    auto n = [](uint64_t v) { return AdmResp::Str(std::to_string(v)); };
    rows.push_back({AdmResp::Str(a->conf.name), n(a->sessions), n(a->verbsIn), n(a->verbsOut), n(a->bytesIn),
                    n(a->bytesOut), n(a->dataIn), n(a->dataOut), n(a->stored), n(a->restored),
                    AdmResp::Str(a->lastSessType < 0 ? "-" : std::to_string(a->lastSessType.load())),
                    AdmResp::Str(a->down ? "Down" : "Up")});
  }
  if (rows.empty()) return Refuse("No such agent.", kAdmNotFound);
  resp->Table("Storage Agents",
              {{"Agent Name", 20, 1}, {"Sessions", 10, 2}, {"Verbs In", 10, 2}, {"Verbs Out", 10, 2},
               {"Bytes In", 14, 2}, {"Bytes Out", 14, 2}, {"Data Bytes In", 14, 2}, {"Data Bytes Out", 14, 2},
               {"Objects Stored", 10, 2}, {"Objects Restored", 10, 2}, {"Last Session Type", 6, 2},
               {"State", 6, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

void Session::AdmRun::QueryContents() {
  const std::string node = Upper(cmd.args[0]);
  std::vector<std::vector<AdmResp::Item>> rows;
  for (const FsRec& f : s.ctx_->store.QueryFs(node, "")) {
    // The filespace must match exactly, including case, while the node name was folded to upper
    // case above.
    if (cmd.args.size() > 1 && f.name != cmd.args[1]) continue;
    std::vector<ObjRec> objs = s.ctx_->store.QueryBackup(node, f.fsId, 0xFE, "", "", 0, 0, 0);
    // Archive objects are appended to the backup objects of the same filespace, so each filespace
    // lists its backups first.
    for (ObjRec& o : s.ctx_->store.QueryArchive(node, f.fsId, 0xFE, "", "", "", 0, 0)) objs.push_back(std::move(o));
    for (const ObjRec& o : objs)
      rows.push_back({AdmResp::Str(std::to_string(o.id)), AdmResp::Str(f.name), AdmResp::Str(o.hl),
                      AdmResp::Str(o.ll), AdmResp::Str(o.state == 1 ? "Active" : "Inactive"),
                      AdmResp::Str(o.path.empty() ? "LAN" : o.path)});
  }
  if (rows.empty()) return Refuse("No match was found.", kAdmNotFound);
  resp->Table("Contents",
              {{"Object Id", 12, 2}, {"Filespace", 20, 1}, {"High-level", 30, 1}, {"Low-level", 20, 1},
               {"State", 8, 1}, {"Path", 20, 1}},
              rows);
  count = static_cast<uint32_t>(rows.size());
}

void Session::AdmRun::SetAgentState() {
  AgentState* a = s.ctx_->Agent(Upper(cmd.args[0]));
  if (!a) return Refuse("No such agent.", kAdmNotFound);
  // Going down runs the agent's Down(), while coming up just clears the flag. Repeating either
  // command is not refused.
  if (cmd.verb == AdmVerb::AgentDown) a->Down();
  else a->down = false;
  resp->Text(std::string("Agent ") + a->conf.name + (a->down ? " is down." : " is up."));
}

// REGISTER NODE, REGISTER ADMIN and UPDATE NODE.
void Session::AdmRun::NodeChange() {
  Op op;
  op.kind = cmd.verb == AdmVerb::RegisterNode ? Op::RegNode : cmd.verb == AdmVerb::RegisterAdmin ? Op::RegAdmin
                                                                                                : Op::UpdNode;
  op.name = Upper(cmd.args[0]);
  if (!ValidAdmName(op.name)) return Refuse("The name is not valid.", kAdmSyntax);
  // The grammar makes the password mandatory for both REGISTER commands. UPDATE NODE may omit it,
  // and then setPassword keeps its default, so the commit can tell that no new one was given.
  if (cmd.args.size() > 1) {
    if (!ValidPassword(cmd.args[1]) || !KeysOf(cmd.args[1], &op))
      return Refuse("The password is not valid.", kAdmSyntax);
    op.setPassword = true;
  }
  // A key the command's grammar row does not list cannot be present here, so one handler can look
  // for all three: AUTHORITY, for instance, comes with REGISTER ADMIN alone.
  auto ct = cmd.keys.find("CONTACT"), dom = cmd.keys.find("DOMAIN"), au = cmd.keys.find("AUTHORITY");
  if (ct != cmd.keys.end()) op.contact = ct->second.substr(0, 255);
  if (dom != cmd.keys.end()) {
    op.domain = Upper(dom->second);
    if (!ValidAdmName(op.domain)) return Refuse("The domain name is not valid.", kAdmSyntax);
  }
  uint64_t n = 3;
  // The limit of 65535 makes the cast to 16 bits below lossless. Without the key the value stays
  // 3.
  if (au != cmd.keys.end() && !ParseNumber(au->second, 65535, &n)) return Refuse("AUTHORITY is a number.", kAdmSyntax);
  op.authority = static_cast<uint16_t>(n);
  Change(std::move(op));
}

void Session::AdmRun::LockNode() {
  Op op;
  op.kind = Op::LockNode;
  op.name = Upper(cmd.args[0]);
  // True locks and false unlocks; both commands share this one operation.
  op.flag = cmd.verb == AdmVerb::LockNode;
  Change(std::move(op));
}

// With a client that can answer, the removal asks first; sent again without the
// confirmation flag, it runs.
void Session::AdmRun::RemoveNode() {
  // The question travels as a refusal with the confirm code, so nothing is committed or held in
  // this round.
  if (confirm) return Refuse("Removing the node removes all its data. Do you wish to proceed?", kAdmConfirm);
  Op op;
  op.kind = Op::RemoveNode;
  op.name = Upper(cmd.args[0]);
  Change(std::move(op));
}

void Session::AdmRun::GrantProxy() {
  auto t = cmd.keys.find("TARGET"), a = cmd.keys.find("AGENT");
  // The grammar can limit which keys appear but cannot demand them, so their presence is tested
  // here.
  if (t == cmd.keys.end() || a == cmd.keys.end()) return Refuse("TARGET and AGENT are required.", kAdmSyntax);
  Op op;
  op.kind = Op::GrantProxy;
  op.name = Upper(t->second);
  op.name2 = Upper(a->second);
  if (!ValidAdmName(op.name) || !ValidAdmName(op.name2)) return Refuse("The name is not valid.", kAdmSyntax);
  Change(std::move(op));
}

void Session::AdmRun::DefineSchedule() {
  Op op;
  op.kind = Op::DefSchedule;
  std::string why;
  // Returns before Change, so a schedule that does not parse is neither committed nor held, and
  // why becomes the text of the answer.
  if (ScheduleFromCommand(cmd, ServerTime(), &op.sched, &why) != 0) return Refuse(why, kAdmSyntax);
  Change(std::move(op));
}

// The nodes of an association: every argument after the schedule a comma list.
void Session::AdmRun::DefineAssociation() {
  Op op;
  op.kind = Op::DefAssoc;
  op.name = Upper(cmd.args[0]);
  for (size_t i = 1; i < cmd.args.size(); i++) {
    std::string list = cmd.args[i];
    // Empty pieces are skipped, so "A,,B" gives A and B. The operands "A,B" and "C" together give
    // A, B and C, all in one change.
    for (size_t p = 0; p <= list.size();) {
      size_t comma = list.find(',', p);
      std::string n = Upper(list.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
      if (!n.empty()) op.names.push_back(n);
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
  }
  Change(std::move(op));
}

// A one-time schedule starting now, prompted at once; committed whatever the flag.
void Session::AdmRun::DefineClientAction() {
  // The first operand of this command is the node, but ScheduleFromCommand expects a schedule name
  // there. The copy gets a generated name and leaves the node readable in cmd.
  AdmCommand sc = cmd;
  sc.args = {"@CA" + std::to_string(s.ctx_->NextActionNumber())};
  Op op;
  op.kind = Op::DefSchedule;
  std::string why;
  if (ScheduleFromCommand(sc, ServerTime(), &op.sched, &why) != 0) return Refuse(why, kAdmSyntax);
  // These fields are set after ScheduleFromCommand has filled the schedule, so they override what
  // it put there.
  op.sched.clientAction = true;
  op.sched.perUnits = 8;
  // Putting the node in the same operation makes the schedule and its association a single commit.
  op.names = {Upper(cmd.args[0])};
  NodeRec n;
  if (!s.ctx_->store.GetNode(op.names[0], &n)) return Refuse("No such node.", kAdmNotFound);
  int rc = s.ctx_->Commit("", {op});
  if (rc != 0) return Refuse("The client action could not be defined.", kAdmFailed);
  // Woken after the commit, so that the scheduler finds the new schedule in the store.
  s.ctx_->PokeScheduler();
  resp->Text("Client action " + op.sched.name + " is defined.");
  count = 1;
}

// Volumes of a backup set: DEVCLASS= and VOLPREFIX= with the writer's knobs.  False
// when refused.
bool Session::AdmRun::SetVolumeOptions(bset::Options* vo, std::string* prefix, bool* volumes, std::string* why) {
  // Any key besides DESCRIPTION and RETENTION asks for volumes, so LABELS= alone is enough to
  // require a valid VOLPREFIX as well.
  for (const auto& [k, val] : cmd.keys) {
    if (k == "DESCRIPTION" || k == "RETENTION") continue;
    *volumes = true;
    if (k == "VOLPREFIX") *prefix = val;
    else if (bset::SetOption(k, val, vo, why) != 0) {
      Refuse(k + ": " + *why, kAdmSyntax);
      return false;
    }
  }
  if (!*volumes) return true;
  // Tests the prefix and also the longest name made from it here, the first volume's name with
  // ".tap" added, since a prefix can be valid alone and too long once extended.
  if (!bset::ValidName(*prefix) || !bset::ValidName(bset::VolumeName(*prefix, vo->dev, 1) + ".tap")) {
    Refuse("VOLPREFIX names the volumes: 1 to 56 letters, digits, '.', '_' and '-'.", kAdmSyntax);
    return false;
  }
  // A held change has not made the set yet, so there would be nothing to write the volumes from.
  if (!commit) {
    Refuse("Volumes are written only by a change committed at once.", kAdmSyntax);
    return false;
  }
  const std::string dir = s.ctx_->store.Dir() + "/volumes";
  struct stat st;
  // lstat does not follow links, so a dangling link of that name also counts as existing. The
  // manifest and the first volume stand for the whole group.
  if (lstat((dir + "/" + bset::ManifestName(*prefix)).c_str(), &st) == 0 ||
      lstat((dir + "/" + bset::VolumeName(*prefix, vo->dev, 1)).c_str(), &st) == 0) {
    Refuse("Volumes of that prefix exist already.", kAdmExists);
    return false;
  }
  return true;
}

void Session::AdmRun::GenerateBackupSet() {
  Op op;
  op.kind = Op::GenSet;
  op.set.node = Upper(cmd.args[0]);
  op.set.name = Upper(cmd.args[1]);
  if (!ValidAdmName(op.set.name)) return Refuse("The set name is not valid.", kAdmSyntax);
  // Filespace names keep their case, unlike the node and set names. The grammar's minimum of three
  // operands ensures at least one.
  for (size_t i = 2; i < cmd.args.size(); i++) op.set.fsNames.push_back(cmd.args[i]);
  auto d = cmd.keys.find("DESCRIPTION"), r = cmd.keys.find("RETENTION");
  if (d != cmd.keys.end()) op.set.descr = d->second.substr(0, 255);
  uint64_t days = 365;
  // The default of 365 stays when RETENTION is absent; 0 to 65535 is accepted.
  if (r != cmd.keys.end() && !ParseNumber(r->second, 65535, &days)) return Refuse("RETENTION is days.", kAdmSyntax);
  op.set.retention = static_cast<uint32_t>(days);
  bset::Options vo;
  std::string prefix, why;
  bool volumes = false;
  if (!SetVolumeOptions(&vo, &prefix, &volumes, &why)) return;
  if (volumes) op.set.toc = !vo.noToc;
  // Copied because op is moved away on the next line and the names are still needed for the
  // volumes.
  const std::string setNode = op.set.node, setName = op.set.name;
  Change(std::move(op));
  // A refused change has set endSent_, and then no volumes are written. If the change went
  // through, it is committed by now, since SetVolumeOptions turns down held ones.
  if (volumes && !s.endSent_) {
    uint16_t rc = s.WriteSetVolumes(setNode, setName, vo, prefix, &why);
    // The set stays committed when writing its volumes fails; the end code is the one
    // WriteSetVolumes returned.
    if (rc != 0) return Refuse("The set is made; its volumes are not written: " + why, rc);
    resp->Text("The set's volumes are written with the prefix " + prefix + ".");
  }
}

// SET SERVERDATE YYYY-MM-DD [HH:MM:SS]: the clock runs from that moment on.
void Session::AdmRun::SetServerDate() {
  struct tm tm {};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char tail = 0;
  // The trailing %c catches leftover text: 2024-03-05x converts four values and is refused, while
  // a clean date converts exactly three.
  if (sscanf(cmd.args[0].c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 || y < 1970 || y > 9999 || mo < 1 ||
      mo > 12 || d < 1 || d > 31)
    return Refuse("The date is YYYY-MM-DD.", kAdmSyntax);
  if (cmd.args.size() > 1 && (sscanf(cmd.args[1].c_str(), "%2d:%2d:%2d%c", &h, &mi, &se, &tail) != 3 || h > 23 ||
                              mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0))
    return Refuse("The time is HH:MM:SS.", kAdmSyntax);
  // struct tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // Lets mktime work out whether daylight saving applies to that local date.
  tm.tm_isdst = -1;
  // The offset is taken against the real clock and not the shifted one, so setting the date twice
  // does not add the two shifts.
  SetClockOffset(static_cast<int64_t>(mktime(&tm)) - static_cast<int64_t>(time(nullptr)));
  // The jump may have made objects expire and schedules fall due, so both are looked at once the
  // new offset is in place.
  s.ctx_->ExpireInventory();
  s.ctx_->PokeScheduler();
  resp->Text("The server date is set.");
}

void Session::AdmRun::CommitHeld() {
  // With nothing held, COMMIT adds no text and ends with success and count 0.
  if (s.admOps_.empty()) return;
  // The held changes go to the store as one list, in the order they were given, and succeed or
  // fail together.
  int rc = s.ctx_->Commit("", s.admOps_);
  count = static_cast<uint32_t>(s.admOps_.size());
  // Cleared whatever the result, so a failed COMMIT leaves nothing to retry and the commands have
  // to be given again.
  s.admOps_.clear();
  if (rc == 45) return Refuse("A node with held archive objects cannot be removed; none is committed.", kAdmFailed);
  if (rc != 0) return Refuse("The held changes failed; none is committed.", rc == 19 ? kAdmExists : kAdmFailed);
  resp->Text("The held changes are committed.");
}

void Session::AdmRun::RollbackHeld() {
  // Counted before the list is emptied, so the end record says how many changes were dropped.
  count = static_cast<uint32_t>(s.admOps_.size());
  s.admOps_.clear();
  resp->Text("The held changes are dropped.");
}

void Session::RunAdminCommand(const AdmCommand& cmd, bool commit, bool confirm, AdmResp* resp, bool* halt) {
  // The flag lives in the session and may still be set from an earlier refused command, which
  // would suppress this command's end record.
  endSent_ = false;
  AdmRun run{*this, cmd, commit, confirm, resp};
  // There is no default case: a verb added to the grammar but not here would be answered with a
  // bare success record.
  switch (cmd.verb) {
    case AdmVerb::QueryNode: run.QueryNodes(); break;
    case AdmVerb::QuerySession: run.QuerySessions(); break;
    case AdmVerb::QueryActlog: run.QueryActlog(); break;
    case AdmVerb::QueryPGScan: run.QueryScans(); break;
    case AdmVerb::QueryPlatRel: run.QueryPlatRels(); break;
    case AdmVerb::QueryOption: run.QueryOptions(); break;
    case AdmVerb::QueryAgent: run.QueryAgents(); break;
    case AdmVerb::QueryContents: run.QueryContents(); break;
    case AdmVerb::AgentDown:
    case AdmVerb::AgentUp: run.SetAgentState(); break;
    case AdmVerb::RegisterNode:
    case AdmVerb::RegisterAdmin:
    case AdmVerb::UpdateNode: run.NodeChange(); break;
    case AdmVerb::LockNode:
    case AdmVerb::UnlockNode: run.LockNode(); break;
    case AdmVerb::RemoveNode: run.RemoveNode(); break;
    case AdmVerb::GrantProxy: run.GrantProxy(); break;
    case AdmVerb::DefineSchedule: run.DefineSchedule(); break;
    case AdmVerb::DefineAssociation: run.DefineAssociation(); break;
    case AdmVerb::DefineClientAction: run.DefineClientAction(); break;
    case AdmVerb::GenerateBackupSet: run.GenerateBackupSet(); break;
    case AdmVerb::ExpireInventory:
      ctx_->ExpireInventory();
      resp->Text("Inventory expiration has ended.");
      break;
    case AdmVerb::SetServerDate: run.SetServerDate(); break;
    // Sets the flag and nothing more; AdminCommand does the halting once the answer has been sent.
    case AdmVerb::Halt:
      resp->Text("The server is halting.");
      *halt = true;
      break;
    case AdmVerb::Commit: run.CommitHeld(); break;
    case AdmVerb::Rollback: run.RollbackHeld(); break;
  }
  // Together with Refuse and AdminChange, which set endSent_ when they write their own end record,
  // this gives every response exactly one.
  if (!endSent_) resp->End(kAdmOk, run.count);
}

}  // namespace sv
