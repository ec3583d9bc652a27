// The plug-in registry and the library-global state, with real plug-ins and dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"
#include "trace_reader.h"

namespace {

// Drives the process-wide registry through its static functions and checks it from several sides:
// the entry function returned, the record in the table, the log that plug-ins append to, and the
// trace. The fixture restarts the global state for each test, so a name loaded or failed earlier
// cannot answer a later lookup. Search order is tested in a child process, because the dynamic
// loader reads LD_LIBRARY_PATH at program start. This helper turns a null entry into a text, so a
// missing function fails a comparison instead of crashing.
const char* call(libraryFunction f) { return f ? static_cast<const char*>(f(nullptr)) : "<none>"; }

// The record of a name, copied under the registry's mutex.
bool record(const char* name, NTXLibraryManager::LibraryInfo& out) {
  // The lock covers the whole walk, as a load on another thread may change the table meanwhile.
  // The registry must be initialised here: after fini() the mutex pointer is null.
  NTXMutexLocker lock(NTXLibraryManager::libraryMutex);
  for (const auto& r : *NTXLibraryManager::libraryTable)
    if (r.name.compare(name) == 0) {
      out = r;
      return true;
    }
  return false;
}

std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(kitReadFile(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and log
// path.
class KitRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh registry: what earlier tests of this process loaded is released.
    NTXCMSGlobal::fini();
    NTXCMSGlobal::init();
    log = dir.file("log");
    // Set after the restart, so plug-ins that fini() releases do not write into this test's log;
    // they note nothing while the variable is unset.
    setenv("NTXKIT_TEST_LOG", log.c_str(), 1);
  }
  // Plug-ins still loaded at this point are released later, with the variable gone and therefore
  // without a log line.
  void TearDown() override { unsetenv("NTXKIT_TEST_LOG"); }
  // Turns the default trace on into a file of the test.
  std::string traceTo(const char* name) {
    const std::string f = dir.file(name);
    // The default trace exists only between init() and fini(), so this must be called in that
    // span. Tests end the trace, by turnOff() or fini(), before they read the file.
    NTXTrace::s_defaultTracePtr->turnOn(0, kTraceAll, kTraceAll, f.c_str());
    return f;
  }
  KitTempDir dir;
  std::string log;
};

TEST_F(KitRegistry, LoadsByShortNameOnceAndRemembers) {
  libraryFunction f = NTXLibraryManager::loadLibrary("ntxtalpha", "");
  EXPECT_STREQ(call(f), "ntxtalpha@near");
  // The second call must give the same pointer, and the single log line checked below shows that
  // the plug-in initialised once.
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntxtalpha", ""), f);
  NTXLibraryManager::LibraryInfo r;
  ASSERT_TRUE(record("ntxtalpha", r));
  EXPECT_EQ(r.state, NTXLibraryManager::LOADED);
  EXPECT_NE(r.handle, nullptr);
  EXPECT_EQ(logLines(log), std::vector<std::string>{"loaded ntxtalpha"});
  // The file name is "lib", the short name and "_64.so".
  EXPECT_EQ(NTXLibraryManager::buildLibFileName("ntx8dbfl").compare("libntx8dbfl_64.so"), 0);
}

TEST_F(KitRegistry, LoadsFromExactlyTheGivenPath) {
  EXPECT_STREQ(call(NTXLibraryManager::loadLibrary("ntxtbeta", ZOR_KIT_LIB_DIR "/libntxtbeta_64.so")),
               "ntxtbeta@near");
  try {
    // This plug-in does exist in the other directory, so falling back from the given path to a
    // search by name would succeed and fail the test.
    NTXLibraryManager::loadLibrary("ntxtgamma", ZOR_KIT_FAR_DIR "/libntxtgamma_64.so");  // not there
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571011);
  }
}

// A plug-in that others than its owner and root may change is refused before any of
// its code runs: the file or its folder writable by everyone or by a group other than
// root's.
TEST_F(KitRegistry, PluginsOthersMayChangeAreRefused) {
  // Rows two and four share file mode 0775 and differ only in the group, so the group alone
  // decides between loading and refusal.
  const struct {
    const char* name;
    mode_t file, folder;
    gid_t group;  // of the file; -1 keeps root's
    bool loads;
  } rows[] = {
      {"owner only", 0755, 0700, static_cast<gid_t>(-1), true},
      {"root's group may write", 0775, 0700, static_cast<gid_t>(-1), true},
      {"everyone may write the file", 0757, 0700, static_cast<gid_t>(-1), false},
      {"another group may write the file", 0775, 0700, 65534, false},
      {"everyone may write the folder", 0755, 0777, static_cast<gid_t>(-1), false},
      {"another group may write the folder", 0755, 0770, 65534, false},
  };
  for (const auto& r : rows) {
    // The restart is needed for each row because the name stays the same: a remembered entry would
    // be returned, and a remembered failure would give null, without looking at the new file.
    NTXCMSGlobal::fini();
    NTXCMSGlobal::init();
    KitTempDir place;
    const std::string file = place.file("libntxtgamma_64.so");
    ASSERT_TRUE(kitWriteFile(file, kitReadFile(ZOR_KIT_LIB_DIR "/libntxtgamma_64.so")));
    ASSERT_EQ(chmod(file.c_str(), r.file), 0);
    ASSERT_EQ(chmod(place.path().c_str(), r.folder), 0);
    if (r.group != static_cast<gid_t>(-1)) {
      // Folder mode 0770 occurs in one row only and marks the case where the folder, not the file,
      // changes its group. An unprivileged process usually cannot assign group 65534, and the
      // assertion then ends the test.
      const char* target = r.folder == 0770 ? place.path().c_str() : file.c_str();
      ASSERT_EQ(chown(target, static_cast<uid_t>(-1), r.group), 0);
    }
    // The release of the previous row's plug-in has already been logged, so the log is removed
    // after the restart and before the load; what it holds later belongs to this row.
    std::remove(log.c_str());
    int code = 0;
    std::string message;
    try {
      EXPECT_STREQ(call(NTXLibraryManager::loadLibrary("ntxtgamma", file.c_str())), "ntxtgamma@near") << r.name;
    } catch (const NTXException& e) {
      code = e.getError();
      message = e.getMessage().c_str();
    }
    EXPECT_EQ(code, r.loads ? 0 : 571011) << r.name;
    // The failure names the load and its code; why the file was refused is traced by the loader.
    if (!r.loads) {
      EXPECT_EQ(message, "loadLibraryReally(ntxtgamma, " + file + "): error 2") << r.name;
    }
    // A refused library never ran its static initialisation.
    EXPECT_EQ(logLines(log).empty(), !r.loads) << r.name;
    NTXCMSGlobal::fini();
    NTXCMSGlobal::init();
  }
}

TEST_F(KitRegistry, AFailedLoadIsRememberedAndNotTriedAgain) {
  const std::string trace = traceTo("trace");
  try {
    NTXLibraryManager::loadLibrary("ntxtmissing", "");
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571011);
    // The empty path given by the caller leaves nothing between the comma and the closing bracket.
    EXPECT_EQ(e.getMessage().compare("loadLibraryReally(ntxtmissing, ): error 2"), 0) << e.getMessage();
  }
  // Only the first attempt throws. A repeated request returns null, so a caller cannot rely on the
  // exception alone to notice a missing library.
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntxtmissing", ""), nullptr);
  NTXLibraryManager::LibraryInfo r;
  ASSERT_TRUE(record("ntxtmissing", r));
  EXPECT_EQ(r.state, NTXLibraryManager::UNLOADED);
  // The trace is closed before it is read, so that its records are complete in the file.
  NTXTrace::s_defaultTracePtr->turnOff();
  std::vector<std::string> texts;
  for (const auto& rec : traceRecords(kitReadFile(trace)))
    if (rec.type == 2) texts.push_back(rec.text);
  ASSERT_FALSE(texts.empty());
  bool fell = false, final = false;
  for (const auto& t : texts) {
    // Two separate records are looked for: the inner failure being turned into code 2, matched
    // whole, and the final exception, matched by its beginning and its message. Their order is not
    // checked.
    fell |= t == "loadLibraryReally() threw NTXException below, setting rc = 2.";
    final |= t.find("NTXException(NTX_ERR_LOAD_LIBRARY_FAILED)") == 0 &&
             t.find("loadLibraryReally(ntxtmissing, ): error 2") != std::string::npos;
  }
  EXPECT_TRUE(fell);
  EXPECT_TRUE(final);
}

TEST_F(KitRegistry, ALibraryThatNeverRegistersGivesNull) {
  // Null here does not mean a failed load: the record is LOADED and has a handle, but no entry was
  // registered. Callers have to test the result even when nothing was thrown.
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntxtsilent", ""), nullptr);
  NTXLibraryManager::LibraryInfo r;
  ASSERT_TRUE(record("ntxtsilent", r));
  EXPECT_EQ(r.state, NTXLibraryManager::LOADED);
  EXPECT_NE(r.handle, nullptr);
}

TEST_F(KitRegistry, TwoThreadsLoadingOneNameLoadItOnce) {
  std::atomic<int> ready{0};
  libraryFunction got[2] = {nullptr, nullptr};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k)
    threads.emplace_back([&, k] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      // Each thread writes its own slot, chosen by the k captured by value, so the array needs no
      // lock; it is read after the joins.
      got[k] = NTXLibraryManager::loadLibrary("ntxtslow", "");
    });
  for (auto& t : threads) t.join();
  EXPECT_NE(got[0], nullptr);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(logLines(log), std::vector<std::string>{"loaded ntxtslow"});
}

// Kept in a variable because removal matches by entry pointer, so adding and removing must use the
// same one.
libraryFunction sharedEntry = [](void*) -> void* { return const_cast<char*>("shared"); };

TEST_F(KitRegistry, RegistrationWithoutALoad) {
  const std::string trace = traceTo("trace");
  NTXLibraryManager::addLibEntry("ntxtnever", sharedEntry);
  NTXLibraryManager::addLibEntry("ntxtnever2", sharedEntry);
  NTXLibraryManager::LibraryInfo r;
  ASSERT_TRUE(record("ntxtnever", r));
  EXPECT_EQ(r.state, NTXLibraryManager::LOADED);
  EXPECT_EQ(r.handle, nullptr);
  // No plug-in file is needed for this name: the entry registered above answers the request.
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntxtnever", ""), sharedEntry);  // nothing loaded
  NTXLibraryManager::removeLibEntries(sharedEntry);  // every record with the entry
  EXPECT_FALSE(record("ntxtnever", r));
  EXPECT_FALSE(record("ntxtnever2", r));
  // A null entry removes the records without one: a library whose load failed.
  EXPECT_THROW(NTXLibraryManager::loadLibrary("ntxtnosuchlib", ""), NTXException);
  ASSERT_TRUE(record("ntxtnosuchlib", r));
  EXPECT_EQ(r.entry, nullptr);
  NTXLibraryManager::removeLibEntries(nullptr);
  EXPECT_FALSE(record("ntxtnosuchlib", r));
  NTXTrace::s_defaultTracePtr->turnOff();
  bool found = false;
  for (const auto& rec : traceRecords(kitReadFile(trace)))
    found |= rec.type == 2 &&
             rec.text.find("ntxtnever entry not found, hope you're running ntxver, otherwise this is an error!") !=
                 std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(KitRegistry, ASecondKitLibraryOnlyCounts) {
  const long before = NTXCMSGlobal::instanceCount;
  NTXTrace* trace = NTXTrace::s_defaultTracePtr;
  // Calling dlopen directly bypasses the registry. The plug-in's static initialisation still
  // constructs its own NTXCMSGlobal, which raises the count, and then registers its entry, which
  // makes a record without a handle.
  void* h = dlopen(ZOR_KIT_LIB_DIR "/libntxtgamma_64.so", RTLD_NOW);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(NTXCMSGlobal::instanceCount, before + 1);
  EXPECT_EQ(NTXTrace::s_defaultTracePtr, trace);  // init did not run again
  NTXLibraryManager::LibraryInfo r;
  ASSERT_TRUE(record("ntxtgamma", r));  // registered without a load of the registry's own
  EXPECT_EQ(r.handle, nullptr);
  // Closing the handle runs the plug-in's destructors at once, in reverse order of construction:
  // the entry is removed first, then its NTXCMSGlobal lowers the count.
  dlclose(h);
  EXPECT_EQ(NTXCMSGlobal::instanceCount, before);
  EXPECT_EQ(NTXTrace::s_defaultTracePtr, trace);  // nor fini
  EXPECT_FALSE(record("ntxtgamma", r));          // its finalisation removed its entry
}

TEST_F(KitRegistry, FinalisationReleasesNewestFirst) {
  // The load order fixes the expected release order, which is its reverse. The silent plug-in
  // loaded next has no entry but does have a handle, so it must be released too, and first.
  for (const char* n : {"ntxtalpha", "ntxtbeta", "ntxtgamma"}) ASSERT_NE(NTXLibraryManager::loadLibrary(n, ""), nullptr);
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntxtsilent", ""), nullptr);
  NTXLibraryManager::addLibEntry("ntxtnohandle", sharedEntry);
  // Plants a record stuck in LOADING, as if a load were still under way during finalisation, which
  // must be reported in the trace. No other thread is running, so the table is changed without its
  // mutex.
  NTXLibraryManager::libraryTable->push_back({"ntxtghost", nullptr, nullptr, NTXLibraryManager::LOADING});
  const std::string trace = traceTo("trace");
  NTXCMSGlobal::fini();
  // These checks use EXPECT, so a failure still reaches the init() below and later code does not
  // meet null globals.
  EXPECT_EQ(NTXTrace::s_defaultTracePtr, nullptr);
  EXPECT_EQ(NTXLibraryManager::libraryMutex, nullptr);
  NTXCMSGlobal::init();
  const std::vector<std::string> want = {"loaded ntxtalpha", "loaded ntxtbeta", "loaded ntxtgamma", "loaded ntxtsilent",
                                         "released ntxtsilent", "released ntxtgamma", "released ntxtbeta",
                                         "released ntxtalpha"};
  EXPECT_EQ(logLines(log), want);
  int ghost = 0, freeFailures = 0;
  for (const auto& rec : traceRecords(kitReadFile(trace))) {
    if (rec.type != 2) continue;
    ghost += rec.text.find("Attempting to load ntxtghost during static destruction!") != std::string::npos;
    freeFailures += rec.text.find("ntx_free_library") != std::string::npos;
  }
  EXPECT_GE(ghost, 1);
  EXPECT_EQ(freeFailures, 0);  // the record without a handle got no release call
  EXPECT_FALSE(NTXCMSGlobal::treatT61asLatin1());
  NTXCMSGlobal::setT61asLatin1(true);
  EXPECT_TRUE(NTXCMSGlobal::treatT61asLatin1());
  // The setting is global to the process, so it is put back for the tests that follow.
  NTXCMSGlobal::setT61asLatin1(false);
}

// A program linked only with the core library, started with a clean environment
// but for the given variables.
std::string runProgram(const std::string& env, const std::string& args, int* status) {
  // The command is one unquoted shell line: spaces separate variables and arguments, so a path
  // containing a space would be split.
  return kitRun("env -i " + env + " " + ZOR_KIT_E2E + " " + args + " 2>&1", status);
}

TEST_F(KitRegistry, CoreDirectoryBeforeTheSearchPath) {
  const std::string in = dir.file("in.der"), out = dir.file("out.der");
  kitWriteFile(in, kitBytes("30 03 02 01 05"));
  int status = 0;
  // This name exists in both directories. The answer "near", although the search path names the
  // far one, shows that the core library's directory is tried first.
  std::string o = runProgram("LD_LIBRARY_PATH=" ZOR_KIT_FAR_DIR, "ntxtboth " + in + " " + out, &status);
  EXPECT_EQ(status, 0) << o;
  EXPECT_NE(o.find("entry ntxtboth@near"), std::string::npos) << o;
  o = runProgram("LD_LIBRARY_PATH=" ZOR_KIT_FAR_DIR, "ntxtfar " + in + " " + out, &status);
  EXPECT_EQ(status, 0) << o;
  EXPECT_NE(o.find("entry ntxtfar@far"), std::string::npos) << o;  // found through the search path
  // The same request without the variable must fail, which proves that the run before it found the
  // plug-in through the search path.
  o = runProgram("", "ntxtfar " + in + " " + out, &status);
  EXPECT_EQ(status, 4) << o;  // nowhere to be found
}

}  // namespace
