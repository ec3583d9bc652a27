/*
 * Opens the ini file under a root kept in one process-wide string and hands it out in pieces; a
 * changed root affects only readers constructed afterwards.
 */
#include "scanner/base/VepIni.h"

#include <string.h>

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

}  // namespace

extern "C" void vepIniSetRoot(const char* root) { Root() = root ? root : ""; }

std::string VepIniFile::path() { return Root() + "/etc/vep/vep.ini"; }

VepIniFile::VepIniFile() : file(fopen(path().c_str(), "re")) {}

VepIniFile::~VepIniFile() {
  if (file) fclose(file);
}

bool VepIniFile::next(char* buffer, int size) {
  // With size 1 there would be room only for the terminator, and fgets could not advance.
  if (!file || !buffer || size < 2 || !fgets(buffer, size, file)) return false;
  size_t n = strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = 0;
  return true;
}
