// RESTORE BACKUPSET run by zorc against the stand-in, whose backupset key makes a set of
// the node's file space at start-up: the whole set into a folder, one name of it, and
// the refusals before any session (names too long or with wildcards, a missing file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/peers/server/server_util.h"
#include "roundtree.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// A volume of a local set not given, with nothing left to name the objects on it and after it.
constexpr unsigned kMsgUnnamed = 1345;

class BackupSet : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tree_ = tmp_.file("tree");
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree_ + "/d").c_str(), 0755), 0);
    ASSERT_TRUE(testWriteFile(tree_ + "/d/a", "alpha\n"));
    ASSERT_TRUE(testWriteFile(tree_ + "/d/b", std::string(70000, 'b')));
  }
  // The stand-in with config, and the install folder naming it.
  void Start(const std::string& config) {
    inst_.reset();
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\n" + config);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  // An empty file, and times of the files and folders well before the restore, so that
  // a folder made anew by the restore cannot pass for the tree's.
  void OldTimesAndAnEmptyFile() {
    ASSERT_TRUE(testWriteFile(tree_ + "/d/e", ""));
    std::string out;
    ASSERT_EQ(RoundtreeShell("touch -h -d '2020-01-02 03:04:05' '" + tree_ + "/d/a' '" + tree_ + "/d/b' '" + tree_ +
                                 "/d/e' '" + tree_ + "/d' '" + tree_ + "'",
                             &out),
              0)
        << out;
  }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  TestTempDir tmp_{"zorcbset"};
  std::string tree_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(BackupSet, TheWholeSetAndOneNameComeBack) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The set is made when the server starts again.
  ASSERT_NO_FATAL_FAILURE(Start("backupset NODE1 SET1 " + testMountOf(tree_) + "\n"));
  const std::string all = tmp_.file("all");
  r = Zorc({"restore", "backupset", "SET1", "*", all + "/", "-location=server"});
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  // The set's names are the file space's: the tree's path below its mount point.
  const std::string mnt = testMountOf(tree_);
  const std::string rel = mnt == "/" ? tree_ : tree_.substr(mnt.size());
  EXPECT_EQ(testReadFile(all + rel + "/d/a"), "alpha\n") << r.out;
  EXPECT_TRUE(testReadFile(all + rel + "/d/b") == std::string(70000, 'b'));
  // One name of the set into a folder of its own.
  const std::string one = tmp_.file("one");
  r = Zorc({"restore", "backupset", "SET1", tree_ + "/d/b", one + "/", "-location=server"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testReadFile(one + "/b") == std::string(70000, 'b')) << r.out;
  struct stat st {};
  EXPECT_NE(stat((one + "/a").c_str(), &st), 0);
  // The whole set cannot go into one file.
  const std::string file = tmp_.file("onefile");
  r = Zorc({"restore", "backupset", "SET1", "*", file, "-location=server"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1082, file.c_str())), std::string::npos) << r.out << r.err;
}

// The restore checks the set's name: a server set after the sign-on the dispatcher makes
// for every RESTORE, a local set before any session.
TEST_F(BackupSet, NamesAreCheckedByTheRestore) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    unsigned msg;
    bool signedOn;
  };
  const Row rows[] = {
      {"a server set of 56 characters", {"restore", "backupset", std::string(56, 's'), "-location=server"}, 9393,
       true},
      {"a server set with a wildcard", {"restore", "backupset", "SET*", "-location=server"}, 9393, true},
      {"a file set with a wildcard", {"restore", "backupset", "/tmp/set*", "-location=file"}, 9161, false},
  };
  for (const Row& row : rows) {
    Result r = Zorc(row.args);
    EXPECT_EQ(r.code, 12) << row.name << r.out << r.err;
    EXPECT_NE(r.out.find("QJS" + std::to_string(row.msg) + "E"), std::string::npos) << row.name << r.out << r.err;
    EXPECT_EQ(r.out.find(Msg(11109)) != std::string::npos, row.signedOn) << row.name << r.out;
  }
  // A file set whose file is missing: reported with its name, no session opened.
  Result r = Zorc({"restore", "backupset", tmp_.file("nofile"), "-location=file"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(tmp_.file("nofile")), std::string::npos) << r.out << r.err;
}

// A local set that passes the checks but is no backup set: the in-process server refuses
// it, and the command fails and says so, for FILE and for TAPE.
TEST_F(BackupSet, AFileThatIsNoSetIsAFailure) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  const std::string volume = tmp_.file("set.vol");
  ASSERT_TRUE(testWriteFile(volume, "not a set\n"));
  for (const std::string& where : {std::string("file"), std::string("tape")}) {
    Result r = Zorc({"restore", "backupset", volume, "-location=" + where, "-testflags=disableconsistentrc"});
    EXPECT_GT(r.code, 0) << where << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out + r.err, std::regex("QJS[0-9]+E "))) << where << r.out << r.err;
  }
}

// The set the server made, written as three file volumes: the local query finds it, and
// the local restore (the later volumes named at the prompts) brings back what the
// server's restore of the set brings back.
TEST_F(BackupSet, FileVolumesGiveWhatTheServerGives) {
  ASSERT_NO_FATAL_FAILURE(Start("admin ADM1\n"));
  ASSERT_NO_FATAL_FAILURE(OldTimesAndAnEmptyFile());
  Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string fs = testMountOf(tree_);
  const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                              "GENERATE BACKUPSET NODE1 SETF " + fs + " DEVCLASS=FILE VOLPREFIX=P VOLSIZE=30000");
  ASSERT_GE(made.size(), 7u) << srv_->log();
  ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
  const std::string vols = tmp_.file("srv") + "/data/volumes/";
  struct stat third {};
  ASSERT_EQ(stat((vols + "P.003").c_str(), &third), 0) << "three volumes";
  r = Zorc({"query", "backupset", vols + "P.001", "-location=file"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SETF"), std::string::npos) << r.out;
  // The later volumes are named at the prompts.
  const std::string later = vols + "P.002\n" + vols + "P.003\n";
  r = Zorc({"query", "backupsetcontents", "-backupsetname=" + vols + "P.001", "-location=file"}, later);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("/d/a"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/d/b"), std::string::npos) << r.out;
  const std::string local = tmp_.file("local"), server = tmp_.file("server");
  r = Zorc({"restore", "backupset", vols + "P.001", "*", local + "/", "-location=file"}, later);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"restore", "backupset", "SETF", "*", server + "/", "-location=server"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  EXPECT_EQ(testReadFile(local + rel + "/d/a"), "alpha\n");
  EXPECT_TRUE(testReadFile(local + rel + "/d/b") == std::string(70000, 'b'));
  std::string diff;
  EXPECT_EQ(RoundtreeShell("diff -r --no-dereference '" + local + "' '" + server + "'", &diff), 0) << diff;
  // Folders with their times, the empty file, modes and owners: as the tree.
  EXPECT_EQ(RoundtreeCompare(tree_, local + rel), "");
  EXPECT_EQ(RoundtreeCompare(tree_, server + rel), "");
  // A volume not given at its prompt declines it: the restore fails and says so.
  const std::string cut = tmp_.file("cut");
  r = Zorc({"restore", "backupset", vols + "P.001", "*", cut + "/", "-location=file"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  // A volume cut short: the restore fails, writes no part of the object it held, and
  // names the volume that is short or damaged.
  struct stat second {};
  ASSERT_EQ(stat((vols + "P.002").c_str(), &second), 0);
  ASSERT_EQ(truncate((vols + "P.002").c_str(), second.st_size / 2), 0);
  const std::string shortRun = tmp_.file("short");
  r = Zorc({"restore", "backupset", vols + "P.001", "*", shortRun + "/", "-location=file"}, later + later);
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  const std::string said = r.out + r.err + testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE(said.find(vols + "P.002"), std::string::npos) << said;
  EXPECT_NE(said.find("short or damaged"), std::string::npos) << said;
  EXPECT_NE(testReadFile(shortRun + rel + "/d/b"), std::string(70000, 'b'));
}

// The same set on three emulated tapes (user labels, 64 KiB blocks), read through the
// tape emulator's library: the restore brings back what the server's restore brings back.
TEST_F(BackupSet, TapeVolumesGiveWhatTheServerGives) {
  ASSERT_NO_FATAL_FAILURE(Start("admin ADM1\n"));
  ASSERT_NO_FATAL_FAILURE(OldTimesAndAnEmptyFile());
  Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string fs = testMountOf(tree_);
  const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                              "GENERATE BACKUPSET NODE1 SETT " + fs +
                                  " DEVCLASS=TAPE BLOCKSIZE=65536 LABELS=uhl1 VOLPREFIX=T VOLSIZE=30000");
  ASSERT_GE(made.size(), 7u) << srv_->log();
  ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
  const std::string vols = tmp_.file("srv") + "/data/volumes/";
  struct stat third {};
  ASSERT_EQ(stat((vols + "T.003.tap").c_str(), &third), 0) << "three tapes";
  const std::vector<std::string> env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1",
                                        std::string("LD_PRELOAD=") + ZTAPEPRELOAD_LIB};
  const std::string local = tmp_.file("tape"), server = tmp_.file("server");
  r = inst_->Run({"restore", "backupset", vols + "T.001.tap", "*", local + "/", "-location=tape", "-password=secret1"},
                 vols + "T.002.tap\n" + vols + "T.003.tap\n", env);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"restore", "backupset", "SETT", "*", server + "/", "-location=server"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  EXPECT_TRUE(testReadFile(local + rel + "/d/b") == std::string(70000, 'b'));
  std::string diff;
  EXPECT_EQ(RoundtreeShell("diff -r --no-dereference '" + local + "' '" + server + "'", &diff), 0) << diff;
  EXPECT_EQ(RoundtreeCompare(tree_, local + rel), "");
}

// A set on file volumes that cannot be read to its end: the object the restore held when
// the set gave out is named and counted failed, and the run says that a volume is short,
// damaged or missing (no server took part, so none refused anything).  The files after
// the one in hand come back where the reader can go on past the damage, and are said to
// be beyond naming where it cannot.
class BrokenSet : public BackupSet {
 protected:
  void SetUp() override {
    BackupSet::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start("admin ADM1\n"));
    // Small files after b: on the volumes after the one b begins on.
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(testWriteFile(tree_ + "/d/c" + std::to_string(i), After(i)));
    Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    fs_ = testMountOf(tree_);
    const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                                "GENERATE BACKUPSET NODE1 SETF " + fs_ + " DEVCLASS=FILE VOLPREFIX=P VOLSIZE=30000");
    ASSERT_GE(made.size(), 7u) << srv_->log();
    ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
    vols_ = tmp_.file("srv") + "/data/volumes/";
    rel_ = fs_ == "/" ? tree_ : tree_.substr(fs_.size());
  }
  static std::string After(int i) { return "after b " + std::to_string(i) + "\n"; }
  // What a broken read must show: the exit, the reason, no refusal, the counts.
  void ExpectBroken(const Result& r, const std::string& held, const std::string& row) {
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.code, 12) << row << said;
    EXPECT_NE(said.find("short, damaged or missing"), std::string::npos) << row << said;
    EXPECT_EQ(said.find("refused the operation"), std::string::npos) << row << said;
    if (!held.empty()) {
      EXPECT_EQ(Count(said, held + ": not restored"), 1u) << row << ": the object in hand is not named once\n"
                                                          << said;
      EXPECT_NE(said.find(Msg(14959, "1")), std::string::npos) << row << ": not counted failed\n" << said;
    }
  }
  // The files after b came back whole.
  void ExpectAfterB(const std::string& out, const std::string& row) {
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(testReadFile(out + rel_ + "/d/c" + std::to_string(i)), After(i)) << row << ": c" << i;
  }
  std::string fs_, vols_, rel_;
};

TEST_F(BrokenSet, TheObjectInHandIsNamedAndCountedAndTheVolumeIsSaidToBeShortDamagedOrMissing) {
  const std::string later = vols_ + "P.002\n" + vols_ + "P.003\n";
  struct Row {
    const char* name;
    std::string input;
  };
  // b (70,000 bytes) crosses from P.001 into P.002: the question for P.002 comes inside it.
  const Row rows[] = {
      {"the next volume answered with an empty line", "\n"},
      {"the next volume answered by the end of the input", ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string out = tmp_.file("out" + std::to_string(++n));
    Result r = Zorc({"restore", "backupset", vols_ + "P.001", "*", out + "/", "-location=file"}, row.input);
    ExpectBroken(r, rel_ + "/d/b", row.name);
    EXPECT_NE(testReadFile(out + rel_ + "/d/b"), std::string(70000, 'b')) << row.name;
    // The objects after b are on the volume not given and the table of contents on the
    // last one: nothing can name them, and the run says so for the volume.
    EXPECT_NE(r.out.find(Msg(kMsgUnnamed, 2, (vols_ + "P.001").c_str())), std::string::npos) << row.name << r.out;
  }
  // The header of the last object that starts on P.001 (b's) zeroed: the name is gone
  // with it, and the run still says why it stopped.
  const std::string volume = testReadFile(vols_ + "P.001");
  const std::string objectHeader("\x08\xA5\x00\x00\x10\x00", 6);
  const size_t last = volume.rfind(objectHeader);
  ASSERT_NE(last, std::string::npos);
  ASSERT_GE(last, 2u);
  std::string zeroed = volume;
  zeroed.replace(last - 2, 12, std::string(12, '\0'));
  ASSERT_TRUE(testWriteFile(vols_ + "P.001", zeroed));
  Result z = Zorc({"restore", "backupset", vols_ + "P.001", "*", tmp_.file("zeroed") + "/", "-location=file"}, later);
  ExpectBroken(z, "", "a zeroed object header");
  // The object the reader could not read is counted failed: a failed run never shows 0 failed.
  const std::string failedHead = Head(14959);
  const size_t at = z.out.find(failedHead);
  ASSERT_NE(at, std::string::npos) << z.out;
  const std::string failedLine = z.out.substr(at + failedHead.size(), z.out.find('\n', at) - at - failedHead.size());
  EXPECT_EQ(std::stol(failedLine), 1) << z.out;
  ExpectAfterB(tmp_.file("zeroed"), "a zeroed object header");
  ASSERT_TRUE(testWriteFile(vols_ + "P.001", volume));
  // P.001 cut inside b's data.
  struct stat first {};
  ASSERT_EQ(stat((vols_ + "P.001").c_str(), &first), 0);
  ASSERT_EQ(truncate((vols_ + "P.001").c_str(), first.st_size - 4000), 0);
  const std::string out = tmp_.file("short");
  Result r = Zorc({"restore", "backupset", vols_ + "P.001", "*", out + "/", "-location=file"}, later + later);
  ExpectBroken(r, rel_ + "/d/b", "P.001 cut short");
  // P.002 given again at the repeated question: P.001 is taken to be short, the reader
  // goes on at the next object on P.002, and the objects after b come back.
  ExpectAfterB(out, "P.001 cut short");
  EXPECT_NE(r.out.find(Msg(1342, (vols_ + "P.001").c_str())), std::string::npos) << r.out;
}

// A stat line's number; -1 when it is not there.
long StatOf(const std::string& out, const std::string& label) {
  const size_t at = out.rfind(label);
  if (at == std::string::npos) return -1;
  return std::stol(out.substr(at + label.size()));
}

// A set whose header of one object is zeroed: the reader goes on at the next object, so
// the intact objects after it come back, and the one lost is named and counted failed.
TEST_F(BackupSet, TheObjectsAfterAZeroedObjectHeaderComeBackAndTheLostOneIsCounted) {
  ASSERT_NO_FATAL_FAILURE(Start("admin ADM1\n"));
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(testWriteFile(tree_ + "/d/c" + std::to_string(i), "after b " + std::to_string(i) + "\n"));
  Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string fs = testMountOf(tree_);
  const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                              "GENERATE BACKUPSET NODE1 SETZ " + fs + " DEVCLASS=FILE VOLPREFIX=Z");
  ASSERT_GE(made.size(), 7u) << srv_->log();
  ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
  const std::string vol = tmp_.file("srv") + "/data/volumes/Z.001";
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  const std::string whole = tmp_.file("whole");
  r = Zorc({"restore", "backupset", vol, "*", whole + "/", "-location=file"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string restored = "Total number of objects restored:", failed = "Total number of objects failed:";
  const long all = StatOf(r.out, restored);
  ASSERT_GT(all, 7) << r.out;
  // The header of b: the last object header before its data.
  const std::string volume = testReadFile(vol);
  const std::string objectHeader("\x08\xA5\x00\x00\x10\x00", 6);
  const size_t data = volume.find(std::string(512, 'b'));
  ASSERT_NE(data, std::string::npos);
  const size_t head = volume.rfind(objectHeader, data);
  ASSERT_NE(head, std::string::npos);
  ASSERT_GE(head, 2u);
  std::string zeroed = volume;
  zeroed.replace(head - 2, 12, std::string(12, '\0'));
  ASSERT_TRUE(testWriteFile(vol, zeroed));
  const std::string out = tmp_.file("zeroed");
  r = Zorc({"restore", "backupset", vol, "*", out + "/", "-location=file"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_EQ(testReadFile(out + rel + "/d/a"), "alpha\n") << r.out;
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(testReadFile(out + rel + "/d/c" + std::to_string(i)), "after b " + std::to_string(i) + "\n")
        << "c" << i << "\n" << r.out;
  EXPECT_FALSE(std::filesystem::exists(out + rel + "/d/b")) << r.out;
  EXPECT_EQ(StatOf(r.out, restored), all - 1) << r.out;
  EXPECT_EQ(StatOf(r.out, failed), 1) << r.out;
  EXPECT_NE((r.out + r.err).find("short, damaged or missing"), std::string::npos) << r.out << r.err;
  // The set's table of contents names the object whose header was lost.
  EXPECT_EQ(Count(r.out + r.err, rel + "/d/b: not restored"), 1u) << r.out << r.err;
}

// A file pattern restores the same objects from a local set as from the server, with and
// without SUBDIR.
TEST_F(BackupSet, ASpecRestoresFromASetWhatItRestoresFromTheServer) {
  ASSERT_NO_FATAL_FAILURE(Start("admin ADM1\n"));
  ASSERT_EQ(mkdir((tree_ + "/d/s").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree_ + "/d/b2").c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(tree_ + "/d/s/b", "below\n"));
  ASSERT_TRUE(testWriteFile(tree_ + "/d/s/c", "other\n"));
  ASSERT_TRUE(testWriteFile(tree_ + "/d/b2/x", "in a folder\n"));
  Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string fs = testMountOf(tree_);
  const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                              "GENERATE BACKUPSET NODE1 SETS " + fs + " DEVCLASS=FILE VOLPREFIX=S");
  ASSERT_GE(made.size(), 7u) << srv_->log();
  ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
  const std::string vol = tmp_.file("srv") + "/data/volumes/S.001";
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  const std::string braced = "{" + fs + "}" + rel;
  const struct {
    std::string pattern;
    bool subdir;
  } rows[] = {
      {braced + "/d/b", true},   {braced + "/d/b", false}, {braced + "/d/*", true}, {braced + "/d/*", false},
      {braced + "/d/s", true},   {braced + "/d/s/*", true}, {braced + "/d/b*", true}, {braced + "/d/b*", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string what = row.pattern + (row.subdir ? " -subdir=yes" : "");
    ++n;
    const std::string fromServer = tmp_.file("srvout" + std::to_string(n)), fromSet = tmp_.file("setout" + std::to_string(n));
    std::vector<std::string> sub;
    if (row.subdir) sub.push_back("-subdir=yes");
    std::vector<std::string> a = {"restore", row.pattern, fromServer + "/"};
    a.insert(a.end(), sub.begin(), sub.end());
    Result srv = Zorc(a);
    std::vector<std::string> b = {"restore", "backupset", vol, row.pattern, fromSet + "/", "-location=file"};
    b.insert(b.end(), sub.begin(), sub.end());
    Result set = Zorc(b);
    EXPECT_EQ(set.code, srv.code) << what << "\nserver:\n" << srv.out << "\nset:\n" << set.out;
    std::string diff;
    EXPECT_EQ(RoundtreeShell("mkdir -p '" + fromServer + "' '" + fromSet + "' && cd '" + fromServer +
                                 "' && find . -type f | sort > ../list" + std::to_string(n) + ".srv && cd '" + fromSet +
                                 "' && find . -type f | sort > ../list" + std::to_string(n) + ".set && diff ../list" +
                                 std::to_string(n) + ".srv ../list" + std::to_string(n) + ".set",
                             &diff),
              0)
        << what << "\n" << diff << "\nserver:\n" << srv.out << "\nset:\n" << set.out;
  }
}

// Ctrl-C at the question for a set's next volume ends the run by its own exit, with the
// stop's code and message and the terminal as it was found.
TEST_F(BrokenSet, CtrlCAtTheVolumeQuestionEndsTheRun) {
  Terminal t(*inst_, {"restore", "backupset", vols_ + "P.001", "*", tmp_.file("asked") + "/", "-location=file",
                      "-password=secret1"},
             24, 200, {"TERM=dumb"});
  const bool asked = t.Expect(Head(11356));
  ASSERT_TRUE(asked) << t.output();
  t.Type("\x03");
  const int code = t.Finish();
  EXPECT_EQ(code, 8) << t.output();
  EXPECT_NE(t.output().find(Head(2820)), std::string::npos) << t.output();
  EXPECT_TRUE(t.SettingsAsFound()) << t.output();
}

}  // namespace
}  // namespace zorctest
