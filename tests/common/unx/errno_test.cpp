// Errno translation: the table by symbolic name, the read/write cases, the
// remapping of unknown codes, and the error texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/nls/logfile.h"
#include "common/nls/nlcat.h"
#include "common/ut/codeset.h"
#include "common/unx/errnotrans.h"
#include "common/ut/testflag.h"
#include "common/ut/base/clitype.h"
#include "common/ut/trace.h"
#include "tests/common/nls/msg/saved_formats.h"
#include "tests/common/test_files.h"
#include "unxtest_util.h"

namespace {

// One expected translation: an errno value and the return code it must give. The name appears only
// in failure messages.
struct Row {
  const char* name;
  int err;
  int rc;
};

// The # operator takes the argument before it is expanded, so the row keeps the symbolic name
// beside the number. EDEADLK and EDEADLOCK therefore stay distinguishable in a message even where
// they share a value.
#define ROW(e, rc) {#e, e, rc}

TEST(TransErrno, TableBySymbolicName) {
  const Row rows[] = {
      {"none", 0, 0},       ROW(EPERM, 106),       ROW(ENOENT, 104),      ROW(EIO, 164),
      ROW(E2BIG, 102),      ROW(EAGAIN, 112),      ROW(ENOMEM, 102),      ROW(EACCES, 106),
      ROW(EEXIST, 108),     ROW(ENODEV, 104),      ROW(ENOTDIR, 106),     ROW(EISDIR, 106),
      ROW(ENFILE, 164),     ROW(EMFILE, 164),      ROW(ETXTBSY, 116),     ROW(EFBIG, 166),
      ROW(ENOSPC, 111),     ROW(EROFS, 158),       ROW(EDEADLK, 106),     ROW(EDQUOT, 431),
      ROW(EDEADLOCK, 106),  ROW(EREMOTE, 163),     ROW(ENAMETOOLONG, 119), ROW(ENOSYS, 198),
      ROW(ELOOP, 118),      ROW(ENOTEMPTY, 164),   ROW(ETIMEDOUT, 106),   ROW(EHOSTDOWN, 164),
      ROW(EHOSTUNREACH, 164), ROW(ESTALE, 171),
      // Not in the table: unknown.
      ROW(EINVAL, 131),     ROW(ESPIPE, 131),      ROW(EBADF, 131),       ROW(ECONNRESET, 131),
      {"far beyond", 200, 131},
      {"negative", -1, 131},
  };
  // Both functions must agree on these rows. They part only for codes that TransErrno remaps, such
  // as EOVERFLOW, which is why that one is tested separately. Values outside the known range,
  // negative ones too, give 131.
  for (const Row& r : rows) {
    EXPECT_EQ(r.rc, psTransErrno(r.err, "open")) << r.name;
    EXPECT_EQ(r.rc, TransErrno(r.err, "open")) << r.name;
  }
}

TEST(TransErrno, ReadAndWriteCases) {
  const Row rows[] = {
      ROW(ESPIPE, 815), ROW(ECONNABORTED, 816), ROW(ESRCH, 816), ROW(EBADF, 104),
      ROW(ENOENT, 104), ROW(EACCES, 106),       ROW(ENOSPC, 111), ROW(EINVAL, 131),
  };
  // The operation's name changes the result for some codes: ESPIPE gives 815 here but 131 for
  // "lseek", and EBADF gives 104 instead of 131. The other rows match the table.
  for (const char* op : {"read", "write"})
    for (const Row& r : rows) EXPECT_EQ(r.rc, TransErrno(r.err, op)) << op << " " << r.name;
  // Other operations take the table.
  EXPECT_EQ(131, TransErrno(ESPIPE, "lseek"));
  // The whole name has to match; beginning with "read" is not enough.
  EXPECT_EQ(131, TransErrno(EBADF, "readx"));
  EXPECT_EQ(131, TransErrno(ESRCH, "kill"));
  // A null operation is accepted and treated like any name other than read or write.
  EXPECT_EQ(131, TransErrno(EINVAL, nullptr));
}

class RemapTest : public ::testing::Test {
 protected:
  // Test flags outlive a single test. One left on would turn later 131 results into 106, so they
  // are cleared here, even after a failed assertion.
  void TearDown() override { trClearTestFlags(); }
};

TEST_F(RemapTest, OverflowBecomes434) {
  // The plain translation does not know the code and gives 131; TransErrno then replaces that with
  // 434.
  EXPECT_EQ(131, psTransErrno(EOVERFLOW, "stat"));
  EXPECT_EQ(434, TransErrno(EOVERFLOW, "stat"));
}

TEST_F(RemapTest, TestFlagTurnsUnknownIntoAccessDenied) {
  ASSERT_EQ(0, trProcTestFlags("CONTINUEWITHUNKNOWNRC"));
  // The flag takes precedence over the special case, so the result is 106 and not 434.
  EXPECT_EQ(106, TransErrno(EOVERFLOW, "stat"));
  EXPECT_EQ(106, TransErrno(EINVAL, "open"));
  EXPECT_EQ(106, TransErrno(200, "open"));
  EXPECT_EQ(104, TransErrno(ENOENT, "open"));  // known codes stay
  // The flag acts on the result 131 only. ESPIPE would be unknown for other operations, but
  // "write" has its own answer for it.
  EXPECT_EQ(815, TransErrno(ESPIPE, "write"));
}

TEST(TransErrnoTrace, ReadEndOfStreamIsNotTraced) {
  unxtest::TraceFile cap("FILEOPS");
  ASSERT_TRUE(cap.ok());
  // The translation is the same as for "open"; only the trace line is left out for this code on a
  // read.
  EXPECT_EQ(104, TransErrno(ENOENT, "read"));
  EXPECT_EQ(104, TransErrno(ENOENT, "open"));
  EXPECT_EQ(815, TransErrno(ESPIPE, "write"));
  std::string t = cap.text();
  EXPECT_EQ(std::string::npos, t.find("Received error from read")) << t;
  EXPECT_NE(std::string::npos, t.find("TransErrno: Received error from open, errno = " + std::to_string(ENOENT) +
                                      ", rc = 104"))
      << t;
  EXPECT_NE(std::string::npos, t.find("Received error from write, errno = " + std::to_string(ESPIPE) + ", rc = 815"))
      << t;
}

TEST(TransErrnoTrace, UnknownErrorIsLoggedAndRemapTraced) {
  unxtest::TraceFile cap("ERROR GENERAL");
  ASSERT_TRUE(cap.ok());
  // ESPIPE is unknown outside read and write, so this call produces the message, while the next
  // one produces the remapping line with both return codes.
  EXPECT_EQ(131, TransErrno(ESPIPE, "open"));
  EXPECT_EQ(434, TransErrno(EOVERFLOW, "stat"));
  std::string t = cap.text();
  EXPECT_NE(std::string::npos, t.find("unknown error from open")) << t;
  EXPECT_NE(std::string::npos, t.find("Remapped specific error code = " + std::to_string(EOVERFLOW) +
                                      " from RC 131 to RC 434"))
      << t;
}

// The diagnostic of an unknown code goes to the error log, with the catalogue's heading.
TEST(TransErrnoTrace, UnknownErrorReachesTheDiagnosticLog) {
  SavedFormats formats;
  setenv("LANG", "C", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // psEnvInit fills this global, so a value left from earlier is removed before the catalogue is
  // opened.
  zorLocale[0] = '\0';
  newDefaultNlsGlobalObject();
  nlsReturnInfo_t info{};
  ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
  // mkdtemp replaces the X characters in place, so the name must be a writable array and the path
  // can be built only afterwards.
  char dir[] = "/tmp/zorerrnoXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/zorerror.log";
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(path.c_str()), nullptr);
  EXPECT_EQ(131, TransErrno(ESPIPE, "open"));
  // Closing writes the buffered text out before the file is read below. The pointer and the switch
  // are cleared so that a later message does not go to a closed stream.
  std::fclose(errorLogFile.stream);
  errorLogFile.stream = nullptr;
  errorLogFile.loggingOn = 0;
  nlterm();
  destroyNlsGlobalObject();
  setlocale(LC_ALL, "C");
  const std::string got = testReadFile(path);
  // rmdir removes only an empty directory, so the log file has to go first.
  unlink(path.c_str());
  rmdir(dir);
  EXPECT_NE(std::string::npos, got.find("DIAGNOSTIC: TransErrno: unknown error from open, errno = " +
                                        std::to_string(ESPIPE) + " (" + strerror(ESPIPE) + ")\n"))
      << got;
}

// Each text is checked before the next call, because the object holds one text at a time and an
// earlier pointer must not be used after a new request.
TEST(OSStringErrorTest, KeepsOnlyTheLastText) {
  OSStringError e;
  const char* first = e.psGetErrorTranslation(ENOENT);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ(strerror(ENOENT), first);
  const char* second = e.psGetErrorTranslation(EACCES);
  ASSERT_NE(nullptr, second);
  EXPECT_STREQ(strerror(EACCES), second);
  const char* unknown = e.psGetErrorTranslation(9999);
  ASSERT_NE(nullptr, unknown);
  // An unknown number still gives a text, never null. Only the number in it is checked, since the
  // wording is up to the C library.
  EXPECT_NE(nullptr, strstr(unknown, "9999"));
}

}  // namespace
