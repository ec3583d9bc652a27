/*
 * Plays the agent's side of a session after sign-on: it reads one verb at a time, logs its fields
 * and replies from the script. parseScript turns the script text into an Answers; serveSession
 * runs a Session over it, whose loop hands a verb to a handler by its code. Handlers build replies
 * with the free functions above the class, which write fields at fixed byte offsets, and finish
 * with diEndTxn. Query answers pass through answer(), which can spoil one per session; other
 * replies go straight to send(). Key, fault latch and counters last for the session, so they carry
 * over between transactions.
 */
#include "peers/target/tserve.h"

#include <unistd.h>

#include <sstream>

#include "common/com/wire/verbcodes.h"

namespace tgt {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// The rest of a line after its first n words.
std::string rest(const std::string& line, size_t n) {
  // With "guestabort 5 no such guest" and n = 2, the loop leaves at on the blank after "5" and the
  // last search moves it to "no", so the message keeps its inner blanks. That is why the raw line
  // is searched here instead of joining the split words.
  size_t at = 0;
  for (size_t i = 0; i < n; i++) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    // A line that ends within the first n words has no rest. Stopping here also keeps npos from
    // being carried into another round.
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}

// Ends a transaction. Callers pass vote 1 for a normal end and vote 2 for an abort, with the
// reason or error code that the script gives. The text field at 23 takes four bytes and so fills
// the fixed part of 27 exactly; it is written only when there is a message.
Bytes endTxn(unsigned vote, unsigned reason, uint32_t errorCode = 0, const std::string& msg = "") {
  Verb v(VB_diEndTxn, 27);
  v.u8(16, vote).u16(17, reason).u32(19, errorCode);
  if (!msg.empty()) v.text(23, msg);
  return v.bytes();
}

// A diQueryVMInfoResp for a VM name, every answer field set.
Bytes vmAnswer(const std::string& name) {
  Verb v(VB_diQueryVMInfoResp, 150);
  v.text(16, name).text(20, name + "-display").text(24, "esx1").text(28, "vcenter1").text(32, "id-" + name);
  v.text(36, "poweredOn").text(62, "toolsOk").u32(66, 6).u32(70, 7).text(74, "").u32(78, 11);
  v.text(82, "C:\\log").text(86, "/var/log").text(90, "WIN1").text(94, "LNX1").text(98, "win").text(102, "linux");
  v.text(106, "verified").text(110, "ok").u32(114, 0).text(118, "iqn.win").text(122, "up").u32(126, 0);
  v.text(130, "iqn.lnx").text(134, "up").u32(138, 0);
  return v.bytes();
}

// Three numbers fill offsets 16 to 27, so the first text sits at 28 and not at 16 as in the VM
// answer. The descriptor fault in Session::answer relies on this offset, so move both together.
Bytes guestAnswer(const std::string& name) {
  Verb v(VB_diQueryGuestInfoResp, 104, false);
  v.u32(16, 6).u32(20, 7).u32(24, 11);
  v.text(28, name).text(32, name + "-display").text(36, "esx1").text(40, "vcenter1").text(44, "id-" + name);
  v.text(48, "poweredOn").text(72, "toolsOk").text(76, "SQL2019").text(80, "EX2016").text(84, "");
  return v.bytes();
}

Bytes instantAnswer(const std::string& name) {
  Verb v(VB_diQueryVMInstantInfoResp, 46);
  v.text(16, name).text(20, name + "-display").text(24, "esx1").text(28, "instant").text(32, "2026-12-30");
  v.text(36, "done").u8(40, 1).u8(41, 2).text(42, "disk0,disk1");
  return v.bytes();
}

Bytes vappAnswer(const std::string& name) { return Verb(VB_diQueryVappInfoResp, 20).text(16, name).bytes(); }

// The caller supplies the id from a counter that runs for the whole session, so entries stay
// distinguishable even when the same query is repeated.
Bytes flrAnswer(const std::string& name, unsigned id) {
  Verb v(VB_diQueryFileLevelRestoreResp, 57);
  v.u32(16, id).text(20, "2026-12-29").text(24, "2026-12-28").text(28, name).text(32, "host1").text(36, "10.0.0.1");
  v.text(40, "export=1").text(44, "tag1").text(48, "linux").u8(52, 1).text(53, "/mnt/" + name);
  return v.bytes();
}

// Takes one backup directive: b holds fs, hl, ll and the backup type as decimal text, and
// parseScript makes sure that all four are there. For "/fs /h /l 43" the text at 194 is "/fs/h/l",
// the one at 208 is "real/fs" and the byte at 188 is 43.
Bytes backupAnswer(const std::vector<std::string>& b, unsigned version) {
  Verb v(VB_diBackQryResp, 220);
  v.u16(12, version).text(16, "TARGET1").text(20, b[0]).u32(24, 7).u16(28, 0x1201).text(30, b[1]).text(34, b[2]);
  v.u32(38, 1).u32(42, 2).text(46, "root").u32(50, 0).u32(54, 4711);
  // Five numbers, 1 to 5, at offsets 58, 62, 66, 70 and 74; the last one ends at 77, just before
  // the byte at 78.
  for (unsigned i = 0; i < 5; i++) v.u32(58 + 4 * i, i + 1);
  v.u8(78, 1).u8(79, 1);
  v.bin(102, Bytes{1, 2, 3}).u32(106, 0).u32(110, 1000).u8(114, 1).u8(136, 0);
  v.text(174, "STANDARD").u8(188, static_cast<unsigned>(std::stoul(b[3]))).u8(189, 1);
  v.text(190, "req1").text(194, b[0] + b[1] + b[2]).u8(198, 1).u32(199, 5).text(203, "exposed");
  v.u8(207, 3).text(208, "real" + b[0]);
  v.raw(212, Bytes{0, 0, 0, 0, 0, 0, 0x12, 0x34});
  return v.bytes();
}

Bytes vssCompAnswer(const std::string& writer) {
  Verb v(VB_diVSSQryComponentsResp, 45);
  v.u8(16, 1).text(17, writer).text(21, writer + "-comp").text(25, "caption").text(29, "logical").text(33, "full");
  v.u8(37, 1).u8(38, 1).text(39, "request").u8(43, 2).u8(44, 1);
  return v.bytes();
}

Bytes vssCapAnswer(const std::string& volume) {
  return Verb(VB_diVSSQryManagedCapacityResp, 28).text(16, volume).u32(20, 1).u32(24, 0x1000).bytes();
}

// A diStatsNew with n mini statistics.
Bytes statsVerb(unsigned n) {
  // The fixed part of 512 bytes has to hold the whole table of mini statistics, which begins at
  // 232. Eight entries end at 232 + 8 * 34 = 504, while a ninth would end at 538; parseScript
  // therefore refuses a count above 8.
  Verb v(VB_diStatsNew, 512);
  v.u8(16, 1).u32(21, 10).u32(25, 9).u32(29, 1).raw(37, Bytes{0x07, 0xEA, 12, 30, 0, 1, 2});
  v.u32(68, 0).u32(72, 123456).text(76, "").text(80, "working").u32(89, n);
  v.u8(138, 1).u32(159, 0).u32(163, 77).u32(167, 0).u32(171, 88);
  for (unsigned i = 0; i < n; i++) {
    // Entries are 34 bytes apart, so the first is at 232 and the second at 266. The last field of
    // an entry ends at e + 32, which leaves two bytes unused before the next one.
    const unsigned e = 232 + 34 * i;
    v.u32(e, i + 1).u32(e + 4, 0).u32(e + 8, 1000 * (i + 1)).text(e + 12, "/fs").text(e + 16, "/dir/");
    v.text(e + 20, "file" + std::to_string(i)).text(e + 24, "mini" + std::to_string(i)).u32(e + 28, 50);
  }
  v.u32(191, 0).u32(195, 999).u32(199, 3).u32(203, 4).u32(207, 0).u32(211, 5).u8(215, 1);
  v.u32(216, 0).u32(220, 100).u32(224, 0).u32(228, 50);
  return v.bytes();
}

// Sent only when the script asks for a failed backup; rc is that directive's number. A backup that
// succeeds is reported by the statistics and the end of the transaction alone.
Bytes backupRespVerb(const std::string& fs, const std::string& hl, const std::string& ll, unsigned rc) {
  Verb v(VB_diBackupResp, 52);
  v.text(16, fs).text(20, hl).text(24, ll).u32(28, 0).u32(32, 10).u8(36, 1).u16(37, rc).u8(39, 1);
  return v.bytes();
}

Bytes restoreRespVerb(const std::string& hl, const std::string& ll) {
  Verb v(VB_diRestoreResp, 63);
  v.u32(16, 7).text(20, hl).text(24, ll).text(28, "/dest").text(32, hl).text(36, ll).u32(40, 0).u32(44, 10);
  v.u16(48, 1).u16(50, 0).u8(52, 1);
  return v.bytes();
}

// The answer verb of a perform-action request by the script's kind.
Bytes actionAnswer(const std::string& kind, const Answers& a) {
  auto two = [](Verb& v, unsigned off, const Bytes& b) { v.bin(off, b); };
  if (kind == "orx") {
    Verb v(VB_icPerformActionOrxResp, 54, false);
    v.text(14, "orx").u32(18, 1).u16(22, 0).u16(24, 0).u32(26, 0).text(30, "00000").text(34, "sql ok");
    return v.bytes();
  }
  if (kind == "lun") {
    Verb v(VB_icPerformActionLunResp, 42, false);
    // The first two bytes give the length of the text in bytes, high byte first, and each
    // character takes two bytes: "L1" is therefore 4 bytes long. The faulty blob below has only a
    // length, 0x4002, with no text after it.
    Bytes blob = {0, 4, 0, 'L', 0, '1'};
    if (a.fault == "vchar") blob = {0x40, 0x02};  // a VChar of 16,386 bytes
    two(v, 14, blob);
    v.text(18, "lun").u32(22, 1);
    return v.bytes();
  }
  if (kind == "initsnap") {
    Verb v(VB_icPerformActionInitSnapResp, 48, false);
    v.text(14, "initsnap").u32(18, 1).u32(22, 0x51).u16(26, 0).text(28, "");
    return v.bytes();
  }
  if (kind == "hw") {
    Verb v(VB_icPerformActionHwResp, 48, false);
    v.text(14, "hw").u32(18, 1).u16(22, 3).u16(24, 0).u16(26, 0).text(28, "hardware ok");
    return v.bytes();
  }
  if (kind == "vm") {
    Verb v(VB_icPerformActionVmResp, 54, false);
    // One changed volume; the count beyond the blob when the script asks for it.
    Bytes lv = {0, 1, 0, 4, 0, 'v', 0, 'g', 0, 2, 0, 'l'};
    v.text(14, "vm").u32(18, 1).u16(22, 0).u16(24, 0).u32(26, a.fault == "listcount" ? 9 : 1).u32(30, 0);
    v.u32(34, 0).text(38, "vm ok").bin(42, lv).bin(46, Bytes{}).bin(50, Bytes{});
    return v.bytes();
  }
  // Reached by "resp" and by any kind without a branch above, so an unfamiliar word in the action
  // directive gives this general answer. The version fault acts only here among the action kinds,
  // just as vchar acts only on "lun" and listcount only on "vm".
  Verb v(VB_icPerformActionResp, 44, false);
  v.text(14, "sendPerformActionReq").u32(18, 0).u16(22, 0).text(24, "done");
  if (a.fault == "version") v.u16(12, 2);
  return v.bytes();
}

// For the log only. A code without a name here reads "unknown", but run() also logs the number, so
// the verb can still be identified.
std::string codeName(unsigned c) {
  switch (c) {
    case VB_diBeginTxn: return "diBeginTxn";
    case VB_diEndTxn: return "diEndTxn";
    case VB_diBackQry: return "diBackQry";
    case VB_diVSSQryComponents: return "diVSSQryComponents";
    case VB_diVSSQryManagedCapacity: return "diVSSQryManagedCapacity";
    case VB_diQueryVMInfo: return "diQueryVMInfo";
    case VB_diQueryGuestInfo: return "diQueryGuestInfo";
    case VB_diQueryVMInstantInfo: return "diQueryVMInstantInfo";
    case VB_diQueryVappInfo: return "diQueryVappInfo";
    case VB_diQueryFileLevelRestore: return "diQueryFileLevelRestore";
    case VB_diStartGuestScan: return "diStartGuestScan";
    case VB_icPerformAction: return "icPerformAction";
    case VB_icQryCfg: return "icQryCfg";
    case VB_diBackup: return "diBackup";
    case VB_diRestore: return "diRestore";
    case VB_diResponse: return "diResponse";
    case VB_diPing: return "diPing";
    case VB_diDisconnect: return "diDisconnect";
    default: return "unknown";
  }
}

// The text of a deciphered secret (ASCII bytes, no terminator).
std::string plain(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One client connection. It owns fd_ and closes it when run() ends, and it keeps its own copy of
// the sign-on data, but it only refers to the script answers and the log, which must outlive it.
class Session {
 public:
  Session(int fd, const Seen& seen, const Answers& a, Log* log) : fd_(fd), seen_(seen), a_(a), log_(log) {
    key_ = seen.sessionKey;
    // The key is brought to 32 bytes whatever its length: a 16-byte session key gets 16 zero bytes
    // appended, and a longer one is cut. secret() passes this same key for each cipher the script
    // can select.
    key_.resize(32, 0);
  }
  void run();

 private:
  bool send(const Bytes& v) { return writeVerb(fd_, v); }
  // An answer with the script's fault applied.
  void answer(Bytes v, unsigned code);
  // Deciphers one field with the script's cipher and the session key. The result is only compared
  // with the expected text, and just the outcome is logged.
  std::string secret(const Bytes& sealed) { return plain(cipher(a_.cipher, false, key_, sealed)); }
  void query(const View& q);
  void scan(const View& q);
  void action(const View& q);
  void config(const View& q);
  void backup(const View& q);
  void restore(const View& q);
  // Statistics, a confirmation and the end of a backup or restore.
  void results(bool backupKind, const std::string& fs, const std::string& hl, const std::string& ll);

  int fd_;
  Seen seen_;
  const Answers& a_;
  Log* log_;
  Bytes key_;
  // Set when answer() applies a fault, so that one query answer is spoiled and later ones in the
  // session go out unchanged.
  bool faulted_ = false;
  // Counts on across queries: with two flr entries the first query gets ids 1 and 2, and a second
  // query gets 3 and 4.
  unsigned flrId_ = 1;
  size_t actionTurn_ = 0;
};

// Takes the verb by value because a fault rewrites its bytes. Only query answers come this way.
// Fault words without a branch here, such as "version" or "vchar", leave the verb as it is and do
// not set the latch, since the other handlers deal with them.
void Session::answer(Bytes v, unsigned code) {
  if (!faulted_ && !a_.fault.empty()) {
    const std::string& f = a_.fault;
    if (f == "descriptor") {
      // The first descriptor of the answer points past the verb.
      const unsigned at = code == VB_diQueryGuestInfoResp ? 28 : 16;
      // These bytes make the offset 0x7FF0, which is 32,752, and set the low byte of the length to
      // 16, far beyond the end of these short answers.
      v[at] = 0x7F;
      v[at + 1] = 0xF0;
      v[at + 3] = 0x10;
      faulted_ = true;
    } else if (f == "truncated") {
      // The length in bytes 8 to 11 is rewritten to match the cut: an answer cut to 30 bytes gets
      // 0, 0, 0, 30. The client thus receives a complete verb whose body is too short, instead of
      // waiting for bytes that never come. One byte is enough because the size is at most 30.
      v.resize(v.size() > 30 ? 30 : v.size());
      v[8] = v[9] = v[10] = 0;
      v[11] = static_cast<unsigned char>(v.size());
      faulted_ = true;
    } else if (f == "othercode") {
      // Another answer's code: a backup answer for any other query, a VM answer for a
      // backup query.
      const uint32_t other = code == VB_diBackQryResp ? VB_diQueryVMInfoResp : VB_diBackQryResp;
      // The code is in bytes 4 to 7, high byte first. Only these change, so the body keeps the
      // layout of the original answer.
      v[4] = static_cast<unsigned char>(other >> 24);
      v[5] = static_cast<unsigned char>(other >> 16);
      v[6] = static_cast<unsigned char>(other >> 8);
      v[7] = static_cast<unsigned char>(other);
      faulted_ = true;
    } else if (f == "stall") {
      log_->line("stalling");
      faulted_ = true;
      // The answer is dropped after the ten-minute wait, not sent late. The calling handler then
      // goes on with any further answers and the end of the transaction.
      sleep(600);
      return;
    }
  }
  send(v);
}

// Serves verbs until readVerb returns an empty one or the client disconnects. Both ways out close
// fd_ exactly once, so the caller must not close it again.
void Session::run() {
  for (;;) {
    View q{readVerb(fd_, 600)};
    if (q.v.empty()) break;
    const unsigned code = q.code();
    log_->line("verb " + codeName(code));
    log_->field("code", code);
    log_->field("length", q.length());
    switch (code) {
      case VB_diBeginTxn:
      case VB_diEndTxn:
      case VB_diPing:
      // These four are logged but get no reply. An unexpected code is treated the same way, so it
      // does not end the session.
      case VB_diResponse: break;
      case VB_diDisconnect: close(fd_); return;
      case VB_diBackQry:
      case VB_diVSSQryComponents:
      case VB_diVSSQryManagedCapacity:
      case VB_diQueryVMInfo:
      case VB_diQueryGuestInfo:
      case VB_diQueryVMInstantInfo:
      case VB_diQueryVappInfo:
      case VB_diQueryFileLevelRestore: query(q); break;
      case VB_diStartGuestScan: scan(q); break;
      case VB_icPerformAction: action(q); break;
      case VB_icQryCfg: config(q); break;
      case VB_diBackup: backup(q); break;
      case VB_diRestore: restore(q); break;
      default: log_->field("unexpected", code); break;
    }
  }
  close(fd_);
}

// Logs the request, sends one answer per matching script entry, then ends the transaction. With no
// entries the client gets only diEndTxn. A new query code needs a case in run() as well as a
// branch here, because the last branch takes whatever is left as a file-level restore query.
void Session::query(const View& q) {
  const unsigned code = q.code();
  if (code == VB_diBackQry) {
    static const char* const names[] = {"node", "fs", "hl", "ll", "owner", "requestToken", "veBackupNode"};
    static const unsigned at[] = {18, 22, 31, 35, 47, 84, 105};
    for (unsigned i = 0; i < 7; i++) log_->field(names[i], q.text(at[i]));
    log_->field("confirms", q.u16(16));
    log_->field("fsID", q.u32(26));
    log_->field("objType", q.u8(30));
    log_->field("objState", q.u8(51));
    log_->field("ordering", q.u8(53));
    log_->field("codePage", q.u16(61));
    log_->field("groupObjIdHi", q.u32(68));
    log_->field("groupObjIdLo", q.u32(72));
    log_->field("vssType", q.u32(77));
    log_->field("backupType", q.u8(82));
    log_->field("backupDest", q.u8(83));
    for (const auto& b : a_.backups) answer(backupAnswer(b, 4), VB_diBackQryResp);
    send(endTxn(1, 0));
  } else if (code == VB_diVSSQryComponents) {
    log_->field("type", q.u16(16));
    for (const auto& w : a_.vssComps) answer(vssCompAnswer(w), VB_diVSSQryComponentsResp);
    send(endTxn(1, 0));
  } else if (code == VB_diVSSQryManagedCapacity) {
    log_->field("type", q.u16(16));
    for (const auto& w : a_.vssCaps) answer(vssCapAnswer(w), VB_diVSSQryManagedCapacityResp);
    send(endTxn(1, 0));
  } else if (code == VB_diQueryVMInfo) {
    log_->field("dmVerify", q.u8(16));
    log_->field("iscsi", q.u8(17));
    log_->field("isHyperV", q.u8(18));
    for (const auto& n : a_.vms) answer(vmAnswer(n), VB_diQueryVMInfoResp);
    // vmEnd serves both outcomes: on an abort it is the reason and the error code under vote 2,
    // otherwise it is just the reason under vote 1.
    send(a_.vmAbort ? endTxn(2, a_.vmEnd, a_.vmEnd, "vm list failed") : endTxn(1, a_.vmEnd));
  } else if (code == VB_diQueryGuestInfo) {
    log_->field("guestName", q.text(16));
    for (const auto& n : a_.guests) answer(guestAnswer(n), VB_diQueryGuestInfoResp);
    send(a_.guestAbortCode ? endTxn(2, 0, a_.guestAbortCode, a_.guestAbortMsg) : endTxn(1, 0));
  } else if (code == VB_diQueryVMInstantInfo) {
    log_->field("restoreType", q.text(16));
    log_->field("vmName", q.text(20));
    for (const auto& n : a_.instants) answer(instantAnswer(n), VB_diQueryVMInstantInfoResp);
    send(endTxn(1, 0));
  } else if (code == VB_diQueryVappInfo) {
    log_->field("dmVerify", q.u8(16));
    for (const auto& n : a_.vapps) answer(vappAnswer(n), VB_diQueryVappInfoResp);
    send(endTxn(1, 0));
  } else {
    for (const auto& n : a_.flrs) answer(flrAnswer(n, flrId_++), VB_diQueryFileLevelRestoreResp);
    send(endTxn(1, 0));
  }
}

void Session::scan(const View& q) {
  log_->field("scanDomainName", q.text(16));
  const Bytes user = q.bin(20), pw = q.bin(24);
  log_->field("userCipherBytes", user.size());
  log_->field("passwordCipherBytes", pw.size());
  // The secrets are checked against the script, never written to the log.
  const std::string u = secret(user), p = secret(pw);
  // Searches the whole raw verb for the user name, so 1 means that it travelled in clear text. The
  // test for an empty script value is needed because an empty string is found in any text; without
  // it an unset scanuser would log 1.
  log_->field("userClearInVerb", q.length() > 0 && !a_.scanUser.empty() &&
                                         std::string(q.v.begin(), q.v.end()).find(a_.scanUser) != std::string::npos
                                     ? 1
                                     : 0);
  // An unset script value logs 0 here too; otherwise an empty deciphered text would count as a
  // match.
  log_->field("userDeciphered", !a_.scanUser.empty() && u == a_.scanUser ? 1 : 0);
  log_->field("passwordDeciphered", !a_.scanPassword.empty() && p == a_.scanPassword ? 1 : 0);
  Verb r(VB_diStartGuestScanResp, 24);
  r.u32(16, static_cast<uint32_t>(a_.scanRc)).text(20, a_.scanToken);
  if (a_.fault == "version") r.u16(12, 2);
  send(r.bytes());
  send(endTxn(1, 0));
}

void Session::action(const View& q) {
  // The request is const, so a copy is made to set another base. The variable-length fields are
  // read through the copy, and the plain numbers come from q itself.
  View v = q;
  v.base = 44;
  log_->field("appType", q.u8(14));
  log_->field("actionType", q.u8(15));
  log_->field("actionTypeData", v.bin(16).size());
  log_->field("fileName", v.text(20));
  log_->field("fileChkSum", q.u32(24));
  // Checked here because action replies bypass answer(). The fault therefore hits every
  // perform-action request, not just the first, and does not use up a turn in the list of kinds.
  if (a_.fault == "othercode") {
    send(vssCapAnswer("x"));
  } else {
    // Kinds are taken in turn and start over: with "resp vm lun" the fourth request gets "resp"
    // again. The list must not be empty, or the remainder would divide by zero; it starts with one
    // entry and parseScript replaces it only with at least one.
    send(actionAnswer(a_.actions[actionTurn_++ % a_.actions.size()], a_));
    // The turn has already moved on, so one is subtracted to log the kind just sent.
    log_->field("answer", a_.actions[(actionTurn_ - 1) % a_.actions.size()]);
  }
  send(a_.actionAbort ? endTxn(2, a_.actionAbort) : endTxn(1, 0));
}

// Sends two answers, file system first and then hardware, before the end of the transaction. As in
// action(), the copy with its own base is for the variable-length fields.
void Session::config(const View& q) {
  View v = q;
  v.base = 81;
  log_->field("appType", q.u8(14));
  log_->field("qryType", q.u8(15));
  log_->field("fileName", v.text(20));
  log_->field("svrName", v.text(28));
  log_->field("usrName", v.text(32));
  log_->field("passwdCipherBytes", v.bin(36).size());
  log_->field("passwdDeciphered", !a_.cfgPassword.empty() && secret(v.bin(36)) == a_.cfgPassword ? 1 : 0);
  Verb fsr(VB_icQryCfgFSResp, 82, false);
  Bytes list = {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 4, 0, '/', 0, 'a'};
  // Cuts the list right after a text length of 0x4002, so 16,386 bytes are announced and none
  // follow.
  if (a_.fault == "vchar") list = {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0x40, 0x02};
  // With the listcount fault the count says 9 while the list still holds the data for one entry.
  fsr.text(14, "cfg").u32(18, 1).u32(22, 0).u32(26, a_.fault == "listcount" ? 9 : 1).text(38, "/app");
  fsr.text(42, "/app/log").bin(46, list).u16(50, 0).u16(52, 0).u32(54, 0).text(58, "00000").text(62, "ok");
  send(fsr.bytes());
  Verb hw(VB_icQryCfgHWResp, 56, false);
  hw.text(14, "cfg").u32(18, 1).u8(22, 0).u8(23, 1).u16(24, 3).text(26, "hw1").text(30, "mp1").u16(34, 0);
  hw.text(36, "hardware ok");
  send(hw.bytes());
  send(endTxn(1, 0));
}

// Shared ending of backup and restore. The order matters: statistics first, then the confirmation,
// because the client's reply decides whether the result verb is sent at all.
void Session::results(bool backupKind, const std::string& fs, const std::string& hl, const std::string& ll) {
  // A count of 0 still sends a statistics verb without entries; only a negative count leaves the
  // verb out.
  if (a_.stats >= 0) {
    send(statsVerb(static_cast<unsigned>(a_.stats)));
  }
  if (a_.confirm) {
    send(Verb(VB_diConfirm, 16).bytes());
    View r{readVerb(fd_, 60)};
    log_->line("verb " + codeName(r.code()));
    log_->field("response", r.u16(16));
    // A diResponse with the value 2 aborts the transaction with reason 99, and no backup or
    // restore result is sent.
    if (r.code() == VB_diResponse && r.u16(16) == 2) {
      send(endTxn(2, 99));
      return;
    }
  }
  if (backupKind && a_.backupFail) send(backupRespVerb(fs, hl, ll, a_.backupFail));
  if (!backupKind) send(restoreRespVerb(hl, ll));
  send(endTxn(1, 0));
}

void Session::backup(const View& q) {
  log_->field("confirms", q.u16(16));
  log_->field("node", q.text(18));
  log_->field("fs", q.text(22));
  log_->field("hl", q.text(26));
  log_->field("ll", q.text(30));
  log_->field("backupType", q.u8(34));
  log_->field("objectType", q.u32(65));
  log_->field("finished", q.u8(71));
  log_->field("isUseVSS", q.u8(152));
  log_->field("vssBackupType", q.u8(148));
  log_->field("backupDestination", q.u8(150));
  log_->field("kvtMC", q.text(153));
  // Carried and logged; the stand-in runs no command.
  log_->field("preSnapshotCmd", q.text(161));
  log_->field("postSnapshotCmd", q.text(165));
  log_->field("vmDataCenterName", q.text(182));
  log_->field("vmFolder", q.text(214));
  results(true, q.text(22), q.text(26), q.text(30));
}

// Only a request whose byte at 43 is not zero gets a reply. Earlier ones are just logged, so a
// series of restore verbs ends in one set of results that carries the names of the last verb.
void Session::restore(const View& q) {
  log_->field("node", q.text(16));
  log_->field("fsName", q.text(22));
  log_->field("hl", q.text(26));
  log_->field("ll", q.text(30));
  log_->field("destination", q.text(34));
  log_->field("restoreType", q.u8(38));
  log_->field("finished", q.u8(43));
  log_->field("fsID", q.u32(44));
  log_->field("restoreOrder3", q.u32(64));
  if (q.u8(43)) results(false, q.text(22), q.text(26), q.text(30));
}

}  // namespace

// The lock covers one line, so lines from different threads stay whole but may alternate. Each
// line is flushed at once, so the log can be read while a session is still running.
void Log::line(const std::string& s) {
  std::lock_guard<std::mutex> g(m_);
  fprintf(f_, "%s\n", s.c_str());
  fflush(f_);
}
// Goes through line(), which takes the lock; locking here as well would block, since std::mutex is
// not recursive.
void Log::field(const std::string& name, const std::string& value) { line("  " + name + " = " + value); }
void Log::field(const std::string& name, unsigned long long value) { line("  " + name + " = " + std::to_string(value)); }

// Fills a from the script and stops at the first bad line with the reason in why. why must be
// empty on entry, because any text in it counts as an error after the first directive. On failure
// a keeps what earlier lines have set.
bool parseScript(const std::string& text, Answers* a, std::string* why) {
  std::istringstream in(text);
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line)) {
    ++n;
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& k = w[0];
    // When values are missing, this sets why and returns false, so the chain of directives below
    // runs on to its end. The last branch tests why so that it does not replace this message with
    // "unknown directive".
    auto need = [&](size_t count) {
      if (w.size() >= count + 1) return true;
      *why = "line " + std::to_string(n) + ": " + k + " needs " + std::to_string(count) + " values";
      return false;
    };
    // stoul throws when there is no number, which becomes "bad number" below. It accepts a minus
    // sign and wraps, so "stats -1" arrives as -1 after the casts, and results() then sends no
    // statistics.
    auto num = [&](size_t i) { return static_cast<unsigned>(std::stoul(w[i])); };
    // List directives such as vm or backup add an entry each time, while action replaces the whole
    // list, including the default "resp". vmend and vmabort set the same number, so the later line
    // decides it, but a vmend does not undo the abort.
    try {
      if (k == "server" && need(1)) a->server = w[1];
      else if (k == "password" && need(1)) a->password = w[1];
      else if (k == "cipher" && need(1)) a->cipher = static_cast<int>(num(1));
      else if (k == "sessions" && need(1)) a->sessions = static_cast<int>(num(1));
      else if (k == "vm" && need(1)) a->vms.push_back(w[1]);
      else if (k == "vmend" && need(1)) a->vmEnd = num(1);
      else if (k == "vmabort" && need(1)) a->vmAbort = true, a->vmEnd = num(1);
      else if (k == "guest" && need(1)) a->guests.push_back(w[1]);
      else if (k == "guestabort" && need(1)) a->guestAbortCode = num(1), a->guestAbortMsg = rest(line, 2);
      else if (k == "instant" && need(1)) a->instants.push_back(w[1]);
      else if (k == "vapp" && need(1)) a->vapps.push_back(w[1]);
      else if (k == "flr" && need(1)) a->flrs.push_back(w[1]);
      else if (k == "vsscomp" && need(1)) a->vssComps.push_back(w[1]);
      else if (k == "vsscap" && need(1)) a->vssCaps.push_back(w[1]);
      else if (k == "backup" && need(4)) a->backups.push_back({w[1], w[2], w[3], w[4]});
      else if (k == "scan" && need(2)) a->scanToken = w[1], a->scanRc = static_cast<int>(num(2));
      else if (k == "scanuser" && need(1)) a->scanUser = w[1];
      else if (k == "scanpassword" && need(1)) a->scanPassword = w[1];
      else if (k == "cfgpassword" && need(1)) a->cfgPassword = w[1];
      else if (k == "action" && need(1)) a->actions.assign(w.begin() + 1, w.end());
      else if (k == "actionabort" && need(1)) a->actionAbort = num(1);
      else if (k == "stats" && need(1)) a->stats = static_cast<int>(num(1));
      else if (k == "confirm") a->confirm = true;
      else if (k == "backupfail" && need(1)) a->backupFail = num(1);
      else if (k == "fault" && need(1)) a->fault = w[1];
      else if (k == "accept" && need(1)) a->acceptSeconds = static_cast<int>(num(1));
      else if (why->empty()) *why = "line " + std::to_string(n) + ": unknown directive " + k;
    } catch (const std::exception&) {
      *why = "line " + std::to_string(n) + ": bad number";
    }
    if (!why->empty()) return false;
  }
  // Checked once after the last line, so only the final stats value counts. The limit comes from
  // the room in statsVerb.
  if (a->stats > 8) {
    *why = "stats above 8";
    return false;
  }
  return true;
}

// Blocks the calling thread until the session is over; a and log must stay valid for that long.
void serveSession(int fd, const Seen& seen, const Answers& a, Log* log) { Session(fd, seen, a, log).run(); }

}  // namespace tgt
