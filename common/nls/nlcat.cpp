// Message catalogue object: finding and opening the catalogues, reading and
// decoding one entry, the two message caches and the output callbacks.
#include "common/nls/nlcat.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include <unistd.h>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/string/DStringUtils.h"
#include "common/ut/codeset.h"
#include "common/thrd/mutex.h"
#include "common/ut/pkprint.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Finds and opens the message catalogues, decodes single entries into nlsMsg blocks and keeps
// those in two circular caches of one static object. newNlsGlobalObject comes first, as it sets
// gNls; nlinit then opens the catalogues through initMsgSys, which also creates the message mutex.
// GetMsg answers from a cache or reads the entry with ReadMsg, and a lookup may free the oldest
// entry, so a caller keeps the mutex until it is done with the message. nlterm closes the
// catalogues and destroyNlsGlobalObject frees the caches, in that order.
const char NLS_CAT_NAME[] = "zorclientV3.cat";

int logMsgCodepage = 0;
int msgReposCodepage = 1;
int displayCodepage = 0;
int inputCodepage = 1;

namespace {

// The failure value of catopen also marks a closed catalogue. Zero does not mean closed, so
// clearing the object is not enough to initialise curCat and engCat.
const nl_catd kClosed = reinterpret_cast<nl_catd>(-1);
// Handed to catgets as the default string and recognised again in its answer, which is how ReadMsg
// learns that an entry is missing.
const char kDefaultText[] = "QJS1111M Error retrieving message %d from zorclientV3.cat.\n";
const char kEnglishDir[] = "EN_US";
const iconv_t kIconvFailed = reinterpret_cast<iconv_t>(-1);
const iconv_t kIconvNone = reinterpret_cast<iconv_t>(0);

// The object has static storage; gNls is either null or points to it, and a null gNls is the sign
// that there is no message object.
nlsObject_t theObject;
nlsObject_t* gNls = nullptr;

struct Lang2To5 {
  const char* code;
  const char* dir;
};
const Lang2To5 lang2To5[] = {
    {"CZ", "CS_CZ"}, {"DE", "DE_DE"}, {"EN", "EN_US"}, {"ES", "ES_ES"}, {"FR", "FR_FR"},
    {"HU", "HU_HU"}, {"IT", "IT_IT"}, {"JA", "JA_JP"}, {"KO", "KO_KR"}, {"PL", "PL_PL"},
    {"PT", "PT_BR"}, {"RU", "RU_RU"}, {"ZH", "ZH_CN"},
};

// dir/lang/file into path; false when it does not fit.
bool buildPath(char* path, size_t size, const char* dir, const char* lang, const char* file) {
  // snprintf returns the length it wanted, so n equal to size already means a cut path. With dir
  // "/opt/cat", lang "EN_US" and an empty file the result is "/opt/cat/EN_US/zorclientV3.cat", 30
  // characters.
  int n = std::snprintf(path, size, "%s/%s/%s", dir, lang, *file ? file : NLS_CAT_NAME);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
void upperCase(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The list is a ring without a null end: the loop runs until it is back at head, and next is read
// before its block is freed.
void freeCache(nlsMsg*& head) {
  if (!head) return;
  nlsMsg* m = head;
  do {
    nlsMsg* next = m->next;
    zorFree(m, trSrcFile, __LINE__);
    m = next;
  } while (m != head);
  head = nullptr;
}

// Takes m out of the ring without freeing it and leaves it linked to itself. When m was the head,
// the following entry becomes the head.
void unlink(nlsMsg*& head, nlsMsg* m) {
  if (m->next == m) {
    head = nullptr;
  } else {
    m->prev->next = m->next;
    m->next->prev = m->prev;
    if (head == m) head = m->next;
  }
  m->next = m->prev = m;
}

// The new entry goes between the tail and the old head, so head->prev remains the entry that was
// used longest ago. GetMsg relies on this order to choose what to drop.
void pushFront(nlsMsg*& head, nlsMsg* m) {
  if (!head) {
    m->next = m->prev = m;
  } else {
    m->next = head;
    m->prev = head->prev;
    head->prev->next = m;
    head->prev = m;
  }
  head = m;
}

// The object's own messages go to callback k through the message scratch.
void reportOwn(int k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Overwrites msgScratch, so no argument may point into it, and a text built there is lost once a
// report is made.
void reportOwn(int k, const char* fmt, ...) {
  if (!gNls) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(gNls->msgScratch, sizeof gNls->msgScratch, fmt, ap);
  va_end(ap);
  msgOut(k, gNls->msgScratch);
}

// Does not test gNls; it is called from ReadMsg, which runs with the object present. The text
// stays in msgScratch after the callback, and the trace and the error log take it from there.
void reportMissing(const char* what, unsigned line, unsigned num) {
  reportOwn(6, "QJS9999E %s(%u): Message No %u %s.\n", trSrcFile, line, num, what);
  TRACE_VA(TR_NLS, trSrcFile, __LINE__, "%s", gNls->msgScratch);
  LogMsg(gNls->msgScratch);
}

// Counts the longer of file and the default name, because buildPath puts the default name in place
// of an empty file. The 2 stands for the two slashes, and >= leaves room for the terminator.
bool tooLong(const char* dir, const char* lang, const char* file) {
  size_t f = std::strlen(file);
  size_t d = std::strlen(NLS_CAT_NAME);
  return std::strlen(dir) + std::strlen(lang) + (f > d ? f : d) + 2 >= NLS_PATH_MAX;
}

// Frees the old name before copying the new one, so name must not be gNls->reposName itself. When
// the allocation fails the name is null, which reposName() turns into an empty string.
void setReposName(const char* name) {
  if (gNls->reposName) zorFree(gNls->reposName, trSrcFile, __LINE__);
  gNls->reposName = static_cast<char*>(zorMalloc(std::strlen(name) + 1, trSrcFile, __LINE__));
  if (gNls->reposName) std::strcpy(gNls->reposName, name);
}

// Opens dir/lang/file; 0, or 2 with the repository name set to the failed path.
int openCat(const char* dir, const char* lang, const char* file, nl_catd* cat) {
  // Names rejected here leave both *cat and the repository name as they were.
  if (tooLong(dir, lang, file)) {
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, "openCat(): The passed arguments are too long\n");
    return 2;
  }
  char path[NLS_PATH_MAX];
  if (!buildPath(path, sizeof path, dir, lang, file)) return 2;
  errno = 0;
  *cat = catopen(path, -1);
  if (*cat != kClosed) return 0;

  // Second attempt with a directory name derived from lang: "DE_DE.UTF-8" gives "DE_DE", "DE"
  // gives "DE_DE" through the table, and another name is tried again unchanged.
  char second[NLS_PATH_MAX];
  // This name is tested before the dot rule, which would give "zh_TW" with a small z, another
  // directory on a case-sensitive file system.
  if (std::strcmp(lang, "zh_TW.BIG5") == 0) {
    StrCopyCut(second, sizeof second, "Zh_TW");
  } else if (const char* dot = std::strchr(lang, '.')) {
    std::snprintf(second, sizeof second, "%.*s", static_cast<int>(dot - lang), lang);
  } else if (std::strlen(lang) == 2) {
    const char* dirName = nullptr;
    for (const auto& row : lang2To5)
      if (std::strcmp(row.code, lang) == 0) dirName = row.dir;
    if (!dirName) {
      TRACE_VA(TR_NLS, trSrcFile, __LINE__,
               "Language specification \"%s\" not found, substituting US English\n", lang);
      dirName = kEnglishDir;
    }
    StrCopyCut(second, sizeof second, dirName);
  } else {
    StrCopyCut(second, sizeof second, lang);
  }
  // The derived name can be longer than lang ("DE" has 2 characters, "DE_DE" has 5), so the length
  // is checked again.
  if (tooLong(dir, second, file)) {
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, "openCat(): The passed arguments are too long\n");
    return 2;
  }
  if (!buildPath(path, sizeof path, dir, second, file)) return 2;
  *cat = catopen(path, -1);
  if (*cat != kClosed) return 0;
  setReposName(path);
  return 2;
}

const char* reposName() { return gNls->reposName ? gNls->reposName : ""; }

// For these client types initMsgSys takes the catalogue file names from its arguments instead of
// the default name.
bool isUtilType(cliType_t t) { return t == ctUtlAppl || t == ctCLUtlAppl || t == ctGUIUtlAppl; }
// For these client types the locale of the process is read but not changed.
bool queryOnlyLocale(cliType_t t) { return t == ctCLAPI || t == ctUtlAppl; }

}  // namespace

// The English catalogue is opened first because each later failure falls back to it. Once it is
// open the result is 0: a language that cannot be opened makes curCat the same handle as engCat
// and sends a warning to callback 5. gNls must be set.
int initMsgSys(const char* language, const char* catFile, cliType_t clientType, unsigned cacheLimit,
               const char* dir, nlsReturnInfo_t* info) {
  if (std::strlen(language) >= NLS_PATH_MAX || std::strlen(dir) > NLS_DIR_MAX) return NLS_RC_BAD_LANG;
  if (!queryOnlyLocale(clientType)) std::setlocale(LC_ALL, "");
  // A later initialisation opens the catalogues again: the ones still open are closed.
  if (gNls->curCat != kClosed && gNls->curCat != gNls->engCat) catclose(gNls->curCat);
  if (gNls->engCat != kClosed) catclose(gNls->engCat);
  gNls->engCat = kClosed;
  gNls->curCat = kClosed;
  gNls->cacheLimit = cacheLimit;
  nlInitMutex();

  char curFile[NLS_PATH_MAX], engFile[NLS_PATH_MAX];
  if (!*language) {
    StrCopyCut(curFile, sizeof curFile, NLS_CAT_NAME);
    StrCopyCut(engFile, sizeof engFile, NLS_CAT_NAME);
  } else {
    // Cached texts come from the catalogues just closed, and a lookup would go on returning them
    // after a change of language.
    destroyNlsGlobalCache();
    if (isUtilType(clientType)) {
      StrCopyCut(curFile, sizeof curFile, language);
      StrCopyCut(engFile, sizeof engFile, catFile);
    } else {
      StrCopyCut(curFile, sizeof curFile, NLS_CAT_NAME);
      StrCopyCut(engFile, sizeof engFile, NLS_CAT_NAME);
    }
  }

  if (openCat(dir, kEnglishDir, engFile, &gNls->engCat) != 0) {
    reportOwn(5,
              "QJS0102W Unable to open the message repository %s. The American English repository "
              "will be used instead.\n",
              reposName());
    return NLS_RC_BAD_LANG;
  }
  if (!*language || !*catFile) {
    gNls->curCat = gNls->engCat;
    return 0;
  }
  setReposName(language);

  int rc;
  // An empty zorLocale is filled from the process locale; one already set is used as it stands. A
  // locale "de_DE.UTF-8" becomes "DE_DE.UTF-8" in zorLocale, while info->language keeps its
  // spelling.
  if (!zorLocale[0]) {
    const char* answer = queryOnlyLocale(clientType) ? std::setlocale(LC_MESSAGES, nullptr)
                                                     : std::setlocale(LC_MESSAGES, "");
    if (!queryOnlyLocale(clientType)) std::setlocale(LC_ALL, "");
    char locale[NLS_PATH_MAX];
    StrCopyCut(locale, sizeof locale, answer && *answer ? answer : "C");
    if (std::strcmp(locale, "C") == 0) StrCopyCut(locale, sizeof locale, kEnglishDir);
    StrCopyCut(zorLocale, sizeof zorLocale, locale);
    upperCase(zorLocale);
    if (info) StrCopyCut(info->language, sizeof info->language, locale);
    if (std::strcmp(zorLocale, "C") == 0) {
      rc = 2;
    } else if (psNlsInfo && psNlsInfo->utf8ToLocal == kIconvFailed) {
      rc = openCat(dir, kEnglishDir, curFile, &gNls->curCat);
    } else {
      rc = openCat(dir, zorLocale, curFile, &gNls->curCat);
    }
  } else if (psNlsInfo && psNlsInfo->utf8ToLocal == kIconvFailed) {
    reportOwn(5,
              "QJS0121W Unable to open the iconv converter for the message repository %s. The "
              "American English repository will be used instead.\n",
              CodePage);
    rc = openCat(dir, kEnglishDir, curFile, &gNls->curCat);
  } else if (const char* slash = std::strrchr(curFile, '/')) {
    char head[NLS_PATH_MAX];
    std::snprintf(head, sizeof head, "%.*s", static_cast<int>(slash - curFile), curFile);
    const char* langDir = std::strrchr(head, '/');
    langDir = langDir ? langDir + 1 : head;
    rc = openCat(dir, langDir, slash + 1, &gNls->curCat);
  } else {
    rc = openCat(dir, zorLocale, curFile, &gNls->curCat);
  }
  if (rc == 0) return 0;

  StrCopyCut(zorLocale, sizeof zorLocale, kEnglishDir);
  if (info) StrCopyCut(info->language, sizeof info->language, kEnglishDir);
  gNls->curCat = gNls->engCat;
  bool longNames = std::strlen(dir) + std::strlen(Language) + std::strlen(curFile) + 2 >= NLS_PATH_MAX;
  reportOwn(5,
            "QJS0102W Unable to open the message repository %s. The American English repository "
            "will be used instead.\n",
            longNames ? "???" : reposName());
  return 0;
}

namespace {

// Closes a shared handle once and leaves the cached messages in place; they are freed by
// destroyNlsGlobalCache.
void termMsgSys() {
  if (gNls->curCat != kClosed) catclose(gNls->curCat);
  if (gNls->engCat != kClosed && gNls->engCat != gNls->curCat) catclose(gNls->engCat);
  gNls->curCat = gNls->engCat = kClosed;
  nlDestroyMutex();
}

// Reads message num from one catalogue; report is false while a fallback follows (a
// missing entry is then not reported, a corrupt one always is).
nlsMsg* ReadMsg(unsigned num, bool english, bool report) {
  nl_catd cat = english ? gNls->engCat : gNls->curCat;
  if (cat == kClosed) {
    static const char closed[] = "Cannot get an NLS message due to catalog file is closed\n";
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, "%s", closed);
    LogMsg(closed);
    return nullptr;
  }
  // The string belongs to the catalogue, so everything needed from it is copied into the new
  // nlsMsg.
  const char* raw = catgets(cat, 1, static_cast<int>(num), kDefaultText);
  if (!raw || raw == kDefaultText || std::strcmp(raw, kDefaultText) == 0) {
    if (report) reportMissing("could not be found", __LINE__, num);
    return nullptr;
  }
  size_t rawLen = std::strlen(raw);
  // The shortest entry has a three-character prefix, one digit and the severity letter. In
  // "QJS0102W Unable" the digits end at index 7, where the letter W stands.
  if (rawLen < 5) {
    reportMissing("is corrupted", __LINE__, num);
    return nullptr;
  }
  size_t letterAt = 4;
  while (letterAt < rawLen && std::isdigit(static_cast<unsigned char>(raw[letterAt]))) ++letterAt;
  char letter = letterAt < rawLen ? raw[letterAt] : '\0';
  // The index in this string is the severity code: Z is 0, W is 5, E is 6 and L is 8.
  static const char letters[] = "ZTRKIWESL";
  // An entry with the letter M counts as absent and is not reported.
  if (letter == 'M') return nullptr;
  // strchr would find the terminator when asked for a NUL, so an entry without a letter is sorted
  // out first.
  const char* at = letter ? std::strchr(letters, letter) : nullptr;
  if (!at) {
    reportMissing("is corrupted", __LINE__, num);
    return nullptr;
  }
  unsigned char sev = static_cast<unsigned char>(at - letters);
  // K, I, W, E and S keep their identifier. identKept in nlmsg.cpp must use the same range, since
  // the formatter copies the identifier of just these messages apart from the template.
  bool keepIdent = sev >= 3 && sev <= 7;

  // Response tag: after a 0x12 among the last 15 characters.  The text ends at the
  // last 0x12, wherever it stands.
  char resp[NLS_RESP_SIZE] = {};
  // The last mark wins, as the loop does not stop at the first. A mark at the earliest position
  // scanned has 14 characters after it, the longest tag resp takes.
  for (size_t i = rawLen > 15 ? rawLen - 15 : 0; i < rawLen; ++i)
    if (raw[i] == 0x12) StrCopyCut(resp, 15, raw + i + 1);
  size_t textEnd = rawLen;
  if (const char* cut = std::strrchr(raw, 0x12)) textEnd = static_cast<size_t>(cut - raw);

  // The text kept: identifier and body, or the body alone.
  std::string_view body;
  char ident[16] = {};
  size_t identLen = 0;
  // Skips the letter and the character after it; the limit keeps the start inside the text when
  // the entry ends right after the letter.
  size_t bodyAt = letterAt + 2 <= textEnd ? letterAt + 2 : textEnd;
  if (keepIdent) {
    // A number of more than four digits loses its first one: "QJS01234E" is stored as "QJS1234E ".
    // Four and five digits thus both give the nine characters that the formatter skips.
    size_t digits = letterAt - 3;
    size_t skip = digits > 4 ? 1 : 0;
    int n = std::snprintf(ident, sizeof ident, "%.3s%.*s%c ", raw, static_cast<int>(digits - skip),
                          raw + 3 + skip, letter);
    // A damaged entry's long digit run leaves the identifier cut to its buffer.
    identLen = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof ident - 1);
  }
  body = std::string_view(raw + bodyAt, textEnd - bodyAt);
  size_t storedLen = identLen + body.size();

  // The block comes zeroed from zorCalloc, so the spare bytes behind the text also terminate it.
  size_t room = storedLen + 10;
  nlsMsg* m = static_cast<nlsMsg*>(zorCalloc(1, offsetof(nlsMsg, text) + room, trSrcFile, __LINE__));
  if (!m) {
    reportOwn(6, "QJS0109E Insufficient memory for allocation of message structure.\n");
    if (gRC) gRC->set(9999);
    return nullptr;
  }
  m->next = m->prev = m;
  m->number = static_cast<unsigned short>(num);
  m->sev = sev;
  std::memcpy(m->resp, resp, sizeof resp);
  std::memcpy(m->text, ident, identLen);
  std::memcpy(m->text + identLen, body.data(), body.size());

  if (psNlsInfo && psNlsInfo->utf8ToLocal != kIconvFailed && psNlsInfo->utf8ToLocal != kIconvNone) {
    // The leading form byte or bytes stay as they are; the rest is converted.
    size_t keep = m->text[0] == 0x01 ? 1 : 4;
    if (keep > storedLen) keep = storedLen;
    char* converted = static_cast<char*>(zorMalloc(room, trSrcFile, __LINE__));
    size_t count = 0;
    // When the conversion fails the text is kept unconverted. The limit leaves space for the kept
    // bytes and the terminator.
    if (converted &&
        psUTF8ToLocal(m->text + keep, storedLen - keep, converted, room - keep - 1, &count) == 0) {
      // strlen works here because the pseudo-nulls are still 0x10. Conversion must therefore come
      // before ReplacePseudoNull.
      size_t outLen = std::strlen(converted);
      std::memcpy(m->text + keep, converted, outLen + 1);
      storedLen = keep + outLen;
    }
    if (converted) zorFree(converted, trSrcFile, __LINE__);
  }
  // From the next step on the text may contain real NULs, so its length can be had from textLen
  // but no longer from strlen.
  m->textLen = static_cast<unsigned>(storedLen);
  ReplacePseudoNull(m->text, storedLen);
  if (msgReposCodepage == 1) psOEMToAnsi(m->text);
  return m;
}

}  // namespace

// Clears the object without releasing what it held, so an earlier object must have gone through
// nlterm and destroyNlsGlobalObject. Empty callback slots receive outDeflt, which lets msgOut call
// a slot without testing it.
nlsObject_t* newNlsGlobalObject(const nlsOutFn* callbacks, int codeSetChoice) {
  std::memset(&theObject, 0, sizeof theObject);
  gNls = &theObject;
  psEnvInit(codeSetChoice);
  psNlsInit();
  gNls->curCat = gNls->engCat = kClosed;
  for (int k = 0; k < NLS_CALLBACKS; ++k)
    gNls->out[k] = callbacks && callbacks[k] ? callbacks[k] : outDeflt;
  StrCopyCut(gNls->prefix, sizeof gNls->prefix, "QJS");
  gNls->schedLineStart = 1;
  return gNls;
}

nlsObject_t* newDefaultNlsGlobalObject() { return newNlsGlobalObject(nullptr, 1); }

nlsObject_t* getNlsGlobalObjectHandle() { return gNls; }

void setNlsGlobalObjectMsgPrefix(const char* prefix) {
  if (gNls) StrCopyCut(gNls->prefix, sizeof gNls->prefix, prefix);
}

// The catalogues are opened on the first call; until nlterm clears initialised, later calls just
// renew the switches, the client type and the formats.
int nlinit(const char* language, unsigned cacheLimit, const char* catDir, cliType_t clientType,
           int dateFmt, int timeFmt, int numberFmt, nlsReturnInfo_t* info, const char* catFile) {
  if (!gNls || !language || !*language) return NLS_RC_BAD_LANG;
  logMsgCodepage = TEST_OEMLOGMSGS.on ? 1 : 0;
  msgReposCodepage = TEST_ANSINLSREPOS.on ? 0 : 1;
  displayCodepage = TEST_OEMDISPLAY.on ? 1 : 0;
  if (TEST_ANSIINPUT.on) inputCodepage = 0;
  if (info) {
    StrCopyCut(info->language, sizeof info->language, language);
    info->message[0] = '\0';
  }
  gNls->clientType = clientType;
  date_fmt = dateFmt;
  time_fmt = timeFmt;
  number_fmt = numberFmt;
  if (info) {
    info->dateFmt = dateFmt;
    info->timeFmt = timeFmt;
    info->numberFmt = numberFmt;
  }
  setDateFmt(dateFmt);
  setTimeFmt(timeFmt);
  setNumberFmt(numberFmt);
  int rc = 0;
  if (!gNls->initialised)
    rc = initMsgSys(language, catFile && *catFile ? catFile : NLS_CAT_NAME, clientType, cacheLimit,
                    catDir ? catDir : "", info);
  setDateFmt(dateFmt);
  setTimeFmt(timeFmt);
  setNumberFmt(numberFmt);
  gNls->initialised = 1;
  return rc;
}

// Null arguments become empty strings: an empty language is then refused by the narrow form, and
// an empty file selects the default catalogue name.
int nlinit(const wchar_t* language, unsigned cacheLimit, const wchar_t* catDir, cliType_t clientType,
           int dateFmt, int timeFmt, int numberFmt, nlsReturnInfo_t* info, const wchar_t* catFile) {
  // The buffers are zeroed and wcstombs gets one byte less than their size, so a name that fills
  // its buffer is still terminated.
  char lang[NLS_PATH_MAX] = {}, dir[NLS_DIR_MAX + 1] = {}, file[NLS_DIR_MAX + 1] = {};
  if (language && std::wcstombs(lang, language, sizeof lang - 1) == static_cast<size_t>(-1))
    return NLS_RC_BAD_LANG;
  if (catDir && std::wcstombs(dir, catDir, sizeof dir - 1) == static_cast<size_t>(-1))
    return NLS_RC_BAD_LANG;
  if (catFile && std::wcstombs(file, catFile, sizeof file - 1) == static_cast<size_t>(-1))
    return NLS_RC_BAD_LANG;
  return nlinit(lang, cacheLimit, dir, clientType, dateFmt, timeFmt, numberFmt, info, file);
}

void nlterm() {
  if (!gNls) return;
  termMsgSys();
  gNls->initialised = 0;
}


// Closes no catalogue and destroys no mutex. nlterm has to run before it, because nlterm returns
// at once when gNls is null.
void destroyNlsGlobalObject() {
  if (!gNls) return;
  destroyNlsGlobalCache();
  if (gNls->reposName) zorFree(gNls->reposName, trSrcFile, __LINE__);
  gNls->reposName = nullptr;
  psNlsTerm();
  gNls = nullptr;
}

// The callback gets a writable copy of limited size, freed when it returns, so it may change the
// text but must not keep the pointer.
void msgOut(int sev, const char* text) {
  if (!gNls || sev < 0 || sev >= NLS_CALLBACKS || !text) return;
  char* copy = static_cast<char*>(zorMalloc(NLS_OUT_SIZE, trSrcFile, __LINE__));
  if (!copy) return;
  StrCopyCut(copy, NLS_OUT_SIZE, text);
  gNls->out[sev](copy);
  zorFree(copy, trSrcFile, __LINE__);
}

void outDeflt(char* text) { pkFputs(text, stdout); }

void getDefaultLangAbbrev(char* out) { std::strcpy(out, "enu"); }

// out needs room for up to 95 characters of language, a slash, the 15 characters of the file name
// and the terminator: 112 bytes.
char* getDefaultLangRepos(char* out) {
  char lang[96];
  StrCopyCut(lang, sizeof lang, Language);
  upperCase(lang);
  std::sprintf(out, "%s/%s", lang, NLS_CAT_NAME);
  return out;
}

int queryRegistryForLanguages(void*) { return 0; }

// Lasts for one lookup, as GetMsg clears it on each way out. Setting it and calling GetMsg belong
// under one hold of the mutex, or another thread's lookup uses it up.
void nlSetEnglishOnly() {
  if (gNls) gNls->englishOnly = 1;
}

nlsMsg* GetMsg(unsigned msgNum) {
  if (!gNls) return nullptr;
  bool english = gNls->englishOnly != 0;
  // A reference, so that unlink and pushFront change the head stored in the object.
  nlsMsg*& cache = english ? gNls->engCache : gNls->curCache;
  unsigned count = 0;
  if (nlsMsg* m = cache) {
    do {
      ++count;
      if (m->number == msgNum) {
        unlink(cache, m);
        pushFront(cache, m);
        gNls->englishOnly = 0;
        return m;
      }
      m = m->next;
    } while (m != cache);
  }
  bool fallback = !english && gNls->curCat != gNls->engCat;
  nlsMsg* m = ReadMsg(msgNum, english, !fallback);
  if (!m && fallback) m = ReadMsg(msgNum, true, true);
  if (!m) {
    gNls->englishOnly = 0;
    return nullptr;
  }
  // Without a hit, count is the length of the whole ring. With a limit of 2 and the ring B, A,
  // reading C frees A and leaves C, B.
  if (cache && count >= gNls->cacheLimit) {
    nlsMsg* tail = cache->prev;
    unlink(cache, tail);
    zorFree(tail, trSrcFile, __LINE__);
  }
  pushFront(cache, m);
  gNls->englishOnly = 0;
  return m;
}

// The message mutex is nestable: error-log entries written during a lookup take it
// again on the same thread.
namespace {
MutexDesc* nls_mutex = nullptr;
// Atomic because the exiting thread sets it while others may read it in nlDestroyMutex or
// destroyNlsGlobalCache.
std::atomic<bool> nls_held_for_exit{false};
}  // namespace

MutexDesc* nlInitMutex() {
  if (!nls_mutex) nls_mutex = pkCreateMutex();
  return nls_mutex;
}

void nlDestroyMutex() {
  if (!nls_mutex || nls_held_for_exit) return;
  pkDestroyMutex(nls_mutex);
  nls_mutex = nullptr;
}

bool nlHaveMutex() { return nls_mutex != nullptr; }
void nlHoldForExit() {
  if (!nls_mutex) return;
  // Set before the first attempt, so the mutex stays in existence even when it cannot be obtained.
  nls_held_for_exit = true;
  // A holder that never lets go (its output blocked) must not stop the exit: after two
  // seconds the exit goes on without the mutex.
  for (int i = 0; i < 200; ++i) {
    // The hold is not given back here. As the mutex is nestable, the exiting thread can still use
    // nlLock and nlUnlock.
    if (pkTryMutexNested(nls_mutex) == 0) return;
    usleep(10 * 1000);
  }
}
int nlLock() { return nls_mutex ? pkAcquireMutexNested(nls_mutex) : -1; }
int nlUnlock() { return nls_mutex ? pkReleaseMutexNested(nls_mutex) : -1; }

void destroyNlsGlobalCache() {
  if (!gNls) return;
  // Another thread may be formatting a cached text: the texts go under the message lock.
  // Once the exit holds it for good, only the exit's own thread frees them: it goes on
  // reading them, and the process ends with them anyway.
  bool locked = false;
  if (nls_held_for_exit) {
    if (pkTryMutexNested(nls_mutex) != 0) return;
    locked = true;
  } else {
    // Before the mutex exists nlLock gives -1; the caches are then freed without it and nothing is
    // unlocked.
    locked = nlLock() == 0;
  }
  freeCache(gNls->curCache);
  freeCache(gNls->engCache);
  if (locked) nlUnlock();
}

void ReplacePseudoNull(char* text, size_t len) {
  if (len == 0) return;
  if (static_cast<unsigned char>(text[0]) == 0x01) {
    for (size_t i = 0; i < len; ++i)
      if (text[i] == 0x10) text[i] = '\0';
    return;
  }
  // A first byte of NUL is what marks the ordered-insert form for nlOrderInsert.
  if (text[0] == 0x10) text[0] = '\0';
  if (len < 2) return;
  unsigned char mask = static_cast<unsigned char>(text[1]);
  static const unsigned char bits[3] = {0x08, 0x04, 0x02};
  // In bytes 2 to 4 a 0x10 may be a real 16, and the mask in byte 1 decides. With mask 0x0C and
  // 0x10 in all three, bytes 2 and 3 become 0 and byte 4 stays 16.
  for (size_t i = 2; i < 5 && i < len; ++i)
    if (text[i] == 0x10 && (mask & bits[i - 2])) text[i] = '\0';
  for (size_t i = 5; i < len; ++i)
    if (text[i] == 0x10) text[i] = '\0';
}
