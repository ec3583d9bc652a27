// Helpers of the trace tests: a private temporary folder and a fresh trace object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/common/test_files.h"

// A temporary folder removed with its contents at the end of the test.
class TraceTempDir {
 public:
  TraceTempDir();
  ~TraceTempDir();
  TraceTempDir(const TraceTempDir&) = delete;
  TraceTempDir& operator=(const TraceTempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool traceFileExists(const std::string& path);

// Each test starts with a new trace object (client type 0, this thread) and all
// classes off, and ends with the object closed and deleted.
class TraceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TraceTempDir dir;
};

// A trace file in the test's folder, opened with the given classes on and without
// timestamps or prefixes; body() is what was written after the file's header.
class TraceFileFixture : public TraceFixture {
 protected:
  void openTrace(const std::string& name, const char* classes = "");
  std::string body() const { return testReadFile(path).substr(header.size()); }
  std::string path, header;
};
