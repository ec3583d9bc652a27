// zoradmc's command line: keyword matching, the program's own options, the general
// client options, and the command words that follow them.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/adm/admglob.h"
#include "common/ba/restore/restsetup.h"
#include "common/opt/optstore.h"
#include "common/sch/clbetween.h"
#include "common/ut/base/rc.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

namespace adm {

namespace {

// Turns the arguments into the shared settings, the option store and the text of a single command.
// The common start-up calls clBetweenFiles, which runs ParseCommandLine; takeOption handles
// options until the first other word switches to MODE_SINGLE, and from there on all words are
// gathered in fullcmd. ID and password are also kept aside, because further options are read after
// the scan; KeepCommandLineIdentity puts them back later. ValidateParam does the keyword matching
// throughout.
clientOptions* store() { return optionsP; }

// The ID and password of the command line, kept until they are back in the store.
char gId[kIdMax + 1] = "";
// Wiped when KeepCommandLineIdentity has copied it, so that function can deliver the password only
// once.
char gPw[kIdMax + 1] = "";

// Overwrites the "=" and the value of an argument with blanks.
void blankValue(char* arg) {
  // Works in place, so the value must be copied first: "-ID=ADMIN" becomes "-ID" and six blanks.
  char* eq = strchr(arg, '=');
  if (!eq) return;
  for (char* p = eq; *p; ++p) *p = ' ';
}

std::string valueOf(const char* opt) {
  const char* eq = strchr(opt, '=');
  return eq ? std::string(eq + 1) : std::string();
}

bool isOption(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

void openOutFile(const std::string& name) {
  snprintf(outfile, sizeof outfile, "%s", name.c_str());
  fileout = 1;
  // A repeated OUTFILE replaces the earlier file, which is closed here.
  if (outfileStream) fclose(outfileStream);
  outfileStream = fopen(outfile, "w");
  if (!outfileStream) {
    OutMsg(8020, 0, outfile);
    fileout = 0;
    // The scan goes on; admMain later decides whether this ends the run.
    fileopenrc = 8;
    return;
  }
  // Unbuffered, so the signal thread's _exit loses no text written to this file.
  setvbuf(outfileStream, nullptr, _IONBF, 0);
}

// The general client options refused on this command line.
bool refusedOption(const std::string& name) {
  for (const char* k : {"LANGUAGE", "TCPPORT", "TCPSERVERADDRESS"}) {
    uint16_t a = optGetOptionId(name.c_str()), b = optGetOptionId(k);
    // Comparing ids refuses each spelling that the option table resolves to the same option; the
    // first test keeps two unknown names from counting as equal.
    if (a != OPT_LAST_ID && a == b) return true;
  }
  return false;
}

// One option argument (position i); false when it is rejected (message 8017 shown).
bool takeOption(int i, char* arg) {
  const char* opt = arg + 1;
  const std::string value = valueOf(opt);
  clientOptions* o = store();
  if (ValidateParam(opt, "ID", 2, 1, kIdMax)) {
    // The ID is folded to upper case, while the password below is kept as typed.
    std::string id = value;
    StrUpper7Bit(id.data());
    if (o) snprintf(o->nodeName, sizeof o->nodeName, "%s", id.c_str());
    snprintf(gId, sizeof gId, "%s", id.c_str());
    blankValue(arg);
    return true;
  }
  if (ValidateParam(opt, "PASSWORD", 2, 1, kIdMax)) {
    if (o) snprintf(o->password, sizeof o->password, "%s", value.c_str());
    snprintf(gPw, sizeof gPw, "%s", value.c_str());
    blankValue(arg);
    return true;
  }
  if (ValidateParam(opt, "NOCONFIRM", 3, 0, 0)) return justdoit = 1, true;
  if (ValidateParam(opt, "NOTRACE", 3, 0, 0)) {
    trReset(1);
    return true;
  }
  if (ValidateParam(opt, "CONSOLEMODE", 3, 0, 0)) return mode = MODE_CONSOLE, true;
  if (ValidateParam(opt, "MOUNTMODE", 5, 0, 0)) return mode = MODE_MOUNT, true;
  if (ValidateParam(opt, "ITEMCOMMIT", 1, 0, 0)) return itemcommit = 1, true;
  if (ValidateParam(opt, "OUTFILE", 3, 1, kOutFileMax)) {
    openOutFile(value);
    return true;
  }
  // The same keyword without "=" has another meaning. "OUTFILE=" with nothing behind it matches
  // neither form and falls through to the general options.
  if (ValidateParam(opt, "OUTFILE", 3, 0, 0)) return batchRedirectOutput = 1, true;
  if (ValidateParam(opt, "QUIET", 1, 0, 0)) return quietmode = 1, true;
  if (ValidateParam(opt, "ECHO", 4, 0, 0)) return echoall = 1, true;
  if (ValidateParam(opt, "COMMADELIMITED", 5, 0, 0)) return commadelim = 1, true;
  if (ValidateParam(opt, "TABDELIMITED", 3, 0, 0)) return tabdelim = 1, true;
  if (ValidateParam(opt, "DISPLAYMODE", 5, 1, 6)) {
    // A value that is neither word falls through to the general option check, as with DATAONLY.
    if (ValidateParam(value.c_str(), "TABLE", 3, 0, 0)) return displayMode = 1, true;
    if (ValidateParam(value.c_str(), "LIST", 3, 0, 0)) return displayMode = 2, true;
  }
  if (ValidateParam(opt, "DATAONLY", 5, 1, 3)) {
    // The catalogue's word is tried first, then the English one, so both are accepted in each
    // language.
    if (ValidateParam(value.c_str(), YesWord(), 1, 0, 0) || ValidateParam(value.c_str(), "YES", 1, 0, 0))
      return dataOnly = 1, true;
    if (ValidateParam(value.c_str(), NoWord(), 2, 0, 0) || ValidateParam(value.c_str(), "NO", 1, 0, 0))
      return dataOnly = 0, true;
  }
  if (ValidateParam(opt, "NEWLINEAFTERPROMPT", 13, 0, 0)) return newlineAfterPrompt = 1, true;
  if (ValidateParam(opt, "ALWAYSPROMPT", 7, 0, 0)) return alwaysPrompt = 1, true;
  if (ValidateParam(opt, "CHECKALIASHALT", 6, 0, 0)) return checkAliasHalt = 1, true;

  // A general client option.
  std::string name = opt;
  name = name.substr(0, name.find('='));
  StrUpper7Bit(name.data());
  // The tests run in this order so that the store is used only for a known, permitted name and a
  // store that exists.
  if (name.empty() || optGetOptionId(name.c_str()) == OPT_LAST_ID || refusedOption(name) || !o ||
      o->optValidateOptionCL(value.c_str(), name.c_str(), 0, 1, SRC_APPL) != 0) {
    OutMsg(8017, 0, i, opt);
    return false;
  }
  return true;
}

}  // namespace

// Tells whether text is an accepted abbreviation of keyword. For OUTFILE with a minimum of 3,
// "out=a.txt" is folded to upper case and matches with OUT; "ou=a.txt" is too short and
// "outfiles=a.txt" too long. Only text is folded, so keyword must be in upper case.
int ValidateParam(const char* text, const char* keyword, int minLen, int takesValue, int maxValueLen) {
  if (!text || !keyword || strlen(text) >= static_cast<size_t>(kCmdMax)) return 0;
  char copy[kCmdMax];
  if (ParseString(copy, text) < 0) return 0;
  UpperCase(copy);
  const char* eq = strchr(copy, '=');
  size_t nameLen;
  if (eq) {
    // The presence of "=" must agree with takesValue, and a value needs 1 to maxValueLen
    // characters.
    if (!takesValue) return 0;
    size_t vlen = strlen(eq + 1);
    if (vlen == 0 || vlen > static_cast<size_t>(maxValueLen)) return 0;
    nameLen = static_cast<size_t>(eq - copy);
  } else {
    if (takesValue) return 0;
    nameLen = strlen(copy);
  }
  const size_t kwLen = strlen(keyword);
  if (nameLen > kwLen || nameLen < static_cast<size_t>(minLen) || nameLen == 0) return 0;
  return strncmp(copy, keyword, nameLen) == 0 ? 1 : 0;
}

// Must accept the same names as the PASSWORD test in takeOption. For "-PA=secret" the value starts
// at index 4; valueAt is left alone when there is no match.
bool PasswordArgument(const char* arg, size_t* valueAt) {
  if (!arg || !isOption(arg) || strlen(arg) >= static_cast<size_t>(kCmdMax)) return false;
  const char* eq = strchr(arg, '=');
  if (!eq || !eq[1]) return false;
  std::string name(arg + 1, static_cast<size_t>(eq - arg - 1));
  StrUpper7Bit(name.data());
  if (name.size() < 2 || name.size() > 8 || strncmp(name.c_str(), "PASSWORD", name.size()) != 0) return false;
  *valueAt = static_cast<size_t>(eq - arg + 1);
  return true;
}

int ParseCommandLine(int argc, char** argv) {
  int rc = 0;
  bool afterMacro = false;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (!arg) continue;
    const size_t len = strlen(arg);
    if (len > static_cast<size_t>(kCmdMax)) {
      OutMsg(8016, 0, i, std::string(arg, kCmdMax - 1).c_str());
      // A rejected argument does not stop the scan, so later ones get their messages too.
      rc = -1;
      continue;
    }
    // Once the command has begun, words with a leading "-" or "/" belong to it.
    if (mode != MODE_SINGLE && isOption(arg)) {
      if (!takeOption(i, arg)) rc = -1;
      continue;
    }
    if (mode != MODE_SINGLE) {
      clientOptions* o = store();
      if (mode == MODE_CONSOLE) {
        OutMsg(8018, 0);
        rc = -1;
      } else if (mode == MODE_MOUNT) {
        OutMsg(8036, 0);
        rc = -1;
      } else if (!o || !o->nodeName[0] || !o->password[0]) {
        OutMsg(8019, 0);
        rc = -1;
      }
      // Set even after an error, so the remaining words are collected as command text and not
      // checked as options.
      mode = MODE_SINGLE;
      snprintf(fullcmd, sizeof fullcmd, "%s", arg);
      // The word after MACRO is put in quotes, so a file name with blanks stays one token.
      afterMacro = ValidateParam(arg, "MACRO", 5, 0, 0) != 0;
      continue;
    }
    // Counts a blank and the terminator, plus two quotes after MACRO: "MACRO" and "a.mac" need 5 +
    // 5 + 4 = 14 bytes.
    const size_t need = strlen(fullcmd) + len + (afterMacro ? 4 : 2);
    if (need > static_cast<size_t>(kCmdMax)) {
      OutMsg(8028, 0, kCmdMax);
      return -1;
    }
    strcat(fullcmd, " ");
    if (afterMacro) strcat(fullcmd, "\"");
    strcat(fullcmd, arg);
    if (afterMacro) strcat(fullcmd, "\"");
    afterMacro = ValidateParam(arg, "MACRO", 5, 0, 0) != 0;
  }
  return rc;
}

void KeepCommandLineIdentity() {
  clientOptions* o = store();
  // The node name and password of the options files are the node's, not an
  // administrator's: only the command line's count, or what the prompts ask for.
  if (o) snprintf(o->nodeName, sizeof o->nodeName, "%s", gId);
  if (o) snprintf(o->password, sizeof o->password, "%s", gPw);
  encWipe(gPw, sizeof gPw);
}

int admCanPrompt() { return mode != MODE_SINGLE ? 1 : 0; }

void InstallHooks() { rpSetPickHandler(pkPickHandler); }

}  // namespace adm

// Answers each request with the same code, whatever the arguments.
int pkPickHandler(void*, const char*, int) { return RC_NOT_AVAILABLE; }

// The common start-up's hook between the options file and the system options file.
int clBetweenFiles(int argc, char** argv) { return adm::ParseCommandLine(argc, argv); }
