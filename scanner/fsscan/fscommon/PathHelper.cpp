#include "scanner/fsscan/fscommon/PathHelper.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>

#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

const wchar_t PathHelper::PathSeparator = L'/';

namespace {

const size_t kBuf = 1024;
const int kMaxExamined = 33;

// Drops the last component of result (never the root).
void dropLast(std::string& result) {
  size_t cut = result.rfind('/');
  result.erase(cut == 0 || cut == std::string::npos ? 1 : cut);
}

bool canonical(const char* path, bool resolveLinks, std::string& result) {
  if (!path || strlen(path) >= kBuf) return false;
  std::string input = path;
  if (input[0] == '/') {
    result = "/";
  } else {
    char cwd[kBuf];
    if (!getcwd(cwd, sizeof cwd)) return false;
    result = cwd;
    if (result.empty() || result.back() != '/') result += '/';
  }
  int examined = 0;
  size_t pos = 0;
  while (pos < input.size()) {
    while (pos < input.size() && input[pos] == '/') ++pos;
    if (pos >= input.size()) break;
    size_t end = input.find('/', pos);
    if (end == std::string::npos) end = input.size();
    std::string comp = input.substr(pos, end - pos);
    pos = end;
    if (comp == ".") continue;
    if (comp == "..") {
      while (result.size() > 1 && result.back() == '/') result.pop_back();
      dropLast(result);
      continue;
    }
    if (result.back() != '/') result += '/';
    result += comp;
    if (result.size() >= kBuf) return false;
    if (!resolveLinks) continue;
    if (++examined > kMaxExamined) return false;
    char link[kBuf];
    ssize_t n = readlink(result.c_str(), link, sizeof link - 1);
    if (n < 0) {
      if (errno == EINVAL) continue;  // not a link
      return false;
    }
    std::string rest = input.substr(pos);
    if (static_cast<size_t>(n) + rest.size() >= kBuf) return false;
    if (link[0] == '/') result = "/";
    else dropLast(result);
    input.assign(link, static_cast<size_t>(n));
    input += rest;
    pos = 0;
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return true;
}

}  // namespace

char* PathHelper::realPath(const char* path, bool resolveLinks) {
  std::string out;
  if (!canonical(path, resolveLinks, out)) return nullptr;
  char* r = new char[out.size() + 1];
  memcpy(r, out.c_str(), out.size() + 1);
  return r;
}

wchar_t* PathHelper::realPath(const wchar_t* path, bool resolveLinks) {
  char* narrow = myWcsToMbs(path);
  if (!narrow) return nullptr;
  std::string out;
  bool ok = canonical(narrow, resolveLinks, out);
  delete[] narrow;
  if (!ok) return nullptr;
  wchar_t* wide = myMbsToWcs(out.c_str());
  wchar_t* r = fscan::wcsdup(wide);
  delete[] wide;
  return r;
}

void PathHelper::buildRealPath(const std::vector<PathInfo>& list, std::vector<PathInfo>& out) {
  std::vector<PathInfo> built;
  for (const PathInfo& e : list) {
    if (!e.getPathName()) continue;
    if (checkWildCard(e.getPathName())) {
      built.push_back(e);
      continue;
    }
    wchar_t* real = realPath(e.getPathName(), true);
    if (!real) continue;
    built.emplace_back(real, e.getRecursive());
    free(real);
  }
  out = built;
}

bool PathHelper::buildRealPath(const wchar_t* text, wchar_t** result) {
  if (!text || !result) return false;
  *result = checkWildCard(text) ? fscan::wcsdup(text) : realPath(text, true);
  return *result != nullptr;
}

void PathHelper::pathReducer(const wchar_t* path, std::vector<std::wstring>& prefixes, std::vector<std::wstring>& names) {
  if (!path || !*path) return;
  std::wstring p = path;
  auto lastComponent = [](const std::wstring& s) {
    size_t cut = s.rfind(L'/');
    return cut == std::wstring::npos ? s : s.substr(cut + 1);
  };
  if (p.back() != L'/') {
    prefixes.push_back(p);
    names.push_back(lastComponent(p));
  }
  size_t cut = p.rfind(L'/');
  while (cut != std::wstring::npos) {
    size_t before = cut == 0 ? std::wstring::npos : p.rfind(L'/', cut - 1);
    if (before == std::wstring::npos) {
      std::wstring head = p.substr(0, cut + 1);
      prefixes.push_back(head);
      names.push_back(head);
      return;
    }
    std::wstring part = p.substr(0, cut);
    prefixes.push_back(part);
    names.push_back(lastComponent(part));
    cut = before;
  }
}
