// The kinds of restore request the agent runs: the archived copies of a tree retrieved
// into another folder equal the tree; the kinds it cannot run on this platform are
// refused with their codes and restore nothing.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "agent_proc.h"
#include "roundtree.h"
#include "common/ut/base/rc.h"

namespace agenttest {
namespace {

std::string KindsSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n"
         "send diBeginRestore\n"
         "recv diBeginRestoreResp verbVersion=1\n";
}

class RestoreKinds : public AgentSuite<RestoreKinds> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-restkinds", ""); }
};

TEST_F(RestoreKinds, ArchivedFilesAreRetrievedIntoAnotherFolder) {
  const std::string src = tmp_->file("arch");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo one >'" + src + "/a' && head -c 70000 /dev/urandom >'" + src +
                       "/d/b'").c_str()));
  Result a = inst_->Run({"archive", src + "/*", "-subdir=yes"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  const std::string dst = tmp_->file("back");
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) +
                        "send diBeginTxn\n"
                        "send diRestore restoreType=3 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 fsID=${fsid} destination=" + dst +
                        "/ procSubDirs=1 replaceFile=2 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(0, system(("diff -r '" + src + "' '" + dst + "/arch'").c_str())) << r.log;
}

// The controller is told each request's function: a deletion of archived copies counts
// as one (its statistics carry the deletion's function state, 4), a retrieve as a
// retrieve (6).
TEST_F(RestoreKinds, TheStatisticsCarryTheRequestsFunction) {
  const std::string src = tmp_->file("ftype");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  Result a = inst_->Run({"archive", src + "/f"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  const std::string dst = tmp_->file("ftypeback");
  auto request = [&](int type) {
    return "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(type) + " hl=" + src +
           " ll=/f fsID=${fsid} destination=" + dst + "/ replaceFile=2 objState=1 finished=1\n"
           "recv-until diEndTxn vote=1 reason=0\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + request(3) + request(6) +
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(dst + "/f"), "a\n") << r.log;
  const size_t deletion = r.log.find("restoreType=6");
  ASSERT_NE(deletion, std::string::npos) << r.log;
  const size_t retrieved = r.log.find("< diStatsNew ");
  ASSERT_LT(retrieved, deletion) << r.log;
  EXPECT_NE(r.log.substr(retrieved, 80).find("funcType=6 "), std::string::npos) << r.log;
  const size_t deleted = r.log.find("< diStatsNew ", deletion);
  ASSERT_NE(deleted, std::string::npos) << r.log;
  EXPECT_NE(r.log.substr(deleted, 80).find("funcType=4 "), std::string::npos) << r.log;
}

// Kind 33 restores a file space from a file server's snapshot: on this platform, with no
// snapshot provider, the tree's stored files come back as by an ordinary restore.  It
// needs no file-space id.
TEST_F(RestoreKinds, ASnapshotRestoreBringsTheTreeBack) {
  const std::string src = tmp_->file("snap");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo one >'" + src + "/a' && echo two >'" + src + "/d/b'")
                          .c_str()));
  Result b = inst_->Run({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("snapback");
  GuiRun r = inst_->Gui(KindsSignOn() +
                        "send diBeginTxn\n"
                        "send diRestore restoreType=33 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 destination=" + dst +
                        "/ procSubDirs=1 replaceFile=2 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(0, system(("diff -r '" + src + "' '" + dst + "/snap'").c_str())) << r.log;
}

// Kinds 1 and 2 restore the one version the GUI picked from the version query, by its
// object id: the inactive version comes back as it was although the active one has the
// same name.  A request that does not identify its version restores nothing.
TEST_F(RestoreKinds, APickedVersionIsRestoredByItsObjectId) {
  const std::string src = tmp_->file("vers");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo first-version >'" + src + "/f'").c_str()));
  Result b1 = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b1.code, 0) << b1.out << b1.err;
  ASSERT_EQ(0, system(("echo the-second-and-longer-version >'" + src + "/f'").c_str()));
  Result b2 = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b2.code, 0) << b2.out << b2.err;
  // The version query names the file space and the path below it.
  std::string fs;
  ASSERT_EQ(0, zorctest::RoundtreeShell("stat -c %m " + zorctest::RoundtreeQuote(src), &fs));
  while (!fs.empty() && fs.back() == '\n') fs.pop_back();
  ASSERT_EQ(src.rfind(fs, 0), 0u) << fs;
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  auto query = [&](int state) {
    return "send diBeginTxn\n"
           "send diGetCorrTable tableType=0 fsName=" + fs + " node=NODE1\n"
           "recv diCorrTableEntry fsName=" + fs + "\n"
           "keep fsID fsid\n"
           "recv diEndTxn vote=1\n"
           "send diBeginTxn\n"
           "send diBackQry node=NODE1 fs=" + fs + " fsID=${fsid} hl=" + hl +
           " ll=/f objType=255 owner=* bIsFSCaseSensitive=1 objState=" + std::to_string(state) + "\n";
  };
  const std::string picked = "keep versId vid\nkeep objInfo oi\nkeep insDate ins\nkeep objState st\n"
                             "keep restoreOrder1 r1\nkeep restoreOrder2 r2\nkeep restoreOrder3 r3\n"
                             "keep restoreOrder4 r4\nkeep restoreOrder5 r5\nrecv-until diEndTxn vote=1\n";
  auto restore = [&](int type, const std::string& dst, const std::string& fields, int objectType = 1) {
    return "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(type) + " hl=" + src +
           " ll=/f fsID=${fsid} zorObjectType=" + std::to_string(objectType) + " objType=1 destination=" + dst +
           "/ replaceFile=2 finished=1 " + fields + "\n";
  };
  const std::string version = "versId=${vid} objInfo=${oi} insDate=${ins} objState=${st} restoreOrder1=${r1} "
                              "restoreOrder2=${r2} restoreOrder3=${r3} restoreOrder4=${r4} restoreOrder5=${r5}";
  const std::string old = tmp_->file("old"), cur = tmp_->file("cur"), none = tmp_->file("none");
  GuiRun r = inst_->Gui(KindsSignOn() +
                        query(2) +
                        "recv-until diBackQryResp ll=/f objState=2\n" + picked +
                        restore(1, old, version) + "recv-until diEndTxn vote=1 reason=0\n" +
                        query(1) +
                        "recv-until diBackQryResp ll=/f objState=1\n" + picked +
                        restore(2, cur, version) + "recv-until diEndTxn vote=1 reason=0\n" +
                        // No object id, and no attribute block: refused, never restored by name.
                        restore(1, none, "objInfo=${oi} insDate=${ins}") + "recv-until diEndTxn vote=2 reason=136\n" +
                        restore(2, none, "versId=${vid} insDate=${ins}") + "recv-until diEndTxn vote=2 reason=122\n" +
                        // A file's version asked for as a folder's kind is no known object.
                        restore(1, none, version, 2) + "recv-until diEndTxn vote=2 reason=136\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(old + "/f"), "first-version\n") << r.log;
  EXPECT_EQ(testReadFile(cur + "/f"), "the-second-and-longer-version\n") << r.log;
  EXPECT_NE(0, system(("test -e '" + none + "'").c_str())) << "nothing restored";
}

// One archived copy named as a single object, with the object information and id the
// archive query gave, is retrieved as that copy and deleted as that copy; without the
// object information it is no known object and nothing is retrieved.
TEST_F(RestoreKinds, AnArchivedFileNamedByItsQueryAnswerIsRetrieved) {
  const std::string src = tmp_->file("onearch");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo kept-copy >'" + src + "/a' && echo other >'" + src + "/b'")
                         .c_str()));
  Result a = inst_->Run({"archive", src + "/*"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  const std::string fs = FileSpaceOf(src);
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  const std::string got = tmp_->file("onearchback"), none = tmp_->file("onearchnone");
  auto retrieve = [&](const std::string& dst, const std::string& fields) {
    return "send diBeginTxn\nsend diRestore restoreType=3 hl=" + src + " ll=/a fsID=${fsid} zorObjectType=1 objType=1"
           " destination=" + dst + "/ replaceFile=2 objState=1 finished=1 " + fields + "\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) +
                        "send diBeginTxn\nsend diArchQry node=NODE1 fsID=${fsid} objType=255 hl=" + hl +
                        " ll=/a owner=* descr=* bIsFSCaseSensitive=1\n"
                        "recv-until diArchQryResp ll=/a\n"
                        "keep versId vid\nkeep objInfo oi\nkeep insDate ins\n"
                        "recv-until diEndTxn vote=1 reason=121\n" +
                        retrieve(got, "versId=${vid} objInfo=${oi} insDate=${ins}") +
                        "recv-until diEndTxn vote=1 reason=0\n" +
                        retrieve(none, "versId=${vid} insDate=${ins}") +
                        "recv-until diEndTxn vote=2 reason=" + std::to_string(RC_INVALID_PARM) + "\n" +
                        // The same copy deleted by its answer: only the other one is left.
                        "send diBeginTxn\nsend diRestore restoreType=6 hl=" + src +
                        " ll=/a fsID=${fsid} zorObjectType=1 objType=1 objState=1 finished=1 versId=${vid} objInfo=${oi}"
                        " insDate=${ins}\nrecv-until diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\nsend diArchQry node=NODE1 fsID=${fsid} objType=255 hl=" + hl +
                        " ll=/* owner=* descr=* bIsFSCaseSensitive=1\n"
                        "recv-until diEndTxn vote=1 reason=121\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(got + "/a"), "kept-copy\n") << r.log;
  EXPECT_NE(0, system(("test -e '" + got + "/b'").c_str())) << "only the named copy";
  EXPECT_NE(0, system(("test -e '" + none + "/a'").c_str())) << "nothing without the object information";
  const size_t left = r.log.rfind("> diArchQry ");
  ASSERT_NE(left, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("ll=\"/a\"", left), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("ll=\"/b\"", left), std::string::npos) << r.log;
}

// A restore to where the data came from needs that file system: one no longer mounted
// refuses the request with the check's code, and nothing lands in the folder it was
// mounted on.
TEST_F(RestoreKinds, ARestoreWhoseFileSystemIsGoneRestoresNothing) {
  const std::string src = tmp_->file("gonefs");
  std::filesystem::create_directories(src);
  if (mount("zorgonefs", src.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no file system can be mounted here: " << strerror(errno);
  testWriteFile(src + "/f", "kept\n");
  Result b = inst_->Run({"selective", src + "/*"});
  const bool unmounted = umount2(src.c_str(), MNT_DETACH) == 0;
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  ASSERT_TRUE(unmounted) << strerror(errno);
  GuiRun r = inst_->Gui(KindsSignOn() +
                        "send diBeginTxn\n"
                        "send diGetCorrTable tableType=0 fsName=" + src + " node=NODE1\n"
                        "recv diCorrTableEntry fsName=" + src + "\n"
                        "keep fsID fsid\n"
                        "recv diEndTxn vote=1\n"
                        "send diBeginTxn\n"
                        "send diRestore restoreType=24 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 fsID=${fsid} replaceFile=2 finished=1\n"
                        "recv-until diEndTxn vote=2 reason=" + std::to_string(RC_CT_FS_NOT_FOUND) + "\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_FALSE(std::filesystem::exists(src + "/f")) << r.log;
}

TEST_F(RestoreKinds, KindsThisPlatformCannotRunAreRefusedWithTheirCodes) {
  const std::string src = tmp_->file("t");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("none");
  struct Case {
    int type, code;
    const char* more;
    int vote = 2;
  } cases[] = {{36, 6557, ""},
               // A full machine is an ordinary restore of its stored path, which holds nothing here.
               {41, 2, " fsName=VMFULL ll=vm1"},
               // A machine's environment is not set up here (its libraries are not on the path);
               // restore kind 9 (47) commits all the same.
               {42, 4387, " ll=vm1"}, {47, 0, " ll=vm1", 1},
               {48, 906, " ll=vm1"},
               {32, 163, ""},  // a VSS restore is a file restore: it names its file space by id
               {26, 4004, ""},  // a mail-server database without the mail-server plug-in
               {2, 2, " zorObjectType=8"},  // an object of a backup set that names no set: none found
               {0, 113, ""}, {17, 113, ""}, {23, 113, ""}, {25, 113, ""}, {29, 113, ""}, {49, 113, ""}, {255, 113, ""},
               {45, 6635, ""}};  // a vApp restore without an as-node name
  std::string steps;
  for (const Case& c : cases)
    steps += "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(c.type) + " hl=" + src +
             " ll=/* destination=" + dst + "/ finished=1" + c.more +
             // A machine, a machine's files and a set's object go to the engine, which reports
             // statistics first.
             (c.type == 41 || c.type == 42 || c.type == 47 || c.type == 48 || c.type == 2 ? "\nrecv-until" : "\nrecv") +
             " diEndTxn vote=" + std::to_string(c.vote) + " reason=" + std::to_string(c.code) + "\n";
  GuiRun r = inst_->Gui(KindsSignOn() + steps +
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(0, system(("test -e '" + dst + "'").c_str())) << "nothing restored";
}

// The server's objects restored by their object id run through the engine: kinds 4 and
// 8 check the file system of their empty source (none: 124), kind 37 restores its
// object by the records the version query gave as its destination.  A directory
// object from its tombstone is handed to the engine; the mount and unmount of a stored
// VSS backup queue nothing and restore nothing.
TEST_F(RestoreKinds, ServerObjectsTombstonesAndVssMountsAreSetUp) {
  const std::string src = tmp_->file("srvobj");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo server-object >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  std::string fs;
  ASSERT_EQ(0, zorctest::RoundtreeShell("stat -c %m " + zorctest::RoundtreeQuote(src), &fs));
  while (!fs.empty() && fs.back() == '\n') fs.pop_back();
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  const std::string dst = tmp_->file("srvobjback");
  std::string steps = "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=" + fs + " node=NODE1\n"
                      "recv diCorrTableEntry fsName=" + fs + "\nkeep fsID fsid\nrecv diEndTxn vote=1\n"
                      "send diBeginTxn\nsend diBackQry node=NODE1 fs=" + fs + " fsID=${fsid} hl=" + hl +
                      " ll=/f objType=255 owner=* bIsFSCaseSensitive=1 objState=1\n"
                      "recv-until diBackQryResp ll=/f objState=1\n"
                      "keep versId vid\nkeep objInfo oi\nkeep insDate ins\nkeep objState st\n"
                      "keep restoreOrder1 r1\nkeep restoreOrder2 r2\nkeep restoreOrder3 r3\n"
                      "keep restoreOrder4 r4\nkeep restoreOrder5 r5\nrecv-until diEndTxn vote=1\n";
  const std::string version = " fsName=" + fs + " hl=" + hl + " ll=/f fsID=${fsid} zorObjectType=1 objType=1 "
                              "versId=${vid} objInfo=${oi} insDate=${ins} objState=${st} restoreOrder1=${r1} "
                              "restoreOrder2=${r2} restoreOrder3=${r3} restoreOrder4=${r4} restoreOrder5=${r5}";
  auto restore = [&](int type, const std::string& more) {
    return "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(type) + version + more +
           " replaceFile=2 requestToken=TOKEN1 finished=1\n";
  };
  steps += restore(4, "") + "recv-until diEndTxn vote=2 reason=124\n" + restore(8, "") +
           "recv-until diEndTxn vote=2 reason=124\n" + restore(37, " destination=" + dst + "/") +
           "recv-until diEndTxn vote=1 reason=0\n" + restore(34, "") +
           "recv-until diEndTxn vote=1\n";
  for (int type : {39, 40})
    steps += restore(type, " destination=" + dst + "/vss") + "recv-until diEndTxn vote=1 reason=0\n";
  GuiRun r = inst_->Gui(KindsSignOn() + steps + "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // The destination is the object's place itself (its path, no file name of its own).
  EXPECT_EQ(testReadFile(dst), "server-object\n") << r.log;
  EXPECT_FALSE(std::filesystem::exists(dst + "/vss")) << r.log;
}

// A request names its file space by the id the file-space query gave: none (0) or
// another file space's id is refused with 163 and restores nothing, the right one
// restores; a snapshot restore needs no id.
TEST_F(RestoreKinds, ARequestMustNameItsFileSpaceById) {
  const std::string src = tmp_->file("byid");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo i >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  Result a = inst_->Run({"archive", src + "/f"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  const std::string bad = tmp_->file("byidbad"), good = tmp_->file("byidgood"), kept = tmp_->file("byidarch"),
                    snap = tmp_->file("byidsnap");
  struct Case {
    int type;
    const char* id;
    const std::string* to;
    int vote, reason;
  } cases[] = {{24, "0", &bad, 2, 163},         {3, "0", &bad, 2, 163},         {24, "987654", &bad, 2, 163},
               {3, "987654", &bad, 2, 163},     {24, "${fsid}", &good, 1, 0},   {3, "${fsid}", &kept, 1, 0},
               {33, "0", &snap, 1, 0}};
  std::string steps;
  for (const Case& c : cases)
    steps += "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(c.type) + " hl=" + src +
             " ll=/f fsID=" + c.id + " destination=" + *c.to + "/ replaceFile=2 objState=1 finished=1\n"
             "recv-until diEndTxn vote=" + std::to_string(c.vote) + " reason=" + std::to_string(c.reason) + "\n";
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + steps +
                        "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(r.log.find("fsID=987654"), std::string::npos) << r.log;
  EXPECT_NE(0, system(("test -e '" + bad + "'").c_str())) << "nothing restored";
  EXPECT_EQ(testReadFile(good + "/f"), "i\n") << r.log;
  EXPECT_EQ(testReadFile(kept + "/f"), "i\n") << r.log;
  std::string found;
  for (const char* at : {"/f", "/byid/f"})
    if (found.empty()) found = testReadFile(snap + at);
  EXPECT_EQ(found, "i\n") << r.log;
}

// The braced second look-up and its 163 are for restores, retrieves and deletions of
// archived copies and backup versions; image deletions, retention events and kind 38
// take the GUI's file-space id as it is.
TEST_F(RestoreKinds, OnlyRestoresAndDeletionsOfFilesCheckTheFileSpaceId) {
  const std::string src = tmp_->file("idexempt");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo e >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  std::string steps;
  for (int type : {30, 31, 38, 28})
    steps += "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(type) + " hl=" + src +
             " ll=/nothing-here fsID=987654 backDelType=0 eventType=1 objState=1 finished=1\n"
             "recv-until diEndTxn\nkeep reason code\nprint kind " + std::to_string(type) + " answered ${code}\n";
  GuiRun r = inst_->Gui(KindsSignOn() + steps + "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  for (int type : {30, 31, 38}) {
    const std::string said = "kind " + std::to_string(type) + " answered ";
    ASSERT_NE(r.log.find(said), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(said + "163"), std::string::npos) << r.log;
  }
  EXPECT_NE(r.log.find("kind 28 answered 163"), std::string::npos) << r.log;
}

// A folder stored both as its own file space (a virtual mount point) and inside the
// root file space: the request names the root by its id, its path first finds the
// folder's file space, and the braced name finds the root's, whose copy is restored.
TEST_F(RestoreKinds, TheFileSpaceTheIdNamesIsFoundByItsBracedName) {
  const std::string src = tmp_->file("nested");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo in-the-root >'" + src + "/f'").c_str()));
  const std::string fs = FileSpaceOf(src);
  ASSERT_FALSE(fs.empty());
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  AgentInstall vmp(tmp_->file("vmpinst"));
  vmp.AgentOptions(srv_->port(), "   VIRTUALMOUNTPOINT " + src + "\n");
  ASSERT_EQ(0, system(("echo in-its-own >'" + src + "/f'").c_str()));
  Result v = vmp.Run({"selective", src + "/f"});
  ASSERT_EQ(v.code, 0) << v.out << v.err;
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  const std::string root = tmp_->file("nestroot"), own = tmp_->file("nestown"), none = tmp_->file("nestnone");
  auto restore = [&](const std::string& fsName, const std::string& path, const std::string& id,
                     const std::string& to) {
    return "send diBeginTxn\nsend diRestore restoreType=24 fsName=" + fsName + " hl=" + path + " ll=/f fsID=" + id +
           " destination=" + to + "/ replaceFile=2 objState=1 finished=1\n";
  };
  GuiRun r = vmp.Gui(KindsSignOn() + KeepFsId(src, "rootid") +
                     "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=" + src + " node=NODE1\n"
                     "recv diCorrTableEntry fsName=" + src + "\nkeep fsID ownid\nrecv diEndTxn vote=1\n" +
                     restore(fs, hl, "${rootid}", root) + "recv-until diEndTxn vote=1 reason=0\n" +
                     restore(src, "", "${ownid}", own) + "recv-until diEndTxn vote=1 reason=0\n" +
                     restore(fs, hl, "987654", none) + "recv-until diEndTxn vote=2 reason=163\n"
                     "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(root + "/f"), "in-the-root\n") << r.log;
  EXPECT_EQ(testReadFile(own + "/f"), "in-its-own\n") << r.log;
  EXPECT_NE(0, system(("test -e '" + none + "'").c_str())) << "nothing restored";
}

// One restore of several requests in one transaction: the requests before the last are
// taken without an answer, the last answers for all.  A request that fails in the middle
// answers abort once, after the rest of the requests were read, and the connection goes
// on; a verb other than a request or a ping in their place ends the connection.
TEST_F(RestoreKinds, SeveralRequestsMakeOneRestoreWithOneAnswer) {
  const std::string src = tmp_->file("multi");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a' && echo b >'" + src + "/b' && echo c >'" +
                       src + "/c'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("multiback"), bad = tmp_->file("multibad");
  auto req = [&](int type, const char* name, const std::string& to, int finished) {
    return "send diRestore restoreType=" + std::to_string(type) + " hl=" + src + " ll=/" + name +
           " fsID=${fsid} destination=" + to + "/ replaceFile=2 objState=1 finished=" + std::to_string(finished) +
           "\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + "send diBeginTxn\n" + req(24, "a", dst, 0) + "expect-nothing\n" +
                        req(24, "b", dst, 0) + "expect-nothing\n" + req(24, "c", dst, 1) +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        // The second request is of another kind: the third is read, then one abort.
                        "send diBeginTxn\n" + req(24, "a", bad, 0) + req(3, "b", bad, 0) + req(24, "c", bad, 1) +
                        "recv-until diEndTxn vote=2 reason=113\nexpect-nothing\n"
                        // A first request that fails is answered after the last as well; a
                        // ping between them is answered.
                        "send diBeginTxn\n" + req(2, "a", bad, 0) + "expect-nothing\nsend diPing\nrecv diPing\n" +
                        req(2, "b", bad, 1) + "recv-until diEndTxn vote=2 reason=136\n"
                        "send diPing\n"
                        "recv diPing\n"
                        // Another verb in place of the next request: the abort, then the
                        // connection ends.
                        "send diBeginTxn\n" + req(2, "a", bad, 0) + "send diBeginTxn\n"
                        "recv diEndTxn vote=2 reason=136\nexpect-close\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  for (const char* f : {"a", "b", "c"})
    EXPECT_EQ(testReadFile(dst + "/" + f), std::string(f) + "\n") << f << "\n" << r.log;
  size_t answers = 0;
  for (size_t at = 0; (at = r.log.find("< diEndTxn ", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 5u) << r.log;  // the file-space query's and the four restores'
  // The abort comes after the last request was read.
  const size_t last = r.log.find("ll=\"/c\" destination=\"" + bad + "/\"");
  ASSERT_NE(last, std::string::npos) << r.log;
  EXPECT_GT(r.log.find("< diEndTxn length=27 verbVersion=1 dataOffset=27 vote=2 reason=113"), last) << r.log;
}

// A VSS restore's requests are kept in their list and restored with the last one, in
// one run with one answer; one naming another node's data (here the node's own, by
// name) reads it as that node and leaves the session as it was: a later restore of the
// same connection works as before.
TEST_F(RestoreKinds, AVssRestoreRestoresItsRequestsWithTheLast) {
  const std::string src = tmp_->file("vss");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a' && echo b >'" + src + "/b'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("vssback"), after = tmp_->file("vssafter");
  auto req = [&](int type, const char* name, const std::string& to, int finished, const std::string& more) {
    return "send diRestore restoreType=" + std::to_string(type) + " hl=" + src + " ll=/" + name +
           " fsID=${fsid} destination=" + to + "/ replaceFile=2 objState=1 requestToken=T" + name + more +
           " finished=" + std::to_string(finished) + "\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + "send diBeginTxn\n" + req(32, "a", dst, 0, "") +
                        "expect-nothing\n" + req(32, "b", dst, 1, " veBackupNode=NODE1 vssRMSList=R1") +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\n" + req(24, "a", after, 1, "") +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(dst + "/a"), "a\n") << r.log;
  EXPECT_EQ(testReadFile(dst + "/b"), "b\n") << r.log;
  EXPECT_EQ(testReadFile(after + "/a"), "a\n") << r.log;
}

// A GUI that leaves in the middle of a restore takes the restore's objects with it: the
// next connection restores as usual and the agent ends by itself, nothing left behind.
TEST_F(RestoreKinds, AGuiLeavingInTheMiddleEndsItsRestore) {
  const std::string src = tmp_->file("left");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a' && echo b >'" + src + "/b'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string gone = tmp_->file("leftgone"), dst = tmp_->file("leftback");
  auto req = [&](const char* name, const std::string& to, int finished) {
    return "send diRestore restoreType=24 hl=" + src + " ll=/" + name + " fsID=${fsid} destination=" + to +
           "/ replaceFile=2 objState=1 finished=" + std::to_string(finished) + "\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + "send diBeginTxn\n" + req("a", gone, 0) + "send diDisconnect\nexpect-close\n" +
                        "connect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
                        "authenticate secret1 one 0\nsend diBeginTxn\n" + req("a", dst, 0) + req("b", dst, 1) +
                        "recv-until diEndTxn vote=1 reason=0\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(dst + "/a"), "a\n");
  EXPECT_EQ(testReadFile(dst + "/b"), "b\n");
  EXPECT_NE(0, system(("test -e '" + gone + "'").c_str())) << "the abandoned restore wrote nothing";
}

// A destination over its 9,212 bytes fails the restore with 128 once its last request was
// read; nothing is restored.
TEST_F(RestoreKinds, AnOverlongDestinationFailsTheRestore) {
  const std::string src = tmp_->file("long");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo l >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("longback"), over = dst + "/" + std::string(4607 - dst.size() - 1, 'd');
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + "send diBeginTxn\nsend diRestore restoreType=24 hl=" + src +
                        " ll=/f fsID=${fsid} destination=" + over +
                        " replaceFile=2 objState=1 finished=0\nexpect-nothing\nsend diRestore restoreType=24 hl=" + src +
                        " ll=/f fsID=${fsid} destination=" + dst + "/ replaceFile=2 objState=1 finished=1\n"
                        "recv diEndTxn vote=2 reason=128\nsend diPing\nrecv diPing\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(0, system(("test -e '" + dst + "'").c_str())) << "nothing restored";
}

// A destination that is a symbolic link receives nothing (3027): one to a folder while
// FOLLOWSYMBOLIC is off, one that leads nowhere always.  With FOLLOWSYMBOLIC YES the
// link is handed to the restore, whose engine decides for each object (and refuses to
// write through the link).
TEST_F(RestoreKinds, ADestinationThatIsALinkIsRefused) {
  const std::string src = tmp_->file("linked");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo l >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string real = tmp_->file("real"), link = tmp_->file("tolink"), dangling = tmp_->file("dangling");
  ASSERT_EQ(0, system(("mkdir -p '" + real + "' && ln -s '" + real + "' '" + link + "' && ln -s '" +
                       tmp_->file("nowhere") + "' '" + dangling + "'").c_str()));
  auto restore = [&](const std::string& to) {
    return "send diBeginTxn\nsend diRestore restoreType=24 hl=" + src + " ll=/f fsID=${fsid} destination=" + to +
           "/ replaceFile=2 objState=1 finished=1\n";
  };
  GuiRun r = inst_->Gui(KindsSignOn() + KeepFsId(src) + restore(link) + "recv-until diEndTxn vote=2 reason=3027\n" +
                        restore(dangling) + "recv-until diEndTxn vote=2 reason=3027\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(0, system(("test -e '" + real + "/f'").c_str())) << "nothing through the link";
  EXPECT_NE(0, system(("test -e '" + tmp_->file("nowhere") + "'").c_str())) << "nothing where it led";

  AgentInstall follow(tmp_->file("follow"));
  follow.AgentOptions(srv_->port(), "   FOLLOWSYMBOLIC YES\n");
  GuiRun f = follow.Gui(KindsSignOn() + KeepFsId(src) + restore(link) + "recv-until diEndTxn vote=1\n" + restore(dangling) +
                        "recv-until diEndTxn vote=2 reason=3027\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(f.code, 0) << Explain(f);
  EXPECT_NE(f.log.find("< diRestoreResp "), std::string::npos) << "the restore ran\n" << f.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A restore that ran commits with the controller's reboot notice (0 here) even when
// some of its objects failed: each failure reached the GUI as a restore response.
TEST_F(RestoreKinds, ARestoreWithAFailedObjectCommitsWithTheRebootNotice) {
  const std::string src = tmp_->file("partfail");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo p >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/f"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string real = tmp_->file("partreal"), link = tmp_->file("partlink");
  ASSERT_EQ(0, system(("mkdir -p '" + real + "' && ln -s '" + real + "' '" + link + "'").c_str()));
  AgentInstall follow(tmp_->file("partfollow"));
  follow.AgentOptions(srv_->port(), "   FOLLOWSYMBOLIC YES\n");
  GuiRun r = follow.Gui(KindsSignOn() + KeepFsId(src) + "send diBeginTxn\nsend diRestore restoreType=24 hl=" + src +
                        " ll=/f fsID=${fsid} destination=" + link +
                        "/ replaceFile=2 objState=1 finished=1\n"
                        "recv-until diEndTxn vote=1\nkeep reason code\nprint restore ended ${code}\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(r.log.find("< diRestoreResp "), std::string::npos) << "an object failed\n" << r.log;
  EXPECT_NE(r.log.find("objectsFailed=1 "), std::string::npos) << "the statistics count it\n" << r.log;
  EXPECT_NE(r.log.find("restore ended 0\n"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace agenttest
