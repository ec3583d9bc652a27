// The help browser over the plain-text help file.
#include "common/hlp/help.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/ut/codeset.h"
#include "common/ut/startup.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

const char kHyphens[] = "--------------------------------------------------";
const char kEndMark[] = "99.99.99";
helpObj* gHelp = nullptr;

bool readLine(FILE* f, std::string* out) {
  char buf[1002];
  if (!fgets(buf, sizeof buf, f)) return false;
  size_t n = strlen(buf);
  if (n && buf[n - 1] == '\n') buf[--n] = '\0';
  else if (n == sizeof buf - 1) {
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  while (n && (buf[n - 1] == ' ' || buf[n - 1] == '\t' || buf[n - 1] == '\r')) buf[--n] = '\0';
  *out = buf;
  return true;
}

std::vector<std::string> tokens(const std::string& line, size_t most) {
  std::vector<std::string> t;
  size_t i = 0;
  while (i < line.size() && t.size() < most) {
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string tok;
    if (line[i] == '"') {
      size_t e = line.find('"', i + 1);
      tok = line.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
      i = e == std::string::npos ? line.size() : e + 1;
    } else {
      while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) tok += line[i++];
    }
    t.push_back(tok);
  }
  return t;
}

std::string firstToken(const std::string& line) {
  auto t = tokens(line, 1);
  return t.empty() ? std::string() : t[0];
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

int addLine(helpLines* a, const std::string& s) {
  if (a->count == a->capacity) {
    const unsigned cap = a->capacity + 100u;
    if (cap > 65535) return RC_NO_MEMORY;
    auto** n = static_cast<char**>(zorRealloc(a->line, cap * sizeof(char*), trSrcFile, __LINE__));
    if (!n) return RC_NO_MEMORY;
    a->line = n;
    a->capacity = static_cast<unsigned short>(cap);
  }
  // The file is UTF-8: lines are shown in the local code set once a converter is set up.
  std::string shown = s;
  if (psNlsInfo && psNlsInfo->utf8ToLocal != reinterpret_cast<iconv_t>(-1) &&
      psNlsInfo->utf8ToLocal != reinterpret_cast<iconv_t>(0)) {
    std::vector<char> out(s.size() * 4 + 1);
    size_t count = 0;
    if (psUTF8ToLocal(s.data(), s.size(), out.data(), out.size(), &count) == 0) shown = out.data();
  }
  char* copy = static_cast<char*>(zorMalloc(shown.size() + 1, trSrcFile, __LINE__));
  if (!copy) return RC_NO_MEMORY;
  memcpy(copy, shown.c_str(), shown.size() + 1);
  a->line[a->count++] = copy;
  return 0;
}

void clearLines(helpLines* a) {
  for (unsigned i = 0; i < a->count; ++i) zorFree(a->line[i], trSrcFile, __LINE__);
  a->count = 0;
}

void freeLines(helpLines* a) {
  clearLines(a);
  if (a->line) zorFree(a->line, trSrcFile, __LINE__);
  a->line = nullptr;
  a->capacity = 0;
}

int levelsOf(const char* num) {
  int a, b, c, d;
  int n = sscanf(num, "%d.%d.%d.%d", &a, &b, &c, &d);
  return n < 0 ? 0 : n;
}

}  // namespace

const char* helpLangDir(const char* lang, char* out, unsigned size) {
  std::string l;
  if (!lang || !*lang || !strcmp(lang, "C") || !strcmp(lang, "POSIX")) l = "EN_US";
  else if (!strcmp(lang, "zh_TW.BIG5")) l = "Zh_TW";
  else l = std::string(lang).substr(0, std::string(lang).find('.'));
  l = upper(l);
  snprintf(out, size, "%s", l.c_str());
  return out;
}

helpObj::~helpObj() {
  freeLines(&toc);
  freeLines(&text);
  if (file) fclose(file);
  for (char*& a : args) {
    if (a) zorFree(a, trSrcFile, __LINE__);
    a = nullptr;
  }
}

int helpObj::InitHelp(int kind) {
  clUtGetScreenSize(&rows, &cols);
  pageLen = rows - 10;
  if (pageLen < 2) {
    nlprintf(1123);
    return -1;
  }
  if (initialised) return 0;
  clientOptions* o = optGetThreadOptionP();
  std::string dir = (o && o->clientDir[0]) ? o->clientDir : (execPath ? execPath : "");
  if (dir.empty() || dir.back() != '/') dir += '/';
  const char* name = kind == 2 ? "zorig.hlp" : "zorc.hlp";
  char lang[128];
  const char* envLang = getenv("LANG");
  const char* ld = helpLangDir(envLang, lang, sizeof lang);
  snprintf(path, sizeof path, "%s%s/%s", dir.c_str(), ld, name);
  if (access(path, R_OK) != 0) {
    nlprintf(1110, path);
    snprintf(path, sizeof path, "%sEN_US/%s", dir.c_str(), name);
  }
  file = fopen(path, "re");
  if (!file) {
    nlprintf(1110, path);
    return -1;
  }
  initialised = 1;
  return 0;
}

int helpObj::DoTableOfContents() {
  if (toc.count) return 0;
  rewind(file);
  std::string line;
  for (;;) {
    if (!readLine(file, &line)) return ferror(file) ? RC_READ_FAILED : HELP_NO_TOPICS;
    size_t i = line.find_first_not_of(" \t");
    if (i != std::string::npos && startsWith(line.substr(i), "1.0")) break;
  }
  int rc = addLine(&toc, line.substr(line.find_first_not_of(" \t")));
  if (rc) return rc;
  unsigned p = 1, q = 0;
  for (;;) {
    long pos = ftell(file);
    if (!readLine(file, &line)) return ferror(file) ? RC_READ_FAILED : HELP_NO_TOPICS;
    if (firstToken(line) == "1.0") {
      topicsStart = pos;
      break;
    }
    if (line.empty()) continue;
    unsigned a, b;
    if (sscanf(line.c_str(), "%u.%u", &a, &b) == 2 && isdigit(static_cast<unsigned char>(line[0]))) {
      if ((a == p && (b == q || b == q + 1)) || (a == p + 1 && b == 0)) {
        p = a;
        q = b;
      } else {
        line[0] = '.';
      }
    }
    if ((rc = addLine(&toc, line)) != 0) return rc;
  }
  return addLine(&toc, kEndMark);
}

int helpObj::locateMessages() {
  if (messagesStart) return 0;
  fseek(file, topicsStart, SEEK_SET);
  std::string line;
  while (readLine(file, &line)) {
    if (startsWith(line, kHyphens)) {
      messagesStart = ftell(file);
      return 0;
    }
  }
  messagesStart = ftell(file);
  return HELP_NO_MESSAGES;
}

int helpObj::DoHelpReference() {
  clearLines(&text);
  const std::string a1 = args[0] ? args[0] : "", a2 = argCount > 1 && args[1] ? args[1] : "";
  int match = -1;
  for (int i = 0; i + 1 < toc.count && match < 0; ++i) {
    auto t = tokens(toc.line[i], 3);
    if (t.size() < 3) continue;
    const std::string w1 = upper(t[1]), w2 = t.size() > 2 ? upper(t[2]) : "";
    const bool second = a2.empty() || startsWith(w2, a2);
    if (isdigit(static_cast<unsigned char>(a1[0]))) {
      if ((t[0] == a1 && a2.empty()) || (startsWith(w1, a1) && second)) match = i;
    } else if (startsWith(w1, a1) && second) {
      match = i;
    }
  }
  if (match < 0) return HELP_NOT_FOUND;
  snprintf(startNum, sizeof startNum, "%s", firstToken(toc.line[match]).c_str());
  levels = levelsOf(startNum);
  snprintf(stopNum, sizeof stopNum, "%s", kEndMark);
  for (int i = match + 1; i < toc.count; ++i) {
    auto t = tokens(toc.line[i], 2);
    if (t.empty() || (levelsOf(t[0].c_str()) != levels && t[0] != kEndMark)) continue;
    if (argCount == 1 && !isdigit(static_cast<unsigned char>(a1[0])) && t.size() > 1 && startsWith(upper(t[1]), a1))
      continue;
    snprintf(stopNum, sizeof stopNum, "%s", t[0].c_str());
    break;
  }
  fseek(file, topicsStart, SEEK_SET);
  std::string line;
  bool in = false;
  while (ftell(file) < messagesStart && readLine(file, &line)) {
    if (startsWith(line, kHyphens)) break;
    const std::string first = firstToken(line);
    if (!in) {
      if (first != startNum) continue;
      in = true;
    } else if (first == stopNum) {
      break;
    }
    int rc = addLine(&text, line);
    if (rc) return rc;
  }
  return in ? 0 : HELP_NOT_FOUND;
}

int helpObj::DoHelpForMessage() {
  clearLines(&text);
  const std::string a = args[0] ? args[0] : "";
  std::vector<std::string> ids;
  if (isdigit(static_cast<unsigned char>(a[0]))) {
    for (const char* pre : {"QJE", "QJR", "QJS"}) {
      std::string id = std::string(pre) + a;
      if (id.size() > 10) return HELP_NOT_FOUND;
      ids.push_back(id);
    }
  }
  ids.push_back(a);
  fseek(file, messagesStart, SEEK_SET);
  std::string line;
  bool in = false;
  while (readLine(file, &line)) {
    if (!in) {
      const std::string first = firstToken(line);
      for (const std::string& id : ids) in = in || (!first.empty() && startsWith(upper(first), id));
      if (!in) continue;
    } else if (line.find(kHyphens) != std::string::npos) {
      break;
    }
    int rc = addLine(&text, line);
    if (rc) return rc;
  }
  return in ? 0 : HELP_NOT_FOUND;
}

int helpObj::displayText(char** lines, unsigned short count) {
  const bool redirected = clUtIsStdoutRedirected() == 1;
  int page = pageLen;
  if (redirected) page = TEST_HELPCONTROL.on ? TEST_HELPCONTROL.value - 4 : 999;
  if (page < 1) page = 1;
  if (!redirected) ClearScrn();
  if (count == 0) return RC_USER_QUIT;
  int next = 0;
  for (;;) {
    int shown = 0;
    while (next < count && shown < page) {
      printf("%s\n", lines[next++]);
      ++shown;
    }
    if (redirected && !TEST_HELPCONTROL.on) return RC_USER_QUIT;
    const bool end = next >= count;
    printf("\n");
    // The prompt's own text, then its answer.
    nlprintf(end ? 11164 : 11162);
    int r = CheckResp(end ? 11164 : 11162, answer);
    if (r == 1) return RC_USER_QUIT;
    if (!end && (r == 2 || r == 5)) {
      if (!redirected) ClearScrn();
      next = next > 3 ? next - 3 : 0;
      continue;
    }
    if (end && r == 2) {
      if (!redirected) ClearScrn();
      next = count - page > 0 ? count - page : 0;
      continue;
    }
    if (r == 3) {
      if (!redirected) ClearScrn();
      int s = next - shown - page + 3;
      next = s < 0 ? 0 : s;
      continue;
    }
    if (r == 4 || (end && r == 5)) {
      argCount = 0;
      return RC_CONTINUE;
    }
    if (r == 0 && clUtInputEnded()) return RC_USER_QUIT;
    // A new request typed at the prompt.
    const int next = takeRequest();
    if (next == HELP_TOO_LONG) continue;
    return next;
  }
}

int helpObj::takeRequest() {
  auto t = tokens(answer, 2);
  for (const std::string& s : t) {
    if (s.size() > 64) {
      nlprintf(1185, answer);
      return HELP_TOO_LONG;
    }
  }
  for (char*& a : args) {
    if (a) zorFree(a, trSrcFile, __LINE__);
    a = nullptr;
  }
  argCount = 0;
  for (const std::string& s : t) {
    args[argCount] = static_cast<char*>(zorMalloc(s.size() + 1, trSrcFile, __LINE__));
    if (!args[argCount]) return RC_NO_MEMORY;
    memcpy(args[argCount++], s.c_str(), s.size() + 1);
  }
  return RC_CONTINUE;
}

int helpObj::handleNoTopic(unsigned msgNum) {
  nlprintf(msgNum, topic);
  if (clUtIsStdoutRedirected() == 1 && !TEST_HELPCONTROL.on) return 0;
  for (;;) {
    answer[0] = '\0';
    const int r = CheckResp(msgNum, answer);
    if (r == 1) return 0;
    if (r == 0 && clUtInputEnded()) return 0;
    if (r == 4) {
      argCount = 0;
      return RC_CONTINUE;
    }
    // Anything else is the next request (none: the table of contents).
    const int next = takeRequest();
    if (next == HELP_TOO_LONG) continue;
    return next;
  }
}

int helpObj::run(int argc, char** argv) {
  int rc = DoTableOfContents();
  if (rc == 0) {
    int m = locateMessages();
    if (m == HELP_NO_MESSAGES) handleNoTopic(1186);
  }
  if (rc == RC_NO_MEMORY) {
    ProcessError2(RC_NO_MEMORY, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (rc == RC_READ_FAILED) {
    nlprintf(1097);
    return -1;
  }
  if (rc == HELP_NO_TOPICS) {
    nlprintf(1187, path);
    return -1;
  }
  for (char*& a : args) {
    if (a) zorFree(a, trSrcFile, __LINE__);
    a = nullptr;
  }
  argCount = 0;
  for (int i = 0; i < argc && i < 2; ++i) {
    if (strlen(argv[i]) > 64) {
      nlprintf(1185, argv[i]);
      return HELP_TOO_LONG;
    }
    args[i] = static_cast<char*>(zorMalloc(strlen(argv[i]) + 1, trSrcFile, __LINE__));
    if (!args[i]) return RC_NO_MEMORY;
    strcpy(args[i], argv[i]);
    ++argCount;
  }
  rc = RC_CONTINUE;
  while (rc == RC_CONTINUE) {
    if (argCount == 0) {
      rc = displayText(toc.line, static_cast<unsigned short>(toc.count ? toc.count - 1 : 0));
      continue;
    }
    for (int i = 0; i < argCount; ++i)
      for (char* p = args[i]; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    snprintf(topic, sizeof topic, "%s%s%s", args[0], argCount > 1 ? " " : "", argCount > 1 ? args[1] : "");
    const char* a = args[0];
    const bool prefixed =
        (!strncmp(a, "QJR", 3) || !strncmp(a, "QJE", 3) || !strncmp(a, "QJS", 3)) && isdigit(static_cast<unsigned char>(a[3]));
    const bool numeric = isdigit(static_cast<unsigned char>(a[0])) && !strchr(a, '.');
    const bool message = argCount == 1 && (prefixed || numeric);
    int found = message ? DoHelpForMessage() : DoHelpReference();
    if (found == 0) rc = displayText(text.line, text.count);
    else if (found == HELP_NOT_FOUND) rc = handleNoTopic(11488);
    else if (found == HELP_NO_TOPICS) {
      nlprintf(1187, path);
      return -1;
    } else if (found == HELP_TOO_LONG) {
      nlprintf(1185, topic);
      return -1;
    } else {
      nlprintf(1097);
      return -1;
    }
  }
  return rc == RC_USER_QUIT ? 0 : rc;
}

int Help(int kind, int argc, char** argv) {
  if (!gHelp) {
    gHelp = new (std::nothrow) helpObj();
    if (!gHelp) return RC_NO_MEMORY;
  }
  if (gHelp->InitHelp(kind) != 0) return -1;
  return gHelp->run(argc, argv);
}

void HelpCleanup() {
  delete gHelp;
  gHelp = nullptr;
}
