// Configuration of the stand-in storage server: the file's keys and their checks.
#include "peers/server/svconfig.h"
#include "peers/server/svsched.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sv {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool ToNum(const std::string& s, unsigned long long max, unsigned long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

// The whole content of an open file; closes it.
std::string ReadAndClose(int fd) {
  std::string text;
  char buf[4096];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
  close(fd);
  return text;
}

// Password file: "NAME password" per line; the password is the rest of the line.
int LoadPasswords(const std::string& path, Config* cfg, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open the password file " + path + ": " + std::strerror(errno);
    return 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    close(fd);
    *err = "the password file " + path + " must be a regular file readable by its owner only";
    return 1;
  }
  std::string text = ReadAndClose(fd);
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) {
      *err = "password file line " + std::to_string(lineNo) + ": expected NAME PASSWORD";
      return 1;
    }
    std::string name = Upper(line.substr(0, sp)), pw = line.substr(sp + 1);
    if (pw.empty() || pw.size() > 64) {
      *err = "password file line " + std::to_string(lineNo) + ": a password has 1 to 64 characters";
      return 1;
    }
    for (NodeConf& n : cfg->nodes)
      if (n.name == name) n.password = pw;
  }
  std::fill(text.begin(), text.end(), '\0');
  return 0;
}

// TOC fixture file: "TYPE SIZE HL LL" per line (TYPE f for a file, d for a directory; HL
// ends with '/', LL holds none); '#' starts a comment.
int LoadTocFixture(const std::string& path, Config* cfg, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) {
    if (fd >= 0) close(fd);
    *err = "the TOC fixture " + path + " is not a readable regular file of at most 16 MiB";
    return 1;
  }
  std::string text = ReadAndClose(fd);
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string type, size, hl, ll;
    unsigned long long n = 0;
    ls >> type >> size >> hl >> ll;
    std::string more;
    if ((type != "f" && type != "d") || !ToNum(size, ~0ull, &n) || hl.empty() || hl.back() != '/' ||
        hl.size() > 6000 || ll.empty() || ll.size() > 512 || ll.find('/') != std::string::npos || (ls >> more)) {
      *err = "TOC fixture line " + std::to_string(lineNo) + ": expected TYPE SIZE HL LL";
      return 1;
    }
    if (cfg->tocFixture.size() >= 100000) {
      *err = "the TOC fixture has more than 100000 entries";
      return 1;
    }
    TocEntry e;
    e.seq = static_cast<uint32_t>(cfg->tocFixture.size() + 1);
    e.objType = type == "d" ? 2 : 1;
    e.size = n;
    e.hl = hl;
    e.ll = ll;
    cfg->tocFixture.push_back(std::move(e));
  }
  return 0;
}

}  // namespace

bool KnownFaultPoint(const std::string& name) {
  static const char* const kPoints[] = {
      // frame
      "bad_magic", "long_length", "short_length", "partial_obj", "truncate",
      // sequence
      "wrong_answer", "ping_other", "endtxn_plain", "double_answer", "no_answer", "close", "close_after_verbs",
      "hold",
      // sign-on
      "signon_rc", "event_vector_len", "eresp_v3", "repl_incomplete", "server_addr_rc", "parent_affinity_zero",
      // transactions
      "txn_abort", "deferred_vote", "confirm_resp", "drop_after_bytes", "drop_before_endtxn", "exit_before_commit",
      // restore
      "corrupt_data", "endobj_code", "restore_abort", "unknown_id", "drop_restore", "endnqr_code", "confirm_storm",
      "wrong_md5", "exit_before_reclaim",
      // dedup
      "chunk_length_wrong",
      // schedules
      "ping_other_node", "prompted_auth",
      // remote operations and object sets
      "remote_status", "remote_result", "remote_stall", "remote_start_refused", "get_volume_info",
      // CRC verbs the server sends
      "crc_wrong", "crc_other_code", "crc_version1", "crc_nested", "crc_missing",
      // authentication
      "auth_wrong_v", "auth_code", "auth_long_reply", "verupd_refuse",
      // queries
      "query_abort", "fsinfo_long", "hl_long", "objinfo_major", "policy_no_default", "policy_two_cg",
      "policy_no_backup_cg", "policy_no_archive_cg",
      "policy_unknown_item", "optqry_bad_ids",
      // resources
      "latency_ms", "throughput_cap", "server_full",
  };
  for (const char* p : kPoints)
    if (name == p) return true;
  return false;
}

bool Config::HasBit(int n) const {
  for (int b : funcBits)
    if (b == n) return true;
  return false;
}

void Config::FuncMap(unsigned char out[16]) const {
  std::memset(out, 0, 16);
  for (int b : funcBits)
    if (b >= 0 && b < 128) out[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
}

namespace {

// One line of the file: its key, the rest after an optional '=', and where a
// refusal is written.
struct ConfLine {
  int no;
  std::string key, rest;
  std::string* err;
  int Bad(const std::string& what) const {
    *err = "configuration line " + std::to_string(no) + ": " + what;
    return 1;
  }
};

// Keys whose value is one number in [min, max].
struct NumKey {
  const char* key;
  unsigned long long min, max;
  void (*set)(Config* cfg, unsigned long long v);
  const char* refusal;
};

const NumKey kNumKeys[] = {
    {"port", 0, 65535, [](Config* c, unsigned long long v) { c->port = static_cast<uint16_t>(v); },
     "port is 0 to 65535"},
    {"max_num_mp", 0, 65535, [](Config* c, unsigned long long v) { c->maxNumMP = static_cast<uint16_t>(v); },
     "max_num_mp is 0 to 65535"},
    // 0 and 1 are allowed: the client's handling of such limits is tested against them.
    {"txn_group_limit", 0, 65535,
     [](Config* c, unsigned long long v) { c->txnGroupLimit = static_cast<uint16_t>(v); },
     "txn_group_limit is 0 to 65535"},
    {"comm_timeout", 1, 86400, [](Config* c, unsigned long long v) { c->commTimeout = static_cast<uint32_t>(v); },
     "comm_timeout is 1 to 86400 seconds"},
    {"idle_timeout", 1, 86400, [](Config* c, unsigned long long v) { c->idleTimeout = static_cast<uint32_t>(v); },
     "idle_timeout is 1 to 86400 seconds"},
    {"max_sessions", 1, 4096, [](Config* c, unsigned long long v) { c->maxSessions = static_cast<uint32_t>(v); },
     "max_sessions is 1 to 4096"},
    {"crc_mode", 0, 2, [](Config* c, unsigned long long v) { c->crcMode = static_cast<uint8_t>(v); },
     "crc_mode is 0, 1 or 2"},
    {"subfile_backup", 1, 2, [](Config* c, unsigned long long v) { c->subfileBackup = static_cast<uint8_t>(v); },
     "subfile_backup is 1 (no) or 2 (deltas taken)"},
    {"vere", 1, 9999, [](Config* c, unsigned long long v) { c->vere = static_cast<uint16_t>(v); },
     "version limits are 1 to 9999"},
    {"verd", 1, 9999, [](Config* c, unsigned long long v) { c->verd = static_cast<uint16_t>(v); },
     "version limits are 1 to 9999"},
    {"max_dedup_txn_size", 1, ~0ull, [](Config* c, unsigned long long v) { c->maxDedupTxnSize = v; },
     "max_dedup_txn_size is a positive byte count"},
    {"clock_offset_days", 0, 100000,
     [](Config* c, unsigned long long v) { c->clockOffsetDays = static_cast<int64_t>(v); },
     "clock_offset_days is 0 to 100000"},
    {"nqr_extra_paths", 0, 64, [](Config* c, unsigned long long v) { c->nqrExtraPaths = static_cast<uint32_t>(v); },
     "nqr_extra_paths is 0 to 64"},
    {"nqr_path_offers", 1, 64, [](Config* c, unsigned long long v) { c->nqrPathOffers = static_cast<uint32_t>(v); },
     "nqr_path_offers is 1 to 64"},
    {"media_mounts", 0, 100000,
     [](Config* c, unsigned long long v) { c->mediaMounts = static_cast<uint32_t>(v); },
     "media_mounts is 0 to 100000"},
    {"mount_verbs", 0, 100000,
     [](Config* c, unsigned long long v) { c->mountVerbs = static_cast<uint32_t>(v); },
     "mount_verbs is 0 to 100000"},
    {"confirm_every", 0, 100000,
     [](Config* c, unsigned long long v) { c->confirmEvery = static_cast<uint32_t>(v); },
     "confirm_every is 0 to 100000"},
    {"size_slack_percent", 0, 100000,
     [](Config* c, unsigned long long v) { c->sizeSlackPercent = static_cast<uint32_t>(v); },
     "size_slack_percent is 0 to 100000"},
    {"sched_mode", 0, 3, [](Config* c, unsigned long long v) { c->schedMode = static_cast<uint32_t>(v); },
     "sched_mode is 0 to 3"},
    {"sched_poll_ms", 1, 60000, [](Config* c, unsigned long long v) { c->schedPollMs = static_cast<uint32_t>(v); },
     "sched_poll_ms is 1 to 60000"},
    {"sched_max_retries", 0, 32767,
     [](Config* c, unsigned long long v) { c->schedMaxRetries = static_cast<int32_t>(v); },
     "schedule retry values are 0 to 32767"},
    {"sched_retry_wait", 0, 32767,
     [](Config* c, unsigned long long v) { c->schedRetryWait = static_cast<int32_t>(v); },
     "schedule retry values are 0 to 32767"},
    {"sched_refresh", 0, 32767, [](Config* c, unsigned long long v) { c->schedRefresh = static_cast<int32_t>(v); },
     "schedule retry values are 0 to 32767"},
    {"remote_bytes", 0, ~0ull, [](Config* c, unsigned long long v) { c->remoteBytes = v; },
     "remote_bytes is a byte count"},
    {"remote_polls", 0, 1000, [](Config* c, unsigned long long v) { c->remotePolls = static_cast<uint32_t>(v); },
     "polls are 0 to 1000"},
    {"toc_load_polls", 0, 1000, [](Config* c, unsigned long long v) { c->tocLoadPolls = static_cast<uint32_t>(v); },
     "polls are 0 to 1000"},
    {"adm_resp_chunk", 1, 32764, [](Config* c, unsigned long long v) { c->admRespChunk = static_cast<uint32_t>(v); },
     "adm_resp_chunk is 1 to 32764"},
};

// Keys with a text of at most max characters (at least min).
struct TextKey {
  const char* key;
  size_t min, max;
  bool upper;
  void (*set)(Config* cfg, const std::string& v);
  const char* refusal;
};

const TextKey kTextKeys[] = {
    {"server_name", 1, 64, true, [](Config* c, const std::string& v) { c->serverName = v; },
     "server_name has 1 to 64 characters"},
    {"server_type", 0, 32, false, [](Config* c, const std::string& v) { c->serverType = v; },
     "server_type has at most 32 characters"},
    {"platform", 0, 16, false, [](Config* c, const std::string& v) { c->platform = v; },
     "platform has at most 16 characters"},
    {"data_dir", 0, std::string::npos, false, [](Config* c, const std::string& v) { c->dataDir = v; }, ""},
    {"password_file", 0, std::string::npos, false, [](Config* c, const std::string& v) { c->passwordFile = v; }, ""},
    {"default_class", 1, 30, true, [](Config* c, const std::string& v) { c->policy.defaultClass = v; },
     "default_class names a class"},
    {"schedule", 1, std::string::npos, false, [](Config* c, const std::string& v) { c->schedules.push_back(v); },
     "schedule NAME KEY=VALUE ..."},
    {"verb_log", 1, std::string::npos, false, [](Config* c, const std::string& v) { c->verbLog = v; },
     "verb_log FILE"},
    {"alias_halt", 1, 69, true, [](Config* c, const std::string& v) { c->aliasHalt = v; },
     "alias_halt has 1 to 69 characters"},
    {"open_registration", 0, std::string::npos, false,
     [](Config* c, const std::string& v) { c->openRegistration = v == "yes"; }, ""},
    {"dedup", 0, std::string::npos, false, [](Config* c, const std::string& v) { c->distDedup = v == "on" ? 1 : 0; },
     ""},
    {"dedup_found", 0, std::string::npos, false,
     [](Config* c, const std::string& v) { c->dedupFound = v == "yes" ? 1 : 0; }, ""},
};

// V.R.L.S, each 0 to 65535.
int ParseServerLevel(const ConfLine& l, Config* cfg) {
  uint16_t parts[4] = {0, 0, 0, 0};
  std::istringstream ps(l.rest);
  std::string piece;
  int n = 0;
  unsigned long long v = 0;
  while (std::getline(ps, piece, '.')) {
    if (n == 4 || !ToNum(piece, 65535, &v)) return l.Bad("server_level is V.R.L.S, each 0 to 65535");
    parts[n++] = static_cast<uint16_t>(v);
  }
  if (n != 4) return l.Bad("server_level is V.R.L.S, each 0 to 65535");
  std::copy(parts, parts + 4, cfg->level);
  return 0;
}

int ParseFuncbits(const ConfLine& l, Config* cfg) {
  cfg->funcBits.clear();
  std::istringstream bs(l.rest);
  std::string b;
  unsigned long long v = 0;
  while (bs >> b) {
    if (!ToNum(b, 127, &v)) return l.Bad("funcbits are numbers 0 to 127");
    cfg->funcBits.push_back(static_cast<int>(v));
  }
  return 0;
}

// v1: the default map; v2 adds the later server levels (never 31).
int ParseProfile(const ConfLine& l, Config* cfg) {
  if (l.rest == "v1") cfg->funcBits = {0, 1, 5, 6, 10, 15, 18, 23, 26, 28, 29};
  else if (l.rest == "v2")
    cfg->funcBits = {0, 1, 3, 5, 6, 7, 9, 10, 12, 15, 18, 22, 23, 25, 26, 28, 29, 30, 33, 35, 37, 40, 43, 45, 46, 47};
  else return l.Bad("profile is v1 or v2");
  return 0;
}

int ParseAddRemoveFuncbits(const ConfLine& l, Config* cfg) {
  std::istringstream bs(l.rest);
  std::string b;
  unsigned long long v = 0;
  while (bs >> b) {
    if (!ToNum(b, 127, &v)) return l.Bad("funcbits are numbers 0 to 127");
    int bit = static_cast<int>(v);
    cfg->funcBits.erase(std::remove(cfg->funcBits.begin(), cfg->funcBits.end(), bit), cfg->funcBits.end());
    if (l.key == "add_funcbits") cfg->funcBits.push_back(bit);
  }
  return 0;
}

// client_option ID FORCE VALUE
int ParseClientOption(const ConfLine& l, Config* cfg) {
  std::istringstream os(l.rest);
  std::string id, force, value;
  os >> id >> force;
  std::getline(os, value);
  value = Trim(value);
  unsigned long long i = 0, f = 0;
  if (!ToNum(id, 65535, &i) || !ToNum(force, 1, &f) || value.size() > 1000)
    return l.Bad("client_option ID FORCE(0|1) VALUE");
  cfg->clientOptions.push_back({static_cast<uint16_t>(i), static_cast<uint8_t>(f), value});
  return 0;
}

int ParseAuth(const ConfLine& l, Config* cfg) {
  if (l.rest == "none") cfg->authMethod = 0;
  else if (l.rest == "encrypted") cfg->authMethod = 1;
  else if (l.rest == "simple") cfg->authMethod = 2;
  else return l.Bad("auth is none, encrypted or simple");
  return 0;
}

int ParseCodeSet(const ConfLine& l, Config* cfg) {
  unsigned long long v = 0;
  if (!ToNum(l.rest, 255, &v) || (v != 21 && v != 22)) return l.Bad("code_set is 21 or 22");
  cfg->codeSet = static_cast<uint8_t>(v);
  return 0;
}

int ParseDedupRefuse(const ConfLine& l, Config* cfg) {
  unsigned long long v = 0;
  if (!ToNum(l.rest, 257, &v) || (v != 255 && v != 257)) return l.Bad("dedup_refuse is 255 or 257");
  cfg->dedupRefuse = static_cast<uint16_t>(v);
  return 0;
}

// class NAME NUMBER [vere=N verd=N rete=N reto=N retain=N retinit=creation|event retmin=N
//                   freq=N serial=N mode=N dest=POOL afreq=N aserial=N amode=N adest=POOL]
int ParseClass(const ConfLine& l, Config* cfg) {
  std::istringstream cs(l.rest);
  ClassPolicy c;
  std::string number, kv;
  cs >> c.name >> number;
  c.name = Upper(c.name);
  unsigned long long n = 0;
  if (c.name.empty() || c.name.size() > 30 || !ToNum(number, 0x7FFFFFFF, &n) || n == 0)
    return l.Bad("class NAME NUMBER [key=value ...]");
  c.number = static_cast<uint32_t>(n);
  c.vere = cfg->vere;
  c.verd = cfg->verd;
  while (cs >> kv) {
    size_t eq = kv.find('=');
    std::string k = kv.substr(0, eq), val = eq == std::string::npos ? "" : kv.substr(eq + 1);
    unsigned long long u = 0;
    if (k == "lanfree") {
      std::istringstream ls(val);
      std::string part;
      while (std::getline(ls, part, ',')) {
        if (part == "backup") c.lanfreeBackup = true;
        else if (part == "archive") c.lanfreeArchive = true;
        else if (part == "spacemg") c.lanfreeSpacemg = true;
        else return l.Bad("lanfree is a list of backup, archive and spacemg");
      }
      continue;
    }
    if (k == "retinit" && (val == "creation" || val == "event")) {
      c.retInit = val == "event" ? 1 : 0;
      continue;
    }
    if (k == "dest" || k == "adest") {
      const std::string pool = Upper(val);
      if (pool.empty() || pool.size() > 30) return l.Bad("dest and adest name a pool of 1 to 30 characters");
      (k == "dest" ? c.backupCg : c.archiveCg).destination = pool;
      continue;
    }
    if (k == "freq" || k == "afreq" || k == "serial" || k == "aserial" || k == "mode" || k == "amode") {
      ClassPolicy::CopyGroup& g = k[0] == 'a' ? c.archiveCg : c.backupCg;
      const std::string what = k[0] == 'a' ? k.substr(1) : k;
      const unsigned long long most = what == "freq" ? 9999 : what == "serial" ? 4 : 2;
      if (!ToNum(val, most, &u) || (what != "freq" && u == 0))
        return l.Bad("freq is 0 to 9999, serial 1 to 4 and mode 1 (modified) or 2 (absolute)");
      if (what == "freq") g.frequency = static_cast<uint16_t>(u);
      else if (what == "serial") g.serialization = static_cast<uint8_t>(u);
      else g.mode = static_cast<uint8_t>(u);
      continue;
    }
    if (!ToNum(val, 65535, &u)) return l.Bad("class values are numbers 0 to 65535");
    uint16_t w = static_cast<uint16_t>(u);
    if (k == "vere" && w) c.vere = w;
    else if (k == "verd" && w) c.verd = w;
    else if (k == "rete") c.rete = w;
    else if (k == "reto") c.reto = w;
    else if (k == "retain") c.retain = w;
    else if (k == "retmin") c.retMin = w;
    else return l.Bad("class keys are vere, verd, rete, reto, retain, retinit, retmin, freq, serial, mode, dest, "
                      "afreq, aserial, amode and adest");
  }
  for (const ClassPolicy& o : cfg->policy.classes)
    if (o.name == c.name || o.number == c.number) return l.Bad("class names and numbers are unique");
  cfg->policy.classes.push_back(c);
  return 0;
}

int ParseGraceRetention(const ConfLine& l, Config* cfg) {
  std::istringstream gs(l.rest);
  std::string b, a;
  unsigned long long ub = 0, ua = 0;
  gs >> b >> a;
  if (!ToNum(b, 65535, &ub) || !ToNum(a, 65535, &ua)) return l.Bad("grace_retention BACKUPDAYS ARCHIVEDAYS");
  cfg->policy.graceBackRet = static_cast<uint16_t>(ub);
  cfg->policy.graceArchRet = static_cast<uint16_t>(ua);
  return 0;
}

int ParseAdmin(const ConfLine& l, Config* cfg) {
  std::istringstream as(l.rest);
  NodeConf n;
  std::string opt;
  as >> n.name;
  if (n.name.empty() || n.name.size() > 64) return l.Bad("administrator names have 1 to 64 characters");
  n.name = Upper(n.name);
  n.isAdmin = true;
  while (as >> opt) {
    unsigned long long a = 0;
    if (opt.rfind("authority=", 0) != 0 || !ToNum(opt.substr(10), 65535, &a)) return l.Bad("admin NAME [authority=N]");
    n.authority = static_cast<uint16_t>(a);
  }
  cfg->nodes.push_back(n);
  return 0;
}

int ParseFiler(const ConfLine& l, Config* cfg) {
  FilerFs f;
  std::string err;
  if (ParseFilerLine(l.rest, &f, &err) != 0) return l.Bad(err);
  if (FindFiler(cfg->filers, f.node, f.fs)) return l.Bad("filer: " + f.node + " " + f.fs + " is given twice");
  cfg->filers.push_back(f);
  return 0;
}

int ParseProxy(const ConfLine& l, Config* cfg) {
  std::istringstream ps(l.rest);
  std::string t, a;
  ps >> t >> a;
  if (t.empty() || a.empty()) return l.Bad("proxy TARGET AGENT");
  cfg->proxies.push_back({Upper(t), Upper(a)});
  return 0;
}

int ParseBackupSet(const ConfLine& l, Config* cfg) {
  std::istringstream bs(l.rest);
  Config::BackupSetConf b;
  std::string fs;
  bs >> b.node >> b.name;
  while (bs >> fs) b.fsNames.push_back(fs);
  if (b.node.empty() || b.name.empty() || b.fsNames.empty()) return l.Bad("backupset NODE NAME FS ...");
  b.node = Upper(b.node);
  b.name = Upper(b.name);
  cfg->backupSets.push_back(std::move(b));
  return 0;
}

int ParseAssociate(const ConfLine& l, Config* cfg) {
  std::istringstream as(l.rest);
  std::string sched, n;
  as >> sched;
  std::vector<std::string> nodes;
  while (as >> n) nodes.push_back(Upper(n));
  if (sched.empty() || nodes.empty()) return l.Bad("associate SCHEDULE NODE ...");
  cfg->associations.push_back({Upper(sched), nodes});
  return 0;
}

int ParseRole(const ConfLine& l, Config* cfg) {
  if (l.rest != "primary" && l.rest != "replica") return l.Bad("role is primary or replica");
  cfg->replica = l.rest == "replica";
  return 0;
}

// replica HOST PORT NAME GUID (32 hexadecimal digits)
int ParseReplica(const ConfLine& l, Config* cfg) {
  std::istringstream rs(l.rest);
  ReplicaConf r;
  std::string port, guid;
  unsigned long long p = 0;
  rs >> r.address >> port >> r.name >> guid;
  if (r.address.empty() || r.address.size() > 64 || !ToNum(port, 65535, &p) || p == 0 || r.name.empty() ||
      r.name.size() > 64 || guid.size() != 32 || cfg->replicas.size() >= 8)
    return l.Bad("replica HOST PORT NAME GUID (at most 8 replicas)");
  for (size_t i = 0; i < 16; i++) {
    unsigned long long b = 0;
    if (!ToNum("0x" + guid.substr(2 * i, 2), 255, &b)) return l.Bad("the replica GUID is 32 hexadecimal digits");
    r.guid[i] = static_cast<unsigned char>(b);
  }
  r.port = static_cast<uint16_t>(p);
  r.name = Upper(r.name);
  cfg->replicas.push_back(r);
  return 0;
}

int ParseEvents(const ConfLine& l, Config* cfg) {
  std::istringstream es(l.rest);
  std::string e;
  unsigned long long v = 0;
  while (es >> e) {
    if (!ToNum(e, 14999, &v) || v < 14000) return l.Bad("events are numbers 14000 to 14999");
    cfg->events.push_back(static_cast<int>(v));
  }
  return 0;
}

// agent NAME [port=N] [shm_port=N] [funcbits=a,b] [type=T] [level=V.R.L.S]
//   [server=HOST:PORT] [ssl=0|1] [strict=yes|no]
int ParseAgent(const ConfLine& l, Config* cfg) {
  std::istringstream as(l.rest);
  AgentConf a;
  std::string kv;
  as >> a.name;
  a.name = Upper(a.name);
  if (a.name.empty() || a.name.size() > 64 || a.name == "SERVER" || a.name == cfg->serverName)
    return l.Bad("agent NAME: 1 to 64 characters, not the server's");
  for (const AgentConf& o : cfg->agents)
    if (o.name == a.name) return l.Bad("agent names are unique");
  if (cfg->agents.size() >= 4) return l.Bad("at most 4 agents");
  while (as >> kv) {
    size_t eq = kv.find('=');
    std::string k = kv.substr(0, eq), val = eq == std::string::npos ? "" : kv.substr(eq + 1);
    unsigned long long u = 0;
    if (k == "port" && ToNum(val, 65535, &u)) a.port = static_cast<uint16_t>(u);
    else if (k == "shm_port" && ToNum(val, 65535, &u)) {
      a.shm = true;
      a.shmPort = static_cast<uint16_t>(u);
    } else if (k == "funcbits") {
      a.ownMap = true;
      std::istringstream bs(val);
      std::string b;
      while (std::getline(bs, b, ',')) {
        if (!ToNum(b, 127, &u)) return l.Bad("agent funcbits are numbers 0 to 127, comma-separated");
        a.funcBits.push_back(static_cast<int>(u));
      }
    } else if (k == "type" && !val.empty() && val.size() <= 32) {
      a.type = val;
    } else if (k == "level") {
      unsigned v[4];
      char tail = 0;
      if (sscanf(val.c_str(), "%5u.%5u.%5u.%5u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4 || v[0] > 65535 ||
          v[1] > 65535 || v[2] > 65535 || v[3] > 65535)
        return l.Bad("agent level is V.R.L.S");
      for (int i = 0; i < 4; i++) a.level[i] = static_cast<uint16_t>(v[i]);
    } else if (k == "server") {
      size_t colon = val.rfind(':');
      uint16_t check = 0;
      if (colon == std::string::npos || !ToNum(val.substr(colon + 1), 65535, &u) || u == 0 ||
          !LoopbackAddress(val.substr(0, colon), val.substr(colon + 1), &check))
        return l.Bad("agent server= names a loopback HOST:PORT");
      a.serverHost = val.substr(0, colon);
      a.serverPort = static_cast<uint16_t>(u);
    } else if (k == "ssl" && (val == "0" || val == "1")) {
      a.ssl = val == "1" ? 1 : 0;
    } else if (k == "strict" && (val == "yes" || val == "no")) {
      a.strict = val == "yes";
    } else {
      return l.Bad("agent keys are port, shm_port, funcbits, type, level, server, ssl and strict");
    }
  }
  cfg->agents.push_back(a);
  return 0;
}

int ParseTocFixture(const ConfLine& l, Config* cfg) { return LoadTocFixture(l.rest, cfg, l.err) ? 1 : 0; }

// node|user NAME [locked] [expired] [expiring[=DAYS]] [replicate] [nodelete]
int ParseNode(const ConfLine& l, Config* cfg) {
  std::istringstream ns(l.rest);
  NodeConf n;
  ns >> n.name;
  if (n.name.empty() || n.name.size() > 64) return l.Bad("node names have 1 to 64 characters");
  n.name = Upper(n.name);
  n.isUser = l.key == "user";
  std::string flag;
  while (ns >> flag) {
    if (flag == "locked") n.locked = true;
    else if (flag == "expired") n.expired = true;
    else if (flag == "replicate") n.replicate = true;
    else if (flag == "nodelete") n.noDelete = true;
    else if (flag == "expiring") n.expiringDays = 7;
    else if (flag.rfind("expiring=", 0) == 0) {
      unsigned long long d = 0;
      if (!ToNum(flag.substr(9), 65535, &d) || d == 0) return l.Bad("expiring=DAYS takes 1 to 65535 days");
      n.expiringDays = static_cast<uint16_t>(d);
    } else return l.Bad("node flags are locked, expired, expiring[=DAYS], replicate and nodelete");
  }
  cfg->nodes.push_back(n);
  return 0;
}

// fault POINT [VALUE] [verb=CODE] [nth=N] [in=N] [on=server|AGENT] [at=SECONDS] [after_bytes=N] [times=N]
int ParseFault(const ConfLine& l, Config* cfg) {
  std::istringstream fs(l.rest);
  FaultRule r;
  fs >> r.name;
  if (r.name.empty()) return l.Bad("fault POINT [VALUE] [verb=CODE] [nth=N] [in=N]");
  if (!KnownFaultPoint(r.name)) return l.Bad("unknown fault point " + r.name);
  std::string tok;
  bool haveValue = false;
  while (fs >> tok) {
    size_t eq = tok.find('=');
    std::string k = eq == std::string::npos ? std::string() : tok.substr(0, eq);
    std::string val = eq == std::string::npos ? tok : tok.substr(eq + 1);
    unsigned long long u = 0;
    if (k.empty()) {
      char* end = nullptr;
      errno = 0;
      long long lv = std::strtoll(val.c_str(), &end, 0);
      if (haveValue || errno || *end || val.empty()) return l.Bad("fault POINT [VALUE] [verb=CODE] [nth=N] [in=N]");
      r.value = static_cast<long>(lv);
      haveValue = true;
    } else if (k == "verb" && ToNum(val, 0xFFFFFFFFull, &u)) {
      r.verb = static_cast<uint32_t>(u);
    } else if (k == "nth" && ToNum(val, 0xFFFFFFFFull, &u)) {
      r.nth = static_cast<uint32_t>(u);
    } else if (k == "in" && ToNum(val, 3, &u) && u != 0) {
      r.in = static_cast<uint32_t>(u);
    } else if (k == "on" && !val.empty() && val.size() <= 64) {
      r.on = val == "server" ? val : Upper(val);
    } else if (k == "at" && ToNum(val, 86400, &u)) {
      r.at = static_cast<uint32_t>(u);
    } else if (k == "after_bytes" && ToNum(val, ~0ull, &u)) {
      r.afterBytes = u;
    } else if (k == "times" && ToNum(val, 0xFFFFFFFFull, &u) && u != 0) {
      r.times = static_cast<uint32_t>(u);
    } else {
      return l.Bad("fault triggers are verb=CODE, nth=N, in=1|2|3, on=server|AGENT, at=SECONDS, after_bytes=N "
                   "and times=N");
    }
  }
  cfg->faults.push_back(r);
  return 0;
}

// Keys with a grammar of their own.
struct ParsedKey {
  const char* key;
  int (*parse)(const ConfLine& l, Config* cfg);
};

const ParsedKey kParsedKeys[] = {
    {"server_level", ParseServerLevel}, {"funcbits", ParseFuncbits},
    {"profile", ParseProfile},          {"add_funcbits", ParseAddRemoveFuncbits},
    {"remove_funcbits", ParseAddRemoveFuncbits}, {"client_option", ParseClientOption},
    {"auth", ParseAuth},                {"code_set", ParseCodeSet},
    {"dedup_refuse", ParseDedupRefuse}, {"class", ParseClass},
    {"grace_retention", ParseGraceRetention}, {"admin", ParseAdmin},
    {"proxy", ParseProxy},              {"backupset", ParseBackupSet},
    {"associate", ParseAssociate},      {"role", ParseRole},
    {"replica", ParseReplica},          {"events", ParseEvents},
    {"agent", ParseAgent},              {"toc_fixture", ParseTocFixture},
    {"node", ParseNode},                {"user", ParseNode},
    {"fault", ParseFault},              {"filer", ParseFiler},
};

int ParseLine(const ConfLine& l, Config* cfg) {
  for (const NumKey& k : kNumKeys) {
    if (l.key != k.key) continue;
    unsigned long long v = 0;
    if (!ToNum(l.rest, k.max, &v) || v < k.min) return l.Bad(k.refusal);
    k.set(cfg, v);
    return 0;
  }
  for (const TextKey& k : kTextKeys) {
    if (l.key != k.key) continue;
    if (l.rest.size() < k.min || l.rest.size() > k.max) return l.Bad(k.refusal);
    k.set(cfg, k.upper ? Upper(l.rest) : l.rest);
    return 0;
  }
  for (const ParsedKey& k : kParsedKeys)
    if (l.key == k.key) return k.parse(l, cfg);
  return l.Bad("unknown key " + l.key);
}

// What holds across lines: the default class exists, names and fault targets agree.
int CheckWhole(Config* cfg, std::string* err) {
  // A replica asks its fail-over clients for the event that says they failed over.
  if (cfg->replica) cfg->events.push_back(14061);
  if (cfg->policy.classes.empty()) {
    ClassPolicy c;
    c.name = "STANDARD";
    c.vere = cfg->vere;
    c.verd = cfg->verd;
    cfg->policy.classes.push_back(c);
  }
  if (!cfg->policy.FindName(cfg->policy.defaultClass)) {
    *err = "the default class " + cfg->policy.defaultClass + " is not defined";
    return 1;
  }
  for (const AgentConf& a : cfg->agents) {
    if (a.name == cfg->serverName) {
      *err = "agent " + a.name + " has the server's name";
      return 1;
    }
  }
  // A fault rule aimed at one personality names the server or an agent of this file.
  for (const FaultRule& r : cfg->faults) {
    bool named = r.on.empty() || r.on == "server";
    for (const AgentConf& a : cfg->agents) named = named || a.name == r.on;
    if (!named) {
      *err = "fault " + r.name + " on=" + r.on + " names no agent of this configuration";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int LoadConfig(const std::string& path, Config* cfg, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot open the configuration file " + path;
    return 1;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    std::istringstream ls(line);
    ConfLine l{lineNo, "", "", err};
    ls >> l.key;
    l.rest = Trim(line.substr(l.key.size()));
    if (!l.rest.empty() && l.rest[0] == '=') l.rest = Trim(l.rest.substr(1));
    if (ParseLine(l, cfg) != 0) return 1;
  }
  if (CheckWhole(cfg, err) != 0) return 1;
  if (!cfg->passwordFile.empty()) return LoadPasswords(cfg->passwordFile, cfg, err);
  return 0;
}

}  // namespace sv
