// The installation's ini file "/etc/vep/vep.ini", written by the installation and read by
// the scanner's libraries: each reader applies its own rules to the lines this one hands
// out.  Tests put the file under a root folder of their own.
#pragma once

#include <stdio.h>

#include <string>

// Tests: the folder under which "/etc/vep/vep.ini" is read (null or "" restores the real
// one).  Not thread-safe: set it before the readers run.
extern "C" void vepIniSetRoot(const char* root);

class VepIniFile {
 public:
  // The file is opened for reading at once (see isOpen).
  VepIniFile();
  ~VepIniFile();
  VepIniFile(const VepIniFile&) = delete;
  VepIniFile& operator=(const VepIniFile&) = delete;

  // The path read: the root folder followed by "/etc/vep/vep.ini".
  static std::string path();
  bool isOpen() const { return file != nullptr; }
  // The next piece of the file: a line, or up to size - 1 bytes of a longer one (the rest
  // comes as the next pieces), without its line feed; false at the end or when closed.
  bool next(char* buffer, int size);

 private:
  FILE* file;
};
