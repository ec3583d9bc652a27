// The work of the restore benchmark, shared with its quick test: the source trees (a
// seeded tree of mixed sizes, one of small files, and a tree of names as plain files or
// as hard-link pairs), their tar archives, a stand-in on loopback holding them all, a
// restore of one by the classic or the no-query road, tar xf of an archive, and the
// comparison of a restored tree with its source.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restsetup.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"
#include "tests/common/ba/restloop/restloop_util.h"
#include "tests/common/restore_store.h"
#include "tests/common/restore_tree.h"
#include "tests/common/standin_node.h"

namespace restorerun {

// The trees' shapes; the link trees hold linkNames names in folders of linkPerDir.
struct Sizes {
  restoretree::Shape big, small;
  size_t linkNames, linkPerDir;
};
// About 1 GiB in 1,000 files, 50,000 small files, 100,000 names.
inline Sizes FullSizes() {
  Sizes s{};
  s.big.seed = 11;
  s.small.files = 50000;
  s.small.seed = 12;
  s.small.smallOnly = true;
  s.linkNames = 100000;
  s.linkPerDir = 1000;
  return s;
}
// A few files of each kind.
inline Sizes QuickSizes() {
  Sizes s = FullSizes();
  s.big.files = 30;
  s.big.perDir = 10;
  s.big.scale = 256;
  s.small.files = 40;
  s.small.perDir = 10;
  s.linkNames = 60;
  s.linkPerDir = 20;
  return s;
}

enum class Road { classic, noQuery };

inline int sh(const std::string& cmd) { return system(cmd.c_str()); }

// Names of 100 bytes each in folders; with pairs every second name is a hard link to the
// name before it.
inline bool MakeLinkTree(const std::string& root, size_t names, size_t perDir, bool pairs, restoretree::Tree* t) {
  for (size_t i = 0; i < names; ++i) {
    char d[32], f[32];
    snprintf(d, sizeof d, "/d%03zu", i / perDir);
    snprintf(f, sizeof f, "/f%05zu", i);
    if (i % perDir == 0) {
      t->dirs.push_back(d);
      if (::mkdir((root + d).c_str(), 0755) != 0) return false;
    }
    const std::string rel = std::string(d) + f;
    if (pairs && i % 2 == 1) {
      if (::link((root + t->files.back()).c_str(), (root + rel).c_str()) != 0) return false;
    } else {
      std::string bytes(100, static_cast<char>('a' + i % 26));
      bytes.replace(0, rel.size(), rel);
      if (!testWriteFile(root + rel, bytes)) return false;
      t->bytes += bytes.size();
    }
    t->files.push_back(rel);
  }
  return true;
}

inline int Quiet(int, rCallBackData*, void*, int, uint64_t, double, int) { return RC_CONTINUE; }

// The source trees /big, /small, /plain, /pairs and /one (one file) below src(), the
// archives big.tar and small.tar, and a stand-in holding every tree in file space /fs.
class Work {
 public:
  ~Work() {
    if (sess_) sess_->sessClose();
    sess_.reset();
    node_.reset();
  }
  // "" when everything is in place, else what failed.
  std::string Make(const Sizes& sizes) {
    if (dir_.path().empty()) return "no folder";
    const std::string src = this->src();
    for (const char* d : {"", "/big", "/small", "/one", "/plain", "/pairs"})
      if (::mkdir((src + d).c_str(), 0755) != 0) return std::string("mkdir ") + d;
    restoretree::Tree big, small, plain, pairs;
    if (!restoretree::Make(src + "/big", sizes.big, &big) || !restoretree::Make(src + "/small", sizes.small, &small))
      return "the mixed trees";
    if (!MakeLinkTree(src + "/plain", sizes.linkNames, sizes.linkPerDir, false, &plain) ||
        !MakeLinkTree(src + "/pairs", sizes.linkNames, sizes.linkPerDir, true, &pairs))
      return "the link trees";
    if (!testWriteFile(src + "/one/x", std::string(4096, 'x'))) return "/one/x";
    bigBytes = big.bytes;
    smallBytes = small.bytes;
    plainBytes = plain.bytes;
    pairBytes = pairs.bytes;
    bigFiles = big.files.size();
    smallFiles = small.files.size();
    if (sh("tar cf '" + path() + "/big.tar' -C '" + src + "' big && tar cf '" + path() + "/small.tar' -C '" + src +
           "' small") != 0)
      return "tar cf";
    standintest::LoadCatalogueOnce();
    standintest::InstallSessionLayer();
    node_ = std::make_unique<standintest::StandinNode>("restbench");
    node_->opts.tcpNoDelay = 1;  // the option's default
    // Functions 16 and 21: the no-query restore and its end signal.
    if (!node_->Start("add_funcbits 16 21", STANDIN_BIN)) return "the stand-in";
    sess_ = node_->SignOn();
    if (!sess_) return "sign-on";
    fsId_ = restlooptest::AddFileSpace(sess_.get(), "/fs");
    if (!fsId_) return "the file space";
    if (storeTree("/big", big) != 0 || storeTree("/small", small) != 0 || storeTree("/plain", plain) != 0 ||
        storeTree("/pairs", pairs) != 0)
      return "storing the trees";
    restoretree::Tree one;
    one.files.push_back("/x");
    if (storeTree("/one", one) != 0) return "storing /one";
    return "";
  }

  // One restore of /fs hl ll below dest by the road (the engine's own, as the consumer
  // runs it): the run's result.
  int Restore(const char* hl, const char* ll, int subdir, const std::string& dest, Road road) {
    std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(new_RestoreObj(sess_.get(), 0, Quiet, nullptr));
    std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
    ZccRestoreGlobalData g;
    g.replaceMode = 4;  // ALL
    rmSetRestGlobalData(o.get(), &g);
    fileSpec_t* from = fmNewFileSpec("/fs", hl, ll);
    fmSetfsID(from, fsId_);
    from->dirDelimiter = '/';
    from->bIsFSCaseSensitive = 1;
    fileSpec_t* d = fmNewFileSpec(dest.c_str(), "", "");
    d->dirDelimiter = '/';
    d->bIsFSCaseSensitive = 1;
    int rc = initDefaultSpec(s.get(), sess_.get(), from, d, func_Restore, 1);
    fmDeleteFileSpec(from);
    fmDeleteFileSpec(d);
    s->subdir = subdir;
    s->wildcard = 1;
    s->allFiles = 1;
    s->preservePath = 1;
    if (road == Road::noQuery) {
      s->noQuery = 1;
      return rc == 0 ? nqrNoQryRestore(o.get(), s.get()) : rc;
    }
    if (rc == 0) rc = rpSetupRestSpec(o.get(), s.get());
    if (rc == 0) rc = rpPreRestoreProcessing(o.get(), s.get());
    if (rc == 0) rc = rpDoIt(o.get(), s.get());
    return rc;
  }
  // tar xf of the archive (big.tar, small.tar) into out: 0 and tar's peak resident size
  // in KiB.
  int Tar(const char* archive, long* peakKb) {
    const std::string a = path() + "/" + archive, dest = out();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      execlp("tar", "tar", "xf", a.c_str(), "-C", dest.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    *peakKb = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
  }
  // "" when out() + top equals the source's top, and linkedNames names of it have two
  // links each; else what differs.
  std::string Check(const char* top, size_t linkedNames = 0) {
    const std::string a = src() + top, b = out() + top;
    if (sh("diff -r '" + a + "' '" + b + "' > /dev/null") != 0) {
      sh("diff -r '" + a + "' '" + b + "' 2>&1 | head -5 >&2");
      return std::string("the restore of ") + top + " differs from its source";
    }
    const std::string linked = "$(find '" + b + "' -type f -links 2 | wc -l)";
    if (linkedNames && sh("test \"" + linked + "\" = " + std::to_string(linkedNames)) != 0)
      return std::string("the restore of ") + top + " did not link its hard-link pairs";
    return "";
  }
  // An empty out().
  void ClearOut() {
    sh("rm -rf '" + out() + "'");
    ::mkdir(out().c_str(), 0755);
  }

  const std::string& path() const { return dir_.path(); }
  std::string src() const { return path() + "/src"; }
  std::string out() const { return path() + "/out"; }
  uint64_t bigBytes = 0, smallBytes = 0, plainBytes = 0, pairBytes = 0;
  size_t bigFiles = 0, smallFiles = 0;

 private:
  // Stores every entry of the tree at src() + top: the top directory, its folders, its
  // files, in transactions of 200 objects.
  int storeTree(const std::string& top, const restoretree::Tree& t) {
    std::vector<std::string> all{top};
    for (const auto& d : t.dirs) all.push_back(top + d);
    for (const auto& f : t.files) all.push_back(top + f);
    for (size_t i = 0; i < all.size(); i += 200) {
      int rc = cuBeginTxn(sess_.get());
      for (size_t k = i; rc == 0 && k < std::min(all.size(), i + 200); ++k)
        rc = restorestore::StorePath(sess_.get(), fsId_, src(), all[k]);
      if (rc == 0) rc = restorestore::CommitTxn(sess_.get());
      if (rc != 0) {
        fprintf(stderr, "restore_run: storing %s failed: %d\n", all[i].c_str(), rc);
        return rc;
      }
    }
    return 0;
  }

  TestTempDir dir_{"zor_restore_bench"};
  std::unique_ptr<standintest::StandinNode> node_;
  std::unique_ptr<SessionObject> sess_;
  uint32_t fsId_ = 0;
};

}  // namespace restorerun
