// The wipe of secrets: the owner wipes its buffer on every way out of its scope, and the
// client's sources wipe secrets with it, never with a memset the compiler may drop.
#include "common/ut/base/wipe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Buffer = std::array<unsigned char, 40>;

bool AllZero(const Buffer& b) {
  for (unsigned char c : b)
    if (c) return false;
  return true;
}

// Fills the buffer, guards it, and leaves the scope the way given.
int Leave(Buffer* b, int how) {
  b->fill(0x5A);
  WipeOnExit wipe(b->data(), b->size());
  if (how == 1) return 1;
  if (how == 2) throw std::runtime_error("thrown");
  return 0;
}

TEST(WipeOnExit, WipesOnEveryWayOut) {
  const struct {
    const char* name;
    int how;
  } rows[] = {{"the end of the scope", 0}, {"an early return", 1}, {"an exception", 2}};
  for (const auto& row : rows) {
    Buffer b;
    try {
      Leave(&b, row.how);
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(AllZero(b)) << row.name;
  }
  // A buffer by its array type, and a null buffer.
  char text[9] = "password";
  {
    WipeOnExit w(text);
  }
  for (char c : text) EXPECT_EQ(c, '\0');
  { WipeOnExit none(nullptr, 5); }
  encWipe(nullptr, 3);
}

void Walk(const std::string& dir, const std::function<void(const std::string&)>& each) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string p = dir + "/" + n;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) Walk(p, each);
    else if (n.size() > 4 && (n.compare(n.size() - 4, 4, ".cpp") == 0 || n.compare(n.size() - 2, 2, ".h") == 0))
      each(p);
  }
  closedir(d);
}

// Every source of the client, the API and the agent wipes a secret with the one wipe: no
// explicit_bzero beside it, and no memset of a buffer named as a password, key or verifier.
TEST(WipeOnExit, TheSourcesWipeSecretsWithIt) {
  const std::string root = std::string(ZOR_TEST_SRC_DIR) + "/../../../..";
  const std::regex rawWipe(R"(\bexplicit_bzero\s*\()");
  const std::regex secretMemset(
      R"(\bmemset\s*\(\s*[^,]*([Pp]w|[Pp]assw|[Pp]swd|PSWD|[Ss]ecret|[Vv]erifier|[Kk]ey)[^,]*,\s*0\s*,)");
  std::vector<std::string> found;
  unsigned files = 0;
  for (const char* top : {"common", "client", "api", "diagent"}) {
    Walk(root + "/" + top, [&](const std::string& path) {
      if (path.find("/fuzz/") != std::string::npos ||
          (path.size() >= 7 && path.compare(path.size() - 7, 7, "/wipe.h") == 0))
        return;
      ++files;
      std::ifstream in(path);
      std::string line;
      for (int n = 1; std::getline(in, line); n++)
        if ((line.find("explicit_bzero") != std::string::npos && std::regex_search(line, rawWipe)) ||
            (line.find("memset") != std::string::npos && std::regex_search(line, secretMemset)))
          found.push_back(path.substr(root.size() + 1) + ":" + std::to_string(n) + ": " + line);
    });
  }
  EXPECT_GT(files, 500u) << "the sources are under " << root;
  std::ostringstream all;
  for (const std::string& f : found) all << f << "\n";
  EXPECT_TRUE(found.empty()) << all.str();
}

}  // namespace
