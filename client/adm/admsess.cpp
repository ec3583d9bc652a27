// zoradmc's conversation with the server: the administrative session, AdmCmd, the
// AdmCmdResp record stream and its printing, reconnection, the HALT alias, paging and
// the messages of return codes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/adm/admfmt.h"
#include "client/adm/admglob.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/com/wire/admcmd.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cucommon.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace adm {

namespace {

// Sends administrative commands and turns the answers into output. SendCommandToServer checks the
// session, reopens it if needed and sends through cuAdmCmd; ProcessCommandResponse then reads
// records until the end record. Records form a byte stream over several verbs, refilled by
// sessionFetch, and gRespPos and gRespLeft hold the unread rest between responses.
// ProcessAliasHalt reads the same records without printing. A closed session makes the stream
// position void, so it is cleared before a new session opens.
constexpr unsigned kEventFixed = admwire::kEventHead;
// Upper limit for the summed field lengths of an event, checked before memory is taken for them.
constexpr unsigned kEventDataMax = 8433;

// The stream position between responses.
const unsigned char* gRespPos = nullptr;
// Belongs to gRespPos: the two are set and cleared together.
uint16_t gRespLeft = 0;
// The command that "=" repeats; "=" itself is not stored.
char lastCmdSent[kCmdMax] = "";
// Receiving failed in the middle of a response: already shown.
bool gStreamFailed = false;

// Gives the formatter the data of the next verb. On failure it does the whole recovery here:
// messages, closing, and a new session in command mode. Even after a successful reconnection it
// returns the error, because the rest of the response is lost; -1 means that no session could be
// opened.
int sessionFetch(void*, Sess_o* s, const unsigned char** data, uint16_t* length) {
  unsigned char* d = nullptr;
  int rc = cuGetAdmCmdResp(s, &d, length);
  if (rc != 0) {
    // Tells ProcessResponse that the error has been shown, so it is not shown twice.
    gStreamFailed = true;
    KeepMaxRc(rc, true);
    DisplayErrorMessage(rc);
    OutMsg(8001, 0, rc);
    OutMsg(8064, 0);
    CloseServerSession(s);
    // Does not return: the other modes end the program at a broken stream.
    if (mode != MODE_COMMAND) ExitClient(s, maxrc);
    gRespPos = nullptr;
    gRespLeft = 0;
    needAliasHalt = 1;
    if (EstablishServerSession(s) != 0) return -1;
    return rc;
  }
  *data = d;
  return 0;
}

std::string msgText(unsigned msg) {
  char* t = nullptr;
  nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The cast matters, since isprint is undefined for negative char values.
bool printable(char c) { return isprint(static_cast<unsigned char>(c)) != 0; }

// The command as it may be shown: the password operand of a command that sets one is
// masked; echoed as typed, the password would stand in clear on the screen, in redirected
// output and in the output file.
std::string masked(const char* command) {
  char w1[30], w2[30];
  GetAToken(w1, command, 1, sizeof w1);
  GetAToken(w2, command, 2, sizeof w2);
  UpperCase(w1);
  UpperCase(w2);
  const bool sets = (ValidateParam(w1, "REGISTER", 3, 0, 0) || ValidateParam(w1, "UPDATE", 3, 0, 0)) &&
                    (ValidateParam(w2, "NODE", 1, 0, 0) || ValidateParam(w2, "ADMIN", 2, 0, 0));
  if (!sets) return command;
  size_t b = 0, e = 0;
  // The fourth word is the password unless it contains "=": "register node n1 secret" ends in
  // asterisks, while "update node n1 contact=x" is returned unchanged.
  if (!TokenSpan(command, 4, &b, &e) || memchr(command + b, '=', e - b)) return command;
  std::string out = command;
  // The fixed number of asterisks does not show the password's length.
  out.replace(b, e - b, "********");
  return out;
}

// Output state of one response. When stop is set nothing more is printed, yet the records are
// still read to the end, so the stream stays in step for the next command.
struct Printer {
  Sess_o* s;
  FMTANCHOR* a;
  // 0 turns paging off.
  int rows = 0;
  // Lines shown since the last page question.
  int lines = 0;
  int stop = 0;
  void put(const std::string& text, int redirectable) {
    if (!stop) OutText(text.c_str(), redirectable, 1);
  }
  void lineEnd(int redirectable) {
    if (!stop) OutMsg(11281, redirectable);
    CheckPageScroll(&lines, rows, &stop);
  }
};

}  // namespace

// ---- Session ----

void InitializeSessionValues(Sess_o* session) {
  // Another implementation of Sess_o fails the cast and is left as it is.
  if (auto* so = dynamic_cast<SessionObject*>(session)) so->sessFillSCBadmin('*', '?', 1);
}

// The attributes must be set before CheckSession, which opens the session with them. A failure has
// its message shown here, so callers need only act on the code.
int EstablishServerSession(Sess_o* session) {
  session->sessSetUint8(SESS_ATTR_ID_TYPE, ID_TYPE_ADMIN);
  session->sessSetUint8(SESS_ATTR_SESS_TYPE, mode == MODE_CONSOLE ? 6 : mode == MODE_MOUNT ? 10 : 7);
  session->sessSetBool(SESS_ATTR_HAVE_SCHEDPING, dataOnly != 0);
  session->sessSetBool(SESS_ATTR_AGENT_CLIENT, true);
  InitializeSessionValues(session);
  int rc = CheckSession(session, SESS_LOAD_SESSION);
  if (rc != 0) DisplayErrorMessage(rc);
  if (TR_GENERAL) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 18031, rc);
  return rc;
}

// Leaves the object itself alive, so EstablishServerSession can open it again; null is ignored.
void CloseServerSession(Sess_o* session) {
  if (!session) return;
  if (TR_GENERAL) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 18033);
  session->sessClose();
  if (TR_GENERAL) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 18034);
  session->sessTerminate();
}

// ---- Verbs ----

unsigned BuildAdmCmd(unsigned char* verb, const unsigned char* field, uint16_t length, uint8_t commitFlag,
                     uint8_t confirmFlag) {
  using namespace admwire;
  // The caller's buffer must hold kCmdFixed + length bytes. Clearing comes first, since it would
  // wipe fields set earlier.
  memset(verb, 0, kCmdFixed);
  // Offset 0 counts from the end of the fixed part, where memcpy puts the text.
  SetTwo(verb + kCmdText, 0);
  SetTwo(verb + kCmdText + 2, length);
  verb[kCmdCommit] = commitFlag;
  verb[kCmdConfirm] = confirmFlag;
  if (length) memcpy(verb + kCmdFixed, field, length);
  SetVerbHdr(verb, VB_AdmCmd, kCmdFixed + length);
  return kCmdFixed + length;
}

// Only sends: 0 means that the command went out, and the answer must be read separately. The text
// is converted, encrypted if the session asks for it, and built into a verb in the session's
// buffer. It may hold a password, so the working copies of the plain text are wiped.
int cuAdmCmd(Sess_o* session, const char* text, uint8_t commitFlag, uint8_t confirmFlag) {
  const size_t len = strlen(text);
  if (len >= static_cast<size_t>(kCmdMax)) return RC_NO_MEMORY;
  // Conversion works in place, so it gets a copy and the caller's text stays as it was.
  std::vector<unsigned char> conv(text, text + len);
  Cvt2ServerCS(session->sessGetUint8(SESS_ATTR_SERVER_CODESET), conv.data(), conv.size());
  std::vector<unsigned char> field;
  if (session->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) {
    int rc = 0;
    Crypto* c = new_Crypto(static_cast<char>(session->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
    if (!c) {
      encWipe(conv.data(), conv.size());
      return rc ? rc : RC_NO_MEMORY;
    }
    field.assign(len + 16, 0);
    // Goes in as the capacity and comes back as the length written. A command of 20 characters
    // gets 36 bytes, which leaves the cipher room for a longer result.
    unsigned outLen = static_cast<unsigned>(field.size());
    unsigned char key[32];
    memcpy(key, session->sessGetSignOnKey(), sizeof key);
    rc = c->cipherData(1, key, conv.data(), static_cast<unsigned>(conv.size()), field.data(), &outLen);
    encWipe(key, sizeof key);
    delete_Crypto(c);
    encWipe(conv.data(), conv.size());
    if (rc != 0) return rc;
    field.resize(outLen);
  } else {
    // Leaves conv empty, so the wipe of field below covers the only copy.
    field.swap(conv);
  }
  unsigned char* b = session->sessGetBufferP();
  if (!b) {
    encWipe(field.data(), field.size());
    return RC_NO_MEMORY;
  }
  BuildAdmCmd(b, field.data(), static_cast<uint16_t>(field.size()), commitFlag, confirmFlag);
  encWipe(field.data(), field.size());
  int rc = session->sessSendVerb(b);
  // The verb must be on its way before anyone waits for the answer.
  if (rc == 0) rc = session->sessFlushVerb();
  return rc;
}

// On success data points into the received verb and is not a copy. The length can be 0, when the
// verb is nothing but its header.
int cuGetAdmCmdResp(Sess_o* session, unsigned char** data, uint16_t* length) {
  unsigned char* v = nullptr;
  int rc = session->sessRecvVerb(&v);
  if (rc != 0) return rc;
  if (GetVerbCode(v) != VB_AdmCmdResp) {
    TRACE_VA(TR_ADMIN, trSrcFile, __LINE__, "cuGetAdmCmdResp: verb 0x%x is not AdmCmdResp\n", GetVerbCode(v));
    return RC_PROTOCOL;
  }
  const unsigned hdr = GetVerbHdrLen(v), total = GetVerbLen(v);
  // Without this test the unsigned subtraction below would wrap to a huge length.
  if (total < hdr) return RC_PROTOCOL;
  *data = v + hdr;
  *length = static_cast<uint16_t>(total - hdr);
  return 0;
}

// ---- Responses ----

void CheckPageScroll(int* lines, int rows, int* stop) {
  // Once the user stopped the output nothing more is shown: asked still, the question would
  // come back for pages that are never shown.
  if (*stop || rows == 0 || redirectlevel >= 0 || quietmode || (mode == MODE_SINGLE && fileout)) return;
  if (++*lines < rows - 1) return;
  const bool outRedirected = clUtIsStdoutRedirected() != 0;
  // The question needs a terminal on both sides; otherwise the count simply starts again.
  if (!clUtIsStdinRedirected() && !outRedirected) {
    nlfprintf(stdout, 18025);
    if (CheckResp(18025, nullptr) == 2) {
      *stop = 1;
      OutMsg(11281, 0);
      OutMsg(18027, 0);
    } else {
      *stop = 0;
    }
  }
  if (!outRedirected) nlfprintf(stdout, 11281);
  *lines = 0;
}

namespace {

// One text record (kinds 1, 3 and 4) or an event line.
int printText(FMTANCHOR* a, Printer* p, unsigned len, int width, int redirectable, bool keepCarry, int* carry,
              uint8_t cs, const std::string* memText) {
  // Prints len bytes in pieces of at most width characters, from the stream or, when memText is
  // given, from that string. carry is the room left on a line that the previous text did not end:
  // with width 80, a text of 30 characters leaves 50, and the first piece of the next text is cut
  // to 50.
  char* text = nullptr;
  unsigned rem = len;
  const char* mem = memText ? memText->c_str() : nullptr;
  bool first = true;
  // An empty text returns before carry is touched, so an open line stays open.
  if (len == 0) return 0;
  while (rem > 0) {
    int w = width;
    if (first && keepCarry && *carry > 0) w = *carry;
    if (keepCarry) *carry = 0;
    first = false;
    std::string line;
    int rc = memText ? FormatMemText(a, &line, w, &mem, &rem) : FormatText(a, &line, w, &text, &rem, cs, p->s);
    if (rc != 0) return rc;
    p->put(line, redirectable);
    // A piece that ends in a line end has already finished its line; it is only counted for
    // paging.
    const bool lastPrintable = !line.empty() && printable(line.back());
    if (rem > 0) {
      if (lastPrintable) p->lineEnd(redirectable);
      else CheckPageScroll(&p->lines, p->rows, &p->stop);
    } else if (keepCarry && lastPrintable && static_cast<int>(line.size()) < w) {
      *carry = w - static_cast<int>(line.size());
    } else {
      p->lineEnd(redirectable);
    }
  }
  return 0;
}

// An aligned or list line printed in screen pieces.
void printPieces(Printer* p, const std::string& line, int width) {
  // A line end within the first width + 1 characters means that the text holds its own line
  // structure, so it is cut there: "A\nB\n" gives two lines, each counted for paging. Other lines
  // are cut into pieces of width + 1 characters.
  const size_t firstEnd = line.find('\n');
  if (firstEnd != std::string::npos && firstEnd < static_cast<size_t>(width) + 1) {
    size_t at = 0;
    while (at < line.size()) {
      size_t e = line.find('\n', at);
      size_t end = e == std::string::npos ? line.size() : e + 1;
      p->put(line.substr(at, end - at), 1);
      CheckPageScroll(&p->lines, p->rows, &p->stop);
      at = end;
    }
    return;
  }
  for (size_t at = 0; at < line.size(); at += static_cast<size_t>(width) + 1) {
    p->put(line.substr(at, static_cast<size_t>(width) + 1), 1);
    CheckPageScroll(&p->lines, p->rows, &p->stop);
  }
}

int printTable(FMTANCHOR* a, Printer* p, int curWidth, uint8_t cs) {
  const bool delimited = commadelim || tabdelim;
  // The comma wins when both delimiters are set.
  const char sep = commadelim ? ',' : tabdelim ? '\t' : ' ';
  // Delimited rows are meant for files, so they use the file width and get no title or headings.
  const int width = delimited ? kFileWidth : curWidth;
  int lineLen = 0;
  int rc = BeginTabularOutput(a, width, cs, p->s, &lineLen);
  if (rc != 0) return rc;
  std::string line;
  if (!delimited && !dataOnly && !p->stop) {
    while (FormatTableTitle(a, &line, p->s) == 0) {
      p->put(line, 1);
      CheckPageScroll(&p->lines, p->rows, &p->stop);
    }
    p->lineEnd(1);
    while (FormatTableHeadings(a, &line, p->s) == 0) {
      p->put(line, 1);
      CheckPageScroll(&p->lines, p->rows, &p->stop);
    }
  }
  for (;;) {
    rc = FormatTableLine(a, &line, p->s, sep);
    // -2 marks the regular end of the table; other values are errors.
    if (rc == -2) break;
    if (rc != 0) {
      EndTabularOutput(a);
      return rc;
    }
    if (delimited) {
      p->put(line, 1);
      // A delimited row can come in several pieces, and only the piece with the line end counts as
      // a line.
      if (!line.empty() && line.back() == '\n') CheckPageScroll(&p->lines, p->rows, &p->stop);
    } else {
      printPieces(p, line, width);
    }
  }
  EndTabularOutput(a);
  return 0;
}

int printEvent(FMTANCHOR* a, Printer* p, int curWidth, uint8_t cs, const std::string& sessLabel,
               const std::string& nodeLabel) {
  // Reads the fixed head with its offset and length pairs, then all field data in one block, and
  // prints the chosen fields as one text line.
  unsigned char fixed[kEventFixed];
  int rc = GetResponseBytes(a, fixed, kEventFixed, p->s);
  if (rc != 0) return rc;
  using namespace admwire;
  const uint32_t sessNum = GetFour(fixed + kEventSession);
  unsigned off[kEventFieldCount], len[kEventFieldCount], sum = 0;
  for (unsigned k = 0; k < kEventFieldCount; ++k) {
    // Each pair takes four bytes: field 1 has its offset at kEventFields + 4 and its length at
    // kEventFields + 6.
    off[k] = GetTwo(fixed + kEventFields + 4 * k);
    len[k] = GetTwo(fixed + kEventFields + 2 + 4 * k);
    sum += len[k];
  }
  if (sum > kEventDataMax) return RC_PROTOCOL;
  std::string data(sum, '\0');
  if (sum) {
    rc = GetResponseBytes(a, data.data(), sum, p->s);
    if (rc != 0) return rc;
    Cvt2ClientCS(cs, data.data(), sum);
  }
  auto field = [&](int k, unsigned most) {
    // The offset is tested first, so sum - off[k] cannot wrap. With sum 10, offset 8 and length 5,
    // only 2 bytes remain and the field counts as empty.
    if (len[k] == 0 || off[k] > sum || len[k] > sum - off[k]) return std::string();
    std::string f = data.substr(off[k], std::min(len[k], most));
    for (char& c : f)
      if (c == '\0') c = ' ';
    return f;
  };
  const std::string node = field(1, 64);
  // Eight blanks keep the column in place for messages without an identifier.
  std::string msg = field(8, 1608), id = "        ";
  if (msg.compare(0, 3, "QJE") == 0 && msg.size() >= 8) {
    id = msg.substr(0, 8);
    msg = msg.size() > 8 ? msg.substr(8) : std::string();
  }
  char head[256];
  snprintf(head, sizeof head, "%.8s (%s: %d, %s: %s) ", id.c_str(), sessLabel.c_str(), static_cast<int>(sessNum),
           nodeLabel.c_str(), node.c_str());
  const std::string lineText = head + msg;
  int carry = 0;
  // The data has been converted already, so the text is printed from memory and not from the
  // stream.
  return printText(a, p, static_cast<unsigned>(lineText.size()), curWidth, 1, false, &carry, cs, &lineText);
}

}  // namespace

// A pointer, so another source of the screen size can be put in; ProcessResponse asks only through
// it.
void (*gScreenSize)(int* rows, int* cols) = clUtGetScreenSize;

// Hands the kept stream position to ProcessResponse and stores it again afterwards, since the last
// verb read can hold bytes beyond the end record.
int ProcessCommandResponse(Sess_o* session) {
  FMTANCHOR a;
  a.fetch = sessionFetch;
  a.pos = gRespPos;
  a.left = gRespLeft;
  int rc = ProcessResponse(&a, session);
  gRespPos = a.pos;
  gRespLeft = a.left;
  return rc;
}

// Reads a kind byte, then the record that belongs to it, until the end record or an error. The
// result is the server's code from the end record, or the code of the step that failed.
int ProcessResponse(FMTANCHOR* anchor, Sess_o* session) {
  FMTANCHOR& a = *anchor;
  a.contChar = '-';
  a.displayMode = displayMode;
  const std::string sessLabel = msgText(14985), nodeLabel = msgText(14986);
  int rows = 0, cols = 0;
  gScreenSize(&rows, &cols);
  // A screen size that is not known counts as 80 columns.
  if (cols < 1) cols = 80;
  // Console and mount mode run without page questions.
  if (mode == MODE_CONSOLE || mode == MODE_MOUNT) rows = 0;
  const int screenWidth = cols;
  const int curWidth = redirectlevel >= 0 ? kFileWidth : screenWidth;
  const uint8_t cs = session ? session->sessGetUint8(SESS_ATTR_SERVER_CODESET) : 0;
  gStreamFailed = false;
  Printer p{session, &a};
  p.rows = rows;
  int carry = 0;
  int result = 0;
  for (;;) {
    unsigned char kind = 0;
    int rc = GetResponseBytes(&a, &kind, 1, session);
    if (rc != 0) {
      result = rc;
      break;
    }
    // A line a text left open ends before anything but another text, and at the end: left
    // open, a table or the closing message would run on at the end of the text's line.
    if (carry > 0 && kind != admwire::kRecText && kind != admwire::kRecScreenText) {
      carry = 0;
      p.lineEnd(1);
    }
    using namespace admwire;
    if (kind == kRecText || kind == kRecScreenText) {
      unsigned char l[kTextHead];
      rc = GetResponseBytes(&a, l, kTextHead, session);
      if (rc == 0)
        rc = printText(&a, &p, GetTwo(l), kind == kRecScreenText ? screenWidth : curWidth, kind == kRecText ? 1 : 0,
                       true, &carry, cs, nullptr);
    } else if (kind == kRecHeadedText) {
      unsigned char h[kHeadedHead];
      rc = GetResponseBytes(&a, h, kHeadedHead, session);
      // Headed text does not leave a line open for the next record, so its carry is thrown away.
      int none = 0;
      if (rc == 0) rc = printText(&a, &p, GetTwo(h + kHeadedLenAt), curWidth, 1, false, &none, cs, nullptr);
    } else if (kind == kRecEvent) {
      rc = printEvent(&a, &p, curWidth, cs, sessLabel, nodeLabel);
    } else if (kind == kRecTable) {
      rc = printTable(&a, &p, curWidth, cs);
      if (rc != 0 && !gStreamFailed) DisplayErrorMessage(rc);
    } else if (kind == kRecEnd) {
      unsigned char e[kEndHead];
      rc = GetResponseBytes(&a, e, kEndHead, session);
      if (rc == 0) {
        const int code = GetTwo(e);
        const uint32_t count = GetFour(e + kEndCountAt);
        // The count is reported only for a successful command that has one.
        if (code == 0 && count > 0) OutMsg(8003, 1, count);
        result = code;
        break;
      }
    }
    if (rc != 0) {
      if (rc == 5 && !gStreamFailed) OutMsg(8054, 0, 0);
      result = rc;
      break;
    }
  }
  free(a.text);
  a.text = nullptr;
  // Also covers a table whose start failed, where printTable returns without ending it.
  EndTabularOutput(&a);
  return result;
}

// ---- Commands ----

int SendCommandToServer(Sess_o* session, const char* command, int verbose, int confirm) {
  // The ping finds a dead session before the command is sent, so the command can still go out on a
  // new one. The function returns 0 for an empty command, -1 after an unconfirmed halt or when no
  // session can be opened, and otherwise the code of the sending or of the response.
  int rc = cuPing(session);
  if (rc != 0) {
    CloseServerSession(session);
    gRespPos = nullptr;
    gRespLeft = 0;
    if (EstablishServerSession(session) != 0) {
      KeepMaxRc(rc, true);
      OutMsg(8041, 0);
      return -1;
    }
    needAliasHalt = 1;
  }
  // Must come before the command, because the query has a response of its own that has to be read
  // to its end first.
  if (checkAliasHalt && needAliasHalt) GetAliasHalt(session);
  std::string cmd = command;
  while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\t')) cmd.pop_back();
  if (cmd.empty()) return 0;
  {
    // Finds a character in any case: the trimmed command is not empty and does not end in a blank.
    size_t b = cmd.find_first_not_of(" \t");
    if (cmd.substr(b) == "=") {
      if (!lastCmdSent[0]) return 0;
      cmd = lastCmdSent;
    } else {
      snprintf(lastCmdSent, sizeof lastCmdSent, "%s", cmd.c_str());
    }
  }
  if (!dataOnly && (echoall || (verbose && (mode == MODE_SINGLE || macrolevel > 0))))
    OutMsg(8000, 1, masked(cmd.c_str()).c_str());
  // Outside a macro each command commits by itself; inside one, only with itemcommit.
  const uint8_t commit = macrolevel == 0 || itemcommit ? 1 : 0;
  rc = cuAdmCmd(session, cmd.c_str(), commit, static_cast<uint8_t>(confirm ? 1 : 0));
  if (rc != 0) {
    // A caller that is not verbose gets the bare code and must do the recovery itself.
    if (!verbose) return rc;
    KeepMaxRc(rc, true);
    DisplayErrorMessage(rc);
    CloseServerSession(session);
    gRespPos = nullptr;
    gRespLeft = 0;
    needAliasHalt = 1;
    // The command is not sent again on the new session; its error code goes back to the caller.
    return EstablishServerSession(session) != 0 ? -1 : rc;
  }
  char first[30];
  GetAToken(first, cmd.c_str(), 1, sizeof first);
  const bool halt = strcasecmp(first, "HALT") == 0 || (checkAliasHalt && strcmp(first, aliasHalt) == 0);
  // No response is read in this case; a confirmed halt goes on to the normal processing.
  if (halt && !confirm) return -1;
  return ProcessCommandResponse(session);
}

// ---- HALT alias ----

void GetAliasHalt(Sess_o* session) {
  // The default comes first, so a query that fails leaves the plain word in force; needAliasHalt
  // then stays 1 and the next command asks again.
  snprintf(aliasHalt, sizeof aliasHalt, "HALT");
  if (cuAdmCmd(session, "query option aliashalt", 1, 0) != 0) return;
  ProcessAliasHalt(session);
}

// Reads the answer to the alias query. Records other than tables are skipped by their lengths,
// because the stream must stand right behind the end record when the next command's response is
// read.
int ProcessAliasHalt(Sess_o* session) {
  FMTANCHOR a;
  a.fetch = sessionFetch;
  a.pos = gRespPos;
  a.left = gRespLeft;
  const uint8_t cs = session ? session->sessGetUint8(SESS_ATTR_SERVER_CODESET) : 0;
  int result = 0;
  for (;;) {
    unsigned char kind = 0;
    int rc = GetResponseBytes(&a, &kind, 1, session);
    if (rc != 0) {
      result = rc;
      break;
    }
    using namespace admwire;
    if (kind == kRecText || kind == kRecScreenText || kind == kRecHeadedText) {
      unsigned char h[kHeadedHead];
      const unsigned hl = kind == kRecHeadedText ? kHeadedHead : kTextHead;
      rc = GetResponseBytes(&a, h, hl, session);
      if (rc == 0) {
        // Both kinds of head end with the two-byte text length.
        unsigned n = GetTwo(h + hl - 2);
        std::vector<unsigned char> skip(n);
        rc = n ? GetResponseBytes(&a, skip.data(), n, session) : 0;
      }
    } else if (kind == kRecEvent) {
      unsigned char fixed[kEventFixed];
      rc = GetResponseBytes(&a, fixed, kEventFixed, session);
      unsigned sum = 0;
      for (unsigned k = 0; rc == 0 && k < kEventFieldCount; ++k) sum += GetTwo(fixed + kEventFields + 2 + 4 * k);
      if (rc == 0 && sum > kEventDataMax) rc = RC_PROTOCOL;
      std::vector<unsigned char> skip(sum);
      if (rc == 0 && sum) rc = GetResponseBytes(&a, skip.data(), sum, session);
    } else if (kind == kRecTable) {
      int lineLen = 0;
      rc = BeginTabularOutput(&a, kFileWidth, cs, session, &lineLen);
      std::string line;
      while (rc == 0) {
        // The tab separates name and value, so the alias is what follows the first tab.
        int r = FormatTableLine(&a, &line, session, '\t');
        if (r == -2) break;
        if (r != 0) {
          rc = r;
          break;
        }
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
          snprintf(aliasHalt, sizeof aliasHalt, "HALT");
        } else if (line.size() - tab - 1 < 70) {
          // A row with the value "stopit" gives the alias STOPIT; a value of 70 characters or more
          // leaves the alias as it was.
          std::string v = line.substr(tab + 1);
          StrUpper7Bit(v.data());
          snprintf(aliasHalt, sizeof aliasHalt, "%s", v.c_str());
        }
      }
      EndTabularOutput(&a);
    } else if (kind == kRecEnd) {
      unsigned char e[kEndHead];
      rc = GetResponseBytes(&a, e, kEndHead, session);
      if (rc == 0) {
        result = GetTwo(e);
        break;
      }
    }
    if (rc != 0) {
      result = rc;
      break;
    }
  }
  free(a.text);
  gRespPos = a.pos;
  gRespLeft = a.left;
  // A positive result switches the alias check off for the rest of the run, and 0 marks the alias
  // as known. A negative one changes neither flag, so the query is repeated.
  if (result > 0) checkAliasHalt = 0;
  else if (result == 0) needAliasHalt = 0;
  return result;
}

// ---- Return codes ----

unsigned ErrorMessageOf(int rc) {
  static const struct {
    int rc;
    unsigned msg;
  } kTable[] = {
      {-224, 8059}, {-57, 1275}, {-56, 1274}, {-54, 8053}, {-51, 8049}, {51, 8055},  {53, 8034},  {60, 8057},
      {61, 8056},   {64, 1317},  {65, 1316},  {70, 8061},  {77, 8050},  {102, 8054}, {113, 1026}, {114, 1235},
      {115, 1236},  {131, 8046}, {132, 8055}, {137, 0},    {151, 8047}, {500, 8045},
  };
  // The table goes before the general map: 151 gives 8047 from here, while a code that is not
  // listed is looked up in ZccRCMap. Message 0, as for 137, means that nothing is shown.
  for (const auto& r : kTable)
    if (r.rc == rc) return r.msg;
  return ZccRCMap::ccMap(rc);
}

void DisplayErrorMessage(int rc) {
  const unsigned msg = ErrorMessageOf(rc);
  // Messages of the return-code map name an object; here there is none.  Their catalogue
  // texts hold inserts: formatted without arguments, they would read arguments that are not
  // there (garbage or a crash), so they get empty ones.
  if (msg == 8054) OutMsg(msg, 0, 0);
  else if (msg) OutMsg(msg, 0, "", "", "", "", "", "");
}

}  // namespace adm
