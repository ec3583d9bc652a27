// Where the scanner programs are: the directory the application names, else the home
// directory that "/etc/vep/vep.ini" gives followed by "/bin"; and whether the ini file
// lists the application among its exploiters.
//
// vep.ini lines read here: "VEP_HomeDirectory =" and "VEP_Exploiters =" at the start of a
// line (exactly so), one optional space, then the value to the end of the line (only its
// line feed removed); exploiters are separated by ':'.  A later home line wins.
#pragma once

#include <string>

class VEPlog;

class VEPlocation {
 public:
  // Does the whole look-up; log may be null.
  VEPlocation(VEPlog* log, const char* exploiterName, const wchar_t* installDir);
  std::wstring getLocation() const { return location; }
  // Reads the ini file (setting registered): the home directory with "/bin", or "".
  std::wstring getSystemLocation(const char* exploiterName);
  int isRegistered() const { return registered; }
  static std::wstring getDirectorySeparator() { return L"/"; }
  // Every run of slashes becomes one slash.
  static void normalizeDir(std::wstring& path);

  std::wstring location;
  VEPlog* log;  // not owned
  int registered;
};
