/*
 * Runs the client's start-up, dsCommonInit, and its shutdown, dsCommonExit, against a throw-away
 * directory tree and checks the globals, return codes, logs and trace they leave behind. Start-up
 * happens once per process, so tests that need a full one run it in a forked child, either through
 * inChild, which brings back a complaint as text, or through EXPECT_EXIT, which judges the exit
 * code. The fixture prepares directories, environment and options files in the parent, and
 * children inherit that state through the fork. A Record supplies the start-up record and its
 * argument vector. Files written by a child outlive it, so the parent reads logs, traces and
 * captured output after the child has ended.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/com/pswd/pswdf.h"
#include "common/com/sessfuncs.h"
#include "common/enc/encglobal.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/opt/optearly.h"
#include "common/opt/optmgr.h"
#include "common/thrd/tsd.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/console.h"
#include "common/nls/logfile.h"
#include "common/nls/nlcat.h"
#include "common/ut/svc/plugin.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"
#include "shared/guid/guid.h"
#include "tests/common/test_wait.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs body in a forked child (the start-up is once per process); the child's
// complaints come back as the result, "" when it found nothing wrong.
std::string inChild(const std::function<std::string()>& body) {
  // The child works on a copy of the parent's memory: body can read whatever it captured, but its
  // changes to variables are lost. Findings must travel in the returned string or in files under
  // root. A failed EXPECT inside body would be recorded in the child alone and never reach the
  // test result, which is why bodies use CHECK.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Empties the stdio buffers before the fork; otherwise text still buffered would exist in both
  // processes and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string r = body();
    if (write(fds[1], r.data(), r.size()) < 0) _exit(3);
    close(fds[1]);
    // _exit skips atexit handlers, static destructors and stdio flushing, so the copied test
    // framework state does not run its own end. Text a body printed with stdio is lost unless the
    // body flushes it.
    _exit(0);
  }
  // The parent has to give up its copy of the write end, since read reports end of file only when
  // no process holds that end open.
  close(fds[1]);
  std::string out;
  // The pipe is drained before waitpid. In the other order, a child with more text than the pipe
  // can hold would block in write while the parent waited for it to end.
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A crash or a non-zero exit counts as a complaint even when the text is empty. The number is
  // the raw wait status, so on Linux an _exit(3) shows as 768, which is 3 shifted left by 8 bits,
  // and a death by signal shows the signal number in the low bits.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += " [child ended with status " + std::to_string(status) + "]";
  return out;
}

// Returns from the enclosing function with the position and text of the failed condition, so it
// fits only where a std::string is returned, and nothing after the first failure runs. The
// do/while wrapper makes it a single statement that is safe to put under an if without braces.
#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
  } while (0)

class StartupTest : public ::testing::Test {
 protected:
  // Runs in the parent before each test. The environment set here belongs to the whole test
  // process and is overwritten for the next test, while forked children inherit it as it stands at
  // the fork.
  void SetUp() override {
    char tmpl[] = "/tmp/zorstartupXXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/logs");
    fs::create_directories(root + "/plugins");
    // The language directory is linked rather than copied. remove_all deletes the link itself and
    // does not follow it, so the shared directory survives the tear-down.
    fs::create_directory_symlink(std::string(ZOR_NLS_DIR) + "/EN_US", root + "/EN_US");
    setenv("ZOR_DIR", root.c_str(), 1);
    setenv("ZOR_LOG", (root + "/logs").c_str(), 1);
    // A ZOR_CONFIG left in the developer's own environment would name another options file and
    // bypass root's zor.opt; tests that want the variable set it themselves.
    unsetenv("ZOR_CONFIG");
    setenv("LANG", "C", 1);
    psSetGuidFilePath((root + "/guid").c_str());
    psSetPluginDir((root + "/plugins").c_str());
    writeSystemOptions();
  }
  // Uses the error_code form of remove_all so that a failed deletion does not throw out of the
  // tear-down.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
    psSetPluginDir(nullptr);
  }
  // The log options belong in the system options file's stanza.
  void writeSystemOptions(const std::string& extra = "") {
    // The extra text lands after the SERVERNAME line and so belongs to srv1's stanza. It is
    // appended as it is, so callers supply whole lines with their newlines.
    testWriteFile(root + "/zor.sys", "* system options\nSERVERNAME srv1\n   SCHEDLOGNAME " + root +
                                     "/logs/sched.log\n   ERRORLOGNAME " + root + "/logs/err.log\n" + extra);
  }
  // SetUp does not call this, so a test that leaves it out starts with no zor.opt in root. The
  // trace file it names is the one trace() returns, which lets the parent read what a child
  // traced.
  void writeUserOptions(const std::string& extra = "") {
    testWriteFile(root + "/zor.opt", "TRACEFILE " + trace() + "\nTRACEFLAGS ENTER GENERAL UTIL THREAD\n" + extra);
  }
  std::string trace() const { return root + "/trace.out"; }

  // A start-up record as the command-line client fills it.
  struct Record {
    // info holds bare pointers into cleanUps and argv, and argv points into the strings of args.
    // The record therefore has to outlive the start-up that uses it, and a copied or moved Record
    // would still point at the old one's arrays.
    dsInitInfo info{};
    thrdCleanUp_t cleanUps[THRD_NUM_KEYS] = {};
    std::vector<std::string> args;
    std::vector<char*> argv;
    // The program path is inserted before any pointer is taken, because an insertion moves the
    // strings and would leave earlier pointers stale. One argument such as -OPTFILE gives argc 2
    // and an argv of three entries: the path, the option and the closing null.
    Record(cliType_t type, std::vector<std::string> a) : args(std::move(a)) {
      // Reads the link to get the absolute path of the running test binary, which stands as
      // argv[0] the way a real command line would supply it.
      args.insert(args.begin(), fs::read_symlink("/proc/self/exe").string());
      for (auto& s : args) argv.push_back(s.data());
      argv.push_back(nullptr);
      info.clientType = type;
      info.argc = static_cast<int32_t>(args.size());
      info.argv = argv.data();
      info.tsdCleanUps = cleanUps;
    }
  };

  std::string root;
};

// Goes through one whole life in a single child: start-up, the globals it must leave, three
// registered temporary paths, then the shutdown that must clear those globals again. The parent
// then checks the effects that outlive the child: deleted files and the order of the trace lines.
TEST_F(StartupTest, WholeOrderThenShutdownInReverse) {
  writeUserOptions();
  std::string tmpFile = root + "/tmpfile", tmpDir = root + "/tmpdir";
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(rec.info.rc == 0);
    CHECK(rec.info.msgSysReady == 1);
    CHECK(rec.info.anchor != nullptr && rec.info.anchor == GAnchorP);
    CHECK(GAnchorP->get(ANCHOR_THREAD_MGR) != nullptr);
    auto* optMgr = static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR));
    CHECK(optMgr != nullptr && optMgr->optmgrReturnOptBlock() == optionsP);
    CHECK(gRC != nullptr);
    CHECK(cliTypeGlobal == ctCLBackup);
    CHECK(isCoreInitialized == 1);
    CHECK(ClientUtilP != nullptr);
    CHECK(pwFile != nullptr);
    CHECK(execPath != nullptr);
    CHECK(gTraceFile == nullptr);  // early globals are freed at the end of the start-up
    CHECK(std::string(optionsP->schedLogName) == root + "/logs/sched.log");
    CHECK(std::string(ClientUtilP->env->errorLogName) == root + "/logs/err.log");
    CHECK(access((root + "/logs/err.log").c_str(), F_OK) == 0);
    // Only the process's main objects: a second miscellaneous set-up changes nothing.
    CHECK(dsMiscInit() == 0);

    testWriteFile(tmpFile, "x");
    // The directory is given a subdirectory with a file in it, so its removal at the shutdown has
    // to be recursive.
    fs::create_directories(tmpDir + "/sub");
    testWriteFile(tmpDir + "/sub/f", "y");
    CHECK(dsSaveKvtTempFileOrDir(tmpFile.c_str()) == 0);
    CHECK(dsSaveKvtTempFileOrDir(tmpDir.c_str()) == 0);
    // A registered path that does not exist must not fail the shutdown, which is still expected to
    // return 0 below.
    CHECK(dsSaveKvtTempFileOrDir((root + "/never-made").c_str()) == 0);

    CHECK(dsCommonExit() == 0);
    CHECK(GAnchorP == nullptr);
    CHECK(optionsP == nullptr);
    CHECK(gRC == nullptr);
    CHECK(isCoreInitialized == 0);
    CHECK(ClientUtilP == nullptr);
    CHECK(pwFile == nullptr);
    CHECK(KvtTempFileOrDirList == nullptr);
    return "";
  });
  EXPECT_EQ(r, "");
  EXPECT_FALSE(fs::exists(tmpFile));
  EXPECT_FALSE(fs::exists(tmpDir));
  // The trace is read once the child has ended, so it covers the shutdown too. An empty result
  // from testInOrder means the texts were found in the expected order; otherwise the whole trace
  // is printed with the failure.
  std::string t = testReadFile(trace());
  EXPECT_EQ(testInOrder(t, {"Just did prescan for trace and log info.",
                        "listenForTraceNotification thread will not be started.", "Max Path: 1024",
                        "executeAndParseVEP", "baCleanupStagingDirectory",
                        // shutdown
                        "dsRemoveKvtTempFilesOrDirs(): enter.", "TSD clean, i is 0",
                        "Freeing client options at"}),
            "")
      << t;
}

TEST_F(StartupTest, CreatesTheThreadKeysOfTheOperandParser) {
  // The key lives as long as the process: an earlier test in this process may have made it.
  if (resFSListKey >= 0) GTEST_SKIP() << "the operand parser's key already exists in this process";
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    // The child starts with the parent's value of the key, so this holds only because the test is
    // skipped when the parent already has one.
    CHECK(resFSListKey < 0);
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(resFSListKey >= 0);
    CHECK(visdkSharedDataTSDKey >= 0);
    CHECK(resFSListKey != visdkSharedDataTSDKey);
    // The main thread holds no file-system list yet.
    CHECK(pkTSD_getspecific(resFSListKey) == nullptr);
    int value = 7;
    // The slot is set back to null before the shutdown because value is a local variable, and a
    // clean-up handed its address would try to release stack memory.
    CHECK(pkTSD_setspecific(visdkSharedDataTSDKey, &value) == 0);
    CHECK(pkTSD_getspecific(visdkSharedDataTSDKey) == &value);
    CHECK(pkTSD_setspecific(visdkSharedDataTSDKey, nullptr) == 0);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

// The process's option block reaches no thread-specific clean-up, whichever key a
// thread keeps it under: the shutdown frees it itself.
std::atomic<int> optionBlockCleanUps{0};
// Counts a call only when the pointer it is given is the current option block. The counter is
// atomic because the clean-up may be called on the helper thread as well as on the main thread.
void countOptionBlock(void* v) {
  if (v == optionsP) ++optionBlockCleanUps;
}

// Tries both ways to a clean-up under a key the program does not know: first a helper thread that
// stores the block and calls the clean-ups itself, then the main thread, which leaves the block in
// its slot when the shutdown runs. The count has to stay 0 after each.
TEST_F(StartupTest, TheOptionBlockReachesNoThreadCleanUp) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(optionsP != nullptr);
    int key = -1;
    CHECK(pkTSD_key_create(&key, countOptionBlock) == 0);
    std::thread t([&] {
      pkTSD_setspecific(key, optionsP);
      pkTSD_callCleanUps();
    });
    t.join();
    CHECK(optionBlockCleanUps.load() == 0);
    CHECK(pkTSD_setspecific(key, optionsP) == 0);
    CHECK(dsCommonExit() == 0);
    CHECK(optionBlockCleanUps.load() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

TEST_F(StartupTest, RefusedClientTypesLeaveRcUntouched) {
  writeUserOptions();
  for (int type : {4, 8, 9, 10, 11, 13, 99, -1}) {
    std::string r = inChild([&]() -> std::string {
      Record rec(static_cast<cliType_t>(type), {});
      // 777 is a marker: if it is still there after the call, the refusal came without a write to
      // rc. The caller then has only the return value -1 to go by.
      rec.info.rc = 777;
      int rc = dsCommonInit(&rec.info);
      CHECK(rc == -1);
      CHECK(rec.info.rc == 777);
      CHECK(rec.info.errorShown == 0);
      CHECK(GAnchorP == nullptr);
      return "";
    });
    EXPECT_EQ(r, "") << "client type " << type;
  }
}

TEST_F(StartupTest, AcceptedClientTypesStartAndStop) {
  writeUserOptions();
  // Each type gets its own child, because a second start-up in the same process would not be a
  // fresh one. The type is checked in cliTypeGlobal before the shutdown.
  for (cliType_t type : {ctCLAdmin, ctODBCDriver, ctCLSpaceMGT, ctDICAD, ctDIWebClien, ctDIJavaGUI}) {
    std::string r = inChild([&]() -> std::string {
      // The ODBC driver takes its client directory from its own variable.
      if (type == ctODBCDriver) setenv("ZORODBC_DIR", root.c_str(), 1);
      Record rec(type, {});
      int rc = dsCommonInit(&rec.info);
      if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
      CHECK(cliTypeGlobal == type);
      CHECK(dsCommonExit() == 0);
      return "";
    });
    EXPECT_EQ(r, "") << "client type " << type;
  }
}

// The web-client console log goes with the other logs at the shutdown.
TEST_F(StartupTest, ShutdownClosesTheWebLog) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctDIWebClien, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    const std::string web = root + "/logs/web.log";
    // The test opens the web log itself, so the stream is known to be open before the shutdown and
    // a null stream afterwards can only come from the shutdown closing it.
    CHECK(webLogFile.utOpenOutputFile(web.c_str()) != nullptr);
    CHECK(webLogFile.stream != nullptr);
    CHECK(dsCommonExit() == 0);
    CHECK(webLogFile.stream == nullptr);
    CHECK(webLogFile.loggingOn == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

// A default options file nobody named may be missing: the missing default is
// reported (990) and the client runs on its defaults; the GUI client says nothing.
TEST_F(StartupTest, MissingDefaultOptionsFileIsReportedAndTheStartUpGoesOn) {
  // writeUserOptions is not called here, so the default path root/zor.opt names a file that does
  // not exist.
  std::string missing = root + "/zor.opt", out = root + "/stdout.txt";
  std::string r = inChild([&]() -> std::string {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 1 is pointed at a file, so that the parent can search what the client printed on
    // standard output.
    if (fd < 0 || dup2(fd, 1) < 0) return "redirect";
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    // Needed because inChild ends the child with _exit, which would drop any message still in the
    // stdio buffer before it reached the file.
    fflush(nullptr);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    // errorShown is 1 although the start-up returned 0: it tells that a message was displayed, not
    // that the start-up failed.
    CHECK(rec.info.errorShown == 1);
    CHECK(rec.info.msgSysReady == 1);
    CHECK(rec.info.optFileName != nullptr && std::string(rec.info.optFileName) == missing);
    // Neither the system options file nor a user options file sets a port here, so 1500 has to
    // come from the built-in defaults.
    CHECK(optionsP->tcpPort == 1500);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
  std::string shown = testReadFile(out);
  EXPECT_NE(shown.find("The default options file '" + missing + "' was not found."), std::string::npos) << shown;
  r = inChild([&]() -> std::string {
    Record rec(ctGUIBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "GUI start-up " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(rec.info.optFileName != nullptr && std::string(rec.info.optFileName) == missing);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

// A file named through ZOR_CONFIG has to exist. Where a missing default file is reported and
// passed over, this one ends the start-up with OPT_RC_FILE_NOT_FOUND.
TEST_F(StartupTest, MissingFileNamedByZorConfigIsShown) {
  std::string cfg = root + "/absent.opt", out = root + "/stdout.txt";
  // Set in the parent before the fork so that the child inherits it, and removed again after the
  // child has ended.
  setenv("ZOR_CONFIG", cfg.c_str(), 1);
  std::string r = inChild([&]() -> std::string {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both output descriptors go to the same file, so the text is found whichever of the two the
    // message is written to.
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) return "redirect";
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    fflush(nullptr);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_FILE_NOT_FOUND);
    CHECK(rec.info.errorShown == 1);
    return "";
  });
  unsetenv("ZOR_CONFIG");
  EXPECT_EQ(r, "");
  std::string shown = testReadFile(out);
  EXPECT_NE(shown.find("Options file '" + cfg + "' could not be found."), std::string::npos) << shown;
  // Makes sure the message about the missing default is not shown as well: the start-up must not
  // look for zor.opt when the variable named a file.
  EXPECT_EQ(shown.find("default options file"), std::string::npos) << "ZOR_CONFIG named the file";
}

TEST_F(StartupTest, ProgramsOwnOptionsFileNameIsUsedAndNeverFreed) {
  std::string wanted = root + "/wanted.opt";
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    rec.info.optFileName = wanted.data();  // the caller's own storage
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_FILE_NOT_FOUND);
    // After the failure the record holds the same name in different storage. After a success, in
    // the second half of the test, it still holds the caller's own pointer. A caller may therefore
    // not assume that the pointer it passed in is unchanged.
    CHECK(rec.info.optFileName != wanted.data());
    CHECK(std::string(rec.info.optFileName) == wanted);
    return "";
  });
  EXPECT_EQ(r, "");
  // The same path now exists, so the second child takes the successful way. SUBDIR yes serves as
  // proof that this file was really read.
  testWriteFile(wanted, "SUBDIR yes\n");
  r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    rec.info.optFileName = wanted.data();
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(optionsP->subDir == 1);
    CHECK(std::string(optionsP->optFileInUse) == wanted);
    CHECK(rec.info.optFileName == wanted.data());
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

// A size limit and a retention period exclude each other for the same log, and each log has its
// own code: ERRORLOGMAX 5 with ERRORLOGRETENTION 7 gives 424, the schedule log 425 and the
// space-management log 441. The first two pairs come from the command line, the third from the
// system options file.
TEST_F(StartupTest, LogSizeWithRetentionFailsAfterCatalogueIsOpen) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string sysExtra;
    int rc;
  };
  const Row rows[] = {
      {"error log on the command line", {"-ERRORLOGMAX=5", "-ERRORLOGRETENTION=7"}, "", 424},
      {"schedule log on the command line", {"-SCHEDLOGMAX=5", "-SCHEDLOGRETENTION=7 S"}, "", 425},
      {"space-management log in the system file", {}, "HSMLOGMAX 5\nHSMLOGRETENTION 7\n", 441},
  };
  writeUserOptions();
  for (const Row& row : rows) {
    writeSystemOptions(row.sysExtra);
    std::string r = inChild([&]() -> std::string {
      Record rec(ctCLBackup, row.args);
      int rc = dsCommonInit(&rec.info);
      CHECK(rc == -1);
      if (rec.info.rc != row.rc) return "rc " + std::to_string(rec.info.rc);
      // The message system is ready, yet nothing has been shown: for these conflicts the code in
      // info.rc is all the start-up hands back.
      CHECK(rec.info.errorShown == 0);
      CHECK(rec.info.msgSysReady == 1);
      return "";
    });
    EXPECT_EQ(r, "") << row.name;
  }
}

TEST_F(StartupTest, BadValueInTheSystemOptionsFileIsReported) {
  writeUserOptions();
  writeSystemOptions("   ERRORLOGMAX lots\n");
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_INVALID);
    CHECK(rec.info.errorShown == 1);
    return "";
  });
  EXPECT_EQ(r, "");
  // SetUp makes only the logs directory, so the file's existence shows that the child opened the
  // error log before it gave up.
  EXPECT_TRUE(fs::exists(root + "/logs/err.log")) << "the error log was opened to report it";
}

TEST_F(StartupTest, PendingPrescanErrorOfTheOptionsFileFailsAfterTheLogOpens) {
  writeUserOptions("TRACEMAX lots\n");
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_INVALID);
    CHECK(rec.info.errorShown == 1);
    // The prescan keeps its error in the option block until it can be reported; a null list shows
    // that it was taken out. The block itself is still there after this failed start-up.
    CHECK(optionsP->savedErrors == nullptr);
    return "";
  });
  EXPECT_EQ(r, "");
}

// An unknown name in the options file is fatal for the same client type that accepts an unknown
// option on the command line, as UnknownEarlyOptionFailsOnlyForTheAcceptorDaemon shows.
TEST_F(StartupTest, UnknownOptionInTheOptionsFileFailsTheRead) {
  writeUserOptions("NOSUCHOPTION yes\n");
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_INVALID);
    CHECK(rec.info.errorShown == 1);
    return "";
  });
  EXPECT_EQ(r, "");
}

TEST_F(StartupTest, OptionsFileNamedByZorConfig) {
  std::string cfg = root + "/cfg.opt";
  testWriteFile(cfg, "SUBDIR yes\nZORTRACELISTEN no\n");
  setenv("ZOR_CONFIG", cfg.c_str(), 1);
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(std::string(optionsP->optFileInUse) == cfg);
    // No other options file in this test sets SUBDIR, so the value proves that the content was
    // read and not just the name recorded.
    CHECK(optionsP->subDir == 1);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  unsetenv("ZOR_CONFIG");
  EXPECT_EQ(r, "");
}

TEST_F(StartupTest, UnknownEarlyOptionFailsOnlyForTheAcceptorDaemon) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctDICAD, {"-BOGUSOPTION=1"});
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    // Here info.rc itself is -1, not OPT_RC_INVALID as for a known option with a bad value. The
    // offending argument is quoted in info.message.
    CHECK(rec.info.rc == -1);
    CHECK(rec.info.errorShown == 1);
    CHECK(strstr(rec.info.message, "-BOGUSOPTION=1") != nullptr);
    return "";
  });
  EXPECT_EQ(r, "");
  r = inChild([&]() -> std::string {
    // The same option together with a plain operand does not stop the command-line client.
    Record rec(ctCLBackup, {"-BOGUSOPTION=1", "plain"});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

TEST_F(StartupTest, InvalidEarlyValueStopsThePass) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {"-TRACEMAX=lots"});
    int rc = dsCommonInit(&rec.info);
    CHECK(rc == -1);
    CHECK(rec.info.rc == OPT_RC_INVALID);
    CHECK(rec.info.errorShown == 1);
    CHECK(strstr(rec.info.message, "-TRACEMAX=lots") != nullptr);
    return "";
  });
  EXPECT_EQ(r, "");
}

TEST_F(StartupTest, CommandLineOptionFileAndTraceFileWin) {
  std::string other = root + "/other.opt";
  std::string otherTrace = root + "/cl trace.out";
  testWriteFile(other, "SUBDIR yes\n");
  std::string r = inChild([&]() -> std::string {
    // The trace path contains a blank but is one argv element, so it must arrive unsplit. The
    // option name in lower case must be recognised as well.
    Record rec(ctCLBackup, {"-optfile=" + other, "-TRACEFILE=" + otherTrace, "-TRACEFLAGS=GENERAL"});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    auto* optMgr = static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR));
    CHECK(std::string(optMgr->optmgrGetOptFileName()) == other);
    CHECK(optionsP->subDir == 1);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
  EXPECT_NE(testReadFile(otherTrace).find("Max Path: 1024"), std::string::npos);
}

TEST_F(StartupTest, EarlyPassKeepsValuesUnquotedAndEmptyWithoutEquals) {
  // The trace file option names the trace object's file: the object must exist.
  ASSERT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), nullptr), 0);
  // This test calls the early pass directly in the test process and not in a child, so the objects
  // and globals it creates stay until the clean-up at the end removes them.
  Optmgr_t* mgr = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  ASSERT_NE(mgr, nullptr);
  std::string traceName = root + "/with blank.out";
  // The arguments are taken in order: the trace file is stored with its blank and without quotes,
  // then OPTFILE without an equals sign stores an empty string, not null, and fails the pass. What
  // was stored before the failure is kept.
  Record rec(ctCLBackup, {"-TRACEFILE=" + traceName, "-OPTFILE", "-ERRORLOGNAME=/x/e.log", "-SERVERNAME=srv1"});
  EXPECT_EQ(ProcEarlyOpts(&rec.info, rawList, 0), OPT_RC_INVALID) << "OPTFILE without a value";
  ASSERT_NE(gTraceFile, nullptr);
  EXPECT_STREQ(gTraceFile, traceName.c_str());
  ASSERT_NE(gOptFile, nullptr);
  EXPECT_STREQ(gOptFile, "");

  // Without the faulty option the pass reaches the end. The pre flags record which log and server
  // names were given early, so the schedule log, which is not named here, stays at 0.
  Record ok(ctCLBackup, {"-TRACEFILE=" + traceName, "-ERRORLOGNAME=/x/e.log", "-SERVERNAME=srv1"});
  EXPECT_EQ(ProcEarlyOpts(&ok.info, rawList, 0), 0);
  EXPECT_STREQ(gErrLogName, "/x/e.log");
  EXPECT_STREQ(gServerName, "srv1");
  EXPECT_EQ(optionsP->preErrLogName, 1);
  EXPECT_EQ(optionsP->preServerName, 1);
  EXPECT_EQ(optionsP->preSchLogName, 0);

  Record none(ctCLBackup, {});
  EXPECT_EQ(ProcEarlyOpts(&none.info, rawList, 1), 0) << "only the program name";

  // A value that fails its check (none given) is still marked pre-parsed; the pass
  // stops after it.
  optionsP->preSchLogName = 0;
  optionsP->preAudLogName = 0;
  // SCHEDLOGNAME has no value, so it fails, but its flag is already 1. AUDITLOGNAME comes after it
  // and is never reached, so its flag keeps the 0 set above.
  Record bad(ctCLBackup, {"-SCHEDLOGNAME", "-AUDITLOGNAME=/x/a.log"});
  EXPECT_NE(ProcEarlyOpts(&bad.info, rawList, 0), 0);
  EXPECT_EQ(optionsP->preSchLogName, 1);
  EXPECT_EQ(optionsP->preAudLogName, 0);

  // The entry with OPT_LAST_ID ends the table. Each stored value is freed and its global set to
  // null, so that later tests in this process, and the children forked from it, do not start with
  // these values.
  for (rawPrescan* r = rawList; r->optId != OPT_LAST_ID; ++r) {
    if (*r->global) zorFree(*r->global, __FILE__, __LINE__);
    *r->global = nullptr;
  }
  // Released in the reverse of the order of creation: the option block, then its manager, and the
  // trace object last.
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(mgr);
  delete_TraceObject();
}

TEST_F(StartupTest, TempFileListKeepsCopies) {
  std::string a = root + "/a";
  testWriteFile(a, "1");
  std::string name = a;
  ASSERT_EQ(dsSaveKvtTempFileOrDir(name.c_str()), 0);
  // If the list had kept the caller's pointer, it would now see the changed name and the file
  // would survive the removal.
  name = "changed";
  ASSERT_NE(KvtTempFileOrDirList, nullptr);
  EXPECT_EQ(KvtTempFileOrDirList->llGetNumItems(KvtTempFileOrDirList), 1u);
  dsRemoveKvtTempFilesOrDirs();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(KvtTempFileOrDirList, nullptr);
  dsRemoveKvtTempFilesOrDirs();  // no list: nothing to do
}

TEST_F(StartupTest, SignalThreadEndsTheProcessWithTheCurrentReturnCode) {
  writeUserOptions();
  // The statement runs in a separate process and passes only if that process exits with 8. The
  // other codes tell how far it came: 99 for a failed start-up, 98 for a signal thread that did
  // not start, 97 if the signal had not ended it after about ten seconds.
  EXPECT_EXIT(
      {
        Record rec(ctCLBackup, {});
        if (dsCommonInit(&rec.info) != 0) _exit(99);
        gRC->set(2250);  // a warning raises the return code to 8
        auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
        if (dsStartSignalThread(mgr) != 0) _exit(98);
        kill(getpid(), SIGTERM);
        // nanosleep, not usleep: the thread sanitizer hands the thread-exit request to
        // this thread only inside calls it watches.
        for (int i = 0; i < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        _exit(97);
      },
      ::testing::ExitedWithCode(8), "");
}

// The signal's exit ends no other thread: a thread that holds a lock the exit needs
// (standard output's, here) when the signal comes lets it go, and the process ends with
// the run's code instead of waiting for it for ever.  An alarm ends a run that hangs.
TEST_F(StartupTest, TheSignalsExitEndsNoThreadThatHoldsALockItNeeds) {
  writeUserOptions();
  // With 0 the lock is given back right after the signal is sent; with 200 and 600 milliseconds
  // the exit has to cope with a lock that is held for a while.
  for (const int holdMs : {0, 200, 600}) {
    SCOPED_TRACE(holdMs);
    // The alarm fires after 10 seconds while the last loop would take 20, so a hanging exit ends
    // by SIGALRM. That is a death by signal and not an exit code, and it fails the expectation.
    EXPECT_EXIT(
        {
          alarm(10);
          Record rec(ctCLBackup, {});
          if (dsCommonInit(&rec.info) != 0) _exit(99);
          gRC->set(2250);
          auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
          if (dsStartSignalThread(mgr) != 0) _exit(98);
          flockfile(stdout);
          kill(getpid(), SIGTERM);
          std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
          funlockfile(stdout);
          for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          _exit(97);
        },
        ::testing::ExitedWithCode(8), "");
  }
}

// A signal thread that, like the client's, ends the process only after the main thread
// has come to its own exit.
std::atomic<bool> mainAtExit{false};
// Blocks until the shutdown signal arrives, then holds back until the main thread has announced
// its exit, which forces the overlap the test is about.
int lateSignalThread(void* manager) {
  auto* mgr = static_cast<Thread_o*>(manager);
  if (mgr->thrd_WaitforShutdown(mgr) != 0) return -1;
  while (!mainAtExit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The return code has to be read before dsCommonExit, which sets gRC to null.
  const int rc = gRC->getMax();
  dsCommonExit();
  _exit(rc);
}

// The signal thread has taken the signal when the main thread comes to its own exit:
// the main thread leaves the exit to it, and the process ends with the run's code, not
// with the two threads ending each other.
TEST_F(StartupTest, AnExitAfterTheSignalLeavesTheProcessToTheSignalThread) {
  writeUserOptions();
  // The main thread sends the signal, waits until the exit belongs to the signal thread, sets
  // mainAtExit and only then calls dsCommonExit. That call must not come back: a return would end
  // the process with 97 instead of 8. Code 96 means that the signal was not taken within the wait.
  EXPECT_EXIT(
      {
        Record rec(ctCLBackup, {});
        if (dsCommonInit(&rec.info) != 0) _exit(99);
        gRC->set(2250);
        auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
        if (mgr->thrd_BeginNamedThread(mgr, lateSignalThread, mgr, nullptr, "Signal waiting thread", 0) != 0)
          _exit(98);
        kill(getpid(), SIGTERM);
        if (!testWaitFor([] { return psExitOwnedBySignalThread(); })) _exit(96);
        mainAtExit = true;
        dsCommonExit();
        _exit(97);
      },
      ::testing::ExitedWithCode(8), "");
}

// A start-up problem the file subsystem recorded goes to the error log (1403 for -303,
// else 1404, with its text) and fails the start-up with its code.
TEST_F(StartupTest, AFileSubsystemProblemFailsTheStartUp) {
  struct Row {
    int code;
    const char* id;
  };
  writeUserOptions();
  for (const Row& row : {Row{-303, "QJS1403E"}, Row{-304, "QJS1404E"}}) {
    std::error_code ec;
    // Each row starts without an error log, so the text found afterwards comes from this row's
    // child and not from the one before.
    fs::remove(root + "/logs/err.log", ec);
    std::string r = inChild([&]() -> std::string {
      // The problem is recorded before dsCommonInit runs, in the child's own memory, so the next
      // row and later tests do not see it.
      fsubSetStartUpProblem(row.code, "the volume table is unreadable");
      Record rec(ctCLBackup, {});
      int rc = dsCommonInit(&rec.info);
      CHECK(rc == -1);
      if (rec.info.rc != row.code) return "rc " + std::to_string(rec.info.rc);
      CHECK(rec.info.errorShown == 1);
      CHECK(rec.info.msgSysReady == 1);
      return "";
    });
    EXPECT_EQ(r, "") << row.code;
    const std::string log = testReadFile(root + "/logs/err.log");
    EXPECT_NE(log.find(std::string(row.id)), std::string::npos) << log;
    EXPECT_NE(log.find("the volume table is unreadable"), std::string::npos) << log;
  }
}

// The English catalogue of the early steps leaves the message object uninitialised: the
// store's language opens the catalogue, and names its repository.
TEST_F(StartupTest, TheStoresLanguageOpensTheCatalogue) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(rec.info.rc);
    const nlsObject_t* nls = getNlsGlobalObjectHandle();
    CHECK(nls != nullptr && nls->initialised == 1);
    CHECK(nls->reposName != nullptr);
    // The comparison is case-sensitive: en_US is the early catalogue's name and counts as a
    // failure, while another spelling such as EN_US passes.
    if (std::string(nls->reposName) == "en_US") return "the early catalogue's repository: en_US";
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

TEST(StartupMisc, PreProcessCommandLineDoesNothing) {
  char prog[] = "p";
  char* argv[] = {prog, nullptr};
  EXPECT_EQ(dsPreProcessCommandLineOpts(1, argv), 1);
}

TEST_F(StartupTest, TheStartUpInstallsTheSessionObject) {
  writeUserOptions();
  std::string r = inChild([&]() -> std::string {
    Record rec(ctCLBackup, {});
    int rc = dsCommonInit(&rec.info);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc);
    Sess_o* s = new_SessionObject(optionsP, 1);
    CHECK(s != nullptr);
    CHECK(s->sessGetState() == sUninit);
    CHECK(s->sessGetOptions() == optionsP);
    // The session has to go before the shutdown, because it refers to the option block that
    // dsCommonExit frees.
    delete_SessionObject(s);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  EXPECT_EQ(r, "");
}

}  // namespace
