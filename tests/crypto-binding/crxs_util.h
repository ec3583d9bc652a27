// Helpers of the binding's and the token's tests: temporary folders, child programs with an
// environment of their own, the openssl command, hex text and files.
#pragma once

#include "../platform/crxlib/bytes_util.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace crxstest {

using crxbytes::Bytes;

// A temporary folder removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The result of a child program.
struct Run {
  int status = -1;   // exit status, 128 + signal for a killed child, -1 when it did not run
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs argv (no shell) with the environment entries env ("NAME=value", ahead of this
// process's own), standard input from stdinFile or /dev/null.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        const std::string& stdinFile = "");
// "openssl args...": standard output; fails the current test on a non-zero exit.
std::string openssl(const std::vector<std::string>& args);

// Sets an environment variable for the life of the object and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);   // value null: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

using crxbytes::bytesOf;
using crxbytes::hex;
using crxbytes::unhex;
std::string textOf(const Bytes& b);
using crxbytes::readFile;
bool writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0600);

// Defined symbols of a shared library's dynamic table with their version ("name@@VERSION").
std::set<std::string> dynamicSymbols(const std::string& path);
// The DT_NEEDED entries of a shared library.
std::vector<std::string> neededLibraries(const std::string& path);

}  // namespace crxstest
