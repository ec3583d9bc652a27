// Writing a changed GUI option record into the options files: each option that differs
// from what the files hold becomes one statement in the user options file or in the
// record's stanza of the system options file, chosen by the option's mask.  The files are
// edited in memory and written once at the end, and only when every change was accepted.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "client/comgui/zcgstate.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/pswdsess.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "common/fs/corrctable.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/optbounds.h"
#include "diagent/common/options/optcommon.h"
#include "diagent/common/options/optcommonrow.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optradio.h"

namespace {

constexpr size_t kStatementSize = 2304;
// The longest word of a word list one statement takes.
constexpr size_t kListWordMax = 1278;

bool holdsLineEnd(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char buf[kStatementSize];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

bool sameText(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }

template <size_t N>
void copyField(char (&dest)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) memcpy(dest, src, n);
  dest[n] = '\0';
}

bool sameNames(const DomainEntryList* a, const DomainEntryList* b) {
  for (; a && b; a = a->next, b = b->next)
    if (strcmp(a->name, b->name) != 0) return false;
  return !a && !b;
}

bool sameLines(const listElement_t* a, const listElement_t* b) {
  for (; a && b; a = a->next, b = b->next)
    if (!sameText(a->text, b->text)) return false;
  return !a && !b;
}

DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (!optAppendName(&out, e->name)) break;
  return out;
}

osListElement_t* asOsLines(listElement_t* list) {
  return list ? listElementListDuplicate(static_cast<osListElement_t*>(nullptr), list) : nullptr;
}

}  // namespace

// ---- Write forms ----------------------------------------------------------------------

bool optionCommonClass::acceptable(const char* statement) {
  if (!statement || holdsLineEnd(statement)) {
    refuse("The statement \"%s\" holds a line end and is refused", statement ? "" : "(none)");
    return false;
  }
  return true;
}

int optionCommonClass::setOptionString(optCommonGuiData* r, uint16_t mask, const char* statement) {
  if (!statement || !r || !userFile) return 0;
  if (!acceptable(statement)) return 0;
  int ok = 1;
  if (!editSystem) {
    if (mask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM\n");
      ok = userFile->setOptionString(statement);
    } else {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Source is not SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM\n");
    }
  } else if (mask & SOURCE_UPDATE_USER) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SOURCE_UPDATE_USER\n");
    ok = userFile->setOptionString(statement);
  } else if (mask & SOURCE_UPDATE_SYSTEM) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SOURCE_UPDATE_SYSTEM\n");
    ok = systemFile && systemFile->setOptionString(r->serverStanza, statement);
  } else {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Source is not SOURCE_UPDATE_SYSTEM\n");
  }
  if (!ok) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "return bFalse\n");
    refuse("The statement \"%s\" is not a valid option and is refused; the options files are unchanged", statement);
  }
  return ok;
}

int optionCommonClass::setOptionString(optCommonGuiData* r, uint16_t mask, const char* statement, int toUser,
                                       int toSystem) {
  if (!editSystem) return setOptionString(r, mask, statement);
  if (!statement || !r || !userFile) return 0;
  if ((mask & SOURCE_UPDATE_USER) && toUser) return setOptionString(r, SOURCE_UPDATE_USER, statement);
  if (toSystem) return setOptionString(r, SOURCE_UPDATE_SYSTEM, statement);
  return 1;
}

int optionCommonClass::appendOptionString(optCommonGuiData* r, uint16_t mask, const char* statement) {
  if (!statement || !r || !userFile) return 0;
  if (!acceptable(statement)) return 0;
  if (workingOptions->optValidateAnyOptionStr(statement, 0, SRC_EDITOR) != 0) {
    refuse("The statement \"%s\" is not a valid option and is refused; the options files are unchanged", statement);
    return 0;
  }
  int ok = 1;
  if (!editSystem) {
    if (mask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) ok = userFile->appendOptionString(statement);
    return ok;
  }
  if (mask & SOURCE_UPDATE_USER) ok = userFile->appendOptionString(statement);
  if (mask & SOURCE_UPDATE_SYSTEM) ok = systemFile && systemFile->appendOptionString(r->serverStanza, statement);
  return ok;
}

int optionCommonClass::removeLines(uint16_t mask, const char* keyword, int forced) {
  if (!userFile || !keyword) return 0;
  if (!editSystem) {
    if ((mask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) || forced) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Removing %s from combined file.\n", keyword);
      userFile->removeLines(keyword);
    }
    return 1;
  }
  if ((mask & SOURCE_UPDATE_USER) || forced) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Removing %s from user file.\n", keyword);
    userFile->removeLines(keyword);
  }
  if (((mask & SOURCE_UPDATE_SYSTEM) || forced) && systemFile) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Removing %s from system file.\n", keyword);
    systemFile->removeLines(keyword);
  }
  return 1;
}

int optionCommonClass::setGuiString(optCommonGuiData* r, const char* keyword, const char* text, char* fileText,
                                    uint16_t mask, size_t width, int quoted) {
  if (sameText(text, fileText)) return 1;
  const char* t = text ? text : "";
  if (holdsLineEnd(t) || (quoted && strchr(t, '"'))) {
    refuse("The value of %s holds a line end%s and is refused; the options files are unchanged", keyword,
           quoted ? " or a quote" : "");
    return 0;
  }
  std::string statement = quoted ? fmt("%s \"%s\"", keyword, t) : fmt("%s %s", keyword, t);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Setting option: %s\n", statement.c_str());
  if (!setOptionString(r, mask, statement.c_str())) return 0;
  if (fileText && width) snprintf(fileText, width, "%s", t);
  return 1;
}

int optionCommonClass::divideInLinesAndAppend(optCommonGuiData* r, const char* keyword, uint16_t mask,
                                              const char* text) {
  if (!text) return 1;
  char buf[kStatementSize];
  snprintf(buf, sizeof buf, "%s", text);
  for (char* save = nullptr; char* tok = strtok_r(save ? nullptr : buf, " ", &save);) {
    if (strlen(tok) > kListWordMax) tok[kListWordMax] = '\0';
    if (!appendOptionString(r, mask, fmt("%s %s", keyword, tok).c_str())) return 0;
  }
  return 1;
}

void optionCommonClass::isOptionInFile(optCommonGuiData* r, const char* keyword, int* inUser, int* inSystem) {
  int known = 0;
  if (inUser) *inUser = userFile && userFile->locateOption(keyword, &known) != nullptr;
  if (inSystem) *inSystem = systemFile && r && systemFile->locateOption(r->serverStanza, keyword, &known) != nullptr;
}

// ---- The statement table ----------------------------------------------------------------

int optionCommonClass::setCommonGuiData(optCommonGuiData* r, int flag) {
  refusals.clear();
  leftChanged = false;
  if (TR_CONFIG) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing client options follows:\n");
    printCommonGuiData(r);
  }
  if (!userFile || !r || (editSystem && !systemFile)) return 0;
  bool userUpdate = userFile->getFile("r+");
  if (!userUpdate && !userFile->getFile("r")) {
    // A missing user file starts empty.
    userFile->unGetFile();
  }
  bool systemUpdate = false;
  if (editSystem) {
    systemUpdate = systemFile->getFile("r+");
    if (!systemUpdate) systemFile->getFile("r");
  }
  // Only the file the agent loaded may receive the user options.
  if (r->optionsFilePath[0]) {
    char want[PATH_MAX] = "", given[PATH_MAX] = "";
    char loaded[kOptFileNameSize] = "";
    userFile->getPathFileName(loaded);
    bool same = loaded[0] && realpath(loaded, want) && realpath(r->optionsFilePath, given) && strcmp(want, given) == 0;
    if (!same) {
      refuse("The options file \"%s\" is not the one this agent uses; nothing is written there",
             r->optionsFilePath);
      return 0;
    }
  }
  optError* err = new_optError();
  if (!err) return 0;
  lastError = err;
  workingOptions->currentError = err;
  int ok = writeTable(r, flag);
  workingOptions->currentError = nullptr;
  lastError = nullptr;
  delete_optError(err);
  if (!ok) return 0;
  if (refreshOptions && !updateClientData(refreshOptions, &fileData)) return 0;
  // What each file held is kept, to be put back when a later step fails.
  bool userWritten = false, systemWritten = false;
  if (userUpdate) userWritten = userFile->keepFile() && userFile->setFile(nullptr);
  bool written = !userUpdate || userWritten;
  if (written && editSystem && systemUpdate) {
    systemFile->removeTemporaryServer();
    written = systemWritten = systemFile->keepFile() && systemFile->setFile(nullptr);
  }
  if (!written) return putBackFiles(userWritten, false, "The options files could not be written");
  if (currentOptions) {
    optError* e2 = new_optError();
    int good = e2 && getClientOptions(e2) != nullptr && e2->rc == 0;
    if (e2) delete_optError(e2);
    if (!good) return putBackFiles(userWritten, systemWritten, "The options files written could not be read again");
  }
  return 1;
}

int optionCommonClass::putBackFiles(bool user, bool system, const char* why) {
  const bool userBack = !user || userFile->putBackFile();
  const bool systemBack = !system || systemFile->putBackFile();
  if (userBack && systemBack) {
    refuse("%s; they are unchanged", why);
    return 0;
  }
  leftChanged = true;
  refuse("%s; the %s could not be put back and hold%s the new options", why,
         userBack ? "system options file" : systemBack ? "user options file" : "user and system options files",
         userBack != systemBack ? "s" : "");
  return 0;
}

namespace {

using namespace optRows;

// Unit selectors of a size held in kilobytes.
constexpr int32_t kUnitMega = 2;
constexpr int32_t kUnitGiga = 3;
// Unit selectors of a snapshot wait: held in milliseconds and written so, or held in
// milliseconds and written in seconds; any other is held and written in seconds.
constexpr int32_t kWaitMilliseconds = 5;
constexpr int32_t kWaitSecondsHeldInMs = 4;
// The password file's kind of a VM host login.
constexpr char kVmHostPasswordKind = 4;

// The member as a number field of the record, or null: read through get_if, so that no
// path of the writer can throw.
template <typename T>
const T Rec::* numberAt(const Member& member) {
  const auto* m = std::get_if<T Rec::*>(&member);
  return m ? *m : nullptr;
}

long long valueOf(const Rec& record, const Member& member) {
  if (auto m = numberAt<int32_t>(member)) return record.*m;
  if (auto m = numberAt<int16_t>(member)) return record.*m;
  if (auto m = numberAt<uint16_t>(member)) return record.*m;
  if (auto m = numberAt<uint8_t>(member)) return record.*m;
  return 0;
}

void copyValue(Rec& to, const Rec& from, const Member& member) {
  if (const auto* m = std::get_if<int32_t Rec::*>(&member)) to.**m = from.**m;
  else if (const auto* m16 = std::get_if<int16_t Rec::*>(&member)) to.**m16 = from.**m16;
  else if (const auto* u16 = std::get_if<uint16_t Rec::*>(&member)) to.**u16 = from.**u16;
  else if (const auto* u8 = std::get_if<uint8_t Rec::*>(&member)) to.**u8 = from.**u8;
}

// A size in kilobytes with its unit: "0", or the value in the unit with its letter.
std::string sizeInUnit(uint32_t kilobytes, int32_t unit) {
  uint32_t v = kilobytes;
  const char* letter = "K";
  if (unit == kUnitMega) v /= 1024, letter = "M";
  else if (unit == kUnitGiga) v /= 1048576, letter = "G";
  return v ? fmt("%u%s", v, letter) : std::string("0");
}

std::string waitInUnit(int32_t v, int32_t unit) {
  if (unit == kWaitMilliseconds) return fmt("%uMS", static_cast<unsigned>(v));
  if (unit == kWaitSecondsHeldInMs) return fmt("%uS", static_cast<unsigned>(v) / 1000);
  return fmt("%uS", static_cast<unsigned>(v));
}

}  // namespace

namespace {

void setBound(Rec& r, const BoundAt& at, long long v) {
  if (const auto* m = std::get_if<int32_t Rec::*>(&at)) r.**m = static_cast<int32_t>(v);
  else if (const auto* m16 = std::get_if<int16_t Rec::*>(&at)) r.**m16 = static_cast<int16_t>(v);
  else if (const auto* u16 = std::get_if<uint16_t Rec::*>(&at)) r.**u16 = static_cast<uint16_t>(v);
  else if (const auto* u32 = std::get_if<uint32_t Rec::*>(&at)) r.**u32 = static_cast<uint32_t>(v);
}

}  // namespace

void optionCommonClass::setBounds(optCommonGuiData& r) {
  for (const OptionRow& row : guiFields()) {
    const Bounds& b = row.bounds;
    if (b.sizeAt) r.*b.sizeAt = b.size;
    setBound(r, b.minAt, b.min);
    setBound(r, b.maxAt, b.max);
  }
}

int optionCommonClass::writeTable(optCommonGuiData* r, int flag) {
  for (const OptionRow* row : writeRows())
    if (!writeRow(*r, *row, flag)) return 0;
  return 1;
}

bool optionCommonClass::put(Rec& r, uint16_t mask, const std::string& statement) {
  return setOptionString(&r, mask, statement.c_str()) != 0;
}

bool optionCommonClass::writeRow(Rec& r, const OptionRow& option, int flag) {
  const WriteRow& row = option.write;
  Rec& f = fileData;
  const char* kw = option.keyword;
  const uint16_t mask = option.mask ? r.*option.mask : 0;
  const long long nv = valueOf(r, row.member), fv = valueOf(f, row.member);
  switch (row.kind) {
    case RowKind::Flag:
    case RowKind::InverseFlag: {
      if ((nv != 0) == (fv != 0)) return true;
      const bool yes = (nv != 0) == (row.kind == RowKind::Flag);
      if (!put(r, mask, fmt("%s %s", kw, yes ? "YES" : "NO"))) return false;
      break;
    }
    case RowKind::Number:
      if (nv == fv) return true;
      if (!put(r, mask, fmt("%s %lld", kw, nv))) return false;
      break;
    case RowKind::Radio:
      if (nv == fv) return true;
      if (!put(r, mask, fmt("%s %lld", kw, nv >= 0 && nv <= static_cast<long long>(row.width) ? nv + 1 : 1)))
        return false;
      break;
    case RowKind::Choice:
    case RowKind::SwitchChoice: {
      if (row.kind == RowKind::Choice ? nv == fv : (nv != 0) == (fv != 0)) return true;
      const bool known = nv >= 0 && nv < static_cast<long long>(row.words.size());
      const char* written = known ? row.words[static_cast<size_t>(nv)].written : nullptr;
      const char* word = written ? written : row.fallback;
      if (!word) return true;
      if (!put(r, mask, fmt("%s %s", kw, word))) return false;
      break;
    }
    case RowKind::Text:
    case RowKind::TextIfSet:
    case RowKind::TextOrRemove: {
      const TextAt* at = std::get_if<TextAt>(&row.member);
      if (!at) return true;
      char* nt = (*at)(r);
      char* ft = (*at)(f);
      if (!nt[0] && row.kind == RowKind::TextIfSet) return true;
      if (!nt[0] && row.kind == RowKind::TextOrRemove) {
        if (ft[0]) {
          removeLines(mask, kw, 0);
          ft[0] = '\0';
        }
        return true;
      }
      return setGuiString(&r, kw, nt, ft, mask, row.width, row.quoted) != 0;
    }
    case RowKind::WordList: {
      const auto* words = std::get_if<char* Rec::*>(&row.member);
      return !words || writeWordList(r, kw, r.**words, f.**words, mask);
    }
    case RowKind::Remember:
      break;
    case RowKind::None:
      return true;
    case RowKind::Special:
      return (this->*row.special)(r, flag);
  }
  copyValue(f, r, row.member);
  return true;
}

bool optionCommonClass::writeWordList(Rec& r, const char* kw, char* nv, char*& fv, uint16_t mask) {
  std::string a = nv ? nv : "", b = fv ? fv : "";
  auto blank = [](const std::string& x) { return x.find_first_not_of(' ') == std::string::npos; };
  if (blank(a) && blank(b)) return true;
  if (a == b) return true;
  if (holdsLineEnd(a.c_str())) {
    refuse("The value of %s holds a line end and is refused", kw);
    return false;
  }
  removeLines(mask, kw, 0);
  if (!divideInLinesAndAppend(&r, kw, mask, a.c_str())) return false;
  free(fv);
  fv = nv ? strdup(nv) : nullptr;
  return true;
}

// ---- The rows of their own --------------------------------------------------------------

// Written when changed or asked for; a server the system file lacks gets a stanza.
bool optionCommonClass::writeServerName(Rec& r, int) {
  Rec& f = fileData;
  if (sameText(r.serverName, f.serverName) && !r.serverNameForceToWrite) return true;
  r.serverNameForceToWrite = 0;
  if (!put(r, SOURCE_UPDATE_USER, fmt("SERVERNAME %s", r.serverName))) return false;
  if (editSystem && !systemFile->locateServer(r.serverName)) {
    if (!acceptable(r.serverName)) return false;
    if (!systemFile->appendString(fmt("SERVERNAME %s", r.serverName).c_str())) return false;
    if (!systemFile->appendOptionString(r.serverName, "TCPSERVERADDRESS 127.0.0.1")) return false;
  }
  copyField(f.serverName, r.serverName);
  copyField(r.serverStanza, r.serverName);
  return true;
}

// Only a write of the whole record (flag 0) carries it.
bool optionCommonClass::writeSecurityCrcSkip(Rec& r, int flag) {
  Rec& f = fileData;
  if (flag != 0 || (r.useNtSecurityCrc != 0) == (f.useNtSecurityCrc != 0)) return true;
  if (!put(r, r.skipNtSecurityCrcBitMask, fmt("SKIPNTSECURITYCRC %s", r.useNtSecurityCrc ? "NO" : "YES")))
    return false;
  f.useNtSecurityCrc = r.useNtSecurityCrc;
  return true;
}

// The record holds kilobytes and the unit the value is written in.
bool optionCommonClass::writeTxnByteLimit(Rec& r, int) {
  Rec& f = fileData;
  if (r.txnByteLimit == f.txnByteLimit && r.txnByteLimitExtra == f.txnByteLimitExtra) return true;
  if (!put(r, r.txnByteLimitBitMask,
           "TXNBYTELIMIT " + sizeInUnit(static_cast<uint32_t>(r.txnByteLimit), r.txnByteLimitExtra)))
    return false;
  f.txnByteLimit = r.txnByteLimit;
  f.txnByteLimitExtra = r.txnByteLimitExtra;
  return true;
}

bool optionCommonClass::writeImageGapSize(Rec& r, int) {
  Rec& f = fileData;
  if (r.imageGapSize == f.imageGapSize && r.imageGapSizeUnit == f.imageGapSizeUnit) return true;
  if (!put(r, r.imageGapSizeBitMask, "IMAGEGAPSIZE " + sizeInUnit(r.imageGapSize, r.imageGapSizeUnit))) return false;
  f.imageGapSize = r.imageGapSize, f.imageGapSizeUnit = r.imageGapSizeUnit;
  return true;
}

// A log's name, retention and (with wrapping on) maximum size.
bool optionCommonClass::writeLogFrame(Rec& r, const char* nameKw, const char* retKw, const char* maxKw,
                                      optLogFrame& n, optLogFrame& o) {
  if (n.pathFileName[0] &&
      !setGuiString(&r, nameKw, n.pathFileName, o.pathFileName, n.pathFileNameBitMask, sizeof o.pathFileName, 1))
    return false;
  if (n.pruned != o.pruned || n.retentionDays != o.retentionDays || n.save != o.save) {
    std::string st = !n.pruned ? fmt("%s N", retKw) : fmt("%s %d %s", retKw, n.retentionDays, n.save ? "S" : "D");
    if (!put(r, n.retentionBitMask, st)) return false;
    o.pruned = n.pruned, o.retentionDays = n.retentionDays, o.save = n.save;
  }
  if (!n.enableWrap) {
    removeLines(n.maxLogSizeBitMask, maxKw, 0);
  } else if (n.maxLogSize != o.maxLogSize) {
    if (!put(r, n.maxLogSizeBitMask, fmt("%s %d", maxKw, n.maxLogSize))) return false;
    o.maxLogSize = n.maxLogSize;
  }
  o.enableWrap = n.enableWrap;
  return true;
}

bool optionCommonClass::writeErrorLog(Rec& r, int) {
  return writeLogFrame(r, "ERRORLOGNAME", "ERRORLOGRETENTION", "ERRORLOGMAX", r.errorLog, fileData.errorLog);
}

bool optionCommonClass::writeSchedLog(Rec& r, int) {
  return writeLogFrame(r, "SCHEDLOGNAME", "SCHEDLOGRETENTION", "SCHEDLOGMAX", r.schedLog, fileData.schedLog);
}

// VERBOSE and QUIET exclude each other: the other one's statement goes.
bool optionCommonClass::writeVerbose(Rec& r, int) {
  Rec& f = fileData;
  if ((r.verbose != 0) == (f.verbose != 0)) return true;
  removeLines(r.verboseBitMask, kVerboseRadio[r.verbose ? 0 : 1].written, 0);
  if (!put(r, r.verboseBitMask, kVerboseRadio[r.verbose ? 1 : 0].written)) return false;
  f.verbose = r.verbose;
  return true;
}

bool optionCommonClass::writeScroll(Rec& r, int) {
  Rec& f = fileData;
  if (r.scrollPrompt == f.scrollPrompt && r.scrollLines == f.scrollLines) return true;
  if (!put(r, r.scrollToEndBitMask, fmt("SCROLLPROMPT %s", r.scrollPrompt ? "YES" : "NO"))) return false;
  if (!put(r, r.scrollLinesBitMask, fmt("SCROLLLINES %d", r.scrollLines))) return false;
  f.scrollPrompt = r.scrollPrompt, f.scrollLines = r.scrollLines;
  return true;
}

bool optionCommonClass::writeWebPorts(Rec& r, int) {
  Rec& f = fileData;
  if (r.zirPort == f.zirPort && r.agentPort == f.agentPort) return true;
  if (!put(r, r.webPortsBitMask, fmt("WEBPORTS %d,%d", r.zirPort, r.agentPort))) return false;
  f.zirPort = r.zirPort, f.agentPort = r.agentPort;
  return true;
}

// Goes to the file that holds it (the user file when both do); new, where its mask says.
bool optionCommonClass::writeManagedServices(Rec& r, int) {
  Rec& f = fileData;
  if (r.zirMode == f.zirMode || r.zirMode < 1 || r.zirMode > 3) return true;
  int inUser = 0, inSystem = 0;
  isOptionInFile(&r, "MANAGEDSERVICES", &inUser, &inSystem);
  std::string st = fmt("MANAGEDSERVICES %s", kZirModeRadio[r.zirMode].written);
  int ok = 0;
  if (!inUser && !inSystem) ok = put(r, r.zirModeBitMask, st);
  else if (inUser && inSystem) ok = setOptionString(&r, r.zirModeBitMask, st.c_str(), 1, 0);
  else ok = setOptionString(&r, r.zirModeBitMask, st.c_str(), inUser, inSystem);
  if (!ok) return false;
  f.zirMode = r.zirMode;
  return true;
}

// Never into an options file: a new password goes to the password file.
bool optionCommonClass::writePassword(Rec& r, int) {
  Rec& f = fileData;
  if (sameText(r.password, f.password) || strcmp(r.password, kGuiSecretMark) == 0) return true;
  removeLines(r.passwordBitMask, "PASSWORD", 0);
  if (r.password[0]) {
    psPasswordFile pw(workingOptions);
    if (pw.writePassword(PSWD_NODE, r.password, workingOptions->nodeName, r.serverStanza, nullptr) != 0) {
      refuse("The password could not be stored in the password file");
      return false;
    }
  }
  copyField(f.password, r.password[0] ? kGuiSecretMark : "");
  return true;
}

// The mode goes to the file this agent edits; the disk cache location only with the disk
// cache method.
bool optionCommonClass::writeMemoryEfficientMode(Rec& r, int) {
  Rec& f = fileData;
  if (r.memoryEfficientMode != f.memoryEfficientMode && r.diskCacheLocationChanged == 0) {
    const int32_t mode = r.memoryEfficientMode >= 0 && r.memoryEfficientMode <= 2 ? r.memoryEfficientMode : 0;
    const char* w = kMemoryEfficientRadio[mode].written;
    if (!put(r, editSystem ? SOURCE_UPDATE_SYSTEM : SOURCE_UPDATE_USER, fmt("MEMORYEFFICIENTBACKUP %s", w)))
      return false;
    f.memoryEfficientMode = r.memoryEfficientMode;
  }
  if (r.memoryEfficientMode == 2 && r.diskCacheLocation[0])
    return setGuiString(&r, "DISKCACHELOCATION", r.diskCacheLocation, f.diskCacheLocation,
                        r.diskCacheLocationBitMask, kTraceWidth, 1) != 0;
  if (f.diskCacheLocation[0] || r.diskCacheLocation[0]) removeLines(r.diskCacheLocationBitMask, "DISKCACHELOCATION", 0);
  return true;
}

// An include-exclude file; true in changed when its statement changed.
bool optionCommonClass::writeInclExclFile(Rec& r, const char* kw, const char* nv, char* fv, uint16_t mask,
                                          bool& changed) {
  if (sameText(nv, fv)) return true;
  if (nv[0]) {
    if (holdsLineEnd(nv)) {
      refuse("The value of %s holds a line end and is refused", kw);
      return false;
    }
    if (!put(r, mask, fmt("%s %s", kw, nv))) return false;
  } else {
    removeLines(mask, kw, 0);
  }
  snprintf(fv, kIeFileWidth, "%s", nv);
  changed = true;
  return true;
}

// The include-exclude files, then the statements: always in the stanza of the system file,
// rewritten whole when they or a file changed.
bool optionCommonClass::writeInclExcl(Rec& r, int) {
  Rec& f = fileData;
  bool ieChanged = false;
  if (!writeInclExclFile(r, "INCLEXCL", r.inclExcl, f.inclExcl, r.inclExclBitMask, ieChanged)) return false;
  if (!writeInclExclFile(r, "DFSINCLEXCL", r.inclExclDfs, f.inclExclDfs, r.inclExclDfsBitMask, ieChanged))
    return false;
  if (r.includeFsListChanged == 1) {
    optFreeLines(r.inclExclOutList);
    r.inclExclOutList = r.includeFsOutList ? listElementListDuplicate(r.includeFsOutList) : nullptr;
  }
  listElement_t* reversedIn = getReversedList(r.inclExclInList);
  bool sameOut = sameLines(r.inclExclOutList, reversedIn) && sameLines(r.inclExclInList, f.inclExclInList);
  optFreeLines(reversedIn);
  if (sameOut && r.inclExclListChanged == 0 && !ieChanged) return true;
  for (listElement_t* e = r.inclExclOutList; e; e = e->next) {
    if (!e->text) continue;
    if (!acceptable(e->text)) return false;
    if (workingOptions->optValidateAnyOptionStr(e->text, 0, SRC_EDITOR) != 0) {
      refuse("The include-exclude statement \"%s\" is not valid and is refused; the options files are unchanged",
             e->text);
      return false;
    }
  }
  if (!editSystem) {
    refuse("The include-exclude statements are kept in the system options file, which this agent does not edit; "
           "the options files are unchanged");
    return false;
  }
  int found = 0;
  osListElement_t* at = systemFile->removeInclExclStmt(r.serverStanza, &found);
  if (!found) at = systemFile->locateServer(r.serverStanza);
  if (!at) at = systemFile->locateFirstServer();
  if (!at) {
    refuse("The system options file has no server stanza for the include-exclude statements");
    return false;
  }
  osListElement_t* lines = asOsLines(r.inclExclOutList);
  int ok = !r.inclExclOutList || lines ? systemFile->insertInclExclStmt(at, lines) : 0;
  listElementListDelete(lines);
  if (!ok) return false;
  optFreeLines(f.inclExclInList);
  f.inclExclInList = r.inclExclOutList ? getReversedList(r.inclExclOutList) : nullptr;
  return true;
}

// Turning compression on or off writes COMPRESSALWAYS with it.
bool optionCommonClass::writeCompression(Rec& r, int) {
  Rec& f = fileData;
  if ((r.compression != 0) == (f.compression != 0)) return true;
  if (!put(r, r.compressionBitMask, fmt("COMPRESSION %s", r.compression ? "YES" : "NO"))) return false;
  if (!put(r, r.compressAlwaysBitMask, fmt("COMPRESSALWAYS %s", r.compressAlways ? "YES" : "NO"))) return false;
  f.compression = r.compression, f.compressAlways = r.compressAlways;
  return true;
}

// The class is written when it differs.
bool optionCommonClass::writeDirMC(Rec& r, int) {
  Rec& f = fileData;
  if (sameText(r.dirMC, f.dirMC)) return true;
  const char* dirMC = r.dirMC ? r.dirMC : "";
  if (!put(r, r.dirMCBitMask, fmt("DIRMC %s", dirMC))) return false;
  free(f.dirMC);
  f.dirMC = strdup(dirMC);
  return true;
}

// Every DOMAIN statement is rewritten: the ALL- words around the named entries.
bool optionCommonClass::writeDomain(Rec& r, int) {
  Rec& f = fileData;
  if (sameNames(r.domainList, f.domainList) && r.domainAllLocal == f.domainAllLocal &&
      r.domainAllLofs == f.domainAllLofs && r.domainAllAutoLofs == f.domainAllAutoLofs &&
      r.domainAllAutoNfs == f.domainAllAutoNfs && r.domainAllNfs == f.domainAllNfs)
    return true;
  for (DomainEntryList* e = r.domainList; e; e = e->next)
    if (holdsLineEnd(e->name) || strchr(e->name, '"')) {
      refuse("The DOMAIN entry \"%s\" is refused", e->name);
      return false;
    }
  removeLines(r.domainBitMask, "DOMAIN", 1);
  if (r.domainAllLocal && !appendOptionString(&r, r.domainBitMask, "DOMAIN ALL-LOCAL")) return false;
  // Entries that name a local file system are in ALL-LOCAL already.
  corrCTable_t* local = nullptr;
  if (r.domainAllLocal) {
    local = new_CorrCTable();
    if (!local || local->ctGetTable(ZMNT_LOCAL_ONLY) != 0) {
      if (local) delete_CorrCTable(local);
      refuse("The table of the local file systems could not be built; the options files are unchanged");
      return false;
    }
  }
  int appended = 1;
  for (DomainEntryList* e = r.domainList; e && appended; e = e->next) {
    if (!e->name[0] || (local && local->ctFindItem(nullptr, e->name, nullptr))) continue;
    appended = appendOptionString(&r, r.domainBitMask, fmt("DOMAIN \"%s\"", e->name).c_str());
  }
  if (local) delete_CorrCTable(local);
  if (!appended) return false;
  if (r.domainAllLofs && !appendOptionString(&r, r.domainBitMask, "DOMAIN ALL-LOFS")) return false;
  if (r.domainAllAutoLofs && !appendOptionString(&r, r.domainBitMask, "DOMAIN ALL-AUTO-LOFS")) return false;
  if (r.domainAllAutoNfs && !appendOptionString(&r, r.domainBitMask, "DOMAIN ALL-AUTO-NFS")) return false;
  if (r.domainAllNfs && !appendOptionString(&r, r.domainBitMask, "DOMAIN ALL-NFS")) return false;
  optFreeNameList(&f.domainList);
  f.domainList = copyNames(r.domainList);
  f.domainAllLocal = r.domainAllLocal, f.domainAllLofs = r.domainAllLofs;
  f.domainAllAutoLofs = r.domainAllAutoLofs, f.domainAllAutoNfs = r.domainAllAutoNfs;
  f.domainAllNfs = r.domainAllNfs;
  return true;
}

bool optionCommonClass::writeImageDomain(Rec& r, int) {
  Rec& f = fileData;
  if (sameNames(r.imageDomainList, f.imageDomainList)) return true;
  removeLines(r.imageDomainBitMask, "DOMAIN.IMAGE", 1);
  for (DomainEntryList* e = r.imageDomainList; e; e = e->next) {
    if (holdsLineEnd(e->name) || strchr(e->name, '"')) {
      refuse("The DOMAIN.IMAGE entry \"%s\" is refused", e->name);
      return false;
    }
    if (!appendOptionString(&r, r.imageDomainBitMask, fmt("DOMAIN.IMAGE \"%s\"", e->name).c_str())) return false;
  }
  optFreeNameList(&f.imageDomainList);
  f.imageDomainList = copyNames(r.imageDomainList);
  return true;
}

// An edited list replaces every statement, in the system file's stanza.
bool optionCommonClass::writeVirtualMountPoints(Rec& r, int) {
  Rec& f = fileData;
  if (r.virtualMountPointListChanged != 1) return true;
  removeLines(r.virtualMountPointListBitMask, "VIRTUALMOUNTPOINT", 1);
  optFreeLines(f.virtualMountPointList);
  f.virtualMountPointList =
      r.virtualMountPointList
          ? listElementListDuplicate(static_cast<osListElement_t*>(nullptr), r.virtualMountPointList)
          : nullptr;
  for (osListElement_t* e = r.virtualMountPointList; e; e = e->next)
    if (e->text && !appendOptionString(&r, SOURCE_UPDATE_SYSTEM, fmt("VIRTUALMOUNTPOINT %s", e->text).c_str()))
      return false;
  return true;
}

// The cache's path and size, while subfile backup is on.
bool optionCommonClass::writeSubfileCache(Rec& r, int) {
  Rec& f = fileData;
  if (f.subfileBackup != 1) return true;
  if (!setGuiString(&r, "SUBFILECACHEPATH", r.subfileCachePath, f.subfileCachePath, r.subfileCachePathBitMask,
                    sizeof f.subfileCachePath, 1))
    return false;
  static constexpr OptionRow size{.keyword = "SUBFILECACHESIZE",
                                  .mask = &Rec::subfileCacheSizeBitMask,
                                  .write = {static_cast<int32_t Rec::*>(&Rec::subfileCacheSize), RowKind::Number}};
  return writeRow(r, size, 0);
}

// Two radios make the word: leave (NO), replace (YES, or ALL with read-only files), prompt.
bool optionCommonClass::writeReplace(Rec& r, int) {
  Rec& f = fileData;
  if (r.replace == f.replace && r.replaceReadOnly == f.replaceReadOnly) return true;
  const int32_t radio = r.replace == 1 || r.replace == 2 ? r.replace : 0;
  const char* w = radio == 2 && r.replaceReadOnly == 1 ? "ALL" : kReplaceRadio[radio].written;
  if (!put(r, r.replaceBitMask, fmt("REPLACE %s", w))) return false;
  f.replace = r.replace, f.replaceReadOnly = r.replaceReadOnly;
  return true;
}

// Written every time an address is named.
bool optionCommonClass::writeClientAddress(Rec& r, int) {
  if (!r.tcpClientAddress[0] || strcasecmp(r.tcpClientAddress, "localhost") == 0) return true;
  if (!acceptable(r.tcpClientAddress)) return false;
  if (!put(r, r.tcpClientAddressBitMask, fmt("TCPCLIENTADDRESS %s", r.tcpClientAddress))) return false;
  copyField(fileData.tcpClientAddress, r.tcpClientAddress);
  return true;
}

// One command: its statement under the keyword the wait flag chooses (the snapshot
// commands have one keyword).  A command the server has just blocked only loses its
// statements; an empty command leaves none.
bool optionCommonClass::writeCommand(Rec& r, const Command& c) {
  if (sameText(c.text, c.fileText) && c.blocked == *c.fileBlocked && (!c.wait || *c.wait == *c.fileWait))
    return true;
  const bool newlyBlocked = !*c.fileBlocked && c.blocked;
  if (!removeLines(c.mask, c.waitKeyword, 0)) return false;
  if (c.noWaitKeyword && !removeLines(c.noWaitMask, c.noWaitKeyword, 0)) return false;
  if (!newlyBlocked) {
    c.fileText[0] = '\0';
    const char* kw = !c.wait || *c.wait == 1 ? c.waitKeyword : c.noWaitKeyword;
    if (!setGuiString(&r, kw, c.text, c.fileText, c.mask, kIeFileWidth, 1)) return false;
  }
  *c.fileBlocked = c.blocked;
  snprintf(c.fileText, kIeFileWidth, "%s", c.text ? c.text : "");
  if (c.wait) *c.fileWait = *c.wait;
  return true;
}

bool optionCommonClass::writeScheduleCommands(Rec& r, int) {
  Rec& f = fileData;
  const Command post{.waitKeyword = "POSTSCHEDULECMD", .noWaitKeyword = "POSTNSCHEDULECMD",
                     .mask = r.postSchedCmdBitMask, .noWaitMask = r.postNSchedCmdBitMask, .text = r.postSchedCmd,
                     .fileText = f.postSchedCmd, .blocked = r.postSchedCmdBlocked,
                     .fileBlocked = &f.postSchedCmdBlocked, .wait = &r.postSchedCmdWait,
                     .fileWait = &f.postSchedCmdWait};
  const Command pre{.waitKeyword = "PRESCHEDULECMD", .noWaitKeyword = "PRENSCHEDULECMD",
                    .mask = r.preSchedCmdBitMask, .noWaitMask = r.preNSchedCmdBitMask, .text = r.preSchedCmd,
                    .fileText = f.preSchedCmd, .blocked = r.preSchedCmdBlocked, .fileBlocked = &f.preSchedCmdBlocked,
                    .wait = &r.preSchedCmdWait, .fileWait = &f.preSchedCmdWait};
  return writeCommand(r, post) && writeCommand(r, pre);
}

bool optionCommonClass::writeSnapshotCommands(Rec& r, int) {
  Rec& f = fileData;
  const Command pre{.waitKeyword = "PRESNAPSHOTCMD", .mask = r.preSnapCmdBitMask, .text = r.preSnapCmd,
                    .fileText = f.preSnapCmd, .blocked = r.preSnapCmdBlocked, .fileBlocked = &f.preSnapCmdBlocked};
  const Command post{.waitKeyword = "POSTSNAPSHOTCMD", .mask = r.postSnapCmdBitMask, .text = r.postSnapCmd,
                     .fileText = f.postSnapCmd, .blocked = r.postSnapCmdBlocked,
                     .fileBlocked = &f.postSnapCmdBlocked};
  return writeCommand(r, pre) && writeCommand(r, post);
}

// The wait, then the minimum wait when one is set, each in its unit.
bool optionCommonClass::writeFsIdleWait(Rec& r, int) {
  Rec& f = fileData;
  if (r.fsIdleWait == f.fsIdleWait && r.fsIdleWaitUnit == f.fsIdleWaitUnit &&
      r.fsIdleWaitMinValue == f.fsIdleWaitMinValue && r.fsIdleWaitMinUnit == f.fsIdleWaitMinUnit &&
      r.fsIdleWaitMinSet == f.fsIdleWaitMinSet)
    return true;
  std::string st = "SNAPSHOTFSIDLEWAIT " + waitInUnit(r.fsIdleWait, r.fsIdleWaitUnit);
  if (r.fsIdleWaitMinSet == 1) st += "," + waitInUnit(r.fsIdleWaitMinValue, r.fsIdleWaitMinUnit);
  if (!put(r, r.fsIdleWaitBitMask, st)) return false;
  f.fsIdleWait = r.fsIdleWait, f.fsIdleWaitUnit = r.fsIdleWaitUnit;
  f.fsIdleWaitMinValue = r.fsIdleWaitMinValue, f.fsIdleWaitMinUnit = r.fsIdleWaitMinUnit;
  f.fsIdleWaitMinSet = r.fsIdleWaitMinSet;
  return true;
}

// The abbreviation, in any case.
bool optionCommonClass::writeLanguage(Rec& r, int) {
  if (strcasecmp(r.languageAbbrev, fileData.languageAbbrev) == 0) return true;
  if (!acceptable(r.languageAbbrev)) return false;
  if (!put(r, r.languageAbbrevBitMask, fmt("LANGUAGE %s", r.languageAbbrev))) return false;
  copyField(fileData.languageAbbrev, r.languageAbbrev);
  return true;
}

// With tracing on, the file, flags and the sizes that are set; off, every trace statement goes.
bool optionCommonClass::writeTrace(Rec& r, int) {
  Rec& f = fileData;
  f.traceEnabled = r.traceEnabled;
  if (r.traceEnabled != 1) {
    removeLines(r.traceFileBitMask, "TRACEFILE", 0);
    removeLines(r.traceFlagsBitMask, "TRACEFLAGS", 0);
    removeLines(r.traceMaxBitMask, "TRACEMAX", 0);
    removeLines(r.traceSegSizeBitMask, "TRACESEGSIZE", 0);
    return true;
  }
  if (!setGuiString(&r, "TRACEFILE", r.traceFile, f.traceFile, r.traceFileBitMask, kTraceWidth, 1)) return false;
  if (!setGuiString(&r, "TRACEFLAGS", r.traceFlags, f.traceFlags, r.traceFlagsBitMask, kTraceWidth, 0)) return false;
  if (r.traceMaxSet == 1) {
    if (r.traceMax != f.traceMax) {
      if (!put(r, r.traceMaxBitMask, fmt("TRACEMAX %u", r.traceMax))) return false;
      f.traceMax = r.traceMax;
    }
  } else {
    removeLines(r.traceMaxBitMask, "TRACEMAX", 0);
  }
  if (r.traceSegSizeSet == 1) {
    if (r.traceSegSize != f.traceSegSize) {
      if (!put(r, r.traceSegSizeBitMask, fmt("TRACESEGSIZE %u", static_cast<unsigned>(r.traceSegSize)))) return false;
      f.traceSegSize = r.traceSegSize;
    }
  } else {
    removeLines(r.traceSegSizeBitMask, "TRACESEGSIZE", 0);
  }
  return true;
}

// Into the password file, never an options file; once stored there its statement goes.
bool optionCommonClass::writeVmcPassword(Rec& r, int) {
  if (!r.vmcPw[0]) {
    removeLines(r.vmcPwBitMask, "VMCPW", 0);
    return true;
  }
  if (strcmp(r.vmcPw, kGuiSecretMark) == 0) return true;
  char host[256], user[256];
  snprintf(host, sizeof host, "%s", r.vmcHost[0] ? r.vmcHost : workingOptions->vmcHost);
  for (char* c = host; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  snprintf(user, sizeof user, "%s", r.vmcUser[0] ? r.vmcUser : workingOptions->vmcUser);
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  char pw[256];
  snprintf(pw, sizeof pw, "%s", r.vmcPw);
  int rc = sess ? pswdFSetOtherPswd(sess, host, user, pw, kVmHostPasswordKind) : -1;
  encWipe(pw, sizeof pw);
  if (rc == 0) {
    removeLines(r.vmcPwBitMask, "VMCPW", 0);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
             "setCommonGuiData() Password for VMware VCB Host <%s> Userid <%s> sucessfuly saved encrypted to pwd file\n",
             host, user);
  } else {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
             "setCommonGuiData() Password for VMware VCB Host <%s> Userid <%s> Could not be saved encrypted to pwd file\n",
             host, user);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "setCommonGuiData: pswdFSetOtherPswd() failed rc=%d.\n", rc);
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                 "Password for Backup VM VCB Host <%s> Userid <%s> Could not be saved encrypted to pwd file\n", host,
                 user);
  }
  return true;
}
