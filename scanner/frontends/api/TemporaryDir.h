// A context's private directory: an unguessable name made with the owner-only mode under
// a base directory, names of not yet existing files in it, and their removal with the
// directory when the context ends.
//
// A name is the prefix, the process id, the parent's id, random characters (digits,
// capitals, a to y) from the random device, a suffix for a file, "_" and the number of
// the attempt (attempts count down from a number between 30 and 59).  Without a random
// device the characters come from rand().
#pragma once

#include <stdio.h>

#include <list>
#include <string>

class VEPlog;

class TemporaryDir {
 public:
  TemporaryDir() : TemporaryDir(nullptr, nullptr) {}
  explicit TemporaryDir(VEPlog* log) : TemporaryDir(log, nullptr) {}
  explicit TemporaryDir(const wchar_t* base) : TemporaryDir(nullptr, base) {}
  // base null: the system temporary directory.  Opens the random device only.
  TemporaryDir(VEPlog* log, const wchar_t* base);
  // Removes the remembered files and the directory.
  ~TemporaryDir();
  TemporaryDir(const TemporaryDir&) = delete;
  TemporaryDir& operator=(const TemporaryDir&) = delete;

  // Makes the directory (mode 0700 less the umask): 0, or 6.
  int init(const wchar_t* prefix);
  // The name of a file not yet there in the directory, remembered for removal: 0, or 6
  // (out unchanged) without a directory or when every name tried exists.
  int getTmpFile(std::wstring& out, const wchar_t* prefix, const wchar_t* suffix);
  // TEMP, else TMP (ignored in a program running with privileges it was given), else "/tmp".
  std::wstring getSystemTempPath();
  // Removes the remembered files: 0, or 6 without a directory.
  int deleteFiles();
  void deleteDirectory();
  // The directory once made, else null.
  const wchar_t* getBasePath() const { return created ? directory : nullptr; }
  // The prefix, the two process ids, length + 1 random characters and the suffix.
  std::wstring getRandomName(const wchar_t* prefix, const wchar_t* suffix, int length);
  // 32 random bits from the device; rand() when the device gives none.
  unsigned getRand();
  static std::wstring getDirectorySeparator() { return L"/"; }
  // Every run of slashes becomes one slash.
  static void normalizeDir(std::wstring& path);
  // One character for one byte, no code-set conversion.
  static std::wstring StringToWString(const std::string& text);
  static std::string WStringToString(const std::wstring& text);
  // Tests: the random devices tried in turn (null restores /dev/urandom and /dev/random).
  static void setRandomDevices(const char* first, const char* second);

 private:
  // 32 bits from the random device; false when it gives none.
  bool deviceRand(unsigned& value);
  std::wstring randomText(int length);

  std::list<std::wstring> files;  // handed out by getTmpFile, in order
  std::wstring basePath;          // where the directory is made
  std::wstring dirPath;           // the directory, or the last name tried
  bool created;
  const wchar_t* directory;       // dirPath's characters once init has run
  VEPlog* log;                    // not owned, may be null
  FILE* randomSource;             // the random device, or null
};
