/*
 * Gives the trace tests a private folder and a new trace object for the calling thread. SetUp
 * stops at its first check if the folder could not be made, and openTrace keeps the text already
 * in the file as the header, whose length body() later cuts off.
 */
#include "trace_util.h"

#include "common/nls/fmt/nlsfmt.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/ut/testflag.h"
#include "common/ut/trace.h"

TraceTempDir::TraceTempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trace_test.XXXXXX";
  char* p = mkdtemp(tmpl.data());
  if (p) path_ = p;
}

TraceTempDir::~TraceTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool traceFileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

void TraceFixture::SetUp() {
  ASSERT_FALSE(dir.path().empty());
  // Time stamps use the display formats; other tests may have changed them.
  setDateFmt(1);
  setTimeFmt(1);
  setNumberFmt(1);
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  TR_ERROR = 0;
}

void TraceFixture::TearDown() {
  trClose(0);
  delete_TraceObject();
  TR_ERROR = 0;
  TR_TIMESTAMP = TR_PREFIX = 0;
}

void TraceFileFixture::openTrace(const std::string& name, const char* classes) {
  path = dir.file(name);
  ASSERT_EQ(0, trBegin(path.c_str(), 0));
  ASSERT_EQ(0, trEnable(classes, 0));
  TR_TIMESTAMP = TR_PREFIX = 0;
  header = testReadFile(path);
}
