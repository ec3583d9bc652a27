// The plug-in's entry and its function trace: the entry's refusals, the manager it
// makes, the path it reports, and the entry and exit records of its operations
// under the trace's masks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "dbfile_test_util.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/dbfileglobal.h"
#include "kit/dbfile/src/filedbbuffer.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit_trace.h"

namespace {

// A descriptor of the base class only.
class PlainDescriptor : public NTXDBConnectInfo::OBJECT {
 public:
  PlainDescriptor() : OBJECT("x", NTXASNCBuffer(), NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY, nullptr) {}
  OBJECT* duplicate() const override { return new PlainDescriptor; }
};

TEST(KdbPlugin, TheEntryTakesFileDescriptorsOnly) {
  std::string message;
  EXPECT_EQ(kitErrorOf([] { DBFileGlobal::libraryFunction(nullptr); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "args cannot be NULL");
  PlainDescriptor plain;
  EXPECT_EQ(kitErrorOf([&] { DBFileGlobal::libraryFunction(static_cast<NTXDBConnectInfo::OBJECT*>(&plain)); },
                       &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "args is invalid");
  KitTempDir d;
  NTXDBConnectInfo::FILE create = kdbDescriptor(d.file("db"), "pw", NTXDBConnectInfo::CREATE);
  std::unique_ptr<NTXDBManager> m(
      static_cast<NTXDBManager*>(DBFileGlobal::libraryFunction(static_cast<NTXDBConnectInfo::OBJECT*>(&create))));
  EXPECT_EQ(std::string(m->getInstanceName().c_str()), "FileDBManager");
  // The entry's own failures reach the caller unchanged.
  NTXDBConnectInfo::FILE wrong = kdbDescriptor(d.file("db"), "other", NTXDBConnectInfo::OPEN);
  m.reset();
  EXPECT_EQ(kitErrorOf([&] { DBFileGlobal::libraryFunction(static_cast<NTXDBConnectInfo::OBJECT*>(&wrong)); }),
            NTXDB_ERR_INVALID_DB_PASSWORD);
}

// The shared library, opened in a child (its load registers its own entry): through a
// link and under its own name it reports the file's resolved path, and it exports no
// other symbol of the plug-in than that function (the fault hook is the test build's).
void checkLibraryThrough(const std::string& file, const std::string& real) {
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen %s: %s\n", file.c_str(), dlerror());
    _exit(2);
  }
  auto where = reinterpret_cast<char* (*)()>(dlsym(lib, "ntxdbfl_loaded_from"));
  if (!where) _exit(3);
  char* path = where();
  const bool same = path && real == path;
  free(path);
  if (!same) _exit(4);
  for (const char* hidden : {"_ZN12DBFileGlobal15libraryFunctionEPv", "_ZN12DBFileGlobal4initEv",
                             "_ZN12DBFileGlobal13instanceCountE", "ntxdbfl_set_fault_hook"})
    if (dlsym(lib, hidden)) {
      fprintf(stderr, "%s is exported\n", hidden);
      _exit(5);
    }
}

TEST(KdbPlugin, LoadedFromIsTheResolvedPathOfTheLibrary) {
  char real[4096];
  ASSERT_NE(realpath(ZOR_KIT_LIB_DIR "/libntx8dbfl_64.so", real), nullptr);
  KitTempDir d;
  const std::string link = d.file("link.so");
  ASSERT_EQ(symlink(real, link.c_str()), 0);
  const std::string want = real;
  EXPECT_EXIT(
      {
        checkLibraryThrough(link, want);
        checkLibraryThrough(want, want);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(KdbPlugin, FunctionTraceFollowsTheMasks) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  {
    // Other components only: nothing of the plug-in's.
    KitTraceCapture trace;
    t->setFilter(NTXTRACE_COMP_COMMON, 0xFFFFFFFFu);
    FileDBIterator it("FileDBKeyStorage");
    const std::vector<TraceRecord> r = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, ""), 0);
  }
  {
    KitTraceCapture trace;
    t->setFilter(NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY);
    { FileDBIterator it("FileDBKeyStorage"); }
    { FileDBBinaryFile closed; }
    const std::vector<TraceRecord> r = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "FileDBIterator::ctor"), 1);
    // A closed file traces its making as the opening constructor does.
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "FileDBBinaryFile::ctor"), 1);
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "FileDBIterator::dtor"), 1);
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXIT, ""), 0);
    for (const TraceRecord& rec : r) {
      // The trace keeps the source's last name.
      if (rec.text == "FileDBIterator::ctor") {
        EXPECT_EQ(rec.file, "filedbiterator");
      }
    }
  }
  {
    // The exit bit alone writes nothing: an exit record follows its entry record.
    KitTraceCapture trace;
    t->setFilter(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXIT);
    { FileDBIterator it("FileDBKeyStorage"); }
    EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXIT, ""), 0);
  }
  {
    // An operation that throws writes its exit record on the way out.
    KitTraceCapture trace;
    t->setFilter(NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY | NTXTRACE_TYPE_EXIT);
    FileDBBuffer b(4);
    EXPECT_EQ(kdbCode([&] { b.setPosition(9); }), NTX_ERR_INVALID_ARGUMENT);
    const std::vector<TraceRecord> r = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_ENTRY, "setPosition"), 1);
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXIT, "setPosition"), 1);
  }
}

}  // namespace
