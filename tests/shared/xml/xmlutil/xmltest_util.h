// Helpers of the XML library's tests: documents from texts, written documents, a
// temporary folder and a locale for the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shared/xml/xmlutil/xmlutil.h"

namespace xmltest {

// A read-mode object holding the parsed text.
inline cXML_Utility parsed(const std::string& text) {
  cXML_Utility x(XML_MODE_READ);
  EXPECT_TRUE(x.Parse(text.data(), static_cast<unsigned>(text.size()), false)) << text;
  return x;
}

// The whole document as the writer writes it.
inline std::string written(cXML_Utility& x) {
  std::ostringstream out;
  x.SaveToStream(out);
  EXPECT_TRUE(static_cast<bool>(out));
  return out.str();
}

inline const std::string kDecl = "<?xml version='1.0' encoding='ISO-8859-1' ?>\n";

// A folder of its own, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string t = std::filesystem::temp_directory_path() / "zorxmlXXXXXX";
    if (mkdtemp(t.data())) path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The calling thread runs in a locale for the scope (the C locale when it is missing;
// ok() tells).
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : loc_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (loc_) old_ = uselocale(loc_);
  }
  ~ThreadLocale() {
    if (loc_) {
      uselocale(old_);
      freelocale(loc_);
    }
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool ok() const { return loc_ != nullptr; }

 private:
  locale_t loc_;
  locale_t old_ = nullptr;
};

}  // namespace xmltest
