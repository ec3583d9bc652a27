// URL classification and the help library of the acceptor daemon's HTTP service.
#include "diagent/zir/zirurl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/trace.h"

namespace {

// Matched with its exact case, unlike the URL words, which go through same() and match in any
// case.
const char kBundlePrefix[] = "COM/qrn/storage/vorn/cadmin/nls/DZorResources";
const char kDefaultLanguage[] = "EN_US";
const char* const kTypes[] = {"class", "zor", "gif", "htm", "html", "htl", "ico", "js", "jar", "properties", "txt"};

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The tokens of a URL split at runs of "/", with the unsplit rest after each.
struct Tokens {
  // Never holds an empty word, since separator runs are skipped whole; words and rests grow
  // together, so an index valid for one is valid for the other.
  std::vector<std::string> words;
  std::vector<std::string> rests;  // rests[i]: the text after word i and its separator run
};

// Leading slashes are dropped first, so "//a///b/c" gives the words a, b, c and the rests "b/c",
// "c" and "". A URL of slashes alone gives no words.
Tokens tokenize(const std::string& url) {
  Tokens t;
  size_t at = 0;
  while (at < url.size() && url[at] == '/') ++at;
  while (at < url.size()) {
    size_t end = url.find('/', at);
    if (end == std::string::npos) end = url.size();
    t.words.push_back(url.substr(at, end - at));
    size_t next = end;
    while (next < url.size() && url[next] == '/') ++next;
    t.rests.push_back(url.substr(next));
    at = next;
  }
  return t;
}

void diagnostic(const char* fmt, const std::string& name) {
  std::string cut = name.substr(0, 1279);
  trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, fmt, cut.c_str());
}

// Low byte first, whatever the byte order of the host: the bytes 02 01 give 0x0102.
unsigned get16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

}  // namespace

// Returns 1 for a name that may be served and 0 after logging the reason. Two dots in a row are
// refused anywhere, so "a..b.gif" fails too.
int isFileNameValid(const std::string& name, int viewFlag) {
  if (name.empty()) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "isFileNameValid: No file name specified.\n");
    return 0;
  }
  if (name[0] == '/') {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "isFileNameValid: Path cannot start with the directory delimiter.\n");
    return 0;
  }
  if (name.find("..") != std::string::npos) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "isFileNameValid: Relative path specified, but not allowed.\n");
    return 0;
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    diagnostic("isFileNameValid: Invalid file name %s - file type required.\n", name);
    return 0;
  }
  // The type runs from the last dot to the end: "a.b.gif" is a gif, while "a.b/c" has the type
  // "b/c" and is refused.
  const std::string type = name.substr(dot + 1);
  bool allowed = viewFlag && same(type, "log");
  for (const char* t : kTypes) allowed = allowed || same(type, t);
  if (!allowed) {
    diagnostic("isFileNameValid: Invalid file name %s - file type not allowed.\n", name);
    return 0;
  }
  return 1;
}

// "/ADMIN/joe/tok/FILE/a.htm" yields joe and tok and leaves "/FILE/a.htm" in url. Any other first
// word leaves all three arguments as they were.
void ExtractAdminInfo(std::string& url, std::string& loginId, std::string& token) {
  Tokens t = tokenize(url);
  if (t.words.empty() || !same(t.words[0], "ADMIN") || t.words.size() < 2) return;
  loginId = t.words[1];
  // A login without a token counts as none, and url keeps its ADMIN part.
  if (t.words.size() < 3) {
    loginId.clear();
    return;
  }
  token = t.words[2];
  url = "/" + t.rests[2];
}

// Builds "library:member": "EN_US/topic" with "/wchelp.htl" becomes "EN_US/wchelp.htl:topic". An
// empty resource tells the caller that the URL is no member.
void ParseMemberUrl(const std::string& rest, const std::string& library, std::string& resource, int viewFlag) {
  resource.clear();
  Tokens t = tokenize(rest);
  if (t.words.empty()) return;
  resource = t.words[0] + library;
  // Checked before the member is appended, because the type would otherwise read as "htl:topic"
  // and be refused.
  if (!isFileNameValid(resource, viewFlag)) {
    resource.clear();
    return;
  }
  resource += ":";
  if (t.rests[0].empty()) {
    resource.clear();
    return;
  }
  resource += t.rests[0];
}

// Moves the language from the file name to a directory: what follows the prefix in
// "_en_US.properties" gives "en_US/DZorResources.properties", and a plain ".class" gives
// "DZorResources.class".
std::string GetResourcePathName(const std::string& name) {
  std::string r = name;
  for (size_t at; (at = r.find(kBundlePrefix)) != std::string::npos;) r.erase(at, std::strlen(kBundlePrefix));
  const size_t dot = r.find('.');
  std::string language;
  if (dot != std::string::npos && dot > 0 && r[0] == '_') language = r.substr(1, dot - 1);
  const std::string extension = dot == std::string::npos ? r : r.substr(dot);
  return (language.empty() ? std::string() : language + "/") + "DZorResources" + extension;
}

void htParseUrl(std::string& url, reqFunc_t* kind, std::string& loginId, std::string& token, std::string& resource,
                int viewFlag) {
  resource.clear();
  // Runs first so that the tests below see the URL without its login and token; "/ADMIN/joe/tok"
  // alone becomes "/" and is classified as reqRoot.
  ExtractAdminInfo(url, loginId, token);
  *kind = reqInvalid;
  if (url.rfind("//", 0) == 0) return;
  Tokens t = tokenize(url);
  if (t.words.empty()) {
    *kind = reqRoot;
    return;
  }
  const std::string& first = t.words[0];
  // A rest starts past its separators, so a non-empty one means that a second word exists;
  // words[1] and rests[1] below rely on this.
  const bool more = !t.rests[0].empty() || t.words.size() > 1;
  bool bundleCheck = false;
  if (same(first, "MAIN")) {
    *kind = reqMainHub;
    return;
  }
  const bool ba = same(first, "HUB") || same(first, "BACLIENT");
  if (ba || same(first, "HSMCLIENT")) {
    if (!more) {
      *kind = ba ? reqBAHub : reqHSMHub;
      return;
    }
    const std::string& second = t.words[1];
    const std::string& after = t.rests[1];
    if (ba && same(second, "PREVIEW.HTM")) {
      *kind = reqPreview;
      return;
    }
    // With nothing after WCHELP the name falls through to the file case, where it fails for lack
    // of a file type.
    if (same(second, "WCHELP") && !after.empty()) {
      *kind = ba ? reqBAMember : reqHSMMember;
      ParseMemberUrl(after, "/wchelp.htl", resource, viewFlag);
      if (resource.empty()) *kind = reqInvalid;
      return;
    }
    *kind = reqFile;
    resource = after.empty() ? second : second + "/" + after;
  } else if (same(first, "WCHELP") || same(first, "WCXHELP")) {
    if (!more) return;
    *kind = reqMember;
    ParseMemberUrl(t.rests[0], same(first, "WCHELP") ? "/wchelp.htl" : "/wcxhelp.htl", resource, viewFlag);
    if (resource.empty()) *kind = reqInvalid;
    return;
  } else if (same(first, "FILE")) {
    *kind = reqFile;
    resource = t.rests[0];
    bundleCheck = true;
  } else {
    *kind = reqFile;
    resource = url.substr(1);
    bundleCheck = true;
  }
  // Mapped before the check, so that the name tested is the one handed back.
  if (bundleCheck && resource.rfind(kBundlePrefix, 0) == 0) resource = GetResourcePathName(resource);
  // Here resource keeps the refused name, so callers must go by kind and not by an empty resource.
  if (!isFileNameValid(resource, viewFlag)) *kind = reqInvalid;
}

int32_t htmlEntryOffset(const dsDirentry_t& e) {
  // The high half is stored first, each half low byte first: 01 00 02 00 gives 0x00010002, or
  // 65538.
  return static_cast<int32_t>(get16(e.offsetHigh) << 16 | get16(e.offsetLow));
}

int32_t htmlEntryLength(const dsDirentry_t& e) {
  return static_cast<int32_t>(get16(e.lengthHigh) << 16 | get16(e.lengthLow));
}

int compareToc(const void* a, const void* b) {
  const char* key = static_cast<const char*>(a);
  const auto* e = static_cast<const dsDirentry_t*>(b);
  // Bounded by the field, so a stored name may fill all 64 bytes without a terminating zero.
  return std::strncmp(key, e->name, sizeof e->name);
}

// The binary search needs toc sorted by name in strncmp order. The result points into toc and
// lives no longer than it does; null means not found.
dsDirentry_t* htmlFindEntry(const char* name, dsDirentry_t* toc, short count) {
  if (!toc || count <= 0) return nullptr;
  char key[256] = "";
  std::snprintf(key, sizeof key, "%s", name);
  return static_cast<dsDirentry_t*>(
      std::bsearch(key, toc, static_cast<size_t>(count), sizeof(dsDirentry_t), compareToc));
}

// On success the caller owns both the open file, positioned just past the table, and the table,
// which is freed with zorFree. On failure it returns null with *toc null and *count 0.
FILE* htmlLibOpen(const char* path, dsDirentry_t** toc, short* count) {
  *toc = nullptr;
  *count = 0;
  FILE* f = std::fopen(path, "rbe");
  if (!f) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error opening given input file %s\n", path);
    std::string p = path;
    const size_t last = p.rfind('/');
    if (last == std::string::npos) return nullptr;
    const std::string dir = p.substr(0, last);
    const size_t before = dir.rfind('/');
    const std::string language = before == std::string::npos ? dir : dir.substr(before + 1);
    // The default language has just been tried, so there is nothing to fall back to.
    if (language == kDefaultLanguage) return nullptr;
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Attempting to open the library in the default language (%s)\n",
                 kDefaultLanguage);
    // Only the last directory is replaced: "help/de_DE/wchelp.htl" becomes
    // "help/EN_US/wchelp.htl".
    const std::string other =
        (before == std::string::npos ? std::string() : dir.substr(0, before + 1)) + kDefaultLanguage + p.substr(last);
    f = std::fopen(other.c_str(), "rbe");
    if (!f) return nullptr;
  }
  unsigned char c[2];
  if (std::fread(c, 1, 2, f) != 2) {
    std::fclose(f);
    return nullptr;
  }
  // The count is a signed 16-bit value, so stored values from 0x8000 up turn negative and are
  // refused below with zero. This caps the table at 32767 entries of 72 bytes.
  const short n = static_cast<short>(get16(c));
  if (n <= 0) {
    std::fclose(f);
    return nullptr;
  }
  auto* t = static_cast<dsDirentry_t*>(zorMalloc(sizeof(dsDirentry_t) * static_cast<size_t>(n), trSrcFile, __LINE__));
  if (!t || std::fread(t, sizeof(dsDirentry_t), static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
    if (t) zorFree(t, trSrcFile, __LINE__);
    std::fclose(f);
    return nullptr;
  }
  *toc = t;
  *count = n;
  return f;
}
