// What a restore leaves behind on both roads (the no-query road and the one that queries
// first, -latest), run by the real zorc against the stand-in over trees zorc backed up:
// a restore killed inside a file leaves no part of it under its name and a second run
// makes the tree whole; an object refused or damaged fails alone, reported with its
// name, and the rest of the tree comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/fio/attrib.h"
#include "roundtree.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

struct Road {
  const char* name;
  std::vector<std::string> extra;  // what the command adds to take the road
};
const Road kRoads[] = {{"nqr", {}}, {"query", {"-latest"}}};

class RestRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    StartServer("");
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  // The stand-in on the same inventory with another configuration.
  void StartServer(const std::string& config) {
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "dedup = on\nadd_funcbits 16 21 33 34 40 46 49\n" + config);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    if (inst_) inst_->Options(srv_->port(), "");
  }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  // Backs src up (a folder zorc makes a file space of).
  void Backup(const std::string& src) {
    Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  }
  std::vector<std::string> RestoreArgs(const Road& road, const std::string& src, const std::string& dst) {
    std::vector<std::string> a = {"restore", src + "/*", dst + "/", "-subdir=yes"};
    a.insert(a.end(), road.extra.begin(), road.extra.end());
    return a;
  }
  // Adds file space /fs and stores objects there as the backup engine sends them (store
  // gets the session and the file space's id inside one transaction).
  template <class Store>
  void StoreInFs(Store store) {
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s, fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s, nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    uint32_t id = 0;
    while (cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType) == 0) id = info.fsID;
    ASSERT_NE(id, 0u);
    ASSERT_EQ(cuBeginTxn(s), 0);
    store(s, id);
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    s->sessClose();
  }
  TestTempDir tmp_{"zorcroads"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

// The names below root, relative, sorted (dot files too).
std::vector<std::string> Names(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().string().substr(root.size()));
  std::sort(out.begin(), out.end());
  return out;
}

// The first descriptor of process pid open on a regular file below dir with data in it.
bool WritingBelow(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string fd = fds + "/" + e->d_name;
    char target[4096];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    struct stat st;
    if (std::string(target).rfind(dir + "/", 0) == 0 && stat(fd.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > 0)
      found = true;
  }
  closedir(d);
  return found;
}

// zorc killed (SIGKILL) while it writes a file: nothing half-written stands under the
// file's name or beside it, and a second run (RESTART RESTORE on the no-query road, the
// same restore with REPLACE NO on the other, so a file left whole is kept as it is)
// brings the tree back equal to its source.
TEST_F(RestRoads, AKilledRestoreLeavesNoPartOfAFileAndASecondRunMakesTheTreeWhole) {
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src + "/k");
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(testWriteFile(src + "/k/f" + std::to_string(i), testRandomBytes(600000, i)));
  Backup(src);
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string dst = tmp_.file(std::string("out-") + road.name);
    std::filesystem::create_directories(dst);
    // Slow enough that the restore is always inside a file when it is killed.
    StartServer("fault throughput_cap 300000\n");
    if (HasFatalFailure()) return;
    std::vector<std::string> args = RestoreArgs(road, src, dst);
    args.push_back("-password=secret1");
    Install::Launch launch = inst_->Prepare(args, inst_->Environment({"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}));
    pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(inst_->dir().c_str()) != 0) _exit(126);
      launch.Exec();
    }
    ASSERT_GT(pid, 0);
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
      writing = WritingBelow(pid, dst);
      if (!writing) usleep(10000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the restore never wrote a file";
    ASSERT_TRUE(WIFSIGNALED(status));
    // Every file below the destination is whole; no other name stands there.
    for (const std::string& rel : Names(dst)) {
      const std::string path = dst + rel;
      if (std::filesystem::is_directory(path)) continue;
      const std::string source = src.substr(0, src.rfind('/')) + rel;
      EXPECT_TRUE(std::filesystem::exists(source)) << rel << " is not a name of the tree";
      if (std::filesystem::exists(source)) {
        EXPECT_TRUE(testReadFile(path) == testReadFile(source))
            << rel << " is not whole: " << std::filesystem::file_size(path) << " of "
            << std::filesystem::file_size(source) << " bytes";
      }
    }
    StartServer("");
    if (HasFatalFailure()) return;
    Result again = std::string(road.name) == "nqr" ? Zorc({"restart", "restore"}, "1\n")
                                                   : Zorc([&] {
                                                       auto a = RestoreArgs(road, src, dst);
                                                       a.push_back("-replace=no");
                                                       return a;
                                                     }());
    EXPECT_EQ(again.code, 0) << again.out << again.err << srv_->log();
    EXPECT_EQ(RoundtreeCompare(src, dst + "/tree"), "") << again.out;
    EXPECT_EQ(Names(dst + "/tree"), Names(src));
  }
}

// One deduplicated object whose digest the server gets wrong (the third object it
// sends): that object fails with 6300, reported once with its name, and every other
// object of the tree is restored whole.
TEST_F(RestRoads, ADamagedDeduplicatedObjectFailsAloneAndTheRestComesBack) {
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src + "/d");
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(testWriteFile(src + "/d/f" + std::to_string(i), testRandomBytes(300000, 10 + i)));
  Result b = Zorc({"incremental", src + "/", "-subdir=yes", "-deduplication=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err << srv_->log();
  StartServer("fault wrong_md5 nth=3\n");
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string dst = tmp_.file(std::string("dmg-") + road.name);
    Result r = Zorc(RestoreArgs(road, src, dst));
    EXPECT_EQ(r.code, 12) << r.out << r.err;
    int failed = 0, whole = 0;
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "/tree/d/f" + std::to_string(i);
      if (!std::filesystem::exists(dst + name)) {
        ++failed;
        const std::string source = src.substr(0, src.rfind('/')) + name;
        EXPECT_NE(r.out.find("The operation on " + source + " failed (return code 6300)"), std::string::npos)
            << name << " is not named\n"
            << r.out;
      } else if (testReadFile(dst + name) == testReadFile(src.substr(0, src.rfind('/')) + name)) {
        ++whole;
      }
    }
    EXPECT_EQ(failed, 1) << r.out;
    EXPECT_EQ(whole, 4) << r.out;
    EXPECT_NE(r.out.find("6300"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total number of objects failed:          1"), std::string::npos) << r.out;
  }
}

// A symbolic link planted in the destination at a folder the restore writes into: the
// restore never writes through it; every object below it is reported failed with its
// name (126), and every other object of the tree is restored.
TEST_F(RestRoads, AnObjectRefusedAtAPlantedLinkFailsAloneAndTheRestComesBack) {
  const std::string src = tmp_.file("tree");
  for (const char* d : {"/a", "/b", "/c"}) std::filesystem::create_directories(src + d);
  for (const char* f : {"/a/1", "/a/2", "/b/1", "/b/2", "/c/1", "/c/2"})
    ASSERT_TRUE(testWriteFile(src + f, std::string("contents of ") + f));
  Backup(src);
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string dst = tmp_.file(std::string("planted-") + road.name);
    const std::string elsewhere = tmp_.file(std::string("elsewhere-") + road.name);
    std::filesystem::create_directories(dst + "/tree");
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(symlink(elsewhere.c_str(), (dst + "/tree/b").c_str()), 0);
    Result r = Zorc(RestoreArgs(road, src, dst));
    EXPECT_EQ(r.code, 12) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "written through the link\n" << r.out;
    for (const char* f : {"/a/1", "/a/2", "/c/1", "/c/2"})
      EXPECT_EQ(testReadFile(dst + "/tree" + f), std::string("contents of ") + f) << f << "\n" << r.out;
    // The folder the link stands for and the two files in it, each once, by the name
    // that could not be written.
    auto count = [&](const std::string& text) {
      size_t n = 0;
      for (size_t at = 0; (at = r.out.find(text, at)) != std::string::npos; at += text.size()) ++n;
      return n;
    };
    for (const char* f : {"/b", "/b/1", "/b/2"})
      EXPECT_EQ(count(dst + "/tree" + f + ": the path is occupied by another object (return code 126)."), 1u)
          << f << "\n" << r.out;
    EXPECT_EQ(count("the path is occupied by another object (return code 126)."), 3u) << r.out;
    EXPECT_NE(r.out.find("Total number of objects failed:          3"), std::string::npos) << r.out;
  }
}

// Objects a restore cannot write are reported with their names and counted as failed,
// the same way on both roads: a file whose destination path passes the length limit,
// and stored symbolic links without a target (no data, or data without text).
TEST_F(RestRoads, ObjectsThatCannotBeWrittenAreReportedAndCounted) {
  const std::string src = tmp_.file("fsrc");
  const std::string longDir = std::string(150, 'L');
  std::filesystem::create_directories(src + "/x/" + longDir);
  ASSERT_TRUE(testWriteFile(src + "/x/short", "short"));
  ASSERT_TRUE(testWriteFile(src + "/x/" + longDir + "/far", "far"));
  ASSERT_EQ(symlink("target", (src + "/x/link").c_str()), 0);
  StoreInFs([&](Sess_o* s, uint32_t id) {
    for (const std::string& rel : {std::string("/x"), std::string("/x/short"), "/x/" + longDir,
                                   "/x/" + longDir + "/far", std::string("/x/link")})
      ASSERT_EQ(restorestore::StorePath(s, id, src, rel), 0) << rel;
    // Two links without a target: one stored without data, one whose data holds no text.
    fileSpec_t* local = fmNewFileSpec(src.c_str(), "/x", "/link");
    Attrib a;
    memset(&a, 0, sizeof a);
    ASSERT_EQ(fioGetAttrib(local, &a, 0), 0);
    fmDeleteFileSpec(local);
    a.size = 0;
    ASSERT_EQ(restorestore::StoreObject(s, id, "/x", "/nodata", a, "", 1), 0);
    a.size = 6;
    ASSERT_EQ(restorestore::StoreObject(s, id, "/x", "/notext", a, "", 1), 0);
  });
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    // A destination folder deep enough that the long folder's file passes the limit.
    std::string dst = tmp_.file(std::string("far-") + road.name);
    while (dst.size() < 880) dst += "/" + std::string(std::min<size_t>(200, 880 - dst.size()), 'd');
    std::filesystem::create_directories(dst);
    std::vector<std::string> args = {"restore", "/fs/x/*", dst + "/", "-subdir=yes"};
    args.insert(args.end(), road.extra.begin(), road.extra.end());
    Result r = Zorc(args);
    // The long names make the output long: what is checked is said without it.
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(testReadFile(dst + "/x/short"), "short");
    EXPECT_EQ(std::filesystem::read_symlink(dst + "/x/link").string(), "target");
    // Every object not there is named (the folder whose own name passes the limit may go
    // too), and counted.
    int missing = 0;
    for (const std::string& name : {"/x/" + longDir, "/x/" + longDir + "/far", std::string("/x/nodata"),
                                    std::string("/x/notext")}) {
      if (std::filesystem::exists(std::filesystem::symlink_status(dst + name))) continue;
      ++missing;
      const std::string named = name.size() > 60 ? name.substr(name.size() - 60) : name;
      bool found = false;
      for (size_t at = 0; !found && (at = r.out.find(named, at)) != std::string::npos; ++at) {
        const size_t eol = r.out.find('\n', at);
        const std::string rest = r.out.substr(at + named.size(), eol - at - named.size());
        found = rest.find("return code 128") != std::string::npos || rest.find("without a target") != std::string::npos;
      }
      EXPECT_TRUE(found) << "..." << named << " is not reported";
    }
    EXPECT_GE(missing, 3);
    EXPECT_FALSE(std::filesystem::exists(dst + "/x/" + longDir + "/far"));
    const std::string failed = "Total number of objects failed:";
    const size_t at = r.out.find(failed);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoi(r.out.substr(at + failed.size())), missing) << r.out;
  }
}

// The existing-file question on a pseudo-terminal, on both roads: under REPLACE PROMPT
// the answer decides (this one, every one, skip every one, end the restore); under
// REPLACE NO nothing is asked and each skipped file is reported once; under REPLACE ALL
// nothing is asked and the files are replaced.
TEST_F(RestRoads, TheExistingFileQuestionDecidesUnderPromptAndIsNotAskedOtherwise) {
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src + "/p");
  ASSERT_TRUE(testWriteFile(src + "/p/x", "stored x"));
  ASSERT_TRUE(testWriteFile(src + "/p/y", "stored y"));
  Backup(src);
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    const char* replace;
    std::vector<const char*> answers;  // typed at each question, in order
    int code;
    const char* x;                     // the files afterwards
    const char* y;
    size_t skipped;                    // "was skipped" lines
  } rows[] = {
      {"prompt: this one, then skip every one", "prompt", {"1", "4"}, 4, "stored x", "local y", 1},
      {"prompt: every one", "prompt", {"2"}, 0, "stored x", "stored y", 0},
      {"prompt: skip every one", "prompt", {"4"}, 4, "local x", "local y", 2},
      {"prompt: end the restore", "prompt", {"A"}, 8, "local x", "local y", 0},
      {"no", "no", {}, 4, "local x", "local y", 2},
      {"all", "all", {}, 0, "stored x", "stored y", 0},
  };
  int n = 0;
  for (const Road& road : kRoads) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(road.name) + ": " + r.name);
      const std::string dst = tmp_.file("ask" + std::to_string(++n));
      std::filesystem::create_directories(dst + "/tree/p");
      ASSERT_TRUE(testWriteFile(dst + "/tree/p/x", "local x"));
      ASSERT_TRUE(testWriteFile(dst + "/tree/p/y", "local y"));
      std::vector<std::string> args = RestoreArgs(road, src, dst);
      args.push_back(std::string("-replace=") + r.replace);
      args.push_back("-password=secret1");
      Terminal t(*inst_, args, 24, 200, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
      for (const char* a : r.answers) {
        ASSERT_TRUE(t.Expect("Your choice")) << t.output();
        t.Type(std::string(a) + "\r");
      }
      EXPECT_EQ(t.Finish(), r.code) << t.output();
      const std::string& out = t.output();
      size_t asked = 0, skipped = 0;
      for (size_t at = 0; (at = out.find("--- User action is required ---", at)) != std::string::npos; ++at) ++asked;
      for (size_t at = 0; (at = out.find("exists already; it was skipped.", at)) != std::string::npos; ++at)
        ++skipped;
      EXPECT_EQ(asked, r.answers.size()) << out;
      EXPECT_EQ(skipped, r.skipped) << out;
      EXPECT_EQ(testReadFile(dst + "/tree/p/x"), r.x) << out;
      EXPECT_EQ(testReadFile(dst + "/tree/p/y"), r.y) << out;
    }
  }
}

// A destination that cannot take the objects, on both roads: a read-only file system,
// and a name held by a file where the folder goes. Each object not restored is named by
// its destination with the system's reason, and counted failed.
TEST_F(RestRoads, ADestinationThatCannotBeWrittenNamesItAndCountsEveryObject) {
  const std::string src = tmp_.file("wtree");
  std::filesystem::create_directories(src);
  for (const char* f : {"/a", "/b", "/c"}) ASSERT_TRUE(testWriteFile(src + f, std::string("data ") + f));
  Backup(src);
  if (HasFatalFailure()) return;
  const std::string ro = tmp_.file("ro");
  std::filesystem::create_directories(ro);
  if (mount("zorro", ro.c_str(), "tmpfs", MS_RDONLY, "size=1048576,mode=0755") != 0)
    GTEST_SKIP() << "a read-only file system cannot be mounted here: " << strerror(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{ro};
  int n = 0;
  for (const Road& road : kRoads) {
    const struct {
      const char* name;
      std::string dst;
      std::string reason;
    } cases[] = {
        {"read-only", ro, strerror(EROFS)},
        {"occupied", tmp_.file("occ" + std::to_string(++n)), ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      if (std::string(c.name) == "occupied") {
        std::filesystem::create_directories(c.dst);
        ASSERT_TRUE(testWriteFile(c.dst + "/wtree", "a file where the folder goes"));
      }
      Result r = Zorc(RestoreArgs(road, src, c.dst));
      EXPECT_EQ(r.code, 12) << r.out << r.err;
      const std::string all = r.out + r.err;
      const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
      int missing = 0;
      for (const char* f : {"/a", "/b", "/c"}) {
        EXPECT_FALSE(std::filesystem::exists(c.dst + "/wtree" + std::string(f)));
        ++missing;
      }
      // The destination is named, not the source; with the system's reason.
      EXPECT_NE(all.find(c.dst + "/wtree"), std::string::npos) << all;
      EXPECT_EQ(all.find(src + "/a"), std::string::npos) << all;
      if (!c.reason.empty()) {
        EXPECT_NE(all.find(c.reason), std::string::npos) << all;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
      }
      const std::string failed = "Total number of objects failed:";
      const size_t at = r.out.find(failed);
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_GE(std::stoi(r.out.substr(at + failed.size())), missing) << r.out;
    }
  }
}

// A restore the server drops leaves a restartable restore that holds the file space:
// the restore says it can be restarted or cancelled and that backups of the file space
// wait for that; a backup in the meantime counts every object it could not store as
// failed, naming it; once the restore is cancelled the backup goes through.
TEST_F(RestRoads, ARestoreLeftRestartableHoldsBackupsAndTheyCountWhatTheyCouldNotStore) {
  const std::string src = tmp_.file("htree");
  std::filesystem::create_directories(src + "/k");
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(testWriteFile(src + "/k/f" + std::to_string(i), testRandomBytes(100000, static_cast<unsigned>(i))));
  Backup(src);
  if (HasFatalFailure()) return;
  StartServer("fault drop_restore 150000 nth=1\n");
  inst_->Options(srv_->port(), "   COMMRESTARTDURATION 0\n");
  const std::string dst = tmp_.file("hdst");
  std::filesystem::create_directories(dst);
  Result r = Zorc({"restore", src + "/*", dst + "/", "-subdir=yes"});
  EXPECT_NE(r.code, 0) << r.out << r.err;
  const std::string told = r.out + r.err;
  EXPECT_NE(told.find("RESTART RESTORE"), std::string::npos) << told;
  EXPECT_NE(told.find("CANCEL RESTORE"), std::string::npos) << told;
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(testWriteFile(src + "/k/f" + std::to_string(i), testRandomBytes(100000, static_cast<unsigned>(10 + i))));
  r = Zorc({"incremental", src + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  const std::string failed = "Total number of objects failed:";
  const size_t at = r.out.find(failed);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_GE(std::stoi(r.out.substr(at + failed.size())), 4) << r.out;
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(log.find(src + "/k/f" + std::to_string(i)), std::string::npos) << "f" << i << " is not named\n" << log;
  r = Zorc({"cancel", "restore"}, "1\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"incremental", src + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// The folder the operand names comes back with its source's times on every road (the
// no-query road, and the roads that query first: -latest and -disablenqr=yes), as do the
// folders and files below it.
TEST_F(RestRoads, TheTopFolderKeepsItsSourcesTimeOnEveryRoad) {
  const std::string src = tmp_.file("ttree");
  std::filesystem::create_directories(src + "/p");
  ASSERT_TRUE(testWriteFile(src + "/p/x", "x"));
  ASSERT_TRUE(testWriteFile(src + "/y", "y"));
  for (const std::string& rel : {std::string("/p/x"), std::string("/y"), std::string("/p"), std::string("")}) {
    struct timeval tv[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(lutimes((src + rel).c_str(), tv), 0) << rel;
  }
  Backup(src);
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } roads[] = {{"nqr", {}}, {"latest", {"-latest"}}, {"disablenqr", {"-disablenqr=yes"}}};
  int n = 0;
  for (const auto& road : roads)
    for (const bool there : {false, true}) {
    SCOPED_TRACE(std::string(road.name) + (there ? ": into the folder there already" : ": into an empty folder"));
    const std::string dst = tmp_.file(std::string("top-") + road.name + std::to_string(++n));
    std::filesystem::create_directories(there ? dst + "/ttree" : dst);
    std::vector<std::string> args = {"restore", src + "/*", dst + "/", "-subdir=yes", "-replace=all"};
    args.insert(args.end(), road.extra.begin(), road.extra.end());
    Result r = Zorc(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const std::string& rel : {std::string(""), std::string("/p"), std::string("/p/x"), std::string("/y")}) {
      struct stat a{}, b{};
      ASSERT_EQ(lstat((src + rel).c_str(), &a), 0) << rel;
      ASSERT_EQ(lstat((dst + "/ttree" + rel).c_str(), &b), 0) << rel << "\n" << r.out;
      EXPECT_EQ(b.st_mtime, a.st_mtime) << "ttree" << rel << "\n" << r.out;
    }
  }
}

// The number after a statistics line's text in out, -1 without the line.
long StatAfter(const std::string& out, unsigned msg) {
  const std::string head = Head(msg);
  const size_t at = out.find(head);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + head.size(); i < out.size() && out[i] != '\n'; ++i)
    if (isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
  return digits.empty() ? -1 : std::stol(digits);
}

// A file pattern under an existing folder that matches no file, on every road and with the
// options that choose one: the restore says that nothing matches and does not end 0; no
// folder is made for it, and none is counted restored.
TEST_F(RestRoads, AFileSpecThatMatchesNothingSaysSoAndRestoresNothing) {
  const std::string src = tmp_.file("msrc");
  std::filesystem::create_directories(src + "/d000/sub");
  ASSERT_TRUE(testWriteFile(src + "/d000/one", "one"));
  ASSERT_TRUE(testWriteFile(src + "/d000/sub/two", "two"));
  Backup(src);
  if (HasFatalFailure()) return;
  const std::vector<std::vector<std::string>> options = {
      {}, {"-subdir=yes"}, {"-disablenqr=yes"}, {"-subdir=yes", "-disablenqr=yes"}, {"-latest"}};
  int n = 0;
  for (const auto& extra : options) {
    std::string label;
    for (const std::string& e : extra) label += e + " ";
    SCOPED_TRACE(label);
    const std::string pattern = src + "/d000/nosuch*";
    const std::string dst = tmp_.file("nomatch" + std::to_string(++n));
    std::filesystem::create_directories(dst);
    std::vector<std::string> args = {"restore", pattern, dst + "/"};
    args.insert(args.end(), extra.begin(), extra.end());
    Result r = Zorc(args);
    EXPECT_NE(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(Head(1302)), std::string::npos) << r.out << r.err;
    // The run's failure names the file space of the request.
    EXPECT_NE(r.out.find(Msg(1302, "/", "", "")), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Names(dst), std::vector<std::string>{}) << r.out;
    EXPECT_LE(StatAfter(r.out, 14955), 0) << r.out;
  }
}

// A destination folder nothing may be written into, answered "skip every object that is
// denied" at the first question: no further question comes, and each file not restored
// is named and counted failed, with the folder whose own attributes could not be set.
TEST_F(RestRoads, SkippingEveryDeniedObjectCountsEachOne) {
  constexpr int kFiles = 6;
  const std::string src = tmp_.file("dsrc");
  std::filesystem::create_directories(src + "/d");
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(testWriteFile(src + "/d/f" + std::to_string(i), "data"));
  Backup(src);
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string dst = tmp_.file(std::string("denied-") + road.name);
    std::filesystem::create_directories(dst + "/d");
    if (system(("chattr +i '" + dst + "/d' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no immutable folder can be made here";
    std::vector<std::string> args = {"restore", src + "/d/*", dst + "/"};
    args.insert(args.end(), road.extra.begin(), road.extra.end());
    args.push_back("-password=secret1");
    Terminal t(*inst_, args, 24, 200);
    const bool asked = t.Expect("Your choice");
    if (asked) t.Type("4\r");
    const int code = t.Finish();
    (void)!system(("chattr -i '" + dst + "/d'").c_str());
    ASSERT_TRUE(asked) << t.output();
    const std::string& out = t.output();
    EXPECT_NE(code, 0) << out;
    EXPECT_EQ(Count(out, "--- User action is required ---"), 1u) << out;
    EXPECT_EQ(FilesBelow(dst), 0) << out;
    // Each file is named as skipped, and counted with the folder it could not go into.
    for (int i = 0; i < kFiles; ++i) {
      const std::string f = dst + "/d/f" + std::to_string(i);
      const std::string named = Msg(1375, f.c_str(), "", "");
      EXPECT_EQ(Count(out, named.substr(0, named.find('\n')) + "\r"), 1u) << f << "\n" << out;
    }
    EXPECT_EQ(StatAfter(out, 14959), kFiles + 1) << out;
    EXPECT_EQ(StatAfter(out, 14955), 0) << out;
    // A skip is no error of unknown kind.
    EXPECT_EQ(out.find(Head(1574)), std::string::npos) << out;
  }
}

// getfacl's text of path's access ACL, without its header; "" when it cannot be read.
std::string AccessAcl(const std::string& path) {
  const std::string cmd = "getfacl -p --omit-header --access '" + path + "' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return "";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) out += buf;
  return pclose(f) == 0 ? out : "";
}

// A FIFO made in a folder with default entries inherits them as its access ACL: on both
// roads it comes back with that ACL, as the file beside it does.
TEST_F(RestRoads, AFifoComesBackWithItsAcl) {
  const std::string src = tmp_.file("asrc");
  std::filesystem::create_directories(src + "/acl");
  if (system(("setfacl -d -m u:nobody:rw '" + src + "/acl' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no default ACL can be set here";
  ASSERT_EQ(mkfifo((src + "/acl/pipe").c_str(), 0640), 0);
  ASSERT_TRUE(testWriteFile(src + "/acl/file", "data"));
  const std::string pipeAcl = AccessAcl(src + "/acl/pipe"), fileAcl = AccessAcl(src + "/acl/file");
  ASSERT_NE(pipeAcl.find("user:nobody:rw-"), std::string::npos) << pipeAcl;
  Backup(src);
  if (HasFatalFailure()) return;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string dst = tmp_.file(std::string("acl-") + road.name);
    std::filesystem::create_directories(dst);
    std::vector<std::string> args = RestoreArgs(road, src, dst);
    Result r = Zorc(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string back = dst + "/" + std::filesystem::path(src).filename().string() + "/acl";
    struct stat st;
    ASSERT_EQ(lstat((back + "/pipe").c_str(), &st), 0) << r.out;
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(AccessAcl(back + "/pipe"), pipeAcl) << r.out;
    EXPECT_EQ(AccessAcl(back + "/file"), fileAcl) << r.out;
  }
}

}  // namespace
}  // namespace zorctest
