// File helpers shared by the tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The mount point of the file system that holds path, or would hold it ("/" when no folder of it can be read).
inline std::string testMountOf(const std::string& path) {
  // A name not there (yet) belongs to the file system of its nearest existing folder.
  std::string p = path;
  struct stat st {};
  while (stat(p.c_str(), &st) != 0) {
    if (p.size() <= 1 || p.rfind('/') == std::string::npos) return "/";
    p = p.substr(0, p.rfind('/'));
    if (p.empty()) p = "/";
  }
  while (p.size() > 1) {
    std::string up = p.substr(0, p.rfind('/'));
    if (up.empty()) up = "/";
    struct stat su {};
    if (stat(up.c_str(), &su) != 0 || su.st_dev != st.st_dev) return p;
    p = up;
  }
  return "/";
}

// Whole content of a file ("" when it cannot be read).
inline std::string testReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the content of a file with bytes; false when it cannot be written.
inline bool testWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return !out.fail();
}

// A fresh folder under $TMPDIR (or /tmp) named after prefix, removed with all it
// holds, read-only members included, when the object goes.
class TestTempDir {
 public:
  explicit TestTempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~TestTempDir() {
    if (dir_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;
  const std::string& path() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// "" when the marks stand in text in the order given, else which one is missing or out of order.
inline std::string testInOrder(const std::string& text, const std::vector<std::string>& marks) {
  size_t at = 0;
  for (const auto& m : marks) {
    size_t p = text.find(m, at);
    if (p == std::string::npos) return "missing or out of order: '" + m + "'";
    at = p + m.size();
  }
  return "";
}
