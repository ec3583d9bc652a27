// A stand-in node with a file space, objects stored on it from a real source tree
// through the backup insert verbs, and restores of them run through the classic road.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ba/rec/attrnet.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restsetup.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "common/ut/date.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"

namespace restlooptest {

// Output of a shell command, then "rc=" and its status.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  out += "rc=" + std::to_string(pclose(p));
  return out;
}

// n bytes of a seeded generator.
inline std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

// A restore callback that records every notice and answers the notices of one kind
// from a list (140 once it runs out, and for every other kind).
struct Notices {
  int answerKind = RESTCB_FILE_EXISTS;
  struct Seen {
    int kind, code;
    std::string name;  // source high-level and low-level name
    uint8_t replaceAnswer, action;  // the record's standing answers
  };
  std::vector<int> answers;
  std::vector<Seen> seen;
  std::function<void(int kind)> onNotice;  // runs after each notice is recorded
  int count(int kind, int code = -1) const {
    int n = 0;
    for (const auto& s : seen) n += s.kind == kind && (code < 0 || s.code == code);
    return n;
  }
  std::vector<std::string> names(int kind) const {
    std::vector<std::string> out;
    for (const auto& s : seen)
      if (s.kind == kind) out.push_back(s.name);
    return out;
  }
};
inline int recordNotice(int kind, rCallBackData* d, void* ud, int code, uint64_t, double, int) {
  auto* n = static_cast<Notices*>(ud);
  std::string name;
  if (d && d->srcHl) name = std::string(d->srcHl) + (d->srcLl ? d->srcLl : "");
  n->seen.push_back({kind, code, name, d ? d->replaceAnswer : uint8_t{0}, d ? d->action : uint8_t{0}});
  if (n->onNotice) n->onNotice(kind);
  if (kind != n->answerKind || n->answers.empty()) return RC_CONTINUE;
  const int a = n->answers.front();
  n->answers.erase(n->answers.begin());
  return a;
}

struct ObjFree {
  void operator()(RestorePrivObject_t* o) const { delete_RestoreObj(o); }
};
struct ReqFree {
  void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
};

// The restore request of one test: the source names on the server and the
// destination, with the switches a command would set.
struct Request {
  std::string hl, ll;
  int subdir = 1;
  int preservePath = 1;
  const char* destHl = "/r";   // null: back to the stored names
  const char* destLl = "";
  int func = func_Restore;
  int latest = 0, inactive = 0, ifNewer = 0;
  const char* description = nullptr;
  uint8_t replaceMode = 1;
  const nfDate* from = nullptr;
  const nfDate* to = nullptr;
};

// The objects directly in one stored directory, restored below /r.
inline Request filesOf(const char* hl) {
  Request q;
  q.hl = hl;
  q.ll = "/*";
  q.subdir = 0;
  return q;
}

// Adds file space name on the session and looks up its id (0 when that fails).
inline uint32_t AddFileSpace(Sess_o* sess, const char* name) {
  std::string fs = name;
  char type[] = "EXT4";
  if (cuFSAdd(sess, fs.data(), type, nullptr, 0, '/', 0, 100, 10) != 0) return 0;
  if (cuFSQry(sess, nullptr, fs.data(), 0) != 0) return 0;
  fileSpaceInfo_t info{};
  uint32_t id = 0;
  int rc;
  while ((rc = cuGetFSQryResp(sess, &info, sizeof info.fsName, sizeof info.fsType)) == 0) id = info.fsID;
  return rc == RC_NO_MORE ? id : 0;
}

class StandinTree : public ::testing::Test {
 protected:
  // Starts the node with extra configuration lines and adds file space /fs.
  void start(const std::string& extra = "") {
    standintest::LoadCatalogueOnce();
    standintest::InstallSessionLayer();
    ASSERT_TRUE(node_.Start(extra + "\nverb_log " + node_.path() + "/verbs\n", STANDIN_BIN));
    main_ = node_.SignOn();
    ASSERT_NE(main_, nullptr);
    fsId_ = AddFileSpace(main_.get(), "/fs");
    ASSERT_NE(fsId_, 0u);
  }
  void TearDown() override {
    if (main_) main_->sessClose();
  }

  // ---- The source tree ----
  std::string src(const std::string& rel) const { return src_.path() + rel; }
  void mkdir(const std::string& rel, mode_t mode = 0755) { ASSERT_EQ(::mkdir(src(rel).c_str(), mode), 0) << rel; }
  void file(const std::string& rel, const std::string& bytes) { ASSERT_TRUE(testWriteFile(src(rel), bytes)) << rel; }
  void link(const std::string& rel, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), src(rel).c_str()), 0) << rel;
  }

  // Stores the source object at rel (hl the directory part, ll from the last "/") as
  // /fs hl ll, as the backup engine sends it.  Several objects go in one transaction
  // when the caller opens it.
  void store(const std::string& rel, bool ownTxn = true, const Attrib* override = nullptr) {
    if (ownTxn) beginTxn();
    ASSERT_EQ(restorestore::StorePath(main_.get(), fsId_, src_.path(), rel, override), 0) << rel;
    if (ownTxn) endTxn();
  }
  // Stores one object of the given attributes and content.
  void storeObject(const std::string& hl, const std::string& ll, const Attrib& a, const std::string& data,
                   uint8_t objType, bool ownTxn = true, const char* archiveDescr = nullptr) {
    if (ownTxn) beginTxn();
    ASSERT_EQ(restorestore::StoreObject(main_.get(), fsId_, hl, ll, a, data, objType, archiveDescr), 0) << hl << ll;
    if (ownTxn) endTxn();
  }
  // The server started again on the same data with other configuration lines, and a
  // new session.
  void restartWith(const std::string& extra) {
    if (main_) main_->sessClose();
    main_.reset();
    node_.stop();
    ASSERT_TRUE(node_.Start(extra + "\nverb_log " + node_.path() + "/verbs\n", STANDIN_BIN));
    main_ = node_.SignOn();
    ASSERT_NE(main_, nullptr);
  }
  void beginTxn() { ASSERT_EQ(cuBeginTxn(main_.get()), 0); }
  void endTxn() { ASSERT_EQ(restorestore::CommitTxn(main_.get()), 0); }

  // ---- Restores ----
  // The request's names and switches into s (a new request).
  void fillRequest(const Request& r, RestoreSpec_t* s) {
    fileSpec_t* source = fmNewFileSpec("/fs", r.hl.c_str(), r.ll.c_str());
    fmSetfsID(source, fsId_);
    source->dirDelimiter = '/';
    source->bIsFSCaseSensitive = 1;
    fileSpec_t* dest = r.destHl ? fmNewFileSpec(out_.path().c_str(), r.destHl, r.destLl) : nullptr;
    if (dest) {
      dest->dirDelimiter = '/';
      dest->bIsFSCaseSensitive = 1;
    }
    EXPECT_EQ(initDefaultSpec(s, main_.get(), source, dest, r.func, 1), 0);
    fmDeleteFileSpec(source);
    fmDeleteFileSpec(dest);
    s->subdir = r.subdir;
    s->wildcard = r.ll.find('*') != std::string::npos ? 1 : 0;
    s->allFiles = r.ll == "/*" ? 1 : 0;
    s->preservePath = r.preservePath;
    s->latest = r.latest;
    s->inactive = r.inactive;
    s->ifNewer = r.ifNewer;
    if (r.description) s->description = mpStrDup(s->poolHandle, r.description);
    if (r.from) {
      s->fromDatePresent = 1;
      s->fromDate = *r.from;
    }
    if (r.to) {
      s->toDatePresent = 1;
      s->toDate = *r.to;
    }
  }

  // Builds the list of one request and runs it: the restore's result.  After the run
  // the restored tree is under out().
  int restore(const Request& r, Notices* n, int* buildRc = nullptr, bool run = true) {
    std::unique_ptr<RestorePrivObject_t, ObjFree> o(new_RestoreObj(main_.get(), 0, recordNotice, n));
    std::unique_ptr<RestoreSpec_t, ReqFree> s(new_RestoreSpec(-1));
    ZccRestoreGlobalData g;
    g.replaceMode = r.replaceMode;
    rmSetRestGlobalData(o.get(), &g);
    if (beforeBuild_) beforeBuild_(o.get());
    fillRequest(r, s.get());
    int rc = rpSetupRestSpec(o.get(), s.get());
    if (rc == 0) rc = rpPreRestoreProcessing(o.get(), s.get());
    if (buildRc) *buildRc = rc;
    lastList_.clear();
    for (uint32_t i = 0; i < o->restListCount; ++i) {
      const RestEntry_t* e = o->restList[i];
      lastList_.push_back(std::string(e->srcHl) + e->srcLl + " -> " + e->destFs + e->destHl + e->destLl +
                          (e->attrib.insDateBits == RP_IE_EXCLUDED ? " excluded" : ""));
    }
    if (!run) {
      if (afterBuild_) afterBuild_(o.get());
      return rc;
    }
    if (rc != 0) return rc;
    if (beforeRun_) beforeRun_(o.get());
    return rpDoIt(o.get(), s.get());
  }
  // Retrieve verbs the server received, and their lengths.
  std::vector<unsigned> retrieves() const {
    std::vector<unsigned> out;
    std::ifstream in(node_.path() + "/verbs");
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find(" in 0x48 ");
      if (at != std::string::npos) out.push_back(static_cast<unsigned>(std::stoul(line.substr(at + 9))));
    }
    return out;
  }
  std::string out(const std::string& rel = "") const { return out_.path() + rel; }

  standintest::StandinNode node_{"restloop"};
  std::unique_ptr<SessionObject> main_;
  uint32_t fsId_ = 0;
  TestTempDir src_{"restsrc"};
  TestTempDir out_{"restout"};
  std::vector<std::string> lastList_;  // the last restore list, "source -> destination"
  std::function<void(RestorePrivObject_t*)> afterBuild_;  // runs on a list that is only built
  std::function<void(RestorePrivObject_t*)> beforeBuild_;  // runs on the restore object before its list is built
  std::function<void(RestorePrivObject_t*)> beforeRun_;  // runs on it after the list is built, before the run
};

}  // namespace restlooptest
