// What a backup or archive request through the agent checks before it runs: the class
// an archive is bound to when the GUI names one, and the copy group the policy must
// have for the kind of request; and what an archive request's description and
// delete-after-archive, an incremental's whole-file-space flag, the option choices, the
// link handling of an archive and a remote node's request do.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "agent_proc.h"

namespace agenttest {
namespace {

std::string BackCheckSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n"
         "send diBeginBackup\n"
         "recv diBeginBackupResp verbVersion=1\n";
}

// One request of kind `kind` for the file, with more fields, answered by diEndTxn with
// the expected vote and reason.
std::string BackRequest(unsigned kind, const std::string& dir, const std::string& name, const std::string& more,
                    const std::string& end) {
  return "send diBeginTxn\n"
         "send diBackup backupType=" + std::to_string(kind) + " " + GuiNamesOf(dir) + " ll=/" + name + " finished=1 " + more +
         "\n"
         "recv-until diEndTxn " + end + "\n";
}

class ArchiveClass : public AgentSuite<ArchiveClass> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-archclass", "class STANDARD 1 retain=365\nclass KEEPLONG 2 retain=730\n"); }
};

// The class the GUI names binds the archive (any case, "DEFAULT" the policy's default);
// a class the policy does not have fails the request with 187 and archives nothing.
TEST_F(ArchiveClass, TheNamedClassBindsTheArchiveAndAnUnknownOneIsRefused) {
  const std::string src = tmp_->file("arch");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && cd '" + src +
                       "' && for f in long plain dflt none s1 s2 s3 s4; do echo $f >$f; done")
                          .c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() + BackRequest(4, src, "long", "overrideInclExclList=keeplong", "vote=1 reason=0") +
                        BackRequest(4, src, "plain", "", "vote=1 reason=0") +
                        BackRequest(4, src, "dflt", "overrideInclExclList=DEFAULT", "vote=1 reason=0") +
                        BackRequest(4, src, "none", "overrideInclExclList=NOSUCH", "vote=2 reason=187") +
                        // The override ends with its archive: the next archive takes the default again.
                        BackRequest(4, src, "plain", "archDescription=again", "vote=1 reason=0") +
                        // A series of two requests: the class holds for both; another class within
                        // the same archive is refused.
                        "send diBeginTxn\n"
                        "send diBackup backupType=4 " + GuiNamesOf(src) + " ll=/s1 overrideInclExclList=KEEPLONG\n"
                        "recv-until diEndTxn vote=1 reason=0\n" +
                        BackRequest(4, src, "s2", "overrideInclExclList=keeplong", "vote=1 reason=0") +
                        "send diBeginTxn\n"
                        "send diBackup backupType=4 " + GuiNamesOf(src) + " ll=/s3 overrideInclExclList=KEEPLONG\n"
                        "recv-until diEndTxn vote=1 reason=0\n" +
                        BackRequest(4, src, "s4", "overrideInclExclList=STANDARD", "vote=2 reason=113") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // The class shows in the expiration date: 365 days for STANDARD, 730 for KEEPLONG.
  auto expiry = [&](const std::string& name) {
    Result q = inst_->Run({"query", "archive", src + "/" + name});
    EXPECT_EQ(q.code, 0) << name << "\n" << q.out << q.err;
    std::set<std::string> dates;
    std::istringstream in(q.out);
    const std::string path = src + "/" + name + " ";
    for (std::string l; std::getline(in, l);) {
      const size_t at = l.find(path);
      if (at == std::string::npos) continue;
      std::istringstream rest(l.substr(at + path.size()));
      std::string date;
      rest >> date;
      dates.insert(date);
    }
    return dates;
  };
  const std::set<std::string> plain = expiry("plain"), keep = expiry("long"), dflt = expiry("dflt");
  ASSERT_EQ(plain.size(), 1u) << "both archives of plain under STANDARD";
  ASSERT_EQ(keep.size(), 1u);
  EXPECT_NE(*keep.begin(), *plain.begin());
  EXPECT_EQ(dflt, plain);
  EXPECT_TRUE(expiry("none").empty()) << "the refused request archived nothing";
  EXPECT_EQ(expiry("s1"), keep);
  EXPECT_EQ(expiry("s2"), keep);
  EXPECT_TRUE(expiry("s4").empty());
  const std::set<std::string> s3 = expiry("s3");
  EXPECT_TRUE(s3.empty() || s3 == keep) << "the refused archive's first request, if stored, under its class";
}

// "DEFAULT" binds the archive to the policy's default class even where ARCHMC names
// another; an archive that names no class keeps ARCHMC's.
TEST_F(ArchiveClass, DefaultOverridesTheArchiveClassOption) {
  const std::string src = tmp_->file("archmcopt");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo d >'" + src + "/dflt' && echo o >'" + src + "/opt'").c_str()));
  AgentInstall inst(tmp_->file("archmcinst"));
  inst.AgentOptions(srv_->port(), "   ARCHMC KEEPLONG\n");
  GuiRun r = inst.Gui(BackCheckSignOn() + BackRequest(4, src, "dflt", "overrideInclExclList=DEFAULT", "vote=1 reason=0") +
                      BackRequest(4, src, "opt", "", "vote=1 reason=0") +
                      "send diShutdownAgent\n"
                      "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  auto expiry = [&](const std::string& name) {
    Result q = inst.Run({"query", "archive", src + "/" + name});
    EXPECT_EQ(q.code, 0) << name << "\n" << q.out << q.err;
    const std::string path = src + "/" + name + " ";
    const size_t at = q.out.find(path);
    if (at == std::string::npos) return std::string();
    std::istringstream rest(q.out.substr(at + path.size()));
    std::string date;
    rest >> date;
    return date;
  };
  const std::string dflt = expiry("dflt"), opt = expiry("opt");
  ASSERT_FALSE(dflt.empty());
  ASSERT_FALSE(opt.empty());
  EXPECT_NE(dflt, opt) << "365 days under the default class, 730 under ARCHMC's";
}

// An archive request's description and its delete-after-archive reach the archive: the
// descriptions are stored, and only the file whose request asked for it is deleted once
// stored.
TEST_F(ArchiveClass, TheDescriptionAndTheDeletionTheGuiAsksForReachTheArchive) {
  const std::string src = tmp_->file("archdesc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo g >'" + src + "/gone' && echo k >'" + src + "/kept'").c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() +
                        BackRequest(4, src, "gone", "archDescription=guiset1 deleteAfterArchive=1", "vote=1 reason=0") +
                        BackRequest(4, src, "kept", "archDescription=guiset2", "vote=1 reason=0") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(0, access((src + "/gone").c_str(), F_OK)) << "deleted once archived";
  EXPECT_EQ(0, access((src + "/kept").c_str(), F_OK));
  for (const char* name : {"gone", "kept"}) {
    Result q = inst_->Run({"query", "archive", src + "/" + name});
    EXPECT_EQ(q.code, 0) << name << "\n" << q.out << q.err;
    const size_t at = q.out.find(src + "/" + name);
    ASSERT_NE(at, std::string::npos) << q.out;
    const std::string line = q.out.substr(at, q.out.find('\n', at) - at);
    EXPECT_NE(line.find(std::string(name) == "gone" ? "guiset1" : "guiset2"), std::string::npos) << line;
  }
}

// An incremental of a whole file space (a virtual mount point here) is one: the file
// space's backup dates are brought up to it, which a part of a file space leaves alone.
TEST_F(ArchiveClass, AnIncrementalOfAWholeFileSpaceDatesTheFileSpace) {
  const std::string src = tmp_->file("wholefs");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo a >'" + src + "/d/a'").c_str()));
  AgentInstall vmp(tmp_->file("wholefsinst"));
  vmp.AgentOptions(srv_->port(), "   VIRTUALMOUNTPOINT " + src + "\n");
  auto incremental = [&](const std::string& hl, int whole) {
    return "send diBeginTxn\nsend diBackup backupType=0 fs=" + src + " hl=" + hl +
           " ll=/* isSubdirsIncluded=1 wildcarded=1 fullyWildcarded=1 isEntireFilespace=" + std::to_string(whole) +
           " finished=1\nrecv-until diEndTxn vote=1 reason=0\n"
           "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=" + src + " node=NODE1\n"
           "recv diCorrTableEntry fsName=" + src + "\nrecv diEndTxn vote=1\n";
  };
  GuiRun r = vmp.Gui(BackCheckSignOn() + incremental("/d", 0) + incremental("", 1) +
                     "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  std::vector<std::string> dates;
  std::istringstream in(r.log);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("< diCorrTableEntry ", 0) != 0) continue;
    const size_t at = l.find(" backCompleteDate=");
    dates.push_back(at == std::string::npos ? "" : l.substr(at + 18, l.find(' ', at + 18) - at - 18));
  }
  ASSERT_EQ(dates.size(), 2u) << r.log;
  const std::string noDate(14, '0');
  EXPECT_EQ(dates[0], noDate) << "a part of the file space leaves its dates";
  EXPECT_NE(dates[1], noDate) << "the whole file space dates it";
  EXPECT_EQ(dates[1].size(), noDate.size());
}

// The GUI's option choices go into the connection's options, as the next begin answer
// shows: compression is added (a later 0 leaves it on), the others replace theirs, and a
// request that names its file space turns the registry backup off.
TEST_F(ArchiveClass, TheRequestsOptionChoicesGoIntoTheConnectionsOptions) {
  const std::string src = tmp_->file("optchoice");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a' && echo b >'" + src + "/b'").c_str()));
  const std::string begin = "send diBeginBackup\nrecv diBeginBackupResp ";
  GuiRun r = inst_->Gui(
      BackCheckSignOn() + begin + "compression=0 compressAlways=1 backupRegistry=1\n" +
      BackRequest(2, src, "a", "compression=1 compressAlways=0 skipNTPermissions=1 skipNTSecurity=1 tapePrompt=1",
                  "vote=1 reason=0") +
      begin + "compression=1 compressAlways=0 skipNTPermissions=1 skipNTSecurity=1 tapePrompt=1 backupRegistry=0\n" +
      "send diBeginTxn\n"
      "send diBackup backupType=2 " + GuiNamesOf(src) + " ll=/b compression=0 compressAlways=1 finished=1\n"
      "recv-until diEndTxn vote=1 reason=0\n" +
      begin + "compression=1 compressAlways=1 skipNTPermissions=0 skipNTSecurity=0 tapePrompt=0 backupRegistry=0\n" +
      "send diShutdownAgent\n"
      "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// The GUI's option string sets one option for the connection as a command line would,
// over the request's own choices; a string without its leading minus sign is logged and
// changes nothing; an option the store refuses fails the request with its code.
TEST_F(ArchiveClass, TheGuisOptionStringSetsAnOptionAsACommandLineWould) {
  const std::string src = tmp_->file("vmoptstr");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a'").c_str()));
  const std::string begin = "send diBeginBackup\nrecv diBeginBackupResp ";
  GuiRun r = inst_->Gui(
      BackCheckSignOn() + begin + "incrSpeed=1 tapePrompt=0\n" +
      BackRequest(2, src, "a", "vmOptionStr=memoryefficientbackup=yes", "vote=1 reason=0") +
      begin + "incrSpeed=1\n" +
      BackRequest(2, src, "a", "tapePrompt=0 vmOptionStr=-tapeprompt=yes", "vote=1 reason=0") +
      begin + "tapePrompt=1\n" +
      BackRequest(2, src, "a", "vmOptionStr=-memoryefficientbackup=yes", "vote=1 reason=0") +
      begin + "incrSpeed=2\n" +
      // A string of 1,100 characters is not taken, whatever it says.
      BackRequest(2, src, "a", "vmOptionStr=-memoryefficientbackup=no" + std::string(1075, 'x'), "vote=1 reason=0") +
      begin + "incrSpeed=2\n" +
      BackRequest(2, src, "a", "vmOptionStr=-memoryefficientbackup=maybe", "vote=2") +
      "send diShutdownAgent\n"
      "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// The GUI's snapshot commands replace the connection's for the backup, as the trace
// of each override shows (the same command again changes nothing); an option string
// without its minus sign is not taken.
TEST_F(ArchiveClass, TheGuisSnapshotCommandsReplaceTheConnectionsOnes) {
  const std::string src = tmp_->file("snapcmd");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a'").c_str()));
  const std::string trace = inst_->dir() + "/snapcmd.trace";
  std::filesystem::remove(trace);
  inst_->AgentOptions(srv_->port(), "", "TRACEFILE " + trace + "\nTRACEFLAGS GENERAL VMBACK\n");
  GuiRun r = inst_->Gui(BackCheckSignOn() +
                        BackRequest(2, src, "a", "preSnapshotCmd=/bin/pre-one postSnapshotCmd=/bin/post-one",
                                    "vote=1 reason=0") +
                        BackRequest(2, src, "a", "preSnapshotCmd=/bin/pre-one vmOptionStr=tapeprompt=yes",
                                    "vote=1 reason=0") +
                        BackRequest(2, src, "a", "preSnapshotCmd=/bin/pre-two", "vote=1 reason=0") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  inst_->AgentOptions(srv_->port());
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string text = testReadFile(trace);
  auto count = [&text](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("diBackup(): OVERRIDE optP->preSnapshotCmd '' with '/bin/pre-one'...\n"), 1u) << text;
  EXPECT_EQ(count("diBackup(): OVERRIDE optP->postSnapshotCmd '' with '/bin/post-one'...\n"), 1u) << text;
  EXPECT_EQ(count("diBackup(): OVERRIDE optP->preSnapshotCmd '/bin/pre-one' with '/bin/pre-two'...\n"), 1u) << text;
  EXPECT_EQ(count("VMCLI OVERRIDE client options from passed in VMCLI optionstring 'tapeprompt=yes'"), 1u) << text;
  EXPECT_EQ(count("VMCLI OVERRIDE client option TAPEPROMPT"), 0u) << "the string without its minus sign is not taken";
}

// An archive follows a symbolic link to its file when the GUI asks for it, and stores
// the link itself when it does not: the retrieve gives a file, or the link.
TEST_F(ArchiveClass, AnArchiveFollowsALinkOnlyWhenTheGuiAsks) {
  const std::string src = tmp_->file("archlink"), dst = tmp_->file("archlink-out");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' '" + dst + "' && echo target >'" + src + "/t' && ln -s t '" + src +
                       "/followed' && ln -s t '" + src + "/kept'")
                          .c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() + BackRequest(4, src, "followed", "archSymLink=1", "vote=1 reason=0") +
                        BackRequest(4, src, "kept", "archSymLink=0", "vote=1 reason=0") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  for (const char* name : {"followed", "kept"}) {
    Result q = inst_->Run({"retrieve", src + "/" + name, dst + "/"});
    EXPECT_EQ(q.code, 0) << name << "\n" << q.out << q.err;
  }
  struct stat st {};
  ASSERT_EQ(0, lstat((dst + "/followed").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link's file was archived";
  ASSERT_EQ(0, lstat((dst + "/kept").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself was archived";
}

// A request for a remote node goes to that node's agent at the address and port the GUI
// gives; with no agent there it fails for its object, which is not stored here.
TEST_F(ArchiveClass, ARemoteNodesRequestGoesToThatNodeAndIsNotRunHere) {
  const std::string src = tmp_->file("remotenode");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() +
                        "send diBeginTxn\n"
                        "send diBackup backupType=2 " + GuiNamesOf(src) + " ll=/f finished=1 isRemoteNode=1 "
                        "remoteNodeName=REMOTE1 remoteNodeHlAddress=127.0.0.1 remoteNodeLlAddress=1\n"
                        "recv-until diEndTxn vote=1\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const size_t resp = r.log.find("< diBackupResp");
  ASSERT_NE(resp, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("resultCode=0 ", resp), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("< diEndTxn vote=1 reason=0"), std::string::npos) << r.log;
  Result q = inst_->Run({"query", "backup", src + "/f"});
  EXPECT_EQ(q.out.find(src + "/f"), std::string::npos) << q.out << q.err;
}

// A request for every system object (object type 0x27fbe0) names no file: this platform
// has no system objects, so nothing is queued and the backup ends committed with nothing
// stored, the file its names would give included.
TEST_F(ArchiveClass, ASystemObjectRequestStoresNothingHere) {
  const std::string src = tmp_->file("sysobj");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() + BackRequest(2, src, "f", "objectType=2620384", "vote=1 reason=0") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("< diBackupResp"), std::string::npos) << r.log;
  Result q = inst_->Run({"query", "backup", src + "/f"});
  EXPECT_EQ(q.out.find(src + "/f"), std::string::npos) << q.out << q.err;
}

// The kinds the backup table sends to BackOther (system state, the system-service
// kinds, any kind the table does not list) are queued as they are and commit; this
// platform stores nothing for them.  The group kinds go to their routines, where the
// request, which carries no group, fails its objects by name (4).
// The change-log kind cannot open a backup here: message 2835 and -1, and no backup is
// left behind for the next request.
TEST_F(ArchiveClass, OtherKindsAreQueuedAndTheChangeLogKindIsRefused) {
  const std::string src = tmp_->file("other");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  std::string script = BackCheckSignOn();
  for (unsigned kind : {25u, 38u, 41u, 43u}) script += BackRequest(kind, src, "f", "", "vote=1 reason=0");
  script += BackRequest(99, src, "f", "", "vote=1 reason=0");
  for (unsigned kind : {31u, 32u, 33u}) script += BackRequest(kind, src, "f", "", "vote=1 reason=4");
  // -1 in the verb's 16-bit reason and 32-bit code.
  script += BackRequest(44, src, "f", "", "vote=2 reason=65535 errorCode=4294967295");
  script += BackRequest(2, src, "f", "", "vote=1 reason=0");
  GuiRun r = inst_->Gui(script + "send diShutdownAgent\n" "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result q = inst_->Run({"query", "backup", src + "/f"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  // Only the selective backup stored the file: one active version.
  size_t n = 0;
  for (size_t at = 0; (at = q.out.find(src + "/f", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 1u) << q.out;
}

class NoArchiveGroup : public AgentSuite<NoArchiveGroup> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-noarchcg", "fault policy_no_archive_cg\n"); }
};

TEST_F(NoArchiveGroup, AnArchiveFailsWith3001AndABackupStillRuns) {
  const std::string src = tmp_->file("d");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() + BackRequest(4, src, "f", "", "vote=2 reason=3001") +
                        BackRequest(2, src, "f", "", "vote=1 reason=0") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result q = inst_->Run({"query", "backup", src + "/f"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
}

class NoBackupGroup : public AgentSuite<NoBackupGroup> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-nobackcg", "fault policy_no_backup_cg\n"); }
};

TEST_F(NoBackupGroup, SelectiveAndIncrementalFailWith3000AndStoreNothing) {
  const std::string src = tmp_->file("d");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  GuiRun r = inst_->Gui(BackCheckSignOn() + BackRequest(2, src, "f", "", "vote=2 reason=3000") +
                        BackRequest(1, src, "*", "wildcarded=1 fullyWildcarded=1 isSubdirsIncluded=1",
                                "vote=2 reason=3000") +
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("< diBackupResp"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace agenttest
