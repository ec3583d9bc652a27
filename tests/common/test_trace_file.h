// Trace output of chosen classes into a file of a temporary folder, for the life of
// the object.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/ut/trace.h"
#include "tests/common/test_files.h"

class TestTraceFile {
 public:
  explicit TestTraceFile(const char* classes) {
    char tmpl[] = "/tmp/zortraceXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    file_ = dir_ + "/trace.out";
    new_TraceObject(ctCLBackup, 0, nullptr);
    trEnable(classes, 1);
    ok_ = trBegin(file_.c_str(), 0) == 0;
  }
  ~TestTraceFile() {
    trClose(1);
    delete_TraceObject();
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  TestTraceFile(const TestTraceFile&) = delete;
  TestTraceFile& operator=(const TestTraceFile&) = delete;
  bool ok() const { return ok_; }
  // Trace text written so far.
  std::string text() const { return testReadFile(file_); }

 private:
  std::string dir_, file_;
  bool ok_ = false;
};
