// File helpers shared by the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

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
