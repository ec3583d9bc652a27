// What a restore leaves behind on both roads (the no-query road and the one that queries
// first, -latest), run by the real zorc against the stand-in over trees zorc backed up:
// a restore killed inside a file leaves no part of it under its name and a second run
// makes the tree whole; an object refused or damaged fails alone, reported with its
// name, and the rest of the tree comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "roundtree.h"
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
    pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> args = RestoreArgs(road, src, dst);
      args.push_back("-password=secret1");
      if (chdir(inst_->dir().c_str()) != 0) _exit(126);
      inst_->exec(args, inst_->Environment({"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}));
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
    // The folder the link stands for and the two files in it, each once, by name.
    auto count = [&](const std::string& text) {
      size_t n = 0;
      for (size_t at = 0; (at = r.out.find(text, at)) != std::string::npos; at += text.size()) ++n;
      return n;
    };
    for (const char* f : {"/b", "/b/1", "/b/2"})
      EXPECT_EQ(count(src + f + ": the operation ended with return code 126."), 1u) << f << "\n" << r.out;
    EXPECT_EQ(count("the operation ended with return code 126."), 3u) << r.out;
    EXPECT_NE(r.out.find("Total number of objects failed:          3"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zorctest
