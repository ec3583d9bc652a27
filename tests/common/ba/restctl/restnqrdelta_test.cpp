// A no-query restore of a file whose active version is a sub-file delta: the stand-in
// sends the pair (the base half, then the delta half) and the controller's restore puts
// the file together from them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restroad.h"
#include "common/dc/dcobject.h"
#include "common/unx/psdelta.h"
#include "tests/common/ba/restloop/restloop_util.h"
#include "tests/common/engine_env.h"
#include "tests/common/recording_output.h"

namespace {

enginetest::ThreadMgrEnv* const deltaEnv = enginetest::TheThreadMgrEnv();

// A function-local static, so that the option source set in SetUp, a lambda that captures nothing,
// can still reach the values the fixture fills in.
dcOptionValues& NqrDeltaOptions() {
  static dcOptionValues v = {};
  return v;
}

// Appends numbered lines until there are at least n bytes, then cuts to exactly n, so the last
// line may be partial. The numbers depend only on i (0, 7919, 15838, ...), so the same arguments
// give the same text on every run.
std::string Lines(size_t n, const char* word) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += std::string(word) + " " + std::to_string(i * 7919 % 100003) + "\n";
  s.resize(n);
  return s;
}

class NqrDelta : public restlooptest::StandinTree {
 protected:
  void SetUp() override {
    rpInstallRoadFuncs(nullptr);
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcOptionValues& v = NqrDeltaOptions();
    v.subfileBackup = 1;
    snprintf(v.cachePath, sizeof v.cachePath, "%s/cache", work_.path().c_str());
    v.cacheSize = 10485760;
    dcSetOptionSource([](dcOptionValues* out) {
      *out = NqrDeltaOptions();
      return 0;
    });
  }
  void TearDown() override {
    // The base is torn down first, while the option source and the delta platform setting are
    // still in place.
    StandinTree::TearDown();
    dcSetOptionSource(nullptr);
    psSetDeltaPlatform(0);
  }
  // The stream of the delta that makes now of before, as the backup sends it.
  std::string Delta(const std::string& before, const std::string& now) {
    const std::string b = work_.path() + "/before", n = work_.path() + "/now", d = work_.path() + "/delta";
    EXPECT_TRUE(testWriteFile(b, before));
    EXPECT_TRUE(testWriteFile(n, now));
    int rc = 0;
    dcObject* dc = new_dcObject(nullptr, 9, &rc);
    EXPECT_NE(dc, nullptr) << rc;
    // Without an object, made takes the rc of the constructor.
    const int made = dc ? dc->dcHPCPDiff(dc, b.c_str(), n.c_str(), d.c_str()) : rc;
    if (dc) destroy_dcObject(dc);
    EXPECT_EQ(made, 0);
    // The delta file is described like any other file, so its own attributes go with its bytes
    // into BackupStream.
    fileSpec_t* f = fmNewFileSpec(work_.path().c_str(), "", "/delta");
    Attrib a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    std::string stream;
    EXPECT_EQ(restorestore::BackupStream(work_.path(), "/delta", &a, &stream), 0);
    return stream;
  }
  // Splits rel at its last slash, which stays with the name: "/m/doc" gives "/m" and "/doc". A rel
  // without a slash makes substr throw.
  Attrib AttribOf(const std::string& rel) {
    const size_t cut = rel.rfind('/');
    fileSpec_t* f = fmNewFileSpec(src_.path().c_str(), rel.substr(0, cut).c_str(), rel.substr(cut).c_str());
    Attrib a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    return a;
  }

  // Object headers of the no-query stream the server sent.
  int ObjectHeadersSent() const {
    std::ifstream in(node_.path() + "/verbs");
    int n = 0;
    std::string line;
    while (std::getline(in, line)) n += line.find(" out 0xC5 ") != std::string::npos;
    return n;
  }

  TestTempDir work_{"nqrdelta"};
};

TEST_F(NqrDelta, TheFileIsPutTogetherFromItsBaseAndItsDelta) {
  start();
  if (HasFatalFailure()) return;
  mkdir("/m");
  store("/m");
  const std::string first = Lines(30000, "base");
  file("/m/doc", first);
  store("/m/doc");
  std::string second = first;
  // Eight bytes replace eight, so the length stays 30000 and only the range 12000 to 12007 can
  // differ.
  second.replace(12000, 8, "changed!");
  file("/m/doc", second);
  // The attributes come from the full second text now on disk, while the stream holds only the
  // delta against the first.
  storeObject("/m", "/doc", AttribOf("/m/doc"), Delta(first, second), 9);

  int32_t finished = 0;
  batest::RecordingOutput output;
  {
    // The inner scope destroys the controller before the results are checked, and before finished
    // and output, which it was given pointers to.
    ZccRestoreController ctl;
    ASSERT_EQ(ctl.init(main_.get(), main_.get(), deltaEnv->mgr(), 1, &finished, func_Restore, 0, nullptr), 0);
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
  // Compared inside EXPECT_TRUE so that a mismatch prints the directory listing and not two
  // 30000-byte strings.
  EXPECT_TRUE(testReadFile(out("/r/m/doc")) == second) << restlooptest::sh("ls -la '" + out("/r/m") + "'");
  // One header for /m plus two for /m/doc; a file sent as a single object would give 2.
  EXPECT_EQ(ObjectHeadersSent(), 3) << "the folder, the base half and the delta half";
}

}  // namespace
