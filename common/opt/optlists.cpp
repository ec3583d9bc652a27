// Options held as a list of lines, the language look-up, the stanza reset and the
// USERS and GROUPS check.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optfilesint.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

using namespace optfile;

// ---- Options held as a list of lines ---------------------------------------------------------------

int clientOptions::optGetNextErrorString(osListElement_t* head, osListElement_t*, osListElement_t** cursor,
                                         int* lineCounter, int modeFlag, int sysFlag) {
  if (!cursor) return RC_INVALID_PARM;
  if (includeExclude) includeExclude->currentSourceNumber = 0;
  if (modeFlag == 0) validMode = VM_CMDLINE;
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  int dummy = 0;
  int* counter = lineCounter ? lineCounter : &dummy;
  auto isComment = [](const char* t) {
    while (optIsBlank(*t)) ++t;
    return *t == '\0' || *t == '*';
  };
  auto step = [&](osListElement_t* e) { return e ? e->next : head; };

  if (!sysFlag) {
    for (osListElement_t* e = step(*cursor); e; e = e->next) {
      *cursor = e;
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      std::string v = collapseBlanks(l.value);
      fillError(currentError, l, "", *counter);
      int rc = optValidateOption(v.c_str(), l.keyword.c_str(), *counter, 1, code);
      if (rc != 0) return rc;
    }
    return 0;
  }

  uint32_t savedMode = validMode;
  validMode = VM_SYSFILE;
  auto finish = [&](int rc) {
    validMode = savedMode;
    return rc;
  };
  osListElement_t* e = nullptr;
  if (!*cursor) {
    // The prolog, then the defaults of the server names, then back to the top.
    for (e = head; e; e = e->next) {
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      int id = optionObject::optGetOptionId(l.keyword.c_str());
      if (inList(kProlog, id, 18)) {
        *cursor = e;
        fillError(currentError, l, "", *counter);
        if (optValidateOption(l.value.c_str(), l.keyword.c_str(), *counter, 1, code) != 0)
          return finish(OPT_RC_INVALID);
        continue;
      }
      if (id != OPTID_SERVERNAME) {
        *cursor = e;
        fillError(currentError, l, "", *counter);
        return finish(OPT_RC_BEFORE_STANZA);
      }
      if (takeFirstStanzaNames(upper(l.value), serverName, defaultServer, migrateServer) != 0)
        return finish(OPT_RC_INVALID);
      break;
    }
    *counter = 0;
    osListElement_t* stanza = nullptr;
    StanzaWalk walk(serverName);
    for (e = head; e; e = e->next) {
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      if (optionObject::optGetOptionId(l.keyword.c_str()) != OPTID_SERVERNAME) continue;
      if (walk.serverLine(upper(l.value)) != 0) return finish(OPT_RC_INVALID);
      if (walk.at() == StanzaWalk::CHOSEN) {
        stanza = e;
        break;
      }
    }
    if (!stanza) {
      if (currentError) optCopyText(currentError->keyword, sizeof currentError->keyword, serverName);
      return finish(OPT_RC_NO_STANZA);
    }
    *cursor = stanza;
  }
  for (e = (*cursor)->next; e; e = e->next) {
    *cursor = e;
    ++*counter;
    if (!e->text || isComment(e->text)) continue;
    Line l;
    splitLine(e->text, l);
    if (optionObject::optGetOptionId(l.keyword.c_str()) == OPTID_SERVERNAME) break;
    fillError(currentError, l, "", *counter);
    int rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), *counter, 1, code);
    if (rc != 0) return finish(rc);
  }
  return finish(0);
}

// ---- Language --------------------------------------------------------------------------------------

bool optGetLanguage(char* out, const char* userOptFile) {
  if (!out) return false;
  getDefaultLangAbbrev(out);
  auto* tmp = new (std::nothrow) clientOptions(ctCLBackup);
  if (!tmp) return false;
  bool ok = tmp->usable() && tmp->optEnvVarInitialize() == 0;
  FILE* f = nullptr;
  char name[kName + 4] = "";
  if (ok) {
    optCopyText(name, kName, userOptFile);
    f = tmp->optOpenUserOptionFile(name, "r");
    ok = f != nullptr;
  }
  if (ok) {
    std::vector<char> buf(kLine);
    int counter = 0;
    Line l;
    while (nextLine(f, buf.data(), &counter, l)) {
      if (!Abbrev(l.keyword.c_str(), "LANGUAGE", 4)) continue;
      std::string v = l.value;
      if (v.size() == 3) {
        optCopyText(out, 27, v.c_str());
        ok = true;
      } else {
        char code[27];
        ok = optLangToken2Abbrev(v.data(), code, 0) == 0;
        if (ok) optCopyText(out, 27, code);
      }
    }
    fclose(f);
  }
  delete tmp;
  return ok;
}

void clientOptions::optSetLanguage() {
  char repos[1300];
  getDefaultLangRepos(repos);
  for (char* p = repos; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  optBuildFullName(clientDir, repos, "/", language, sizeof language);
}

// ---- Stanza reset --------------------------------------------------------------------------------

void clientOptions::optResetServerStanza() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "optResetServerStanzas: entering...\n");
  for (uint16_t id : kStanzaOptions) {
    const optionEntry* r = optGetOptEntry(id);
    if (!r || r->fieldOffset == 0) continue;
    void* f = GetFieldAddress(r->fieldOffset);
    switch (r->type) {
      case T_TEXT:
        memset(f, 0, r->size);
        optCopyText(static_cast<char*>(f), r->size, r->defaultText ? r->defaultText : "");
        break;
      case T_OWNED:
      case T_LIST:
        releaseFieldData(r, f);
        *static_cast<void**>(f) = nullptr;
        break;
      case T_DATE: memset(f, 0, 7); break;
      case T_BLOCK: memset(f, 0, r->size); break;
      case T_BYTE: *static_cast<uint8_t*>(f) = static_cast<uint8_t>(r->defaultNumber); break;
      case T_I16: *static_cast<int16_t*>(f) = static_cast<int16_t>(r->defaultNumber); break;
      case T_U16: *static_cast<uint16_t*>(f) = static_cast<uint16_t>(r->defaultNumber); break;
      case T_U32: *static_cast<uint32_t*>(f) = static_cast<uint32_t>(r->defaultNumber); break;
      case T_U64: *static_cast<uint64_t*>(f) = static_cast<uint64_t>(r->defaultNumber); break;
      default: *static_cast<int32_t*>(f) = static_cast<int32_t>(r->defaultNumber); break;
    }
  }
  if (clientType == ctCLSpaceMGT) passwordAccess = 1;
  if (!preNodeName) nodeName[0] = '\0';
  nodeNameGiven = 0;
  lanFreeCommMethod = geteuid() == 0 ? 3 : 1;
}

// ---- USERS and GROUPS ------------------------------------------------------------------------------

int clientOptions::optCheckUser() {
  if (!(platformBits & 0x02)) return RC_INVALID_PARM;
  if (!(clientBit & 0x305)) return OPT_RC_USER_ALLOWED;
  if (getuid() == 0) return OPT_RC_USER_ALLOWED;
  if (!users && !groups) return OPT_RC_USER_ALLOWED;
  auto framedIn = [](const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    std::string framed = std::string(" ") + name + " ";
    return strstr(list, framed.c_str()) != nullptr;
  };
  if (users) {
    struct passwd pw, *res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && framedIn(users, pw.pw_name))
      return OPT_RC_USER_ALLOWED;
    if (!groups) return OPT_RC_USER_REFUSED;
  }
  std::vector<gid_t> gids;
  gids.push_back(getgid());
  int n = getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> sup(static_cast<size_t>(n));
    n = getgroups(n, sup.data());
    for (int i = 0; i < n && i < 16; ++i) gids.push_back(sup[static_cast<size_t>(i)]);
  }
  for (gid_t g : gids) {
    struct group gr, *res = nullptr;
    std::vector<char> buf(16384);
    if (getgrgid_r(g, &gr, buf.data(), buf.size(), &res) == 0 && res && framedIn(groups, gr.gr_name))
      return OPT_RC_USER_ALLOWED;
  }
  return OPT_RC_USER_REFUSED;
}
