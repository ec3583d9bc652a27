// A trace into a file for the length of a test: a fresh trace object with the named
// classes on, no time stamps or prefixes; stop() closes it and gives the file's text.
#pragma once

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "common/ut/base/clitype.h"
#include "common/ut/trace.h"
#include "tests/common/test_files.h"

class TraceCapture {
 public:
  TraceCapture(const std::string& path, const char* classes) : path_(path) {
    delete_TraceObject();
    EXPECT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc), 0);
    EXPECT_EQ(trBegin(path.c_str(), 0), 0);
    EXPECT_EQ(trEnable(classes, 0), 0);
    TR_TIMESTAMP = TR_PREFIX = 0;
  }
  ~TraceCapture() { stop(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string stop() {
    if (open_) {
      trClose(0);
      delete_TraceObject();
      open_ = false;
    }
    return testReadFile(path_);
  }

 private:
  std::string path_;
  bool open_ = true;
};
