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
#include <string>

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
#include "diagent/common/options/optcommon.h"
#include "diagent/common/options/optfile.h"

namespace {

constexpr size_t kStatementSize = 2304;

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
  // An option the GUI may not change stays as it is in either file.
  if (toSystem && (mask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)))
    return setOptionString(r, SOURCE_UPDATE_SYSTEM, statement);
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
    if (strlen(tok) > 1278) tok[1278] = '\0';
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
  int written = 1;
  if (userUpdate) written = userFile->setFile(nullptr);
  if (written && editSystem && systemUpdate) {
    systemFile->removeTemporaryServer();
    written = systemFile->setFile(nullptr);
  }
  if (!written) {
    refuse("The options files could not be written; they are unchanged");
    return 0;
  }
  if (currentOptions) {
    optError* e2 = new_optError();
    if (!e2) return 0;
    int good = getClientOptions(e2) != nullptr && e2->rc == 0;
    delete_optError(e2);
    return good;
  }
  return 1;
}

int optionCommonClass::writeTable(optCommonGuiData* r, int flag) {
  optCommonGuiData& f = fileData;
  std::string s;
  auto write = [&](uint16_t mask, const std::string& statement) { return setOptionString(r, mask, statement.c_str()); };
  auto yesNo = [](int v) { return v ? "YES" : "NO"; };
  // flag: keyword YES/NO when changed.
  auto flagRow = [&](const char* kw, int nv, int& fv, uint16_t mask) {
    if ((nv != 0) == (fv != 0)) return true;
    if (!write(mask, fmt("%s %s", kw, yesNo(nv)))) return false;
    fv = nv;
    return true;
  };
  auto numberRow = [&](const char* kw, auto nv, auto& fv, uint16_t mask) {
    if (nv == fv) return true;
    if (!write(mask, fmt("%s %lld", kw, static_cast<long long>(nv)))) return false;
    fv = nv;
    return true;
  };
  auto text = [&](const char* kw, const char* nv, char* fv, uint16_t mask, size_t width, int quoted) {
    return setGuiString(r, kw, nv, fv, mask, width, quoted) != 0;
  };
#define ROW(cond) \
  do {                 \
    if (!(cond)) return 0; \
  } while (0)

  // 1 SERVERNAME
  if (!sameText(r->serverName, f.serverName) || r->serverNameForceToWrite) {
    r->serverNameForceToWrite = 0;
    if (r->serverName[0]) {
      ROW(write(SOURCE_UPDATE_USER, fmt("SERVERNAME %s", r->serverName)));
      if (editSystem && !systemFile->locateServer(r->serverName)) {
        ROW(acceptable(r->serverName));
        ROW(systemFile->appendString(fmt("SERVERNAME %s", r->serverName).c_str()));
        ROW(systemFile->appendOptionString(r->serverName, "TCPSERVERADDRESS 127.0.0.1"));
      }
      copyField(f.serverName, r->serverName);
      copyField(r->serverStanza, r->serverName);
    }
  }
  // 2-3
  ROW(text("NODENAME", r->nodeName, f.nodeName, r->nodeNameBitMask, 65, 0));
  ROW(text("ASNODENAME", r->asNodeName, f.asNodeName, r->asNodeNameBitMask, 65, 0));
  ROW(flagRow("TAPEPROMPT", r->tapePrompt, f.tapePrompt, r->tapePromptBitMask));
  if (r->autoFsRename != f.autoFsRename && r->autoFsRename <= 2) {
    static const char* const v[] = {"NO", "YES", "PROMPT"};
    ROW(write(r->autoFsRenameBitMask, fmt("AUTOFSRENAME %s", v[r->autoFsRename])));
    f.autoFsRename = r->autoFsRename;
  }
  ROW(flagRow("ENABLELANFREE", r->enableLanFree, f.enableLanFree, r->enableLanFreeBitMask));
  ROW(numberRow("RESOURCEUTILIZATION", r->resourceUtilization, f.resourceUtilization, r->resourceUtilizationBitMask));
  if (flag == 0 && (r->useNtSecurityCrc != 0) != (f.useNtSecurityCrc != 0)) {
    ROW(write(r->skipNtSecurityCrcBitMask, fmt("SKIPNTSECURITYCRC %s", r->useNtSecurityCrc ? "NO" : "YES")));
    f.useNtSecurityCrc = r->useNtSecurityCrc;
  }
  if ((r->useNtPermissions != 0) != (f.useNtPermissions != 0)) {
    ROW(write(r->skipNtPermissionsBitMask, fmt("SKIPNTPERMISSIONS %s", r->useNtPermissions ? "NO" : "YES")));
    f.useNtPermissions = r->useNtPermissions;
  }
  ROW(flagRow("GUITREEVIEWAFTERBACKUP", r->treeViewAfterBackup, f.treeViewAfterBackup, r->treeViewAfterBackupBitMask));
  if (r->clientView != f.clientView) {
    ROW(write(r->clientViewBitMask, fmt("CLIENTVIEW %s", r->clientView == 1 ? "OSTREL" : "STANDARD")));
    f.clientView = r->clientView;
  }
  // 12 TXNBYTELIMIT (kilobytes in the record)
  if (r->txnByteLimit != f.txnByteLimit || r->txnByteLimitExtra != f.txnByteLimitExtra) {
    uint32_t v = static_cast<uint32_t>(r->txnByteLimit);
    const char* unit = "K";
    if (r->txnByteLimitExtra == 2) v /= 1024, unit = "M";
    else if (r->txnByteLimitExtra == 3) v /= 1048576, unit = "G";
    ROW(write(r->txnByteLimitBitMask, v ? fmt("TXNBYTELIMIT %u%s", v, unit) : std::string("TXNBYTELIMIT 0")));
    f.txnByteLimit = r->txnByteLimit;
    f.txnByteLimitExtra = r->txnByteLimitExtra;
  }
  if (r->stagingDirectory[0])
    ROW(text("STAGINGDIRECTORY", r->stagingDirectory, f.stagingDirectory, r->stagingDirectoryBitMask, 1025, 1));
  // 14-16 error log
  auto logRows = [&](const char* nameKw, const char* retKw, const char* maxKw, optLogFrame& n, optLogFrame& o) {
    if (n.pathFileName[0] &&
        !text(nameKw, n.pathFileName, o.pathFileName, n.pathFileNameBitMask, sizeof o.pathFileName, 1))
      return false;
    if (n.pruned != o.pruned || n.retentionDays != o.retentionDays || n.save != o.save) {
      std::string st = !n.pruned ? fmt("%s N", retKw) : fmt("%s %d %s", retKw, n.retentionDays, n.save ? "S" : "D");
      if (!write(n.retentionBitMask, st)) return false;
      o.pruned = n.pruned, o.retentionDays = n.retentionDays, o.save = n.save;
    }
    if (!n.enableWrap) {
      removeLines(n.maxLogSizeBitMask, maxKw, 0);
    } else if (n.maxLogSize != o.maxLogSize) {
      if (!write(n.maxLogSizeBitMask, fmt("%s %d", maxKw, n.maxLogSize))) return false;
      o.maxLogSize = n.maxLogSize;
    }
    o.enableWrap = n.enableWrap;
    return true;
  };
  ROW(logRows("ERRORLOGNAME", "ERRORLOGRETENTION", "ERRORLOGMAX", r->errorLog, f.errorLog));
  if (r->autodeploy != f.autodeploy) {
    ROW(write(r->autodeployBitMask,
              fmt("AUTODEPLOY %s", r->autodeploy == 0 ? "YES" : r->autodeploy == 1 ? "NOREBOOT" : "NO")));
    f.autodeploy = r->autodeploy;
  }
  if ((r->verbose != 0) != (f.verbose != 0)) {
    removeLines(r->verboseBitMask, r->verbose ? "QUIET" : "VERBOSE", 0);
    ROW(write(r->verboseBitMask, r->verbose ? "VERBOSE" : "QUIET"));
    f.verbose = r->verbose;
  }
  if (r->scrollPrompt != f.scrollPrompt || r->scrollLines != f.scrollLines) {
    ROW(write(r->scrollToEndBitMask, fmt("SCROLLPROMPT %s", yesNo(r->scrollPrompt))));
    ROW(write(r->scrollLinesBitMask, fmt("SCROLLLINES %d", r->scrollLines)));
    f.scrollPrompt = r->scrollPrompt, f.scrollLines = r->scrollLines;
  }
  ROW(numberRow("HTTPPORT", r->httpPort, f.httpPort, r->httpPortBitMask));
  if (r->zirPort != f.zirPort || r->agentPort != f.agentPort) {
    ROW(write(r->webPortsBitMask, fmt("WEBPORTS %d,%d", r->zirPort, r->agentPort)));
    f.zirPort = r->zirPort, f.agentPort = r->agentPort;
  }
  if ((r->revokeRemoteAccess != 0) != (f.revokeRemoteAccess != 0)) {
    ROW(write(r->revokeRemoteAccessBitMask, fmt("REVOKEREMOTEACCESS %s", r->revokeRemoteAccess == 1 ? "ACCESS" : "NONE")));
    f.revokeRemoteAccess = r->revokeRemoteAccess;
  }
  if (r->zirMode != f.zirMode && r->zirMode >= 1 && r->zirMode <= 3) {
    static const char* const v[] = {"", "SCHEDULE", "WEBCLIENT", "WEBCLIENT SCHEDULE"};
    int inUser = 0, inSystem = 0;
    isOptionInFile(r, "MANAGEDSERVICES", &inUser, &inSystem);
    std::string st = fmt("MANAGEDSERVICES %s", v[r->zirMode]);
    if (!inUser && !inSystem) ROW(write(r->zirModeBitMask, st));
    else if (inUser && inSystem) ROW(setOptionString(r, r->zirModeBitMask, st.c_str(), 1, 0));
    else ROW(setOptionString(r, r->zirModeBitMask, st.c_str(), inUser, inSystem));
    f.zirMode = r->zirMode;
  }
  if (r->passwordAccess != f.passwordAccess) {
    ROW(write(r->passwordAccessBitMask, fmt("PASSWORDACCESS %s", r->passwordAccess == 1 ? "GENERATE" : "PROMPT")));
    f.passwordAccess = r->passwordAccess;
  }
  // 25 PASSWORD: never into a file; a new one goes to the password file.
  if (!sameText(r->password, f.password) && strcmp(r->password, kGuiSecretMark) != 0) {
    removeLines(r->passwordBitMask, "PASSWORD", 0);
    if (r->password[0] && (r->passwordBitMask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM))) {
      psPasswordFile pw(workingOptions);
      if (pw.writePassword(PSWD_NODE, r->password, workingOptions->nodeName, r->serverStanza, nullptr) != 0) {
        refuse("The password could not be stored in the password file");
        return 0;
      }
    }
    copyField(f.password, r->password[0] ? kGuiSecretMark : "");
  }
  ROW(text("PASSWORDDIR", r->passwordDir, f.passwordDir, r->passwordDirBitMask, 1024, 1));
  auto listText = [&](const char* kw, char*& nv, char*& fv, uint16_t mask) {
    std::string a = nv ? nv : "", b = fv ? fv : "";
    auto blank = [](const std::string& x) { return x.find_first_not_of(' ') == std::string::npos; };
    if (blank(a) && blank(b)) return true;
    if (a == b) return true;
    if (holdsLineEnd(a.c_str())) {
      refuse("The value of %s holds a line end and is refused", kw);
      return false;
    }
    removeLines(mask, kw, 0);
    if (!divideInLinesAndAppend(r, kw, mask, a.c_str())) return false;
    free(fv);
    fv = nv ? strdup(nv) : nullptr;
    return true;
  };
  ROW(listText("USERS", r->users, f.users, r->usersBitMask));
  ROW(listText("GROUPS", r->groups, f.groups, r->groupsBitMask));
  if (r->encryptKey != f.encryptKey) {
    ROW(write(r->encryptKeyBitMask,
              fmt("ENCRYPTKEY %s", r->encryptKey == 0 ? "PROMPT" : r->encryptKey == 1 ? "SAVE" : "GENERATE")));
    f.encryptKey = r->encryptKey;
  }
  if (r->encryptionType != f.encryptionType) {
    ROW(write(r->encryptionTypeBitMask, fmt("ENCRYPTIONTYPE %s", r->encryptionType == 1   ? "AES128"
                                                                 : r->encryptionType == 2 ? "AES256"
                                                                                          : "DES56")));
    f.encryptionType = r->encryptionType;
  }
  if (r->memoryEfficientMode != f.memoryEfficientMode && r->diskCacheLocationChanged == 0) {
    static const char* const v[] = {"NO", "YES", "DISKCACHEMETHOD"};
    const char* w = r->memoryEfficientMode >= 0 && r->memoryEfficientMode <= 2 ? v[r->memoryEfficientMode] : "NO";
    ROW(write(editSystem ? SOURCE_UPDATE_SYSTEM : SOURCE_UPDATE_USER, fmt("MEMORYEFFICIENTBACKUP %s", w)));
    f.memoryEfficientMode = r->memoryEfficientMode;
  }
  if (r->memoryEfficientMode == 2 && r->diskCacheLocation[0])
    ROW(text("DISKCACHELOCATION", r->diskCacheLocation, f.diskCacheLocation, r->diskCacheLocationBitMask, 1279, 1));
  else if (f.diskCacheLocation[0] || r->diskCacheLocation[0])
    removeLines(r->diskCacheLocationBitMask, "DISKCACHELOCATION", 0);
  bool ieChanged = false;
  auto ieFile = [&](const char* kw, const char* nv, char* fv, uint16_t mask) {
    if (sameText(nv, fv)) return true;
    if (nv[0]) {
      if (holdsLineEnd(nv)) {
        refuse("The value of %s holds a line end and is refused", kw);
        return false;
      }
      if (!write(mask, fmt("%s %s", kw, nv))) return false;
    } else {
      removeLines(mask, kw, 0);
    }
    snprintf(fv, 1280, "%s", nv);
    ieChanged = true;
    return true;
  };
  ROW(ieFile("INCLEXCL", r->inclExcl, f.inclExcl, r->inclExclBitMask));
  ROW(ieFile("DFSINCLEXCL", r->inclExclDfs, f.inclExclDfs, r->inclExclDfsBitMask));
  // 35 include-exclude statements: always in the stanza of the system file.
  if (r->includeFsListChanged == 1) {
    optFreeLines(r->inclExclOutList);
    r->inclExclOutList = r->includeFsOutList ? listElementListDuplicate(r->includeFsOutList) : nullptr;
  }
  listElement_t* reversedIn = getReversedList(r->inclExclInList);
  bool sameOut = sameLines(r->inclExclOutList, reversedIn) && sameLines(r->inclExclInList, f.inclExclInList);
  optFreeLines(reversedIn);
  if (!(sameOut && r->inclExclListChanged == 0 && !ieChanged)) {
    for (listElement_t* e = r->inclExclOutList; e; e = e->next) {
      if (!e->text) continue;
      if (!acceptable(e->text)) return 0;
      if (workingOptions->optValidateAnyOptionStr(e->text, 0, SRC_EDITOR) != 0) {
        refuse("The include-exclude statement \"%s\" is not valid and is refused; the options files are unchanged",
               e->text);
        return 0;
      }
    }
    if (!editSystem) {
      refuse("The include-exclude statements are kept in the system options file, which this agent does not edit; "
             "the options files are unchanged");
      return 0;
    }
    {
      int found = 0;
      osListElement_t* at = systemFile->removeInclExclStmt(r->serverStanza, &found);
      if (!found) at = systemFile->locateServer(r->serverStanza);
      if (!at) at = systemFile->locateFirstServer();
      if (!at) {
        refuse("The system options file has no server stanza for the include-exclude statements");
        return 0;
      }
      osListElement_t* lines = asOsLines(r->inclExclOutList);
      int ok = !r->inclExclOutList || lines ? systemFile->insertInclExclStmt(at, lines) : 0;
      listElementListDelete(lines);
      ROW(ok);
    }
    optFreeLines(f.inclExclInList);
    f.inclExclInList = r->inclExclOutList ? getReversedList(r->inclExclOutList) : nullptr;
  }
  if ((r->compression != 0) != (f.compression != 0)) {
    ROW(write(r->compressionBitMask, fmt("COMPRESSION %s", yesNo(r->compression))));
    ROW(write(r->compressAlwaysBitMask, fmt("COMPRESSALWAYS %s", yesNo(r->compressAlways))));
    f.compression = r->compression, f.compressAlways = r->compressAlways;
  }
  ROW(flagRow("COMPRESSALWAYS", r->compressAlways, f.compressAlways, r->compressAlwaysBitMask));
  ROW(flagRow("MEMORYEFFICIENTBACKUP", r->memoryEfficientBackup, f.memoryEfficientBackup,
              r->memoryEfficientBackupBitMask));
  ROW(flagRow("BACKUPREGISTRY", r->backupRegistry, f.backupRegistry, r->backupRegistryBitMask));
  ROW(flagRow("PRESERVELASTACCESSDATE", r->preserveLastAccessDate, f.preserveLastAccessDate,
              r->preserveLastAccessDateBitMask));
  ROW(flagRow("RESETARCHIVEATTRIBUTE", r->resetArchiveAttribute, f.resetArchiveAttribute,
              r->resetArchiveAttributeBitMask));
  ROW(flagRow("EFSDECRYPT", r->efsDecrypt, f.efsDecrypt, r->efsDecryptBitMask));
  ROW(numberRow("CHANGINGRETRIES", r->changingRetries, f.changingRetries, r->changingRetriesBitMask));
  ROW(numberRow("INCRTHRESHOLD", r->incrThreshold, f.incrThreshold, r->incrThresholdBitMask));
  if (!sameText(r->dirMC, f.dirMC) && r->dirMC && r->dirMC[0]) {
    ROW(write(r->dirMCBitMask, fmt("DIRMC %s", r->dirMC)));
    free(f.dirMC);
    f.dirMC = strdup(r->dirMC);
  }
  // 42 DOMAIN
  if (!(sameNames(r->domainList, f.domainList) && r->domainAllLocal == f.domainAllLocal &&
        r->domainAllLofs == f.domainAllLofs && r->domainAllAutoLofs == f.domainAllAutoLofs &&
        r->domainAllAutoNfs == f.domainAllAutoNfs && r->domainAllNfs == f.domainAllNfs)) {
    for (DomainEntryList* e = r->domainList; e; e = e->next)
      if (holdsLineEnd(e->name) || strchr(e->name, '"')) {
        refuse("The DOMAIN entry \"%s\" is refused", e->name);
        return 0;
      }
    removeLines(r->domainBitMask, "DOMAIN", 1);
    if (r->domainAllLocal) ROW(appendOptionString(r, r->domainBitMask, "DOMAIN ALL-LOCAL"));
    // Entries that name a local file system are in ALL-LOCAL already.
    corrCTable_t* local = nullptr;
    if (r->domainAllLocal) {
      local = new_CorrCTable();
      if (!local || local->ctGetTable(ZMNT_LOCAL_ONLY) != 0) {
        if (local) delete_CorrCTable(local);
        refuse("The table of the local file systems could not be built; the options files are unchanged");
        return 0;
      }
    }
    int appended = 1;
    for (DomainEntryList* e = r->domainList; e && appended; e = e->next) {
      if (!e->name[0] || (local && local->ctFindItem(nullptr, e->name, nullptr))) continue;
      appended = appendOptionString(r, r->domainBitMask, fmt("DOMAIN \"%s\"", e->name).c_str());
    }
    if (local) delete_CorrCTable(local);
    ROW(appended);
    if (r->domainAllLofs) ROW(appendOptionString(r, r->domainBitMask, "DOMAIN ALL-LOFS"));
    if (r->domainAllAutoLofs) ROW(appendOptionString(r, r->domainBitMask, "DOMAIN ALL-AUTO-LOFS"));
    if (r->domainAllAutoNfs) ROW(appendOptionString(r, r->domainBitMask, "DOMAIN ALL-AUTO-NFS"));
    if (r->domainAllNfs) ROW(appendOptionString(r, r->domainBitMask, "DOMAIN ALL-NFS"));
    optFreeNameList(&f.domainList);
    f.domainList = copyNames(r->domainList);
    f.domainAllLocal = r->domainAllLocal, f.domainAllLofs = r->domainAllLofs;
    f.domainAllAutoLofs = r->domainAllAutoLofs, f.domainAllAutoNfs = r->domainAllAutoNfs;
    f.domainAllNfs = r->domainAllNfs;
  }
  if (!sameNames(r->imageDomainList, f.imageDomainList)) {
    removeLines(r->imageDomainBitMask, "DOMAIN.IMAGE", 1);
    for (DomainEntryList* e = r->imageDomainList; e; e = e->next) {
      if (holdsLineEnd(e->name) || strchr(e->name, '"')) {
        refuse("The DOMAIN.IMAGE entry \"%s\" is refused", e->name);
        return 0;
      }
      ROW(appendOptionString(r, r->imageDomainBitMask, fmt("DOMAIN.IMAGE \"%s\"", e->name).c_str()));
    }
    optFreeNameList(&f.imageDomainList);
    f.imageDomainList = copyNames(r->imageDomainList);
  }
  ROW(flagRow("AFSBACKUPMNTPNT", r->afsBackupMntPnt, f.afsBackupMntPnt, r->afsBackupMntPntBitMask));
  ROW(flagRow("DFSBACKUPMNTPNT", r->dfsBackupMntPnt, f.dfsBackupMntPnt, r->dfsBackupMntPntBitMask));
  ROW(flagRow("ARCHSYMLINKASFILE", r->archSymlinkAsFile, f.archSymlinkAsFile, r->archSymlinkAsFileBitMask));
  f.backupSymlinkedFiles = r->backupSymlinkedFiles;
  if (r->virtualMountPointListChanged == 1) {
    removeLines(r->virtualMountPointListBitMask, "VIRTUALMOUNTPOINT", 1);
    optFreeLines(f.virtualMountPointList);
    f.virtualMountPointList = r->virtualMountPointList
                                  ? listElementListDuplicate(static_cast<osListElement_t*>(nullptr), r->virtualMountPointList)
                                  : nullptr;
    for (osListElement_t* e = r->virtualMountPointList; e; e = e->next)
      if (e->text) ROW(appendOptionString(r, SOURCE_UPDATE_SYSTEM, fmt("VIRTUALMOUNTPOINT %s", e->text).c_str()));
  }
  ROW(flagRow("SUBFILEBACKUP", r->subfileBackup, f.subfileBackup, r->subfileBackupBitMask));
  if (f.subfileBackup == 1) {
    ROW(text("SUBFILECACHEPATH", r->subfileCachePath, f.subfileCachePath, r->subfileCachePathBitMask,
             sizeof f.subfileCachePath, 1));
    ROW(numberRow("SUBFILECACHESIZE", r->subfileCacheSize, f.subfileCacheSize, r->subfileCacheSizeBitMask));
  }
  ROW(flagRow("CLUSTERNODE", r->clusterNode, f.clusterNode, r->clusterNodeBitMask));
  if (r->replace != f.replace || r->replaceReadOnly != f.replaceReadOnly) {
    const char* w = r->replace == 1 ? "NO" : r->replace == 2 ? (r->replaceReadOnly == 1 ? "ALL" : "YES") : "PROMPT";
    ROW(write(r->replaceBitMask, fmt("REPLACE %s", w)));
    f.replace = r->replace, f.replaceReadOnly = r->replaceReadOnly;
  }
  ROW(flagRow("MAKESPARSEFILE", r->makeSparseFile, f.makeSparseFile, r->makeSparseFileBitMask));
  // Written every time an address is named.
  if (r->tcpClientAddress[0] && strcasecmp(r->tcpClientAddress, "localhost") != 0) {
    ROW(acceptable(r->tcpClientAddress));
    ROW(write(r->tcpClientAddressBitMask, fmt("TCPCLIENTADDRESS %s", r->tcpClientAddress)));
    copyField(f.tcpClientAddress, r->tcpClientAddress);
  }
  ROW(numberRow("TCPCLIENTPORT", r->tcpClientPort, f.tcpClientPort, r->tcpClientPortBitMask));
  if (r->sessionInitiationServerOnly != f.sessionInitiationServerOnly) {
    ROW(write(r->sessionInitiationBitMask,
              fmt("SESSIONINITIATION %s", r->sessionInitiationServerOnly == 1 ? "SERVERONLY" : "CLIENT")));
    f.sessionInitiationServerOnly = r->sessionInitiationServerOnly;
  }
  ROW(numberRow("QUERYSCHEDPERIOD", r->querySchedPeriod, f.querySchedPeriod, r->querySchedPeriodBitMask));
  if (r->schedMode != f.schedMode) {
    ROW(write(r->schedModeBitMask, fmt("SCHEDMODE %s", r->schedMode == 1 ? "PROMPTED" : "POLLING")));
    f.schedMode = r->schedMode;
  }
  ROW(numberRow("RETRYPERIOD", r->retryPeriod, f.retryPeriod, r->retryPeriodBitMask));
  ROW(numberRow("MAXCMDRETRIES", r->maxCmdRetries, f.maxCmdRetries, r->maxCmdRetriesBitMask));
  // 58, 59, 69: the commands are read-only for the GUI.
  auto command = [&](const char* what, const char* nv, const char* fv, int nb, int fb, int nw, int fw) {
    if (sameText(nv, fv) && nb == fb && nw == fw) return true;
    refuse("The %s cannot be changed from the GUI; the options files are unchanged", what);
    return false;
  };
  ROW(command("post-schedule command", r->postSchedCmd, f.postSchedCmd, r->postSchedCmdBlocked,
              f.postSchedCmdBlocked, r->postSchedCmdWait, f.postSchedCmdWait));
  ROW(command("pre-schedule command", r->preSchedCmd, f.preSchedCmd, r->preSchedCmdBlocked, f.preSchedCmdBlocked,
              r->preSchedCmdWait, f.preSchedCmdWait));
  ROW(flagRow("RUNASSERVICE", r->runAsService, f.runAsService, r->runAsServiceBitMask));
  ROW(flagRow("SRVPREPOSTSCHEDDISABLED", r->srvPrePostSchedDisabled, f.srvPrePostSchedDisabled,
              r->srvPrePostSchedDisabledBitMask));
  ROW(flagRow("SCHEDCMDDISABLED", r->schedCmdDisabled, f.schedCmdDisabled, r->schedCmdDisabledBitMask));
  ROW(flagRow("SCHEDRESTRETRDISABLED", r->schedRestRetrDisabled, f.schedRestRetrDisabled,
              r->schedRestRetrDisabledBitMask));
  ROW(logRows("SCHEDLOGNAME", "SCHEDLOGRETENTION", "SCHEDLOGMAX", r->schedLog, f.schedLog));
  if (r->imageGapSize != f.imageGapSize || r->imageGapSizeUnit != f.imageGapSizeUnit) {
    uint32_t v = r->imageGapSize;
    const char* unit = "K";
    if (r->imageGapSizeUnit == 2) v /= 1024, unit = "M";
    else if (r->imageGapSizeUnit == 3) v /= 1048576, unit = "G";
    ROW(write(r->imageGapSizeBitMask, v ? fmt("IMAGEGAPSIZE %u%s", v, unit) : std::string("IMAGEGAPSIZE 0")));
    f.imageGapSize = r->imageGapSize, f.imageGapSizeUnit = r->imageGapSizeUnit;
  }
  if (r->snapProviderFsRadio != f.snapProviderFsRadio) {
    static const char* const v[] = {"NONE", "JFS", "KSPA", "VSS"};
    ROW(write(r->snapProviderFsBitMask,
              fmt("SNAPSHOTPROVIDERFS %s", r->snapProviderFsRadio >= 1 && r->snapProviderFsRadio <= 3
                                               ? v[r->snapProviderFsRadio]
                                               : "NONE")));
    f.snapProviderFsRadio = r->snapProviderFsRadio;
  }
  if (r->snapProviderImageRadio != f.snapProviderImageRadio) {
    static const char* const v[] = {"NONE", "JFS", "LINUX_LVM", "KSPA", "VSS"};
    ROW(write(r->snapProviderImageBitMask,
              fmt("SNAPSHOTPROVIDERIMAGE %s", r->snapProviderImageRadio >= 1 && r->snapProviderImageRadio <= 4
                                                  ? v[r->snapProviderImageRadio]
                                                  : "NONE")));
    f.snapProviderImageRadio = r->snapProviderImageRadio;
  }
  ROW(numberRow("SNAPSHOTFSIDLERETRIES", r->fsIdleRetries, f.fsIdleRetries, r->fsIdleRetriesBitMask));
  if (r->fsIdleWait != f.fsIdleWait || r->fsIdleWaitUnit != f.fsIdleWaitUnit ||
      r->fsIdleWaitMinValue != f.fsIdleWaitMinValue || r->fsIdleWaitMinUnit != f.fsIdleWaitMinUnit ||
      r->fsIdleWaitMinSet != f.fsIdleWaitMinSet) {
    auto part = [](int32_t v, int32_t unit) {
      if (unit == 5) return fmt("%uMS", static_cast<unsigned>(v));
      if (unit == 4) return fmt("%uS", static_cast<unsigned>(v) / 1000);
      return fmt("%uS", static_cast<unsigned>(v));
    };
    std::string st = "SNAPSHOTFSIDLEWAIT " + part(r->fsIdleWait, r->fsIdleWaitUnit);
    if (r->fsIdleWaitMinSet == 1) st += "," + part(r->fsIdleWaitMinValue, r->fsIdleWaitMinUnit);
    ROW(write(r->fsIdleWaitBitMask, st));
    f.fsIdleWait = r->fsIdleWait, f.fsIdleWaitUnit = r->fsIdleWaitUnit;
    f.fsIdleWaitMinValue = r->fsIdleWaitMinValue, f.fsIdleWaitMinUnit = r->fsIdleWaitMinUnit;
    f.fsIdleWaitMinSet = r->fsIdleWaitMinSet;
  }
  ROW(numberRow("SNAPSHOTCACHESIZE", r->snapshotCacheSize, f.snapshotCacheSize, r->snapshotCacheSizeBitMask));
  ROW(text("SNAPSHOTCACHELOCATION", r->snapshotCacheLocation, f.snapshotCacheLocation,
           r->snapshotCacheLocationBitMask, 1025, 1));
  ROW(command("pre-snapshot command", r->preSnapCmd, f.preSnapCmd, r->preSnapCmdBlocked, f.preSnapCmdBlocked, 0, 0));
  ROW(command("post-snapshot command", r->postSnapCmd, f.postSnapCmd, r->postSnapCmdBlocked, f.postSnapCmdBlocked,
              0, 0));
  ROW(flagRow("SRVPREPOSTSNAPDISABLED", r->srvPrePostSnapDisabled, f.srvPrePostSnapDisabled,
              r->srvPrePostSnapDisabledBitMask));
  if (r->snapProviderFs != f.snapProviderFs) {
    ROW(write(r->snapProviderFsValueBitMask,
              fmt("SNAPSHOTPROVIDERFS %s", r->snapProviderFs == 1 ? "KSPA" : r->snapProviderFs == 2 ? "VSS" : "NONE")));
    f.snapProviderFs = r->snapProviderFs;
  }
  if (r->snapProviderImage != f.snapProviderImage) {
    ROW(write(r->snapProviderImageValueBitMask,
              fmt("SNAPSHOTPROVIDERIMAGE %s",
                  r->snapProviderImage == 1 ? "KSPA" : r->snapProviderImage == 2 ? "VSS" : "NONE")));
    f.snapProviderImage = r->snapProviderImage;
  }
  if (r->commMethod != f.commMethod) {
    static const char* const v[] = {"TCPIP", "V6TCPIP", "NAMEDPIPES", "SHAREDMEM"};
    ROW(write(r->commMethodBitMask,
              fmt("COMMMETHOD %s", r->commMethod >= 0 && r->commMethod <= 3 ? v[r->commMethod] : "TCPIP")));
    f.commMethod = r->commMethod;
  }
  ROW(flagRow("USEDIRECTORY", r->useDirectory, f.useDirectory, r->useDirectoryBitMask));
  ROW(numberRow("COMMRESTARTDURATION", r->commRestartDuration, f.commRestartDuration, r->commRestartDurationBitMask));
  ROW(numberRow("COMMRESTARTINTERVAL", r->commRestartInterval, f.commRestartInterval, r->commRestartIntervalBitMask));
  ROW(flagRow("LARGECOMMBUFFERS", r->largeCommBuffers, f.largeCommBuffers, r->largeCommBuffersBitMask));
  if (r->namedPipeName[0])
    ROW(text("NAMEDPIPENAME", r->namedPipeName, f.namedPipeName, r->namedPipeNameBitMask, 256, 0));
  ROW(numberRow("SHMPORT", r->shmPort, f.shmPort, r->shmPortBitMask));
  if (r->shmQueueName[0]) ROW(text("SHMQUEUENAME", r->shmQueueName, f.shmQueueName, r->shmQueueNameBitMask, 32, 0));
  ROW(numberRow("TCPADMINPORT", r->tcpAdminPort, f.tcpAdminPort, r->tcpAdminPortBitMask));
  ROW(numberRow("TCPBUFFSIZE", r->tcpBuffSize, f.tcpBuffSize, r->tcpBuffSizeBitMask));
  ROW(flagRow("TCPNODELAY", r->tcpNoDelay, f.tcpNoDelay, r->tcpNoDelayBitMask));
  ROW(flagRow("SSL", r->ssl, f.ssl, r->sslBitMask));
  ROW(flagRow("SSLDISABLELEGACYTLS", r->sslDisableLegacyTls, f.sslDisableLegacyTls, r->sslDisableLegacyTlsBitMask));
  if (r->sslRequired != f.sslRequired) {
    static const char* const v[] = {"DEFAULT", "YES", "NO", "SERVERONLY"};
    ROW(write(r->sslRequiredBitMask,
              fmt("SSLREQUIRED %s", r->sslRequired >= 0 && r->sslRequired <= 3 ? v[r->sslRequired] : "DEFAULT")));
    f.sslRequired = r->sslRequired;
  }
  ROW(numberRow("TCPPORT", r->tcpPort, f.tcpPort, r->tcpPortBitMask));
  if (r->tcpServerAddress[0])
    ROW(text("TCPSERVERADDRESS", r->tcpServerAddress, f.tcpServerAddress, r->tcpServerAddressBitMask, 65, 0));
  ROW(numberRow("TCPWINDOWSIZE", r->tcpWindowSize, f.tcpWindowSize, r->tcpWindowSizeBitMask));
  ROW(numberRow("TCPSENDDELAY", r->tcpSendDelay, f.tcpSendDelay, r->tcpSendDelayBitMask));
  ROW(numberRow("TCPRECVDELAY", r->tcpRecvDelay, f.tcpRecvDelay, r->tcpRecvDelayBitMask));
  if (strcasecmp(r->languageAbbrev, f.languageAbbrev) != 0) {
    ROW(acceptable(r->languageAbbrev));
    ROW(write(r->languageAbbrevBitMask, fmt("LANGUAGE %s", r->languageAbbrev)));
    copyField(f.languageAbbrev, r->languageAbbrev);
  }
  auto radio = [&](const char* kw, int nv, int& fv, uint16_t mask, int last) {
    if (nv == fv) return true;
    if (!write(mask, fmt("%s %d", kw, nv >= 0 && nv <= last ? nv + 1 : 1))) return false;
    fv = nv;
    return true;
  };
  ROW(radio("DATEFORMAT", r->dateFormat, f.dateFormat, r->dateFormatBitMask, 6));
  ROW(radio("TIMEFORMAT", r->timeFormat, f.timeFormat, r->timeFormatBitMask, 4));
  ROW(radio("NUMBERFORMAT", r->numberFormat, f.numberFormat, r->numberFormatBitMask, 5));
  // 90 trace
  f.traceEnabled = r->traceEnabled;
  if (r->traceEnabled == 1) {
    ROW(text("TRACEFILE", r->traceFile, f.traceFile, r->traceFileBitMask, 1279, 1));
    ROW(text("TRACEFLAGS", r->traceFlags, f.traceFlags, r->traceFlagsBitMask, 1279, 0));
    if (r->traceMaxSet == 1) {
      if (r->traceMax != f.traceMax) {
        ROW(write(r->traceMaxBitMask, fmt("TRACEMAX %u", r->traceMax)));
        f.traceMax = r->traceMax;
      }
    } else {
      removeLines(r->traceMaxBitMask, "TRACEMAX", 0);
    }
    if (r->traceSegSizeSet == 1) {
      if (r->traceSegSize != f.traceSegSize) {
        ROW(write(r->traceSegSizeBitMask, fmt("TRACESEGSIZE %u", static_cast<unsigned>(r->traceSegSize))));
        f.traceSegSize = r->traceSegSize;
      }
    } else {
      removeLines(r->traceSegSizeBitMask, "TRACESEGSIZE", 0);
    }
  } else {
    removeLines(r->traceFileBitMask, "TRACEFILE", 0);
    removeLines(r->traceFlagsBitMask, "TRACEFLAGS", 0);
    removeLines(r->traceMaxBitMask, "TRACEMAX", 0);
    removeLines(r->traceSegSizeBitMask, "TRACESEGSIZE", 0);
  }
  ROW(numberRow("CHECKTHRESHOLDS", r->checkThresholds, f.checkThresholds, r->checkThresholdsBitMask));
  ROW(numberRow("RECONCILEINTERVAL", r->reconcileInterval, f.reconcileInterval, r->reconcileIntervalBitMask));
  ROW(numberRow("MAXRECALLDAEMONS", r->maxRecallDaemons, f.maxRecallDaemons, r->maxRecallDaemonsBitMask));
  ROW(numberRow("MINRECALLDAEMONS", r->minRecallDaemons, f.minRecallDaemons, r->minRecallDaemonsBitMask));
  ROW(numberRow("MAXRECONCILEPROC", r->maxReconcileProc, f.maxReconcileProc, r->maxReconcileProcBitMask));
  ROW(numberRow("MAXTHRESHOLDPROC", r->maxThresholdProc, f.maxThresholdProc, r->maxThresholdProcBitMask));
  ROW(numberRow("MIGFILEEXPIRATION", r->migFileExpiration, f.migFileExpiration, r->migFileExpirationBitMask));
  if ((r->optionFormatStandard != 0) != (f.optionFormatStandard != 0)) {
    ROW(write(r->optionFormatBitMask, fmt("OPTIONFORMAT %s", r->optionFormatStandard == 1 ? "STANDARD" : "SHORT")));
    f.optionFormatStandard = r->optionFormatStandard;
  }
  ROW(flagRow("KERNELMESSAGES", r->kernelMessages, f.kernelMessages, r->kernelMessagesBitMask));
  ROW(flagRow("RESTOREMIGSTATE", r->restoreMigState, f.restoreMigState, r->restoreMigStateBitMask));
  ROW(flagRow("SKIPMIGRATED", r->skipMigrated, f.skipMigrated, r->skipMigratedBitMask));
  ROW(flagRow("RESTOREMIGSTATE", r->restoreMigState2, f.restoreMigState2, r->restoreMigState2BitMask));
  ROW(flagRow("RESTORECHECKSTUBACCESS", r->restoreCheckStubAccess, f.restoreCheckStubAccess,
              r->restoreCheckStubAccessBitMask));
  ROW(flagRow("CHECKREPARSECONTENT", r->checkReparseContent, f.checkReparseContent, r->checkReparseContentBitMask));
  auto textOrRemove = [&](const char* kw, const char* nv, char* fv, uint16_t mask, size_t width, int quoted) {
    if (nv[0]) return text(kw, nv, fv, mask, width, quoted);
    if (fv[0]) {
      removeLines(mask, kw, 0);
      fv[0] = '\0';
    }
    return true;
  };
  ROW(textOrRemove("VMLIST", r->vmList, f.vmList, r->vmListBitMask, 6000, 1));
  ROW(textOrRemove("DOMAIN.VMFILE", r->vmFileDomainList, f.vmFileDomainList, r->vmFileDomainListBitMask, 6000, 1));
  ROW(textOrRemove("DOMAIN.VMFULL", r->vmFullDomainList, f.vmFullDomainList, r->vmFullDomainListBitMask, 6000, 1));
  ROW(textOrRemove("VMBACKDIR", r->vmBackDir, f.vmBackDir, r->vmBackDirBitMask, 1024, 1));
  ROW(textOrRemove("VMMC", r->vmMC, f.vmMC, r->vmMCBitMask, 1024, 1));
  ROW(textOrRemove("VMCTLMC", r->vmCtlMC, f.vmCtlMC, r->vmCtlMCBitMask, 1024, 1));
  ROW(textOrRemove("VMVSTORTRANSPORT", r->vmVStorTransport, f.vmVStorTransport, r->vmVStorTransportBitMask, 1024, 1));
  if (r->vmBackupType != f.vmBackupType) {
    static const char* const v[] = {"NONE", "FULLVM", "FILE", "HYPERVFULL", "HYPERVINCR"};
    ROW(write(r->vmBackupTypeBitMask,
              fmt("VMBACKUPTYPE %s", r->vmBackupType >= 1 && r->vmBackupType <= 4 ? v[r->vmBackupType] : "NONE")));
    f.vmBackupType = r->vmBackupType;
  }
  if (r->vmFullType != f.vmFullType && (r->vmFullType == 1 || r->vmFullType == 2)) {
    ROW(write(r->vmFullTypeBitMask, fmt("VMFULLTYPE %s", r->vmFullType == 1 ? "VSTOR" : "VCB")));
    f.vmFullType = r->vmFullType;
  }
  ROW(textOrRemove("VMCHOST", r->vmcHost, f.vmcHost, r->vmcHostBitMask, 255, 0));
  ROW(textOrRemove("VMCUSER", r->vmcUser, f.vmcUser, r->vmcUserBitMask, 255, 0));
  // 99 VMCPW: into the password file, never an options file.
  if (!r->vmcPw[0]) {
    if (f.vmcPw[0]) removeLines(r->vmcPwBitMask, "VMCPW", 0);
  } else if (strcmp(r->vmcPw, kGuiSecretMark) != 0) {
    char host[256], user[256];
    snprintf(host, sizeof host, "%s", r->vmcHost[0] ? r->vmcHost : workingOptions->vmcHost);
    for (char* c = host; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    snprintf(user, sizeof user, "%s", r->vmcUser[0] ? r->vmcUser : workingOptions->vmcUser);
    ZcgAppState* state = gSoup.currentState();
    Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
    char pw[256];
    snprintf(pw, sizeof pw, "%s", r->vmcPw);
    int rc = sess ? pswdFSetOtherPswd(sess, host, user, pw, 4) : -1;
    encWipe(pw, sizeof pw);
    if (rc == 0) {
      removeLines(r->vmcPwBitMask, "VMCPW", 0);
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
  }
  ROW(flagRow("VMBACKNODELETE", r->vmBackNoDelete, f.vmBackNoDelete, r->vmBackNoDeleteBitMask));
  ROW(flagRow("VMPROCESSVMWITHPRDM", r->vmProcessVmWithPrdm, f.vmProcessVmWithPrdm, r->vmProcessVmWithPrdmBitMask));
  ROW(flagRow("VMPROCESSVMWITHINDEPENDENT", r->vmProcessVmWithIndependent, f.vmProcessVmWithIndependent,
              r->vmProcessVmWithIndependentBitMask));
  ROW(flagRow("VMENABLETEMPLATEBACKUPS", r->vmEnableTemplateBackups, f.vmEnableTemplateBackups,
              r->vmEnableTemplateBackupsBitMask));
  ROW(flagRow("DEDUPLICATION", r->deduplication, f.deduplication, r->dedupEnableBitMask));
  ROW(flagRow("ENABLEDEDUPCACHE", r->dedupCacheEnable, f.dedupCacheEnable, r->dedupCacheEnableBitMask));
  ROW(textOrRemove("DEDUPCACHEPATH", r->dedupCachePath, f.dedupCachePath, r->dedupCachePathBitMask, 1025, 1));
  ROW(numberRow("DEDUPCACHESIZE", r->dedupCacheSize, f.dedupCacheSize, r->dedupCacheSizeBitMask));
#undef ROW
  return 1;
}
