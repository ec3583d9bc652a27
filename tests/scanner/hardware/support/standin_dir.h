// A folder of stand-in commands: each a copy of the stand-in program under a command's
// name, with the files that tell it what to print (see standin_command.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

#include "scanner/scanner_testutil.h"

namespace hwtest {

class StandinDir {
 public:
  explicit StandinDir(const char* name = "standins") : dir_(name) {}
  const std::string& path() const { return dir_.path(); }
  // The command name, printing out to standard output and ending with rc.
  std::string Add(const std::string& name, const std::string& out, int rc = 0) {
    std::string cmd = dir_.path() + "/" + name;
    scannertest::WriteFile(cmd, scannertest::ReadFile(STANDIN_COMMAND_PATH), 0755);
    scannertest::WriteFile(cmd + ".out", out);
    if (rc != 0) scannertest::WriteFile(cmd + ".rc", std::to_string(rc));
    return cmd;
  }
  // The argument lines the command was called with.
  std::string Calls(const std::string& name) const { return scannertest::ReadFile(dir_.path() + "/" + name + ".calls"); }

 private:
  scannertest::TempDir dir_;
};

}  // namespace hwtest
