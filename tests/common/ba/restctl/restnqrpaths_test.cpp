// A no-query restore run by the controller against the stand-in when the server offers
// further data paths: the monitor starts consumers up to the session maximum, each on
// its own session joining the offered stream, and every object is restored once.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restroad.h"
#include "tests/common/ba/restloop/restloop_util.h"
#include "tests/common/engine_env.h"
#include "tests/common/recording_output.h"

namespace {

enginetest::ThreadMgrEnv* const pathsEnv = enginetest::TheThreadMgrEnv();

class NqrPaths : public restlooptest::StandinTree {
 protected:
  void SetUp() override { rpInstallRoadFuncs(nullptr); }
  // Object headers the server sent, by session.
  std::map<unsigned, int> headersBySession() const {
    std::ifstream in(node_.path() + "/verbs");
    std::map<unsigned, int> out;
    unsigned session = 0, len = 0;
    char who[64], dir[8], code[16];
    std::string line;
    while (std::getline(in, line))
      if (sscanf(line.c_str(), "%u %63s %7s %15s %u", &session, who, dir, code, &len) == 5 &&
          std::string(dir) == "out" && std::string(code) == "0xC5")
        ++out[session];
    return out;
  }
  int requestsIn() const {
    std::ifstream in(node_.path() + "/verbs");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(" in 0x53 ") != std::string::npos;
    return n;
  }
};

TEST_F(NqrPaths, FurtherConsumersUpToTheSessionMaximumTakeEachObjectOnce) {
  // Two offers: the monitor lets the first go (as it does unless the session goes
  // through a storage agent) and starts consumers on the second.  The server sends
  // slowly enough that they join while objects are left.
  start("add_funcbits 16 21 23\nmax_num_mp 3\nnqr_extra_paths 4\nnqr_path_offers 2\ntxn_group_limit 2\n"
        "fault latency_ms 15");
  if (HasFatalFailure()) return;
  node_.opts.resourceUtilization = 8;
  mkdir("/m");
  std::vector<std::string> names = {"/m"};
  for (int i = 0; i < 60; ++i) {
    char n[32];
    snprintf(n, sizeof n, "/m/f%02d", i);
    file(n, restlooptest::randomBytes(2000 + 97 * static_cast<size_t>(i), static_cast<unsigned>(i)));
    names.push_back(n);
  }
  for (const std::string& n : names) store(n);

  int32_t finished = 0;
  batest::RecordingOutput output;
  {
    ZccRestoreController ctl;
    ASSERT_EQ(ctl.init(main_.get(), main_.get(), pathsEnv->mgr(), 1, &finished, func_Restore, 0, nullptr), 0);
    ctl.setOutputObject(&output, 0, 0, 0);
    RestoreSpec_t* s = new_RestoreSpec(-1);
    restlooptest::Request q;
    q.hl = "/m";
    q.ll = "/*";
    fillRequest(q, s);
    s->noQuery = 1;
    ASSERT_EQ(ctl.addRequest(s, 1), 0);
    ctl.boolRequest(rC_SetAllQueued);
    EXPECT_EQ(ctl.waitTillComplete(), 0) << node_.Log();
    delete_RestoreSpec(s);
  }
  EXPECT_EQ(restlooptest::sh("diff -r '" + src("/m") + "' '" + out("/r/m") + "'"), "rc=0");
  const std::map<unsigned, int> bySession = headersBySession();
  int sent = 0;
  for (const auto& [session, n] : bySession) sent += n;
  std::string seen;
  for (const auto& [session, n] : bySession) seen += " " + std::to_string(session) + ":" + std::to_string(n);
  EXPECT_EQ(sent, static_cast<int>(names.size())) << "each object (the folder and its files) once;" << seen;
  EXPECT_GE(bySession.size(), 2u) << "a further consumer took objects";
  EXPECT_LE(bySession.size(), 3u) << "no more sessions than the server allows";
  // The first request, one for each further consumer (two: the session maximum less
  // the first), and the end signal.
  EXPECT_EQ(requestsIn(), 4) << node_.Log();
}

// The sessions share a folder of folders of a few files each (the shape of the bench's
// mixed tree): every folder still comes back with the times it was saved with, whichever
// session wrote into it last.
TEST_F(NqrPaths, FoldersWrittenByEverySessionKeepTheirTimes) {
  start("add_funcbits 16 21 23\nmax_num_mp 3\nnqr_extra_paths 4\nnqr_path_offers 2\ntxn_group_limit 1\n"
        "fault latency_ms 10");
  if (HasFatalFailure()) return;
  node_.opts.resourceUtilization = 8;
  std::vector<std::string> folders = {"/m", "/m/t", "/m/t/u"};
  for (int k = 0; k < 24; ++k) folders.push_back("/m/t/u/l" + std::to_string(10 + k));
  for (const std::string& f : folders) mkdir(f);
  std::vector<std::string> names = folders;
  for (size_t k = 3; k < folders.size(); ++k)
    for (int i = 0; i < 3; ++i) {
      const std::string n = folders[k] + "/f" + std::to_string(i);
      file(n, restlooptest::randomBytes(3000 + 61 * static_cast<size_t>(i), static_cast<unsigned>(k * 100 + i)));
      names.push_back(n);
    }
  // Times of their own, long past, set once their files are in.
  for (size_t k = 0; k < folders.size(); ++k) {
    const struct timespec t[2] = {{1500000000 + static_cast<time_t>(k) * 1000, 0},
                                  {1400000000 + static_cast<time_t>(k) * 1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src(folders[k]).c_str(), t, 0), 0) << folders[k];
  }
  for (const std::string& n : names) store(n);

  int32_t finished = 0;
  batest::RecordingOutput output;
  {
    ZccRestoreController ctl;
    ASSERT_EQ(ctl.init(main_.get(), main_.get(), pathsEnv->mgr(), 1, &finished, func_Restore, 0, nullptr), 0);
    ctl.setOutputObject(&output, 0, 0, 0);
    RestoreSpec_t* s = new_RestoreSpec(-1);
    restlooptest::Request q;
    q.hl = "/m";
    q.ll = "/*";
    fillRequest(q, s);
    s->noQuery = 1;
    ASSERT_EQ(ctl.addRequest(s, 1), 0);
    ctl.boolRequest(rC_SetAllQueued);
    EXPECT_EQ(ctl.waitTillComplete(), 0) << node_.Log();
    delete_RestoreSpec(s);
  }
  for (const std::string& f : folders) {
    struct stat a, b;
    ASSERT_EQ(stat(src(f).c_str(), &a), 0) << f;
    ASSERT_EQ(stat(out("/r" + f).c_str(), &b), 0) << f;
    EXPECT_EQ(b.st_mtime, a.st_mtime) << f;
  }
  EXPECT_EQ(restlooptest::sh("diff -r '" + src("/m") + "' '" + out("/r/m") + "'"), "rc=0");
  EXPECT_GE(headersBySession().size(), 2u) << "a further consumer took objects";
}

}  // namespace
