#include "scanner/frontends/api/TemporaryDir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "scanner/frontends/api/VepLog.h"

namespace {

std::string firstDevice = "/dev/urandom", secondDevice = "/dev/random";

bool Exists(const std::wstring& path) {
  struct stat st;
  return lstat(TemporaryDir::WStringToString(path).c_str(), &st) == 0;
}

// One random character for 32 random bits: a digit, a capital or a to y.
wchar_t RandomChar(unsigned bits) {
  unsigned v = bits % 122;
  if (v < 48) v += 48;
  if (v > 57 && v < 65) v += 7;
  if (v > 90 && v < 97) v += 6;
  return static_cast<wchar_t>(v);
}

std::wstring Ids() {
  return std::to_wstring(static_cast<long>(getpid())) + std::to_wstring(static_cast<long>(getppid()));
}

}  // namespace

TemporaryDir::TemporaryDir(VEPlog* log, const wchar_t* base)
    : created(false), directory(nullptr), log(log), randomSource(nullptr) {
  basePath = base ? std::wstring(base) : getSystemTempPath();
  normalizeDir(basePath);
  if (log) log->traceMAX("TemporaryDir::TemporaryDir()", "BasePath [%S]", basePath.c_str());
  randomSource = fopen(firstDevice.c_str(), "rbe");
  if (!randomSource) randomSource = fopen(secondDevice.c_str(), "rbe");
}

TemporaryDir::~TemporaryDir() {
  if (log) log->traceMAX("TemporaryDir::~TemporaryDir()", "Dealocation()");
  if (created) {
    if (!files.empty()) deleteFiles();
    deleteDirectory();
    created = false;
  }
  if (randomSource) fclose(randomSource);
}

std::wstring TemporaryDir::getSystemTempPath() {
  // Not in a program that runs with privileges it was given: there the caller's
  // environment would choose where its files are made.
  const char* value = secure_getenv("TEMP");
  if (!value) value = secure_getenv("TMP");
  std::wstring path = StringToWString(value ? value : "/tmp");
  if (log) log->traceMAX("TemporaryDir::getSystemTempPath()", "Requesting system TMP path [%S]", path.c_str());
  return path;
}

bool TemporaryDir::deviceRand(unsigned& value) {
  return randomSource && fread(&value, 1, sizeof value, randomSource) == sizeof value;
}

unsigned TemporaryDir::getRand() {
  unsigned value = 0;
  if (deviceRand(value)) return value;
  return static_cast<unsigned>(rand());
}

std::wstring TemporaryDir::randomText(int length) {
  std::wstring text;
  for (int i = 0; i < length + 1; ++i) text += RandomChar(getRand());
  return text;
}

std::wstring TemporaryDir::getRandomName(const wchar_t* prefix, const wchar_t* suffix, int length) {
  std::wstring name = prefix ? prefix : L"";
  name += Ids() + randomText(length);
  if (suffix) name += suffix;
  return name;
}

int TemporaryDir::init(const wchar_t* prefix) {
  int attempts = rand() % 30 + 30;
  if (log) log->traceMAX("TemporaryDir::init()", "initialization");
  srand(static_cast<unsigned>(time(nullptr)));
  bool made = false;
  while (attempts > 0) {
    // A name another user made first fails the mkdir below: the next attempt takes another.
    dirPath = basePath + getDirectorySeparator() + getRandomName(prefix, nullptr, static_cast<int>(getRand() % 5 + 5)) +
              L"_" + std::to_wstring(attempts);
    normalizeDir(dirPath);
    made = !Exists(dirPath) && mkdir(WStringToString(dirPath).c_str(), 0700) == 0;
    if (log)
      log->traceMAX("TemporaryDir::init()", "Creating directory [%S] %s", dirPath.c_str(), made ? "success" : "failed");
    if (made) break;
    --attempts;
  }
  directory = dirPath.c_str();
  created = made;
  if (log)
    log->traceMAX("TemporaryDir::init()", "initialization %s [%S]", made ? "successful" : "failed", directory);
  return made ? 0 : 6;
}

int TemporaryDir::getTmpFile(std::wstring& out, const wchar_t* prefix, const wchar_t* suffix) {
  if (!created) return 6;
  int attempts = rand() % 30 + 30;
  for (; attempts > 0; --attempts) {
    std::wstring path = dirPath + getDirectorySeparator() +
                        getRandomName(prefix, suffix, static_cast<int>(getRand() % 5 + 5)) + L"_" +
                        std::to_wstring(attempts);
    normalizeDir(path);
    if (!Exists(path)) {
      files.push_back(path);
      out = path;
      break;
    }
  }
  if (attempts == 0) return 6;
  if (log) log->traceMAX("TemporaryDir::getTmpFile()", "Requesting tmpFile [%S]", out.c_str());
  return 0;
}

int TemporaryDir::deleteFiles() {
  if (!created) return 6;
  for (const std::wstring& f : files) unlink(WStringToString(f).c_str());
  files.clear();
  return 0;
}

void TemporaryDir::deleteDirectory() {
  if (!directory) return;
  bool ok = rmdir(WStringToString(directory).c_str()) == 0;
  if (log) log->traceMAX("TemporaryDir::deleteDirectory()", "Deleting directory [%S] - %s", directory, ok ? "success" : "failed");
}

void TemporaryDir::setRandomDevices(const char* first, const char* second) {
  firstDevice = first ? first : "/dev/urandom";
  secondDevice = second ? second : "/dev/random";
}

void TemporaryDir::normalizeDir(std::wstring& path) {
  for (size_t at = path.find(L"//"); at != std::wstring::npos; at = path.find(L"//")) path.replace(at, 2, L"/");
}

std::wstring TemporaryDir::StringToWString(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

std::string TemporaryDir::WStringToString(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);
  return out;
}
