// zoradmc's command loop: lines from the console, redirected input or macro files,
// continuation, comments, macro arguments, output redirection, QUIT and MACRO, the
// confirmation dialogue and the transaction rules of macros.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "client/adm/admglob.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/cledit.h"
#include "common/ut/pkprint.h"
#include "common/ut/trace.h"

namespace adm {

namespace {

// Turns input lines into commands and runs them until the input ends or QUIT comes.
// CommandModeProcessing reads a line, checks it with ParseString, joins it into fullcmd with
// JoinLine, opens a redirection, cuts it off the text and passes the rest to ProcessCommand, which
// fills in macro arguments, opens a macro or sends the text to the server. A macro only changes
// where the next lines come from: macrolevel counts the open files, whose entries in inmacro and
// macrocmd lie below that index. redirectlevel holds the macro level at which the redirection was
// opened, -1 for none.
FILE* inmacro[kMacroDepth] = {};
// The MACRO command that opened the level, a strdup copy that popMacro frees; substitute takes the
// arguments from it.
char* macrocmd[kMacroDepth] = {};

FILE* incmds() { return macrolevel > 0 ? inmacro[macrolevel - 1] : stdin; }

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string msgText(unsigned msg, const char* insert = nullptr) {
  char* t = nullptr;
  if (insert) nlsprintf(&t, msg, insert);
  else nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  return s;
}

void closeRedirection() {
  if (redirectfileout) fclose(redirectfileout);
  redirectfileout = nullptr;
  redirectfile[0] = '\0';
  redirectlevel = -1;
}

// Leaves the innermost macro level.
void popMacro() {
  if (macrolevel <= 0) return;
  --macrolevel;
  if (inmacro[macrolevel]) fclose(inmacro[macrolevel]);
  inmacro[macrolevel] = nullptr;
  free(macrocmd[macrolevel]);
  macrocmd[macrolevel] = nullptr;
}

// Replaces %n outside quotes by the n+2-th token of the macro command; false when the
// result would be too long.
bool substitute(const char* command, std::string* out) {
  if (macrolevel <= 0) {
    *out = command;
    return true;
  }
  const char* args = macrocmd[macrolevel - 1];
  out->clear();
  char quote = 0;
  for (const char* p = command; *p; ++p) {
    if (quote) {
      if (*p == quote) quote = 0;
      *out += *p;
    } else if (isQuote(*p)) {
      quote = *p;
      *out += *p;
    } else if (*p == '%' && isdigit(static_cast<unsigned char>(p[1]))) {
      // Tokens 1 and 2 are MACRO and the file name, so with MACRO m.mac a b the text %1 becomes
      // token 3, a. A number without an argument puts in nothing, and inserted text is not
      // searched for further %n.
      long n = 0;
      ++p;
      while (isdigit(static_cast<unsigned char>(*p))) {
        // Stops growing once it has six digits, so a long run of digits cannot overflow n.
        if (n < 100000) n = n * 10 + (*p - '0');
        ++p;
      }
      --p;
      char tok[kCmdMax];
      GetAToken(tok, args ? args : "", static_cast<int>(n + 2), kCmdMax);
      *out += tok;
    } else {
      *out += *p;
    }
    if (out->size() > static_cast<size_t>(kCmdMax - 1)) return false;
  }
  return true;
}

// Strips trailing control characters (the line end among them).
void trimLine(char* line) {
  size_t n = strlen(line);
  while (n > 0 && iscntrl(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
}

std::string promptText(bool continued) {
  std::string p;
  if (continued) {
    p = msgText(18024);
  } else {
    const char* server = gSession ? gSession->sessGetString(SESS_ATTR_SERVER_NAME) : "";
    p = msgText(11281) + msgText(18023, server ? server : "");
  }
  if (newlineAfterPrompt) p += msgText(11281);
  return p;
}

// One line into buf; false at the end of input.
bool readLine(char* buf, bool continued) {
  const bool redirected = clUtIsStdinRedirected() != 0;
  const bool prompt = (macrolevel == 0 && !redirected) || alwaysPrompt;
  buf[0] = '\0';
  if (macrolevel > 0) {
    if (prompt) {
      fputs(promptText(continued).c_str(), stdout);
      fflush(stdout);
    }
    return pkFgets(buf, kLineBuf, incmds()) != nullptr;
  }
  const std::string p = prompt ? promptText(continued) : std::string();
  fflush(stdout);
  // The editor is handed the prompt, so it is printed below only when no editor is active.
  if (editorHandle && !editorHandle->off) return Edit(editorHandle, buf, kLineBuf, p.c_str()) != nullptr;
  if (!p.empty()) {
    fputs(p.c_str(), stdout);
    fflush(stdout);
  }
  return pkFgets(buf, kLineBuf, stdin) != nullptr;
}

// Drops the rest of a line longer than the buffer.
void dropRestOfLine(FILE* f, const char* buf) {
  size_t n = strlen(buf);
  if (n > 0 && buf[n - 1] == '\n') return;
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n') {
  }
}

// The confirmation question; true for yes.  The end of input counts as no.
bool confirmed() {
  char answer[kCmdMax];
  for (;;) {
    OutMsg(11005, 0);
    OutMsg(11166, 0);
    fflush(stdout);
    if (!pkFgets(answer, sizeof answer, stdin)) return false;
    dropRestOfLine(stdin, answer);
    trimLine(answer);
    if (ValidateParam(answer, YesWord(), 1, 0, 0) || ValidateParam(answer, "YES", 1, 0, 0)) return true;
    if (ValidateParam(answer, NoWord(), 1, 0, 0) || ValidateParam(answer, "NO", 1, 0, 0)) return false;
  }
}

}  // namespace

int MacroLevelFiles() { return macrolevel; }

bool SubstituteArgs(const char* command, std::string* out) { return substitute(command, out); }

// ---- Texts ----

int ParseString(char* destination, const char* source) {
  // Copies source without its comments, quotes kept. Output never runs ahead of input, so
  // destination may be source itself, as in the command loop. A quote or comment must close within
  // the text passed in; destination is terminated in the error cases too.
  size_t o = 0;
  char quote = 0;
  bool comment = false;
  for (size_t i = 0; source[i];) {
    const char c = source[i];
    if (comment) {
      if (c == '*' && source[i + 1] == '/') {
        comment = false;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (isQuote(c)) {
      quote = c;
    } else if (macrolevel > 0 && c == '/' && source[i + 1] == '*') {
      comment = true;
      i += 2;
      continue;
    }
    destination[o++] = c;
    ++i;
  }
  destination[o] = '\0';
  if (comment) return -2;
  if (quote) return -1;
  return static_cast<int>(o);
}

bool TokenSpan(const char* source, int n, size_t* begin, size_t* end) {
  // Tokens count from 1. A token is a quoted run with its quotes or a run of graphic characters
  // without any, so a"b c"d gives three: a, "b c" and d. An unclosed quote, or a byte that is
  // neither blank nor graphic, gives false with begin and end untouched.
  if (!source || n < 1) return false;
  const char* p = source;
  for (int idx = 1;; ++idx) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    if (!*p) return false;
    const char* start = p;
    if (isQuote(*p)) {
      const char* close = strchr(p + 1, *p);
      if (!close) return false;
      p = close + 1;
    } else if (!isgraph(static_cast<unsigned char>(*p))) {
      return false;
    } else {
      while (*p && isgraph(static_cast<unsigned char>(*p)) && !isQuote(*p)) ++p;
    }
    if (idx == n) {
      *begin = static_cast<size_t>(start - source);
      *end = static_cast<size_t>(p - source);
      return true;
    }
  }
}

char* GetAToken(char* destination, const char* source, int n, int maximum) {
  destination[0] = '\0';
  if (!source || n < 1 || maximum < 1) return destination;
  size_t b = 0, e = 0;
  if (!TokenSpan(source, n, &b, &e)) return destination;
  size_t len = e - b;
  if (len > static_cast<size_t>(maximum - 1)) len = static_cast<size_t>(maximum - 1);
  memcpy(destination, source + b, len);
  destination[len] = '\0';
  return destination;
}

void UpperCase(char* text) {
  char quote = 0;
  for (char* p = text; *p; ++p) {
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (isQuote(*p)) {
      quote = *p;
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
}

void UpperCase(wchar_t* text) {
  wchar_t quote = 0;
  for (wchar_t* p = text; *p; ++p) {
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == L'"' || *p == L'\'') {
      quote = *p;
    } else if (*p >= L'a' && *p <= L'z') {
      *p = static_cast<wchar_t>(*p - L'a' + L'A');
    }
  }
}

char* stripChar(char* destination, const char* source, char c) {
  const size_t len = strlen(source);
  // At least one character must lie between the pair, so "" stays as it is. memmove lets
  // destination and source overlap.
  if (len >= 3 && source[0] == c && source[len - 1] == c) {
    memmove(destination, source + 1, len - 2);
    destination[len - 2] = '\0';
  } else {
    memmove(destination, source, len + 1);
  }
  return destination;
}

void CutRedirection(char* command) {
  const size_t len = strlen(command);
  size_t cut = len;
  // Searched from the end, so the leftmost redirection sets the cut. In q db > out the mark is at
  // 5 and the blank before it at 4, which leaves q db.
  for (size_t i = len; i-- > 1;) {
    if (command[i] != '>') continue;
    const char next = command[i + 1];
    if (!(next == ' ' || next == '\t' || isQuote(next))) continue;
    size_t at = i;
    // For >> the blank is looked for before the first of the two; i >= 2 keeps at - 1 from going
    // below 0.
    if (command[i - 1] == '>' && i >= 2) at = i - 1;
    const char before = command[at - 1];
    if (before == ' ' || before == '\t') {
      if (at - 1 < cut) cut = at - 1;
    } else if (before == '\\') {
      // A backslash makes the mark literal: it becomes a blank itself and the > stays in the
      // command.
      command[at - 1] = ' ';
    }
  }
  if (cut < len) command[cut] = '\0';
}

bool JoinLine(char* command, char* line, bool* continued) {
  *continued = false;
  size_t n = strlen(line);
  size_t last = n;
  while (last > 0 && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
  if (last > 0 && (line[last - 1] == '\\' || line[last - 1] == '-')) {
    // Blanks before the mark stay and separate the words; the mark and the blanks after it go.
    line[last - 1] = '\0';
    *continued = true;
  }
  const char* add = line;
  size_t first = strspn(line, " \t");
  size_t clen = strlen(command);
  size_t cend = clen;
  while (cend > 0 && (command[cend - 1] == ' ' || command[cend - 1] == '\t')) --cend;
  // A string split over lines is closed on one and opened again on the next: x "ab" joined with
  // "cd" drops the two inner quotes and gives x "abcd".
  if (isQuote(line[first]) && cend > 0 && command[cend - 1] == line[first]) {
    clen = cend - 1;
    add = line + first + 1;
  }
  // At most 1499 characters fit beside the terminator. On refusal command is left unchanged.
  if (clen + strlen(add) >= static_cast<size_t>(kCmdMax)) {
    OutMsg(8028, 0, kCmdMax);
    return false;
  }
  command[clen] = '\0';
  strcat(command, add);
  return true;
}

void EndAllMacros() {
  while (macrolevel > 0) popMacro();
  if (redirectlevel >= 0) closeRedirection();
}

// ---- Commands ----

int ProcessMacro(const char* command) {
  // Only opens the file: its lines run when the command loop reads next. A failure returns 16 with
  // the level stack unchanged.
  if (macrolevel >= kMacroDepth) {
    OutMsg(1145, 0);
    return 16;
  }
  char name[kCmdMax];
  GetAToken(name, command, 2, kCmdMax);
  if (!name[0]) {
    OutMsg(8031, 0);
    return 16;
  }
  char path[kCmdMax];
  stripChar(path, name, '"');
  FILE* f = fopen(path, "r");
  if (!f) {
    OutMsg(1146, 0, name);
    return 16;
  }
  // command belongs to the caller and may be gone when the macro's lines still need its arguments.
  char* copy = strdup(command);
  if (!copy) {
    OutMsg(8032, 0, name);
    fclose(f);
    return 16;
  }
  // Nested macros add to the outermost macro's result, so only that one resets it.
  if (macrolevel == 0) macrorc = 0;
  inmacro[macrolevel] = f;
  macrocmd[macrolevel] = copy;
  ++macrolevel;
  return 0;
}

int ProcessCommand(Sess_o* session, const char* command, int verbose) {
  char first[30];
  GetAToken(first, command, 1, sizeof first);
  if (strcasecmp(first, "QUIT") == 0) return -1;
  std::string cmd = command;
  if (macrolevel > 0) {
    if (!substitute(command, &cmd)) {
      OutMsg(8030, 0, kCmdMax);
      return 13;
    }
  }
  // Looked at again because an argument may have supplied the command word.
  GetAToken(first, cmd.c_str(), 1, sizeof first);
  if (strcasecmp(first, "MACRO") == 0) return ProcessMacro(cmd.c_str());
  if (mode == MODE_COMMAND && macrolevel == 0 && !justdoit) {
    // The first sending asks for confirmation: on 1 the question is put to the user, and after a
    // yes the same text goes out with confirm 0. A no counts as success.
    int rc = SendCommandToServer(session, cmd.c_str(), verbose, 1);
    if (rc != 1) return rc;
    if (!confirmed()) return 0;
    return SendCommandToServer(session, cmd.c_str(), verbose, 0);
  }
  return SendCommandToServer(session, cmd.c_str(), verbose, 0);
}

namespace {

// Opens the redirection a command names; 0, or 11 when the command is not to run.
int openRedirection() {
  char tok[kCmdMax];
  for (int k = 2;; ++k) {
    GetAToken(tok, fullcmd, k, kCmdMax);
    if (!tok[0]) return 0;
    const bool trunc = strcmp(tok, ">") == 0, append = strcmp(tok, ">>") == 0;
    if (!trunc && !append) continue;
    char name[kOutFileMax + 1];
    GetAToken(name, fullcmd, k + 1, sizeof name);
    if (!name[0]) {
      OutMsg(8037, 0);
      return 11;
    }
    if (redirectlevel >= 0) {
      OutMsg(8008, 0, redirectfile[0] ? redirectfile : outfile);
      return 0;
    }
    stripChar(redirectfile, name, '"');
    redirectfileout = fopen(redirectfile, trunc ? "w" : "a");
    if (!redirectfileout) {
      OutMsg(8038, 0, redirectfile);
      redirectfile[0] = '\0';
      return 11;
    }
    setvbuf(redirectfileout, nullptr, _IONBF, 0);
    OutMsg(18047, 0, redirectfile);
    // For MACRO m > out at level 0 this is 0. After the command macrolevel is 1, so the file stays
    // open until the macro's end brings the level back to 0.
    redirectlevel = macrolevel;
    return 0;
  }
}

}  // namespace

int ConsoleModeProcessing(Sess_o* session) { return ProcessCommandResponse(session); }

int MountModeProcessing(Sess_o* session) { return ProcessCommandResponse(session); }

void CommandModeProcessing(Sess_o* session) {
  if (mode != MODE_SINGLE) {
    int rc = StartEditor(&editorHandle, clUtUseFget());
    if (rc != 0) ExitClient(session, rc);
  }
  bool done = false;
  const bool single = mode == MODE_SINGLE;
  while (!done) {
    bool error = false;
    // In single mode the command is not read here; lines are read only from a macro it opened.
    if (!fullcmd[0] && !(single && macrolevel == 0)) {
      char line[kLineBuf + 1];
      bool continued = false;
      do {
        const bool wasContinued = continued;
        if (!readLine(line, continued)) {
          // The end of this input.
          if (macrolevel == 0) {
            if (!clUtIsStdinRedirected()) OutMsg(8025, 0);
            done = true;
            break;
          }
          popMacro();
          // A redirection of the macro's own MACRO command, or of one inside it, ends with it.
          if (redirectlevel >= 0 && redirectlevel >= macrolevel) {
            if (redirectfileout) closeRedirection();
            else redirectlevel = -1;
          }
          // A command cut off by the end of its macro is dropped, and the 12 in macrorc keeps an
          // enclosing macro from being committed at its end.
          if (wasContinued) {
            OutMsg(8024, 0);
            macrorc = 12;
            error = true;
            fullcmd[0] = '\0';
            if (macrolevel == 0 && single) done = true;
            break;
          }
          if (macrolevel == 0) {
            // Only the end of the outermost macro commits, and only without itemcommit and with no
            // error code collected.
            if (!itemcommit && macrorc == 0) {
              ProcessCommand(session, CommitCmd, 0);
              snprintf(fullcmd, sizeof fullcmd, "%s", CommitCmd);
            }
            if (single) done = true;
          }
          continued = false;
          break;
        }
        // Written before parsing, so the file shows the line as it was read, continuation mark
        // included; macro lines are left out.
        if (fileout && outfileStream && macrolevel == 0) {
          std::string asRead = line;
          while (!asRead.empty() && (asRead.back() == '\n' || asRead.back() == '\r')) asRead.pop_back();
          fprintf(outfileStream, "%s\n", asRead.c_str());
        }
        size_t got = strlen(line);
        if (got > 0 && line[got - 1] == '\n') --got;
        // The 1603 bytes hold 1600 characters, one more, the newline and the terminator; the extra
        // one makes a line that is too long visible here.
        if (got > static_cast<size_t>(kLineMax)) {
          OutMsg(8026, 0, kLineMax);
          dropRestOfLine(incmds(), line);
          error = true;
          break;
        }
        const int prc = ParseString(line, line);
        if (prc == -1 || prc == -2) {
          OutMsg(prc == -1 ? 1043 : 8027, 0);
          error = true;
          break;
        }
        trimLine(line);
        // In a macro a line with only a comment is empty by now too. It ends a continued command,
        // which then runs as far as it was joined.
        if (!line[0]) {
          // An empty line adds nothing and continues nothing.
          continued = false;
          break;
        }
        if (!JoinLine(fullcmd, line, &continued)) {
          error = true;
          break;
        }
      } while (continued);
      if (error) {
        fullcmd[0] = '\0';
        KeepMaxRc(12);
        continue;
      }
      // A command left continued at the end of input still runs before the loop ends.
      if (done && !fullcmd[0]) break;
    }
    if (!fullcmd[0]) continue;

    int rc = 0;
    bool run = true;
    if (single && macrolevel == 0) {
      // This command did not come through the reading loop, so its quotes are checked here; only
      // the result counts, the copy is not used.
      char check[kCmdMax];
      const int prc = ParseString(check, fullcmd);
      if (prc == -1 || prc == -2) {
        OutMsg(prc == -1 ? 1043 : 8027, 0);
        rc = 12;
        run = false;
        done = true;
      }
    }
    if (run) {
      rc = openRedirection();
      if (rc != 0) {
        run = false;
        if (single) done = true;
      }
    }
    if (run) {
      if (batchRedirectOutput && redirectlevel < 0) redirectlevel = macrolevel;
      // Must follow openRedirection, which finds the file name in the part removed here.
      CutRedirection(fullcmd);
      const int verbose = (commadelim || tabdelim) && (redirectlevel >= 0 || fileout) ? 0 : 1;
      rc = ProcessCommand(session, fullcmd, verbose);
      // macrolevel is compared after the command: a MACRO that was just opened has raised it and
      // so keeps the redirection.
      if (redirectlevel >= 0 && redirectlevel >= macrolevel) {
        if (batchRedirectOutput && !redirectfileout) redirectlevel = -1;
        else closeRedirection();
      }
      if (rc != 0 && rc != -1) {
        OutMsg(8001, 0, rc);
        ProcessCommand(session, RollbackCmd, 0);
      }
      if (rc == -1) done = true;
      // With itemcommit a macro goes on after an error and macrorc keeps the largest code, -50
      // counting as 50. Otherwise a nonzero code ends all macros. A MACRO command that succeeded
      // leaves done false, so single mode stays in the loop and reads the macro's lines.
      if (macrolevel > 0 && itemcommit) {
        if (rc < -1) rc = -rc;
        if (rc > macrorc) macrorc = rc;
      } else if (macrolevel > 0 && rc != 0) {
        EndAllMacros();
        OutMsg(8029, 0);
        if (rc < -1) rc = -rc;
        if (single) done = true;
      } else if (macrolevel == 0) {
        if (rc < -1) rc = -rc;
        if (single) done = true;
      }
    }
    if (rc > 0) KeepMaxRc(rc);
    fullcmd[0] = '\0';
  }
}

}  // namespace adm
