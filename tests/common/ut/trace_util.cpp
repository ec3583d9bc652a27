#include "trace_util.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string traceReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool traceFileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void TraceFixture::SetUp() {
  ASSERT_FALSE(dir.path().empty());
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
