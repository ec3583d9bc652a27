// The trusted agent carries the crypto API, which loads the crypto library builds from
// beside the program: an installed agent needs them next to it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/common/test_files.h"

// Copies the two builds from the build lib folder from (N/... and C/...) into dir, owned by
// root with folders and files 0755, as an installation holds them; false on a failure.
inline bool testInstallCryptoBuilds(const std::string& from, const std::string& dir) {
  for (const char* build : {"N/crx/crxlib/libcrxlib083.so", "C/crx/crxlib/libcrxlib082.so"}) {
    std::string path = dir;
    for (const std::string& part : {std::string(1, build[0]), std::string("crx"), std::string("crxlib")}) {
      path += "/" + part;
      if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    const std::string to = dir + "/" + build, bytes = testReadFile(from + "/" + build);
    if (bytes.empty() || !testWriteFile(to, bytes) || chown(to.c_str(), 0, 0) != 0 || chmod(to.c_str(), 0755) != 0)
      return false;
  }
  return true;
}
