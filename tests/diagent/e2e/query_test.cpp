// The file-space table, directory and backup queries through the agent: the client
// table against the mount table, the server table against zorc's, a directory
// against its entries and the backup versions of it against what was backed up.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

class Queries : public AgentSuite<Queries> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-query", ""); }
  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  // The values of one text field of every received verb of that name.
  // only: a text the line must hold.
  static std::vector<std::string> Fields(const std::string& log, const std::string& verb, const std::string& field,
                                         const std::string& only = "") {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("< " + verb + " ", 0) != 0) continue;
      if (!only.empty() && l.find(only) == std::string::npos) continue;
      const std::string key = " " + field + "=\"";
      const size_t at = l.find(key);
      if (at == std::string::npos) continue;
      const size_t from = at + key.size();
      out.push_back(l.substr(from, l.find('"', from) - from));
    }
    return out;
  }
  static std::set<std::string> MountPoints() {
    std::set<std::string> m;
    std::ifstream in("/proc/self/mounts");
    for (std::string dev, dir, rest; in >> dev >> dir && std::getline(in, rest);) m.insert(dir);
    return m;
  }
};

TEST_F(Queries, TablesDirectoriesAndVersionsMatchTheirSources) {
  const std::string src = tmp_->file("qtree");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/sub' && echo a >'" + src + "/a' && echo bb >'" + src +
                       "/b' && ln -s a '" + src + "/link'").c_str()));
  Result b = inst_->Run({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;

  // Parallel tests mount and unmount meanwhile: a point mounted before or after the agent's
  // listing counts.
  std::set<std::string> mounts = MountPoints();
  GuiRun t = inst_->Gui(SignOn() +
                        "send diBeginTxn\n"
                        "send diGetCorrTable tableType=1 fsQueryType=7 fsName=*\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\n"
                        "send diGetCorrTable tableType=0 fsName=* node=NODE1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(t.code, 0) << Explain(t);
  const std::vector<std::string> local = Fields(t.log, "diCorrTableEntry", "fsTrueName", " node=\"\" ");
  ASSERT_FALSE(local.empty()) << t.log;
  for (const std::string& m : MountPoints()) mounts.insert(m);
  // Another test's mount in its own temporary folder may come and go between the two
  // listings: only points outside the run's temporary folders are held to them.
  const char* base = std::getenv("TMPDIR");
  const std::string others = std::string(base != nullptr && *base ? base : "/tmp") + "/";
  for (const std::string& m : local) {
    if (!mounts.count(m) && m.rfind(others, 0) == 0 && m.rfind(tmp_->path() + "/", 0) != 0) continue;
    EXPECT_TRUE(mounts.count(m)) << m << " is not mounted";
  }
  const std::vector<std::string> names = Fields(t.log, "diCorrTableEntry", "fsName", " node=\"NODE1\" ");
  ASSERT_FALSE(names.empty()) << t.log;
  // The tree's file space is the longest that starts its path.
  std::string fs;
  for (const std::string& n : names)
    if (src.rfind(n, 0) == 0 && n.size() > fs.size()) fs = n;
  ASSERT_FALSE(fs.empty()) << t.log;
  Result qf = inst_->Run({"query", "filespace"});
  ASSERT_EQ(qf.code, 0) << qf.out << qf.err;
  for (const std::string& n : names) EXPECT_NE(qf.out.find(n), std::string::npos) << qf.out;

  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  GuiRun d = inst_->Gui(SignOn() +
                        "send diBeginTxn\n"
                        "send diGetCorrTable tableType=0 fsName=" + fs + " node=NODE1\n"
                        "recv diCorrTableEntry fsName=" + fs + "\n"
                        "keep fsID fsid\n"
                        "recv diEndTxn vote=1\n"
                        "send diBeginTxn\n"
                        "send diGetDirEntries fs=" + fs + " hl=" + hl + " ll=/* isFullyWildcarded=1\n"
                        "recv-until diEndTxn vote=2 reason=0 errorCode=0\n"
                        "send diBeginTxn\n"
                        "send diBackQry node=NODE1 fs=" + fs + " fsID=${fsid} hl=" + hl + " ll=/* objType=255 owner=* bIsFSCaseSensitive=1 "
                        "objState=1\n"
                        "recv-until diEndTxn vote=1 reason=121\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(d.code, 0) << Explain(d);
  std::multiset<std::string> listed;
  for (const std::string& n : Fields(d.log, "diDirEntryResp", "ll")) listed.insert(n);
  const std::multiset<std::string> want = {"/a", "/b", "/link", "/sub"};
  EXPECT_EQ(listed, want) << d.log;
  std::multiset<std::string> versions;
  for (const std::string& n : Fields(d.log, "diBackQryResp", "ll")) versions.insert(n);
  EXPECT_EQ(versions, want) << d.log;
  // No restore exclusions: every version is marked included.
  std::istringstream lines(d.log);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("< diBackQryResp ", 0) != 0) continue;
    EXPECT_NE(l.find(" inexstat=3"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A client that may fail over to a replication server, against a server that keeps
// replication data: the server table carries each data type's replication state (a
// data type this client never stored stays "not stored"; the test flag makes a stored
// one count as current).
class ReplQueries : public AgentSuite<ReplQueries> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-replq", "add_funcbits = 53\n");
    inst_->AgentOptions(srv_->port(),
                        "   USEREPLICATIONFAILOVER YES\n   REPLSERVERNAME REPL1\n      REPLTCPSERVERADDRESS 127.0.0.1\n"
                        "      REPLTCPPORT " + std::to_string(zorctest::FreePort()) +
                            "\n      REPLSERVERGUID 00.11.22.33.44.55.66.77.88.99.aa.bb.cc.dd.ee.ff\n"
                            "   MYREPLICATIONSERVER REPL1\n   TESTFLAGS REPLINCOMPLETEMSGS\n");
  }
};

TEST_F(ReplQueries, TheServerTableCarriesTheReplicationStateOfEachDataType) {
  const std::string src = tmp_->file("rtree");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  GuiRun t = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=* node=NODE1\n"
                        "recv diCorrTableEntry replStatusBackOp=2 replStatusArchOp=1 replStatusSpMgOp=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(t.code, 0) << Explain(t);
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

std::string MountPointAbove(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::string p = std::filesystem::canonical(path).string();
  while (p != "/") {
    const std::string up = std::filesystem::path(p).parent_path().string();
    struct stat ust {};
    if (stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    p = up;
  }
  return p;
}

// Whether each listed entry is shown with nothing below it: a subdirectory by what it
// holds (any object, or directories only, as the request asks), every other object
// always; without the request's check every subdirectory counts as empty.
TEST_F(Queries, EachSubdirectoryTellsWhetherAnythingIsBelowIt) {
  const std::string src = std::filesystem::canonical(tmp_->path()).string() + "/dtree";
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/full' '" + src + "/empty' '" + src + "/nest/d' && echo a >'" + src +
                       "/full/x' && echo b >'" + src + "/f'").c_str()));
  const std::string fs = MountPointAbove(src);
  ASSERT_FALSE(fs.empty());
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  struct Case {
    int subdirObjs;
    std::map<std::string, std::string> want;  // ll -> dirEmpty
  } cases[] = {
      {0, {{"/full", "1"}, {"/empty", "1"}, {"/nest", "1"}, {"/f", "1"}}},
      {1, {{"/full", "0"}, {"/empty", "1"}, {"/nest", "0"}, {"/f", "1"}}},
      {2, {{"/full", "1"}, {"/empty", "1"}, {"/nest", "0"}, {"/f", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subdirObjs);
    GuiRun d = inst_->Gui(SignOn() + "send diBeginTxn\nsend diGetDirEntries fs=" + fs + " hl=" + hl +
                          " ll=/* isFullyWildcarded=1 subdirObjs=" + std::to_string(c.subdirObjs) + "\n"
                          "recv-until diEndTxn vote=2 reason=0\n"
                          "send diShutdownAgent\nwait-exit 0\n");
    ASSERT_EQ(d.code, 0) << Explain(d);
    std::map<std::string, std::string> got;
    std::istringstream lines(d.log);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("< diDirEntryResp ", 0) != 0) continue;
      const size_t n = l.find(" ll=\""), e = l.find(" dirEmpty=");
      if (n == std::string::npos || e == std::string::npos) continue;
      const std::string ll = l.substr(n + 5, l.find('"', n + 5) - n - 5);
      got[ll] = l.substr(e + 10, l.find(' ', e + 10) - e - 10);
    }
    EXPECT_EQ(got, c.want) << d.log;
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A directory that is not there is reported as such, not as an empty listing.
TEST_F(Queries, AMissingDirectoryEndsTheListingWithNotFound) {
  const std::string gone = std::filesystem::canonical(tmp_->path()).string() + "/no-such-dir";
  GuiRun d = inst_->Gui(SignOn() + "send diBeginTxn\nsend diGetDirEntries fs=/ hl=" + gone + " ll=/*\n"
                        "recv diEndTxn vote=2 reason=104\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(d.code, 0) << Explain(d);
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The request's name part: with isWildcarded set the whole directory is listed (the
// name is dropped), an empty name lists every entry, a plain name only that entry.
TEST_F(Queries, TheNamePartOfAListingRequestChoosesItsEntries) {
  const std::string src = std::filesystem::canonical(tmp_->path()).string() + "/wtree";
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/sub' && echo a >'" + src + "/a' && echo b >'" + src + "/b'").c_str()));
  const std::string fs = MountPointAbove(src);
  ASSERT_FALSE(fs.empty());
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  struct Case {
    const char* name;
    const char* request;
    std::multiset<std::string> want;
  } cases[] = {
      {"wildcarded", " ll=/a isWildcarded=1 isFullyWildcarded=1", {"/a", "/b", "/sub"}},
      {"no name", " isFullyWildcarded=1", {"/a", "/b", "/sub"}},
      {"one name", " ll=/b", {"/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun d = inst_->Gui(SignOn() + "send diBeginTxn\nsend diGetDirEntries fs=" + fs + " hl=" + hl + c.request +
                          "\nrecv-until diEndTxn vote=2 reason=0\n"
                          "send diShutdownAgent\nwait-exit 0\n");
    ASSERT_EQ(d.code, 0) << Explain(d);
    std::multiset<std::string> listed;
    for (const std::string& n : Fields(d.log, "diDirEntryResp", "ll")) listed.insert(n);
    EXPECT_EQ(listed, c.want) << d.log;
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// Every listed object is bound through the include-exclude rules: an excluded file is
// shown as excluded, the others as included.
TEST_F(Queries, ListedObjectsCarryTheirBinding) {
  const std::string src = std::filesystem::canonical(tmp_->path()).string() + "/btree";
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/sub' && echo a >'" + src + "/a.skip' && echo b >'" + src +
                       "/b.keep'").c_str()));
  inst_->AgentOptions(srv_->port(), "   EXCLUDE " + src + "/*.skip\n");
  const std::string fs = MountPointAbove(src);
  ASSERT_FALSE(fs.empty());
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  GuiRun d = inst_->Gui(SignOn() + "send diBeginTxn\nsend diGetDirEntries fs=" + fs + " hl=" + hl +
                        " ll=/* isFullyWildcarded=1\n"
                        "recv-until diEndTxn vote=2 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  inst_->AgentOptions(srv_->port());
  ASSERT_EQ(d.code, 0) << Explain(d);
  std::map<std::string, std::string> got;
  std::istringstream lines(d.log);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("< diDirEntryResp ", 0) != 0) continue;
    const size_t n = l.find(" ll=\""), e = l.find(" inexstat=");
    if (n == std::string::npos || e == std::string::npos) continue;
    got[l.substr(n + 5, l.find('"', n + 5) - n - 5)] = l.substr(e + 10, l.find(' ', e + 10) - e - 10);
  }
  ASSERT_EQ(got.size(), 3u) << d.log;
  EXPECT_EQ(got["/a.skip"], "0") << d.log;
  EXPECT_NE(got["/b.keep"], "0") << d.log;
  EXPECT_NE(got["/sub"], "0") << d.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// Only a fully wildcarded request reads the directory: otherwise the name part is one
// object's name, taken as it stands, so "/*" names an object that is not there.
TEST_F(Queries, ARequestNotFullyWildcardedNamesOneObject) {
  const std::string src = std::filesystem::canonical(tmp_->path()).string() + "/otree";
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a'").c_str()));
  const std::string fs = MountPointAbove(src);
  ASSERT_FALSE(fs.empty());
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  GuiRun d = inst_->Gui(SignOn() + "send diBeginTxn\nsend diGetDirEntries fs=" + fs + " hl=" + hl + " ll=/*\n"
                        "recv diEndTxn vote=2 reason=104\n"
                        "send diBeginTxn\nsend diGetDirEntries fs=" + fs + " hl=" + hl + " ll=/a\n"
                        "recv diDirEntryResp ll=/a dirEmpty=1\n"
                        "recv diEndTxn vote=2 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(d.code, 0) << Explain(d);
}

}  // namespace
}  // namespace agenttest
