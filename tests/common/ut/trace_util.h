// Helpers of the trace tests: a private temporary folder and a fresh trace object.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// Whole content of a file ("" when it cannot be read).
std::string traceReadFile(const std::string& path);
bool traceFileExists(const std::string& path);

// Each test starts with a new trace object (client type 0, this thread) and all
// classes off, and ends with the object closed and deleted.
class TraceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TraceTempDir dir;
};
