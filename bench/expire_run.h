// The runs of the EXPIRE benchmark, shared with its quick test: zorc in a user's install
// folder and the stand-in on loopback (no authentication, transactions of kGroupLimit),
// one raw session that puts names in as active backup versions (/b/dK/oI, a new folder K
// each time) and expires them with BackDel verbs.  The raw verbs carry the names as the
// client puts them on the wire: the delimiter moves from the name part to the end of the
// directory part (hl "/dK/", ll "oI"), the form in which the stand-in stores and matches
// them.
//
// Needs ZORC_BIN, STANDIN_BIN, ZOR_NLS_DIR, ZOR_ROUNDTREE_SH and ZOR_HOLEMAP_BIN.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/backup_run.h"
#include "common/ba/rec/attrnet.h"
#include "bench/standin_bench.h"

namespace expirerun {

namespace sb = standin_bench;

constexpr size_t kGroupLimit = 256;  // the stand-in's default, given in its configuration

class Run {
 public:
  explicit Run(size_t names) : names_(names) {}
  ~Run() {
    if (fd_ >= 0) close(fd_);
  }
  // "" when zorc's install folder, the server and the raw session are ready.
  std::string Start() {
    if (std::string why = work_.Make({64u << 10, 10}); !why.empty()) return why;
    const std::string srv = work_.Fresh("srv");
    if (!server_.Start(srv + "/s", work_.password(),
                       "auth = none\nidle_timeout = 86400\ntxn_group_limit = " + std::to_string(kGroupLimit) + "\n") ||
        !work_.Options(server_.port(), ""))
      return "the stand-in did not start: " + backuprun::Tail(server_.log());
    fd_ = sb::SignedOn(static_cast<uint16_t>(server_.port()), true);
    return fd_ < 0 ? "the raw session did not sign on" : "";
  }
  size_t names() const { return names_; }
  std::string log() const { return server_.log(); }

  // A new folder of names() active versions; its name below the file space ("/dK"), ""
  // when not committed.
  std::string PutNames() {
    const std::string folder = "/d" + std::to_string(++folders_);
    const sb::Bytes data = sb::ExtData(16);
    sb::Bytes verbs;
    for (size_t i = 0; i < names_; ++i) {
      const sb::Bytes ins = sb::BackInsAt(WireHl(folder), WireLl(i), 16, owner_, objInfo_);
      verbs.insert(verbs.end(), ins.begin(), ins.end());
      verbs.insert(verbs.end(), data.begin(), data.end());
      if ((i + 1) % kGroupLimit == 0 || i + 1 == names_) {
        if (!sb::CommitVerbs(fd_, verbs)) return "";
        verbs.clear();
      }
    }
    return folder;
  }

  // zorc EXPIRE -filelist of the folder's names: "" when it ended cleanly and sent every
  // name, with its wall time in *seconds.
  std::string ZorcExpire(const std::string& folder, double* seconds) {
    const std::string list = work_.root() + "/expire.list";
    {
      std::ofstream f(list);
      for (size_t i = 0; i < names_; ++i) f << "/b" << folder << "/" << WireLl(i) << "\n";
      if (!f) return "cannot write the file list";
    }
    std::string text;
    const benchtree::ChildRun r = zorc({"expire", "-filelist=" + list, "-noprompt"}, &text);
    *seconds = r.seconds;
    const size_t sent = SentLines(text);
    if (r.exitCode != 0 || sent != names_)
      return "zorc EXPIRE ended with " + std::to_string(r.exitCode) + " and sent " + std::to_string(sent) + " of " +
             std::to_string(names_) + " names:\n" + backuprun::Tail(text, 12);
    return "";
  }

  // BackDel of the folder's names in transactions of kGroupLimit: true when every one
  // was committed, with the time from the first verb to the last answer in *seconds.
  bool RawExpire(const std::string& folder, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    sb::Bytes verbs;
    for (size_t i = 0; i < names_; ++i) {
      const sb::Bytes del = sb::BackDel(WireHl(folder), WireLl(i));
      verbs.insert(verbs.end(), del.begin(), del.end());
      if ((i + 1) % kGroupLimit == 0 || i + 1 == names_) {
        if (!sb::CommitVerbs(fd_, verbs)) return false;
        verbs.clear();
      }
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return true;
  }

  // The folder's backup versions in the state (1 active, 2 inactive); -1 when not known.
  long Count(const std::string& folder, unsigned state) { return sb::BackQryCount(fd_, WireHl(folder), state); }

  // The folder's names zorc QUERY BACKUP lists (with -inactive also the inactive ones);
  // -1 when the query failed.
  long ZorcListed(const std::string& folder, bool inactive) {
    std::vector<std::string> args = {"query", "backup", "/b" + folder + "/*"};
    if (inactive) args.push_back("-inactive");
    std::string text;
    const benchtree::ChildRun r = zorc(args, &text);
    // Nothing found is an exit status of its own; any other failure counts as not known.
    long n = 0;
    const std::string stem = "/b" + folder + "/o";
    for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) ++n;
    return r.exitCode == 0 || n == 0 ? n : -1;
  }

  // The wire form of the folder's directory part and of name i.
  static std::string WireHl(const std::string& folder) { return folder + "/"; }
  static std::string WireLl(size_t i) {
    std::string s = "o";
    return s.append(std::to_string(i));
  }

  // The lines of an EXPIRE output that say a name was sent.
  static size_t SentLines(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("Expiring-->"); at != std::string::npos; at = text.find("Expiring-->", at + 1)) {
      const size_t nl = text.find('\n', at);
      if (text.substr(at, nl == std::string::npos ? std::string::npos : nl - at).find("[Sent]") != std::string::npos)
        ++n;
    }
    return n;
  }

 private:
  benchtree::ChildRun zorc(const std::vector<std::string>& args, std::string* text) {
    const std::string out = work_.root() + "/zorc.out";
    benchtree::ChildRun r = work_.Zorc(args, out, 3600);
    *text = backuprun::ReadFile(out);
    return r;
  }

  size_t names_;
  unsigned folders_ = 0;
  // The names belong to the user who runs zorc, whose queries show only their own.
  std::string owner_ = [] {
    const passwd* pw = getpwuid(geteuid());
    return std::string(pw ? pw->pw_name : "");
  }();
  // The attributes of a 16-byte file, as a backup sends them, so that zorc's queries
  // show the names.
  sb::Bytes objInfo_ = [] {
    Attrib a{};
    a.client = 1;
    a.type = ATTR_KIND_FILE;
    a.size = 16;
    a.dep.mode = S_IFREG | 0644;
    a.dep.mtime = 1700000000;
    sb::Bytes block(NA_OBJINFO_FIXED, 0);
    NetAttribHdr* h = reinterpret_cast<NetAttribHdr*>(block.data());
    AttribToNet(h, &a);
    AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
    return block;
  }();
  backuprun::Work work_;
  backuprun::Server server_;
  int fd_ = -1;
};

}  // namespace expirerun
