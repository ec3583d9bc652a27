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
      "remote_status", "remote_result", "remote_stall", "get_volume_info",
      // CRC verbs the server sends
      "crc_wrong", "crc_other_code", "crc_version1", "crc_nested", "crc_missing",
      // authentication
      "auth_wrong_v", "auth_code", "auth_long_reply", "verupd_refuse",
      // queries
      "query_abort", "fsinfo_long", "hl_long", "objinfo_major", "policy_no_default", "policy_two_cg",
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
    std::string key;
    ls >> key;
    std::string rest = Trim(line.substr(key.size()));
    if (!rest.empty() && rest[0] == '=') rest = Trim(rest.substr(1));
    unsigned long long v = 0;
    auto bad = [&](const char* what) {
      *err = "configuration line " + std::to_string(lineNo) + ": " + what;
      return 1;
    };
    auto num = [&](unsigned long long max) { return ToNum(rest, max, &v); };
    if (key == "server_name") {
      if (rest.empty() || rest.size() > 64) return bad("server_name has 1 to 64 characters");
      cfg->serverName = Upper(rest);
    } else if (key == "server_type") {
      if (rest.size() > 32) return bad("server_type has at most 32 characters");
      cfg->serverType = rest;
    } else if (key == "platform") {
      if (rest.size() > 16) return bad("platform has at most 16 characters");
      cfg->platform = rest;
    } else if (key == "server_level") {
      // V.R.L.S, each 0 to 65535.
      uint16_t parts[4] = {0, 0, 0, 0};
      std::istringstream ps(rest);
      std::string piece;
      int n = 0;
      while (std::getline(ps, piece, '.')) {
        if (n == 4 || !ToNum(piece, 65535, &v)) return bad("server_level is V.R.L.S, each 0 to 65535");
        parts[n++] = static_cast<uint16_t>(v);
      }
      if (n != 4) return bad("server_level is V.R.L.S, each 0 to 65535");
      std::copy(parts, parts + 4, cfg->level);
    } else if (key == "port") {
      if (!num(65535)) return bad("port is 0 to 65535");
      cfg->port = static_cast<uint16_t>(v);
    } else if (key == "data_dir") {
      cfg->dataDir = rest;
    } else if (key == "password_file") {
      cfg->passwordFile = rest;
    } else if (key == "funcbits") {
      cfg->funcBits.clear();
      std::istringstream bs(rest);
      std::string b;
      while (bs >> b) {
        if (!ToNum(b, 127, &v)) return bad("funcbits are numbers 0 to 127");
        cfg->funcBits.push_back(static_cast<int>(v));
      }
    } else if (key == "profile") {
      // v1: the default map; v2 adds the later server levels (never 31).
      if (rest == "v1") cfg->funcBits = {0, 1, 5, 6, 10, 15, 18, 23, 26, 28, 29};
      else if (rest == "v2")
        cfg->funcBits = {0, 1, 3, 5, 6, 7, 9, 10, 12, 15, 18, 22, 23, 25, 26, 28, 29, 30, 33, 35, 37, 40, 43, 45, 46, 47};
      else return bad("profile is v1 or v2");
    } else if (key == "add_funcbits" || key == "remove_funcbits") {
      std::istringstream bs(rest);
      std::string b;
      while (bs >> b) {
        if (!ToNum(b, 127, &v)) return bad("funcbits are numbers 0 to 127");
        int bit = static_cast<int>(v);
        cfg->funcBits.erase(std::remove(cfg->funcBits.begin(), cfg->funcBits.end(), bit), cfg->funcBits.end());
        if (key == "add_funcbits") cfg->funcBits.push_back(bit);
      }
    } else if (key == "max_num_mp") {
      if (!num(65535)) return bad("max_num_mp is 0 to 65535");
      cfg->maxNumMP = static_cast<uint16_t>(v);
    } else if (key == "client_option") {
      // client_option ID FORCE VALUE
      std::istringstream os(rest);
      std::string id, force, value;
      os >> id >> force;
      std::getline(os, value);
      value = Trim(value);
      unsigned long long i = 0, f = 0;
      if (!ToNum(id, 65535, &i) || !ToNum(force, 1, &f) || value.size() > 1000)
        return bad("client_option ID FORCE(0|1) VALUE");
      cfg->clientOptions.push_back({static_cast<uint16_t>(i), static_cast<uint8_t>(f), value});
    } else if (key == "txn_group_limit") {
      // 0 and 1 are allowed: the client's handling of such limits is tested against them.
      if (!num(65535)) return bad("txn_group_limit is 0 to 65535");
      cfg->txnGroupLimit = static_cast<uint16_t>(v);
    } else if (key == "comm_timeout") {
      if (!num(86400) || v == 0) return bad("comm_timeout is 1 to 86400 seconds");
      cfg->commTimeout = static_cast<uint32_t>(v);
    } else if (key == "idle_timeout") {
      if (!num(86400) || v == 0) return bad("idle_timeout is 1 to 86400 seconds");
      cfg->idleTimeout = static_cast<uint32_t>(v);
    } else if (key == "max_sessions") {
      if (!num(4096) || v == 0) return bad("max_sessions is 1 to 4096");
      cfg->maxSessions = static_cast<uint32_t>(v);
    } else if (key == "crc_mode") {
      if (!num(2)) return bad("crc_mode is 0, 1 or 2");
      cfg->crcMode = static_cast<uint8_t>(v);
    } else if (key == "auth") {
      if (rest == "none") cfg->authMethod = 0;
      else if (rest == "encrypted") cfg->authMethod = 1;
      else if (rest == "simple") cfg->authMethod = 2;
      else return bad("auth is none, encrypted or simple");
    } else if (key == "code_set") {
      if (!num(255) || (v != 21 && v != 22)) return bad("code_set is 21 or 22");
      cfg->codeSet = static_cast<uint8_t>(v);
    } else if (key == "open_registration") {
      cfg->openRegistration = rest == "yes";
    } else if (key == "vere" || key == "verd") {
      if (!num(9999) || v == 0) return bad("version limits are 1 to 9999");
      (key == "vere" ? cfg->vere : cfg->verd) = static_cast<uint16_t>(v);
    } else if (key == "dedup") {
      cfg->distDedup = rest == "on" ? 1 : 0;
    } else if (key == "dedup_refuse") {
      if (!num(257) || (v != 255 && v != 257)) return bad("dedup_refuse is 255 or 257");
      cfg->dedupRefuse = static_cast<uint16_t>(v);
    } else if (key == "max_dedup_txn_size") {
      if (!num(~0ull) || v == 0) return bad("max_dedup_txn_size is a positive byte count");
      cfg->maxDedupTxnSize = v;
    } else if (key == "clock_offset_days") {
      if (!num(100000)) return bad("clock_offset_days is 0 to 100000");
      cfg->clockOffsetDays = static_cast<int64_t>(v);
    } else if (key == "nqr_extra_paths") {
      if (!num(64)) return bad("nqr_extra_paths is 0 to 64");
      cfg->nqrExtraPaths = static_cast<uint32_t>(v);
    } else if (key == "confirm_every") {
      if (!num(100000)) return bad("confirm_every is 0 to 100000");
      cfg->confirmEvery = static_cast<uint32_t>(v);
    } else if (key == "size_slack_percent") {
      if (!num(100000)) return bad("size_slack_percent is 0 to 100000");
      cfg->sizeSlackPercent = static_cast<uint32_t>(v);
    } else if (key == "class") {
      // class NAME NUMBER [vere=N verd=N rete=N reto=N retain=N retinit=creation|event retmin=N
      //                   freq=N serial=N mode=N dest=POOL afreq=N aserial=N amode=N adest=POOL]
      std::istringstream cs(rest);
      ClassPolicy c;
      std::string number, kv;
      cs >> c.name >> number;
      c.name = Upper(c.name);
      unsigned long long n = 0;
      if (c.name.empty() || c.name.size() > 30 || !ToNum(number, 0x7FFFFFFF, &n) || n == 0)
        return bad("class NAME NUMBER [key=value ...]");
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
            else return bad("lanfree is a list of backup, archive and spacemg");
          }
          continue;
        }
        if (k == "retinit" && (val == "creation" || val == "event")) {
          c.retInit = val == "event" ? 1 : 0;
          continue;
        }
        if (k == "dest" || k == "adest") {
          const std::string pool = Upper(val);
          if (pool.empty() || pool.size() > 30) return bad("dest and adest name a pool of 1 to 30 characters");
          (k == "dest" ? c.backupCg : c.archiveCg).destination = pool;
          continue;
        }
        if (k == "freq" || k == "afreq" || k == "serial" || k == "aserial" || k == "mode" || k == "amode") {
          ClassPolicy::CopyGroup& g = k[0] == 'a' ? c.archiveCg : c.backupCg;
          const std::string what = k[0] == 'a' ? k.substr(1) : k;
          const unsigned long long most = what == "freq" ? 9999 : what == "serial" ? 4 : 2;
          if (!ToNum(val, most, &u) || (what != "freq" && u == 0))
            return bad("freq is 0 to 9999, serial 1 to 4 and mode 1 (modified) or 2 (absolute)");
          if (what == "freq") g.frequency = static_cast<uint16_t>(u);
          else if (what == "serial") g.serialization = static_cast<uint8_t>(u);
          else g.mode = static_cast<uint8_t>(u);
          continue;
        }
        if (!ToNum(val, 65535, &u)) return bad("class values are numbers 0 to 65535");
        uint16_t w = static_cast<uint16_t>(u);
        if (k == "vere" && w) c.vere = w;
        else if (k == "verd" && w) c.verd = w;
        else if (k == "rete") c.rete = w;
        else if (k == "reto") c.reto = w;
        else if (k == "retain") c.retain = w;
        else if (k == "retmin") c.retMin = w;
        else return bad("class keys are vere, verd, rete, reto, retain, retinit, retmin, freq, serial, mode, dest, "
                        "afreq, aserial, amode and adest");
      }
      for (const ClassPolicy& o : cfg->policy.classes)
        if (o.name == c.name || o.number == c.number) return bad("class names and numbers are unique");
      cfg->policy.classes.push_back(c);
    } else if (key == "default_class") {
      if (rest.empty() || rest.size() > 30) return bad("default_class names a class");
      cfg->policy.defaultClass = Upper(rest);
    } else if (key == "grace_retention") {
      std::istringstream gs(rest);
      std::string b, a;
      unsigned long long ub = 0, ua = 0;
      gs >> b >> a;
      if (!ToNum(b, 65535, &ub) || !ToNum(a, 65535, &ua)) return bad("grace_retention BACKUPDAYS ARCHIVEDAYS");
      cfg->policy.graceBackRet = static_cast<uint16_t>(ub);
      cfg->policy.graceArchRet = static_cast<uint16_t>(ua);
    } else if (key == "dedup_found") {
      cfg->dedupFound = rest == "yes" ? 1 : 0;
    } else if (key == "admin") {
      std::istringstream as(rest);
      NodeConf n;
      std::string opt;
      as >> n.name;
      if (n.name.empty() || n.name.size() > 64) return bad("administrator names have 1 to 64 characters");
      n.name = Upper(n.name);
      n.isAdmin = true;
      while (as >> opt) {
        unsigned long long a = 0;
        if (opt.rfind("authority=", 0) != 0 || !ToNum(opt.substr(10), 65535, &a)) return bad("admin NAME [authority=N]");
        n.authority = static_cast<uint16_t>(a);
      }
      cfg->nodes.push_back(n);
    } else if (key == "proxy") {
      std::istringstream ps(rest);
      std::string t, a;
      ps >> t >> a;
      if (t.empty() || a.empty()) return bad("proxy TARGET AGENT");
      cfg->proxies.push_back({Upper(t), Upper(a)});
    } else if (key == "backupset") {
      std::istringstream bs(rest);
      Config::BackupSetConf b;
      std::string fs;
      bs >> b.node >> b.name;
      while (bs >> fs) b.fsNames.push_back(fs);
      if (b.node.empty() || b.name.empty() || b.fsNames.empty()) return bad("backupset NODE NAME FS ...");
      b.node = Upper(b.node);
      b.name = Upper(b.name);
      cfg->backupSets.push_back(std::move(b));
    } else if (key == "schedule") {
      if (rest.empty()) return bad("schedule NAME KEY=VALUE ...");
      cfg->schedules.push_back(rest);
    } else if (key == "associate") {
      std::istringstream as(rest);
      std::string sched, n;
      as >> sched;
      std::vector<std::string> nodes;
      while (as >> n) nodes.push_back(Upper(n));
      if (sched.empty() || nodes.empty()) return bad("associate SCHEDULE NODE ...");
      cfg->associations.push_back({Upper(sched), nodes});
    } else if (key == "sched_mode") {
      if (!num(3)) return bad("sched_mode is 0 to 3");
      cfg->schedMode = static_cast<uint32_t>(v);
    } else if (key == "sched_poll_ms") {
      if (!num(60000) || v == 0) return bad("sched_poll_ms is 1 to 60000");
      cfg->schedPollMs = static_cast<uint32_t>(v);
    } else if (key == "sched_max_retries" || key == "sched_retry_wait" || key == "sched_refresh") {
      if (!num(32767)) return bad("schedule retry values are 0 to 32767");
      (key == "sched_max_retries" ? cfg->schedMaxRetries
                                  : key == "sched_retry_wait" ? cfg->schedRetryWait : cfg->schedRefresh) =
          static_cast<int32_t>(v);
    } else if (key == "role") {
      if (rest != "primary" && rest != "replica") return bad("role is primary or replica");
      cfg->replica = rest == "replica";
    } else if (key == "replica") {
      // replica HOST PORT NAME GUID (32 hexadecimal digits)
      std::istringstream rs(rest);
      ReplicaConf r;
      std::string port, guid;
      unsigned long long p = 0;
      rs >> r.address >> port >> r.name >> guid;
      if (r.address.empty() || r.address.size() > 64 || !ToNum(port, 65535, &p) || p == 0 || r.name.empty() ||
          r.name.size() > 64 || guid.size() != 32 || cfg->replicas.size() >= 8)
        return bad("replica HOST PORT NAME GUID (at most 8 replicas)");
      for (size_t i = 0; i < 16; i++) {
        unsigned long long b = 0;
        if (!ToNum("0x" + guid.substr(2 * i, 2), 255, &b)) return bad("the replica GUID is 32 hexadecimal digits");
        r.guid[i] = static_cast<unsigned char>(b);
      }
      r.port = static_cast<uint16_t>(p);
      r.name = Upper(r.name);
      cfg->replicas.push_back(r);
    } else if (key == "events") {
      std::istringstream es(rest);
      std::string e;
      while (es >> e) {
        if (!ToNum(e, 14999, &v) || v < 14000) return bad("events are numbers 14000 to 14999");
        cfg->events.push_back(static_cast<int>(v));
      }
    } else if (key == "verb_log") {
      if (rest.empty()) return bad("verb_log FILE");
      cfg->verbLog = rest;
    } else if (key == "agent") {
      // agent NAME [port=N] [shm_port=N] [funcbits=a,b] [type=T] [level=V.R.L.S]
      //   [server=HOST:PORT] [ssl=0|1] [strict=yes|no]
      std::istringstream as(rest);
      AgentConf a;
      std::string kv;
      as >> a.name;
      a.name = Upper(a.name);
      if (a.name.empty() || a.name.size() > 64 || a.name == "SERVER" || a.name == cfg->serverName)
        return bad("agent NAME: 1 to 64 characters, not the server's");
      for (const AgentConf& o : cfg->agents)
        if (o.name == a.name) return bad("agent names are unique");
      if (cfg->agents.size() >= 4) return bad("at most 4 agents");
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
            if (!ToNum(b, 127, &u)) return bad("agent funcbits are numbers 0 to 127, comma-separated");
            a.funcBits.push_back(static_cast<int>(u));
          }
        } else if (k == "type" && !val.empty() && val.size() <= 32) {
          a.type = val;
        } else if (k == "level") {
          unsigned v[4];
          char tail = 0;
          if (sscanf(val.c_str(), "%5u.%5u.%5u.%5u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4 || v[0] > 65535 ||
              v[1] > 65535 || v[2] > 65535 || v[3] > 65535)
            return bad("agent level is V.R.L.S");
          for (int i = 0; i < 4; i++) a.level[i] = static_cast<uint16_t>(v[i]);
        } else if (k == "server") {
          size_t colon = val.rfind(':');
          uint16_t check = 0;
          if (colon == std::string::npos || !ToNum(val.substr(colon + 1), 65535, &u) || u == 0 ||
              !LoopbackAddress(val.substr(0, colon), val.substr(colon + 1), &check))
            return bad("agent server= names a loopback HOST:PORT");
          a.serverHost = val.substr(0, colon);
          a.serverPort = static_cast<uint16_t>(u);
        } else if (k == "ssl" && (val == "0" || val == "1")) {
          a.ssl = val == "1" ? 1 : 0;
        } else if (k == "strict" && (val == "yes" || val == "no")) {
          a.strict = val == "yes";
        } else {
          return bad("agent keys are port, shm_port, funcbits, type, level, server, ssl and strict");
        }
      }
      cfg->agents.push_back(a);
    } else if (key == "toc_fixture") {
      if (LoadTocFixture(rest, cfg, err)) return 1;
    } else if (key == "remote_bytes") {
      if (!num(~0ull)) return bad("remote_bytes is a byte count");
      cfg->remoteBytes = v;
    } else if (key == "remote_polls" || key == "toc_load_polls") {
      if (!num(1000)) return bad("polls are 0 to 1000");
      (key == "remote_polls" ? cfg->remotePolls : cfg->tocLoadPolls) = static_cast<uint32_t>(v);
    } else if (key == "alias_halt") {
      if (rest.empty() || rest.size() > 69) return bad("alias_halt has 1 to 69 characters");
      cfg->aliasHalt = Upper(rest);
    } else if (key == "adm_resp_chunk") {
      if (!num(32764) || v == 0) return bad("adm_resp_chunk is 1 to 32764");
      cfg->admRespChunk = static_cast<uint32_t>(v);
    } else if (key == "node" || key == "user") {
      std::istringstream ns(rest);
      NodeConf n;
      ns >> n.name;
      if (n.name.empty() || n.name.size() > 64) return bad("node names have 1 to 64 characters");
      n.name = Upper(n.name);
      n.isUser = key == "user";
      std::string flag;
      while (ns >> flag) {
        if (flag == "locked") n.locked = true;
        else if (flag == "expired") n.expired = true;
        else if (flag == "replicate") n.replicate = true;
        else if (flag == "expiring") n.expiringDays = 7;
        else if (flag.rfind("expiring=", 0) == 0) {
          unsigned long long d = 0;
          if (!ToNum(flag.substr(9), 65535, &d) || d == 0) return bad("expiring=DAYS takes 1 to 65535 days");
          n.expiringDays = static_cast<uint16_t>(d);
        } else return bad("node flags are locked, expired, expiring[=DAYS] and replicate");
      }
      cfg->nodes.push_back(n);
    } else if (key == "fault") {
      std::istringstream fs(rest);
      FaultRule r;
      fs >> r.name;
      if (r.name.empty()) return bad("fault POINT [VALUE] [verb=CODE] [nth=N] [in=N]");
      if (!KnownFaultPoint(r.name)) return bad(("unknown fault point " + r.name).c_str());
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
          if (haveValue || errno || *end || val.empty()) return bad("fault POINT [VALUE] [verb=CODE] [nth=N] [in=N]");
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
        } else {
          return bad("fault triggers are verb=CODE, nth=N, in=1|2|3, on=server|AGENT, at=SECONDS and after_bytes=N");
        }
      }
      cfg->faults.push_back(r);
    } else {
      return bad(("unknown key " + key).c_str());
    }
  }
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
  if (!cfg->passwordFile.empty()) return LoadPasswords(cfg->passwordFile, cfg, err);
  return 0;
}

}  // namespace sv
