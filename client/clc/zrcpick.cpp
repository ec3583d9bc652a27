// The pick window and its answer language, and the file-space table.
#include "client/clc/zrcpick.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcqgrp.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restsetup.h"
#include "common/ba/db/nrtable.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cufs.h"
#include "common/cu/servattr.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

constexpr int kMaxWidth = 1280;     // columns the window ever uses
constexpr int kMaxOffset = 1280;    // furthest a text scrolls right
constexpr int kRulerEnd = 1277;     // last column of the ruler
constexpr int kDefaultShift = 20;   // columns of L and R without a number

// Message texts of the window.
constexpr unsigned kMsgScreenTooSmall = 1828;
constexpr unsigned kMsgNumberTooLarge = 10896;
constexpr unsigned kMsgOnlyOne = 10901;
constexpr unsigned kMsgFootScroll = 11300;
constexpr unsigned kMsgFootSelect = 11301;
constexpr unsigned kMsgFootSelectOne = 11650;
constexpr unsigned kMsgFootRange = 11302;
constexpr unsigned kMsgFootRangeOne = 11651;
constexpr unsigned kMsgFootLeave = 11303;
constexpr unsigned kMsgFootFsScroll = 11307;
constexpr unsigned kMsgFootFsDelete = 11314;
constexpr unsigned kMsgFootFsDeleteLeave = 11392;
constexpr unsigned kMsgFootFsQueryLeave = 11399;
constexpr unsigned kMsgFootExtra = 12084;
constexpr unsigned kMsgFootAltOk = 12085;
// File-space table.
constexpr unsigned kMsgNoFilespaces = 24008;
constexpr unsigned kMsgNoFilespacesCode = 11318;  // the return code an empty table raises
constexpr unsigned kMsgTitleFsDelete = 11291;
constexpr unsigned kMsgTitleGroups = 1298;
constexpr unsigned kMsgHeadGroups = 1893;
constexpr unsigned kMsgTitleFsQuery = 11284;
constexpr unsigned kMsgHeadFs = 11002;
constexpr unsigned kMsgHeadFsDetail = 11007;
constexpr unsigned kMsgHeadFsRepl = 11534;
constexpr unsigned kMsgHeadFsReplDetail = 11524;
constexpr unsigned kMsgFsRule = 11099;
constexpr unsigned kMsgCsUnicode = 15643;
constexpr unsigned kMsgCsOther = 15644;
constexpr unsigned kMsgReplIncomplete = 2178;
constexpr unsigned kMsgReplComplete = 2179;
constexpr unsigned kMsgReplHead = 2141;
constexpr unsigned kMsgReplNone = 2142;
constexpr unsigned kMsgReplBackup = 2180;
constexpr unsigned kMsgReplArchive = 2139;
constexpr unsigned kMsgReplDateTail = 9004;
constexpr unsigned kMsgNoMemory = 1098;
// Room for one line of the group and system-object windows; pkFormatEntry cuts a longer line to
// fit.
constexpr size_t kPickLineMax = 1400;
constexpr unsigned kMsgDeleteAsk = 11317;
constexpr unsigned kMsgDeleting = 1119;
constexpr unsigned kMsgDeleteFailed = 1120;
constexpr unsigned kMsgDeleted = 1121;
constexpr unsigned kMsgDeleteNotAllowed = 1122;
constexpr unsigned kMsgDeleteNotAuth = 1126;

// Stands where the data type goes in the replication table's store-date calls, so a deletion is
// recorded apart from backup and archive stores.
constexpr uint32_t kReplDeleteFlag = 0x80000;

std::string text(unsigned n) { return clcMsgText(n); }

// Sets the global return code to a message number. It prints nothing, so callers pair it with
// nlprintf.
void raise(unsigned msg) {
  if (gRC) gRC->set(static_cast<int>(msg));
}

// Bytes of the UTF-8 character at p (1 for a byte that does not start a whole one).
size_t charBytes(const char* p) {
  const unsigned char c = static_cast<unsigned char>(*p);
  // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. A stray continuation
  // byte (0x80 to 0xBF) and anything from 0xF8 up count as 1.
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  // The terminating zero fails this test too, so a character cut off by the end of the string
  // counts as one byte and the callers do not step over the terminator.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Two bytes for each column are enough: a 4-byte character fills 2 columns, a 3-byte one also 2,
// an ASCII one 1. The extra 2 bytes hold the terminator, or the lone blank that
// FitStringToScreenSize writes even at width 0.
std::string fit(const std::string& s, int first, int width) {
  if (width < 0) width = 0;
  std::string out(static_cast<size_t>(2 * width + 2), '\0');
  FitStringToScreenSize(&out[0], s.c_str(), first, width);
  // Cuts the string at the terminator; otherwise the zero bytes left in the buffer would count in
  // its length and spoil later concatenation.
  out.resize(strlen(out.c_str()));
  return out;
}

void putLine(const std::string& s, int width) {
  std::string line = fit(s, 0, width);
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
}

// The first number of the rest of an answer line; false when there is none.
bool firstNumber(const char* rest, long* value) {
  // The separators before and after the number. With " 15" or ":15" the value is 15; with "15x"
  // the result is false and *value stays as it was.
  static const char kSeps[] = " :,\t\n";
  rest += strspn(rest, kSeps);
  if (!*rest) return false;
  char* end = nullptr;
  long v = strtol(rest, &end, 10);
  // strtol takes a sign as well, so a negative number can come back and the callers test the range
  // themselves. *end is tested first because strchr would also find the terminator.
  if (end == rest || (*end && !strchr(kSeps, *end))) return false;
  *value = v;
  return true;
}

// The program-wide setting, independent of the singleSelect argument of ProcessPick. It picks the
// footer wording and stops the window from closing with more than one mark.
int singleSelectionSetting() { return zorcCB.singleSel; }

}  // namespace

// Skips first characters of text, then copies as many whole characters as fit in width columns.
// The skip counts characters while the width counts columns, a multibyte character taking 2. The
// caller supplies a large enough buffer, as fit does, since no size is passed.
void FitStringToScreenSize(char* out, const char* text, int first, int width) {
  if (!out) return;
  const char* p = text ? text : "";
  int skipped = 0;
  for (; skipped < first && *p; ++skipped) p += charBytes(p);
  // The text ends before the scroll offset: a single blank stands for it. A text exactly as long
  // as the offset goes on and gives an empty string.
  if (skipped < first) {
    out[0] = ' ';
    out[1] = '\0';
    return;
  }
  size_t n = 0;
  int cols = 0;
  while (*p) {
    const size_t b = charBytes(p);
    const int w = b > 1 ? 2 : 1;
    // A double-width character that would cross the edge is left out whole. At width 5, three
    // 3-byte characters give two: they fill 4 columns and the third would need 6.
    if (cols + w > width) break;
    memcpy(out + n, p, b);
    n += b;
    cols += w;
    p += b;
  }
  out[n] = '\0';
}

// Numbers are the 1-based ones shown in the window; those outside 1 to count are ignored, which
// lets callers run ranges that start at 0. how is 0 to clear, 1 to mark and 2 to toggle; other
// values change nothing.
void pkHighlightEntry(pickTextEntry_t* entries, int count, int number, int how) {
  if (!entries || number < 1 || number > count) return;
  int& s = entries[number - 1].selected;
  s = how == 0 ? 0 : how == 1 ? 1 : how == 2 ? !s : s;
}

int SelectCount(const pickTextEntry_t* entries, int count) {
  int n = 0;
  for (int i = 0; entries && i < count; ++i) n += entries[i].selected ? 1 : 0;
  return n;
}

// Frees the texts and the array itself. It also serves half-built arrays: they come zeroed from
// zorCalloc, so entries not reached yet have null texts and are passed over.
void DeletePickArray(pickTextEntry_t* entries, int count) {
  if (!entries) return;
  for (int i = 0; i < count; ++i) {
    if (entries[i].text) zorFree(entries[i].text, trSrcFile, __LINE__);
    if (entries[i].text2) zorFree(entries[i].text2, trSrcFile, __LINE__);
  }
  zorFree(entries, trSrcFile, __LINE__);
}

// Reads an answer from left to right and changes the marks as it goes. A bare number toggles, "n+"
// marks, "n-" clears, and "a:b+" or "a:b-" does so for a range. In "3 5:8+ 2-", 3 toggles, 5 to 8
// are marked and 2 is cleared. The result is 0, or the message number for a number above count;
// the other tokens still take effect.
int ProcessAnswer(pickTextEntry_t* entries, int count, const char* answer, int singleSelect) {
  static const char kSeps[] = " +-:,\t\n";
  int result = 0;
  // Start of an open range, -1 when there is none. Zero cannot serve as the mark because "0:" can
  // be typed.
  long rangeStart = -1;
  const char* p = answer ? answer : "";
  while (*p) {
    if (strchr(kSeps, *p)) {
      ++p;
      continue;
    }
    if (!isdigit(static_cast<unsigned char>(*p))) {
      // Not a number: skip the token.
      while (*p && !strchr(kSeps, *p)) ++p;
      continue;
    }
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      // Stops growing after 100000000, so the largest value is 1000000009, which still fits a
      // 32-bit long; further digits are read and dropped.
      if (n <= 100000000) n = n * 10 + (*p - '0');
      ++p;
    }
    if (*p && !strchr(kSeps, *p)) {
      // Digits run into other characters: not a number.
      while (*p && !strchr(kSeps, *p)) ++p;
      continue;
    }
    // The character after the number decides what the number does. It is only looked at here; the
    // separator test at the top of the loop steps over it on the next round.
    const char follow = *p;
    if (n > count) {
      result = kMsgNumberTooLarge;
      // A range whose end is too large is dropped whole: with 20 entries "5:99+" marks nothing,
      // and the 5 must not become the start of a later range.
      if (follow == '+' || follow == '-') rangeStart = -1;
      continue;
    }
    if (follow == ':') {
      rangeStart = n;
    } else if (follow == '+' || follow == '-') {
      long from = rangeStart >= 0 ? rangeStart : n;
      // The ends may come in either order, so "8:5-" clears 5 to 8. Without an open range both
      // ends are n, and "7+" marks just 7.
      long lo = from < n ? from : n, hi = from < n ? n : from;
      for (long i = lo; i <= hi; ++i) pkHighlightEntry(entries, count, static_cast<int>(i), follow == '+' ? 1 : 0);
      rangeStart = -1;
    } else {
      // Zero is not above count, so it gets this far; without this test entries[n - 1] would be
      // read in front of the array.
      if (n == 0) continue;
      if (singleSelect) {
        // The other marks go, but this entry keeps its own state so that the toggle below still
        // works: choosing the marked entry again clears it, choosing another moves the mark.
        // Ranges do not come through here, so callers that need one mark count them afterwards.
        const int was = entries[n - 1].selected;
        for (int i = 0; i < count; ++i) entries[i].selected = 0;
        entries[n - 1].selected = was;
      }
      // A locked entry keeps its mark when a bare number names it.
      if (!entries[n - 1].locked) pkHighlightEntry(entries, count, static_cast<int>(n), 2);
    }
  }
  return result;
}

// Redraws the whole window from entry top (0-based) with the text scrolled hOffset characters to
// the right. It returns the rows set aside for the list, not the number drawn; ProcessPick uses
// that as its page size.
int DisplayList(pickTextEntry_t* entries, int count, int top, int rows, int columns, int hOffset,
                const pickHeaders_t* headers, scrollFunc_t mode, unsigned msgNum) {
  const int w = columns < kMaxWidth ? columns : kMaxWidth;
  // The rule and the ruler stand behind a margin of 8 columns, so they are that much shorter than
  // the window.
  const int dashes = columns - 8 < kMaxWidth - 8 ? columns - 8 : kMaxWidth - 8;
  ClearScrn();
  putLine(headers ? headers->title : "", w);
  fputc('\n', stdout);
  // The prefix is 10 columns wide, the same as the mark, number and bar in front of each entry up
  // to 99999. Header and entries share hOffset, so the columns stay lined up while scrolling.
  std::string head = "     #    " + fit(headers ? headers->column : "", hOffset, w - 10);
  fputs(head.c_str(), stdout);
  fputc('\n', stdout);
  fputs(("        " + std::string(static_cast<size_t>(dashes > 0 ? dashes : 0), '-') + "\n").c_str(), stdout);
  // Nine rows are not for the list: title, blank line, column header, rule, ruler and the four
  // footer lines of the plain window. A 24-row screen leaves 15.
  const int listRows = rows - 9 > 0 ? rows - 9 : 0;
  int drawn = 0;
  for (int i = top; i < count && drawn < listRows; ++i, ++drawn) {
    std::string t = fit(entries[i].text ? entries[i].text : "", hOffset, w - 12);
    printf("%c%5d. | %s\n", entries[i].selected ? 'x' : ' ', i + 1, t.c_str());
  }
  // Empty rows fill up a short list so that the ruler and footer stay in the same place from page
  // to page.
  for (; drawn < listRows; ++drawn) fputs("        | \n", stdout);
  std::string ruler;
  // Each multiple of 10 is written starting at its own column and dashes fill the rest. From
  // offset 0 this gives "0---------10--------20"; col moves on by the digits written so that the
  // next number still lands in its place.
  for (int col = hOffset; col <= kRulerEnd && static_cast<int>(ruler.size()) < dashes;) {
    if (col % 10 == 0) {
      std::string num = std::to_string(col);
      ruler += num;
      col += static_cast<int>(num.size());
    } else {
      ruler += '-';
      ++col;
    }
  }
  // The loop tests the length before adding a number, so the last number can run past the edge;
  // the surplus digits are cut.
  if (static_cast<int>(ruler.size()) > dashes) ruler.resize(static_cast<size_t>(dashes > 0 ? dashes : 0));
  fputs(("        " + ruler + "\n").c_str(), stdout);
  const int one = singleSelectionSetting();
  // The message left by the previous answer, such as a number too large; 0 prints no line.
  auto pending = [&] {
    if (msgNum) putLine(text(msgNum), w);
  };
  switch (mode) {
    case SCROLL_FS_DELETE:
      putLine(text(kMsgFootFsScroll), w);
      putLine(text(kMsgFootFsDelete), w);
      pending();
      putLine(text(kMsgFootFsDeleteLeave), w);
      break;
    case SCROLL_FS_QUERY:
      putLine(text(kMsgFootFsScroll), w);
      putLine(text(kMsgFootFsQueryLeave), w);
      break;
    case SCROLL_EXTRA:
    case SCROLL_ALT_OK:
      putLine(text(kMsgFootScroll), w);
      putLine(text(mode == SCROLL_EXTRA ? kMsgFootExtra : kMsgFootAltOk), w);
      putLine(text(kMsgFootLeave), w);
      break;
    default:
      pending();
      putLine(text(kMsgFootScroll), w);
      putLine(text(one ? kMsgFootSelectOne : kMsgFootSelect), w);
      putLine(text(one ? kMsgFootRangeOne : kMsgFootRange), w);
      putLine(text(kMsgFootLeave), w);
      break;
  }
  fflush(stdout);
  return listRows;
}

void pkReportNoMemory() {
  nlprintf(kMsgNoMemory);
  raise(kMsgNoMemory);
}

// Draws, reads one answer and acts on it until an answer leaves the window. The marks in entries
// are the real result and stay changed after a cancel too, so a caller must check for PICK_OK
// before using them. The scroll position lives only for this call.
int ProcessPick(pickTextEntry_t* entries, int count, const pickHeaders_t* headers, scrollFunc_t mode,
                int singleSelect) {
  int top = 0, hOffset = 0, prevDigit = 0;
  unsigned msg = 0;
  for (;;) {
    int rows = 0, cols = 0;
    clcGetScreenSize(&rows, &cols);
    clientOptions* o = optGetThreadOptionP();
    // With the scroll prompt on, the file-space windows take their height from the options rather
    // than the screen. The 9 makes up for the rows DisplayList takes off: 5 entries and a limit of
    // 20 give 14 rows, 5 of them for the list.
    if ((mode == SCROLL_FS_DELETE || mode == SCROLL_FS_QUERY) && o && o->scrollPrompt)
      rows = (count >= o->scrollLines ? o->scrollLines : count) + 9;
    // Ten rows are the least that leave DisplayList one row for entries.
    if (cols < 20 || rows < 10) {
      nlprintf(kMsgScreenTooSmall);
      raise(kMsgScreenTooSmall);
      return PICK_CANCEL;
    }
    const int shown = DisplayList(entries, count, top, rows, cols, hOffset, headers, mode, msg);
    // The message has been drawn once; cleared here, it does not come back unless this answer
    // raises it again.
    msg = 0;
    // Zeroed and read one byte short, so the text stays terminated and an answer that was not
    // filled in reads as empty.
    char answer[81] = {};
    ReadAnswer(answer, sizeof answer - 1);
    // Nothing more to read: leave as if cancelled rather than ask forever.
    if (!answer[0] && (feof(stdin) || ferror(stdin))) return PICK_CANCEL;
    // Only the first character chooses the command, in either case. The cast matters because
    // toupper is undefined for negative char values.
    const char ch = static_cast<char>(toupper(static_cast<unsigned char>(answer[0])));
    long n = 0;
    int leave = -1;
    const bool pick = mode == SCROLL_PICK;
    // A leading sign marks or clears everything, whatever follows it. "5+" starts with a digit and
    // so reaches ProcessAnswer instead.
    if (pick && ch == '+') {
      for (int i = 0; i < count; ++i) entries[i].selected = 1;
    } else if (pick && ch == '-') {
      for (int i = 0; i < count; ++i) entries[i].selected = 0;
    } else if (pick && ch == 'T') {
      top = 0;
    } else if (pick && ch == 'B') {
      // Shows a full last page, while D steps by whole pages and may end on a short one. With 30
      // entries and 12 rows, B goes to 18; D goes to 12, then 24, and stops there.
      if (top + shown < count) top = count - shown;
    } else if (ch == 'D') {
      if (top + shown < count) top += shown;
    } else if (ch == 'U') {
      top = top - shown < 0 ? 0 : top - shown;
    } else if (pick && ch == 'G') {
      // Puts entry n on the top row; a missing or unusable number leaves the window where it is.
      if (firstNumber(answer + 1, &n) && n >= 1 && n <= count) top = static_cast<int>(n - 1);
    } else if (ch == 'L' || ch == 'R') {
      if (!firstNumber(answer + 1, &n)) n = kDefaultShift;
      if (n >= 0) {
        long next = ch == 'L' ? hOffset - n : hOffset + n;
        // The offset is held between 0 and kMaxOffset, so "L" near the left edge stops at 0. A
        // negative number does not get here and changes nothing.
        hOffset = static_cast<int>(next < 0 ? 0 : next > kMaxOffset ? kMaxOffset : next);
      }
    } else if (ch == 'C' || ch == 'Q') {
      leave = PICK_CANCEL;
    } else if (ch == 'O') {
      // In the SCROLL_ALT_OK window O itself gives the alternate result; in the SCROLL_EXTRA
      // window O stays PICK_OK and E gives the alternate.
      leave = mode == SCROLL_ALT_OK ? PICK_ALT : PICK_OK;
    } else if (mode == SCROLL_EXTRA && ch == 'E') {
      leave = PICK_ALT;
    } else if (mode == SCROLL_DIGITS) {
      const int d = ch - '0';
      // Toggles only what differs from the previous digit, so the marks run from the latest digit
      // to the end. With 5 entries, 3 marks 3 to 5; then 5 clears 3 and 4; then 2 marks 2 to 4
      // again. A prevDigit of 0 means no digit yet, and repeating a digit toggles its whole run.
      if (prevDigit == 0 || prevDigit == d) {
        for (int i = d; i <= count; ++i) pkHighlightEntry(entries, count, i, 2);
      } else if (prevDigit < d) {
        for (int i = prevDigit; i < d; ++i) pkHighlightEntry(entries, count, i, 2);
      } else {
        for (int i = d; i < prevDigit; ++i) pkHighlightEntry(entries, count, i, 2);
      }
      prevDigit = d;
    } else if (mode != SCROLL_FS_QUERY) {
      // What is not a command is read as numbers. The query window is left out because its entries
      // are not there to be marked.
      msg = static_cast<unsigned>(ProcessAnswer(entries, count, answer, singleSelect));
    }
    if (leave >= 0) {
      // The program-wide single selection is enforced when leaving, since "+" and ranges can mark
      // several entries. The window comes back with the message and the marks as they were.
      if (singleSelectionSetting() && SelectCount(entries, count) > 1) {
        msg = kMsgOnlyOne;
        continue;
      }
      return leave;
    }
  }
}

// ---- The file-space table ----

namespace {

// Thread options can be null; replication then counts as off.
bool replicationOn() {
  clientOptions* o = optGetThreadOptionP();
  return o && o->replFailover;
}

// Turns a missing session or attribute into "", so the result can go straight into std::string and
// message calls.
const char* sessText(Sess_o* s, int attr) {
  const char* t = s ? s->sessGetString(attr) : nullptr;
  return t ? t : "";
}

std::string dateText(const nfDate* d) {
  char day[32] = "", time[32] = "";
  dateFmt(d, day, time);
  return std::string(day) + " " + time;
}

// A date the server never set (zero or minus infinity).
bool noDate(const nfDate* d) {
  nfDate zero{}, minus{};
  dateSetMinusInfinite(&minus);
  return dateCmp(d, &zero) == 0 || dateCmp(d, &minus) == 0;
}

// Copies into zorMalloc memory, because DeletePickArray releases the texts with zorFree. Null
// means out of memory, and callers must test for it.
char* dup(const std::string& s) {
  char* p = static_cast<char*>(zorMalloc(s.size() + 1, trSrcFile, __LINE__));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The two replication lines of one data type: the last operation and the last store.
std::string replLines(unsigned label, const nfDate* lastOp, bool haveOp, uint32_t dataType, const char* fsName) {
  Sess_o* s = zorcCB.sess;
  nfDate store{};
  // The store date comes from the local replication table, looked up by server, node and file
  // space; the last operation's date is handed in by the caller.
  const bool haveStore = NodeReplicationTable::getLastStoreDate(dataType, sessText(s, SESS_ATTR_SERVER_NAME),
                                                                sessText(s, SESS_ATTR_NODENAME), fsName, &store);
  const std::string none = text(kMsgReplNone);
  const std::string op = haveOp ? dateText(lastOp) + " " + text(kMsgReplDateTail) : none;
  const std::string st = haveStore ? dateText(&store) + " " + text(kMsgReplDateTail) : none;
  char line[512];
  std::string out;
  // The label is set right in 24 columns; the second line leaves it blank so that the store date
  // stands under the operation date.
  snprintf(line, sizeof line, "%*s    %-*s\n", 24, text(label).c_str(), 30, op.c_str());
  out += line;
  snprintf(line, sizeof line, "%*s    %-*s\n", 24, "", 30, st.c_str());
  out += line;
  return out;
}

}  // namespace

// Builds one window line for each file space whose name matches. Mode 1 takes the delete title;
// mode 2 may add the replication columns. The outputs are written only on success, and entry i
// belongs to (*indexOut)[i]. The caller frees the entries with DeletePickArray and the index with
// zorFree, and keeps the table alive while using the index.
int scrollInitEntries(corrSTable_t* table, const char* pattern, int mode, pickHeaders_t* headers,
                      pickTextEntry_t** entriesOut, int* countOut, _CorrSInfo*** indexOut) {
  const bool detail = zorcCB.detail != 0;
  const bool repl = mode == 2 && replicationOn();
  snprintf(headers->title, sizeof headers->title, "%s", text(mode == 1 ? kMsgTitleFsDelete : kMsgTitleFsQuery).c_str());
  unsigned head = detail ? kMsgHeadFsDetail : kMsgHeadFs;
  if (repl) head = detail ? kMsgHeadFsReplDetail : kMsgHeadFsRepl;
  snprintf(headers->column, sizeof headers->column, "%s", text(head).c_str());
  const uint32_t total = table->ctGetNumEntries();
  _CorrSInfo** index = table->ctMakeIndexArray();
  if (!index) return RC_NO_MEMORY;
  // Sized for the whole table although the pattern may drop rows. An empty table asks for one
  // element, since a null result for zero elements would look like a lack of memory.
  auto* entries = static_cast<pickTextEntry_t*>(zorCalloc(total ? total : 1, sizeof(pickTextEntry_t), trSrcFile, __LINE__));
  auto* kept = static_cast<_CorrSInfo**>(zorCalloc(total ? total : 1, sizeof(_CorrSInfo*), trSrcFile, __LINE__));
  if (!entries || !kept) {
    if (entries) zorFree(entries, trSrcFile, __LINE__);
    if (kept) zorFree(kept, trSrcFile, __LINE__);
    zorFree(index, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  int n = 0;
  for (uint32_t i = 0; i < total; ++i) {
    _CorrSInfo* e = index[i];
    const char* name = table->ctGetFilespaceName(e);
    if (!name) name = "";
    // A null or empty pattern keeps every file space. Skipped ones do not advance n, which is why
    // index cannot be used to look up a picked line and kept is needed.
    if (pattern && *pattern && !Match(name, strlen(name), pattern, strlen(pattern), '*', '?', false)) continue;
    nfDate done = table->ctGetBackCompleteDate(e);
    char day[32] = "", time[32] = "";
    dateFmt(&done, day, time);
    const char* type = table->ctGetFilespaceType(e);
    if (!type) type = "";
    const std::string cs = text(table->ctGetFsCsType(e) == 1 ? kMsgCsUnicode : kMsgCsOther);
    // Both backup and archive must be complete; one of them alone shows as incomplete.
    const std::string rp =
        text(table->ctIsReplComplete(e, CT_DATA_BACKUP) && table->ctIsReplComplete(e, CT_DATA_ARCHIVE)
                 ? kMsgReplComplete
                 : kMsgReplIncomplete);
    char line[1400];
    if (detail && repl)
      snprintf(line, sizeof line, "%8s %-8s     %-6s  %4d  %-7s  %-11s  %-16s", day, time, type,
               static_cast<int>(table->ctGetfsID(e)), cs.c_str(), rp.c_str(), name);
    else if (detail)
      snprintf(line, sizeof line, "%8s %-8s     %-6s  %4d  %-7s  %-16s", day, time, type,
               static_cast<int>(table->ctGetfsID(e)), cs.c_str(), name);
    else if (repl)
      snprintf(line, sizeof line, "%8s %-8s     %-6s  %-16s  %-16s", day, time, type, rp.c_str(), name);
    else
      snprintf(line, sizeof line, "%8s %-8s     %-6s  %-16s", day, time, type, name);
    std::string l = line;
    // With either trace class on, the file-space ID is added to the end of the visible line.
    if (TR_GENERAL || TR_FILEOPS) {
      snprintf(line, sizeof line, " fsID: %d", static_cast<int>(table->ctGetfsID(e)));
      l += line;
    }
    entries[n].text = dup(l);
    bool ok = entries[n].text != nullptr;
    if (ok && repl) {
      std::string second = "\n" + text(kMsgReplHead) + "\n";
      nfDate b = table->ctGetlastBackOpDateDate(e), a = table->ctGetlastArchOpDateDate(e);
      second += replLines(kMsgReplBackup, &b, !noDate(&b), CT_DATA_BACKUP, name);
      second += replLines(kMsgReplArchive, &a, !noDate(&a), CT_DATA_ARCHIVE, name);
      entries[n].text2 = dup(second);
      ok = entries[n].text2 != nullptr;
    }
    // The entry is counted before the failure test, so that DeletePickArray also frees its first
    // text when only the second could not be allocated.
    kept[n] = e;
    ++n;
    if (!ok) {
      DeletePickArray(entries, n);
      zorFree(kept, trSrcFile, __LINE__);
      zorFree(index, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
  }
  // Only the array goes; the table entries it pointed to live on and are reached through kept.
  zorFree(index, trSrcFile, __LINE__);
  *entriesOut = entries;
  *countOut = n;
  *indexOut = kept;
  return 0;
}

namespace {

// Prints text in pieces no wider than the screen.
void printCut(const std::string& s, int cols) {
  // A width of 0 would keep the loop from moving forward, so an unknown screen size counts as 79
  // columns.
  if (cols <= 0) cols = 79;
  for (size_t at = 0; at < s.size(); at += static_cast<size_t>(cols)) fputs(s.substr(at, static_cast<size_t>(cols)).c_str(), stdout);
}

// Asks about each marked file space and deletes it on the server. A refusal or a failure affects
// that one alone, and the loop goes on with the next; failures are reported and raised here, not
// returned.
void deletePicked(corrSTable_t* table, pickTextEntry_t* entries, int count, _CorrSInfo** index) {
  Sess_o* s = zorcCB.sess;
  for (int i = 0; i < count; ++i) {
    if (!entries[i].selected) continue;
    const char* name = table->ctGetFilespaceName(index[i]);
    nlprintf(kMsgDeleteAsk, name);
    if (!PromptYN()) continue;
    nlprintf(kMsgDeleting, name);
    int rc = cuFSDel(s, table->ctGetfsID(index[i]), 0);
    if (rc != 0) {
      // The general failure message comes first, then the reason: the two known abort codes have
      // messages of their own, and the rest go through ProcessError2.
      nlprintf(kMsgDeleteFailed, name);
      raise(kMsgDeleteFailed);
      if (rc == ABORT_NOT_AUTHORIZED) {
        nlprintf(kMsgDeleteNotAuth);
        raise(kMsgDeleteNotAuth);
      } else if (rc == ABORT_NOT_ALLOWED) {
        nlprintf(kMsgDeleteNotAllowed, name);
        raise(kMsgDeleteNotAllowed);
      } else {
        ProcessError2(rc, s, name, nullptr, nullptr, 0, trSrcFile, __LINE__);
      }
      continue;
    }
    // Reached only after the server deleted the file space: the local time is recorded in the
    // replication table under the delete flag.
    nfDate now{};
    dateLocal(&now);
    NodeReplicationTable::setLastStoreDate(kReplDeleteFlag, name, sessText(s, SESS_ATTR_SERVER_NAME),
                                           sessText(s, SESS_ATTR_NODENAME), &now);
    nlprintf(kMsgDeleted, name);
  }
}

}  // namespace

// Mode 2 lists the table; other modes open the delete window. The result is 0 even when the user
// cancels or a deletion fails, RC_CT_FS_NOT_FOUND for a null or empty table, and -1 when the lines
// could not be built.
int PrintFilespaceTable(corrSTable_t* table, const char* pattern, int mode) {
  if (!table) return RC_CT_FS_NOT_FOUND;
  if (table->ctGetNumEntries() == 0) {
    nlprintf(kMsgNoFilespaces, sessText(zorcCB.sess, SESS_ATTR_NODENAME));
    raise(kMsgNoFilespacesCode);
    return RC_CT_FS_NOT_FOUND;
  }
  pickHeaders_t headers{};
  pickTextEntry_t* entries = nullptr;
  _CorrSInfo** index = nullptr;
  int count = 0;
  int rc = scrollInitEntries(table, pattern, mode, &headers, &entries, &count, &index);
  if (rc != 0) {
    nlprintf(kMsgNoMemory);
    raise(kMsgNoMemory);
    return -1;
  }
  clientOptions* o = optGetThreadOptionP();
  if (mode == 2) {
    // The window is used only if prompting is on and the list is longer than the limit; otherwise
    // the table is printed in one go. The answer is dropped because a query has nothing to carry
    // out.
    if (o && o->scrollPrompt && count > o->scrollLines) {
      ProcessPick(entries, count, &headers, SCROLL_FS_QUERY, 0);
    } else {
      int rows = 0, cols = 0;
      clcGetScreenSize(&rows, &cols);
      const bool detailRepl = zorcCB.detail && replicationOn();
      // In a scheduled run with its log on, the log receives the same lines uncut, while the
      // screen output goes through printCut.
      const bool log = ScheduleMode && zorcCB.schedLog;
      std::string head = (detailRepl ? std::string() : std::string("  #   ")) + headers.column + "\n";
      printCut(head, cols);
      if (log) LogSchedMsg(head.c_str());
      nlprintf(kMsgFsRule);
      for (int i = 0; i < count; ++i) {
        // Just large enough: ten digits of the largest int, five blanks and the terminator make
        // 16.
        char num[16];
        snprintf(num, sizeof num, "%3d     ", i + 1);
        printCut(std::string(num) + entries[i].text + "\n", cols);
        if (detailRepl && entries[i].text2) fputs(entries[i].text2, stdout);
        if (log) {
          snprintf(num, sizeof num, "%3d   ", i + 1);
          LogSchedMsg((std::string(num) + entries[i].text + "\n").c_str());
          if (entries[i].text2) LogSchedMsg(entries[i].text2);
        }
      }
      fflush(stdout);
    }
  } else if (ProcessPick(entries, count, &headers, SCROLL_FS_DELETE, 0) == PICK_OK) {
    // Runs only after PICK_OK, and before the cleanup below because it needs both the marks and
    // the index.
    deletePicked(table, entries, count, index);
  }
  DeletePickArray(entries, count);
  zorFree(index, trSrcFile, __LINE__);
  return rc;
}

// ---- The group pick ----

namespace {

// Path, then name, in the collation order; then the newest backup first.
bool CmpMember(const groupMember_t* a, const groupMember_t* b) {
  // strcoll follows the current locale, so the order matches what the user expects of names; a
  // null path or name sorts as empty.
  const int path = strcoll(a->hl ? a->hl : "", b->hl ? b->hl : "");
  if (path != 0) return path < 0;
  const int name = strcoll(a->ll ? a->ll : "", b->ll ? b->ll : "");
  if (name != 0) return name < 0;
  if (!a->srvAttrib || !b->srvAttrib) return false;
  return dateCmp(&a->srvAttrib->insDate, &b->srvAttrib->insDate) > 0;
}

// The window lines: the file space, the leader's path and name.
int pkInitGrpEnt(const std::vector<groupMember_t*>& sorted, const char* fsName, pickHeaders_t* headers,
                 pickTextEntry_t** out) {
  snprintf(headers->title, sizeof headers->title, "%s", text(kMsgTitleGroups).c_str());
  snprintf(headers->column, sizeof headers->column, "%s", text(kMsgHeadGroups).c_str());
  auto* entries = static_cast<pickTextEntry_t*>(
      zorCalloc(sorted.empty() ? 1 : sorted.size(), sizeof(pickTextEntry_t), trSrcFile, __LINE__));
  if (!entries) return RC_NO_MEMORY;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const groupMember_t* m = sorted[i];
    // Date, time, size, A/I, DIFF or FULL and the name.
    Attrib none{};
    // pkFormatEntry leaves the line empty without attributes, so a member that has none is shown
    // with zeroed ones and keeps its path and name.
    const Attrib* a = m->attrib ? m->attrib : &none;
    // Changed in a copy, so the member keeps its own date. The server's insertion date is the one
    // CmpMember sorts by, and the window should show the same.
    Attrib shown = *a;
    if (m->srvAttrib) shown.insDate = m->srvAttrib->insDate;
    char line[kPickLineMax];
    pkFormatEntry(7, m->srvAttrib && m->srvAttrib->objState == 1, &shown, nullptr, fsName, m->hl, m->ll, line,
                  sizeof line, m->srvAttrib ? m->srvAttrib->objType : 0, nullptr);
    entries[i].text = dup(line);
    if (!entries[i].text) {
      DeletePickArray(entries, static_cast<int>(sorted.size()));
      return RC_NO_MEMORY;
    }
  }
  *out = entries;
  return 0;
}

}  // namespace

// Lets the user choose one group leader and returns its object id, or 0 for an empty list, a
// cancel, no mark or no memory. nameOut, when given, must hold 256 bytes and is written only when
// something was picked. The members stay the property of the list.
uint64_t pkPickTopGroup(LinkedList_t* leaders, const char* fileSpaceName, char* nameOut) {
  if (!leaders) return 0;
  std::vector<groupMember_t*> sorted;
  for (llNode_t* n = leaders->llGetNextItem(leaders, nullptr); n; n = leaders->llGetNextItem(leaders, n))
    sorted.push_back(static_cast<groupMember_t*>(leaders->llGetData(leaders, n)));
  if (sorted.empty()) return 0;
  // The lines are built from the sorted vector, so entry i and sorted[i] are the same group;
  // sorting later would break that link.
  std::stable_sort(sorted.begin(), sorted.end(), CmpMember);
  pickHeaders_t headers{};
  pickTextEntry_t* entries = nullptr;
  if (pkInitGrpEnt(sorted, fileSpaceName, &headers, &entries) != 0) {
    pkReportNoMemory();
    return 0;
  }
  const int count = static_cast<int>(sorted.size());
  uint64_t picked = 0;
  for (;;) {
    if (ProcessPick(entries, count, &headers, SCROLL_PICK, 1) != PICK_OK) break;
    const int marked = SelectCount(entries, count);
    if (marked > 1) continue;  // one group only: the window again
    // Without a mark the loop body does not run, and the function ends with 0 just as after a
    // cancel.
    for (int i = 0; marked == 1 && i < count; ++i) {
      if (!entries[i].selected) continue;
      picked = sorted[static_cast<size_t>(i)]->objId;
      if (nameOut) snprintf(nameOut, 256, "%s", sorted[static_cast<size_t>(i)]->ll ? sorted[static_cast<size_t>(i)]->ll : "");
    }
    break;
  }
  DeletePickArray(entries, count);
  return picked;
}

// ---- The restore list ----

namespace {

// Titles and column headers of the restore-list pick by kind.
constexpr unsigned kMsgTitleRestore = 11295;
constexpr unsigned kMsgTitleRetrieve = 11296;
constexpr unsigned kMsgTitleArchDelete = 11297;
constexpr unsigned kMsgTitleExpire = 1888;
constexpr unsigned kMsgTitleGroupDelete = 1295;
constexpr unsigned kMsgTitleEvent = 11306;
constexpr unsigned kMsgTitleBackDelete = 11101;
constexpr unsigned kMsgHeadNoState = 11298;
constexpr unsigned kMsgHeadState = 11299;

std::string pickTitle(int kind) {
  switch (kind) {
    case PICK_KIND_RESTORE: return text(kMsgTitleRestore);
    case PICK_KIND_RETRIEVE: return text(kMsgTitleRetrieve);
    case PICK_KIND_ARCHIVE_DELETE: return text(kMsgTitleArchDelete);
    case PICK_KIND_EXPIRE: return text(kMsgTitleExpire);
    case PICK_KIND_GROUP_DELETE: return text(kMsgTitleGroupDelete);
    case PICK_KIND_EVENT_ACTIVATE: case PICK_KIND_EVENT_HOLD: case PICK_KIND_EVENT_RELEASE: {
      const char* event = kind == PICK_KIND_EVENT_ACTIVATE ? "ACTIVATE"
                          : kind == PICK_KIND_EVENT_HOLD   ? "HOLD"
                                                           : "RELEASE";
      char* t = nullptr;
      // nlMessage hands back allocated text, which is copied and then freed here. Trailing
      // newlines come off because the title must stay on one line.
      nlMessage(&t, kMsgTitleEvent, event);
      std::string out = t ? t : "";
      if (t) zorFree(t, trSrcFile, __LINE__);
      while (!out.empty() && out.back() == '\n') out.pop_back();
      return out;
    }
    case PICK_KIND_BACKUP_DELETE: return text(kMsgTitleBackDelete);
    default: return "";
  }
}

// Must agree with the layouts in pkFormatEntry: retrieve, archive delete and event lines have no
// A/I column, so they take the header without a state.
std::string pickColumn(int kind) {
  switch (kind) {
    case PICK_KIND_RETRIEVE: case PICK_KIND_ARCHIVE_DELETE:
    case PICK_KIND_EVENT_ACTIVATE: case PICK_KIND_EVENT_HOLD: case PICK_KIND_EVENT_RELEASE:
      return text(kMsgHeadNoState);
    case PICK_KIND_RESTORE: case PICK_KIND_EXPIRE: case PICK_KIND_BACKUP_DELETE: return text(kMsgHeadState);
    case PICK_KIND_GROUP_DELETE: return text(kMsgHeadGroups);
    default: return "";
  }
}

// One entry's line by the pick kind; group delete lines name the image type.
std::string pickLine(const RestEntry_t* e, int kind) {
  char line[2300];
  pkFormatEntry(kind, e->active, &e->attrib, nullptr, e->srcFs, e->srcHl, e->srcLl, line, sizeof line, e->srvObjType,
                nullptr);
  return line;
}

}  // namespace

// Writes into a buffer of 32 bytes: "API " and at most 17 characters of size. UINT64_MAX stands
// for a size that is not known.
void ScaleFileSizeForPick(uint64_t size, char* out) {
  if (size == UINT64_MAX) {
    strcpy(out, "API UNKNOWN ");
    return;
  }
  char n[18] = "";
  numFormatUint64ToMegKB(size, n, 17);
  snprintf(out, 32, "API %s", n);
}

// Formats one window line by kind and cuts it to outSize. Without attributes the result is an
// empty string. secondSize shows only for PICK_KIND_IMAGE, and imageType only for the group delete
// and image type layouts.
void pkFormatEntry(int kind, int active, const Attrib* attrib, const char* secondSize, const char* fs,
                   const char* path, const char* file, char* out, size_t outSize, int imageType,
                   const char* dateText) {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  if (!attrib) return;
  char size[32] = "";
  // An API object (client kind 2) shows its size after "API ".
  if (attrib->client == 2) ScaleFileSizeForPick(attrib->size, size);
  else numFormatUint64ToMegKB(attrib->size, size, 14);
  char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
  nfDate given{};
  // dateText replaces the insertion date only if it converts; an unreadable one falls back to the
  // attribute's date.
  if (dateText && *dateText && dateConvert(dateText, &given) == 0) dateFmt(&given, date, time);
  else dateFmt(&attrib->insDate, date, time);
  const char* f = fs ? fs : "";
  const char* p = path ? path : "";
  // A file space "/" and a path that starts with the delimiter name the object once.
  if (strcmp(f, "/") == 0 && p[0] == '/') f = "";
  const char* l = file ? file : "";
  const char ai = active ? 'A' : 'I';
  switch (kind) {
    case PICK_KIND_RETRIEVE: case PICK_KIND_ARCHIVE_DELETE:
    case PICK_KIND_EVENT_ACTIVATE: case PICK_KIND_EVENT_HOLD: case PICK_KIND_EVENT_RELEASE:
      snprintf(out, outSize, "%s %s %13s   %s%s%s", date, time, size, f, p, l);
      break;
    case PICK_KIND_IMAGE:
      snprintf(out, outSize, "%s %s %13s %11s  %c   %s%s%s", date, time, size, secondSize ? secondSize : "", ai, f, p,
               l);
      break;
    case PICK_KIND_GROUP_DELETE: case PICK_KIND_IMAGE_TYPE:
      snprintf(out, outSize, "%s %s %13s  %c   %s %s%s%s", date, time, size, ai, imageType == 21 ? "DIFF" : "FULL", f,
               p, l);
      break;
    default:
      snprintf(out, outSize, "%s %s %13s  %c   %s%s%s", date, time, size, ai, f, p, l);
      break;
  }
}

namespace {

// Every entry of the list with the hard-link members chained behind it, in name order
// (newest version first), each once.
std::vector<RestEntry_t*> flattenedList(RestorePrivObject_t* o) {
  std::vector<RestEntry_t*> all;
  for (uint32_t i = 0; i < o->restListCount; ++i)
    for (RestEntry_t* e = o->restList[i]; e; e = e->nextLink) all.push_back(e);
  // A stable sort leaves entries that compare equal in the order the list and its chains gave
  // them.
  std::stable_sort(all.begin(), all.end(),
                   [](const RestEntry_t* a, const RestEntry_t* b) { return SortCmpUnique(a, b) < 0; });
  std::vector<RestEntry_t*> once;
  // Compares pointers, not contents: an entry reached both from restList and along a chain is kept
  // once, while two separate entries with equal names both stay.
  std::set<const RestEntry_t*> seen;
  for (RestEntry_t* e : all)
    if (seen.insert(e).second) once.push_back(e);
  return once;
}

// The members of a group whose leader is in the list: they go with their leader and
// are not shown.
bool hiddenMember(const RestEntry_t* e, const std::set<uint64_t>& leaders) {
  // A member whose leader is not in the list stays visible, since no leader's line could answer
  // for it.
  return e->groupMember && leaders.count(e->groupId) != 0;
}

std::set<uint64_t> leaderIds(const std::vector<RestEntry_t*>& all) {
  std::set<uint64_t> ids;
  for (const RestEntry_t* e : all)
    if (e->groupLeader) ids.insert(e->objId);
  return ids;
}

}  // namespace

// Fills entries and shown side by side, so that entry i stands for (*shown)[i]. The result is 0
// with a count of 0 when there is nothing to show; the caller must then not open the window. shown
// borrows its pointers from the restore object.
int pkInitEntries(void* restoreObj, int kind, pickHeaders_t* headers, pickTextEntry_t** entries, int* count,
                  std::vector<RestEntry_t*>* shown) {
  *entries = nullptr;
  *count = 0;
  shown->clear();
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!o || o->restListCount == 0) return 0;
  // Works on the object's own list, so the flattened copy has to be taken afterwards.
  rpSortUnique(o);
  const std::vector<RestEntry_t*> all = flattenedList(o);
  const std::set<uint64_t> leaders = leaderIds(all);
  for (RestEntry_t* e : all)
    if (!hiddenMember(e, leaders)) shown->push_back(e);
  if (shown->empty()) return 0;
  snprintf(headers->title, sizeof headers->title, "%s", pickTitle(kind).c_str());
  snprintf(headers->column, sizeof headers->column, "%s", pickColumn(kind).c_str());
  const int n = static_cast<int>(shown->size());
  auto* e = static_cast<pickTextEntry_t*>(zorCalloc(shown->size(), sizeof(pickTextEntry_t), trSrcFile, __LINE__));
  if (!e) return RC_NO_MEMORY;
  for (int i = 0; i < n; ++i) {
    e[i].text = dup(pickLine((*shown)[static_cast<size_t>(i)], kind));
    if (!e[i].text) {
      DeletePickArray(e, n);
      return RC_NO_MEMORY;
    }
  }
  *entries = e;
  *count = n;
  return 0;
}

// Shows the restore list and writes the answer into each entry's done flag. After a cancel the
// flags stay untouched and the result is RC_USER_QUIT; an empty list gives 0 without a window.
int pkPickHandler(void* restoreObj, const char*, int kind) {
  pickHeaders_t headers{};
  pickTextEntry_t* entries = nullptr;
  int count = 0;
  std::vector<RestEntry_t*> shown;
  if (pkInitEntries(restoreObj, kind, &headers, &entries, &count, &shown) != 0) {
    nlprintf(kMsgNoMemory);
    raise(kMsgNoMemory);
    return RC_NO_MEMORY;
  }
  if (count == 0) return 0;
  const int answer = ProcessPick(entries, count, &headers, SCROLL_PICK, 0);
  if (answer == PICK_OK) {
    // The entries that already have an answer. A member found in here is not overwritten, so its
    // own mark or its first leader's answer stands.
    std::set<const RestEntry_t*> flagged;
    for (int i = 0; i < count; ++i) {
      RestEntry_t* e = shown[static_cast<size_t>(i)];
      // The flag runs opposite to the mark: a picked entry gets 0, one left out gets 1.
      e->done = entries[i].selected ? 0 : 1;
      flagged.insert(e);
    }
    // A group's members take their leader's answer: those that name it as their group
    // (the restore list has no group handler to hand the answer to; its entries keep the
    // membership), and the first later member whose id is the leader's group id.
    const std::vector<RestEntry_t*> all = flattenedList(static_cast<RestorePrivObject_t*>(restoreObj));
    for (size_t i = 0; i < all.size(); ++i) {
      const RestEntry_t* leader = all[i];
      // A leader passes on an answer only once it has one itself. A hidden member that leads a
      // group of its own must therefore be flagged before this loop reaches it.
      if (!leader->groupLeader || flagged.count(leader) == 0) continue;
      bool idTaken = false;
      for (size_t j = 0; j < all.size(); ++j) {
        RestEntry_t* m = all[j];
        if (!m->groupMember || flagged.count(m) != 0) continue;
        // For a leader with id 40 and group id 90, every member with group id 40 follows it, and
        // so does the first later member whose own id is 90.
        const bool byGroup = m->groupId == leader->objId;
        const bool byId = !idTaken && j > i && m->objId == leader->groupId;
        if (!byGroup && !byId) continue;
        if (byId) idTaken = true;
        m->done = leader->done;
        flagged.insert(m);
      }
    }
  }
  DeletePickArray(entries, count);
  return answer == PICK_OK ? 0 : RC_USER_QUIT;
}

// ---- System objects ----

namespace {

// The same title and header messages as the restore window, whose line layout MakeSysObjArray also
// uses.
constexpr unsigned kMsgTitleSysObj = 11295;
constexpr unsigned kMsgHeadSysObj = 11299;

// One kind 0 line per version of the list; 0, or 102 with nothing left allocated.
int MakeSysObjArray(LinkedList_t* list, pickTextEntry_t** out, int* count) {
  *out = nullptr;
  *count = 0;
  const int n = static_cast<int>(list->llGetNumItems(list));
  if (n == 0) return 0;
  auto* entries = static_cast<pickTextEntry_t*>(zorCalloc(static_cast<size_t>(n), sizeof(pickTextEntry_t), trSrcFile,
                                                           __LINE__));
  if (!entries) return RC_NO_MEMORY;
  int i = 0;
  for (llNode_t* node = list->llGetNextItem(list, nullptr); node && i < n; node = list->llGetNextItem(list, node), ++i) {
    const auto* v = static_cast<const ZrcSysObjVersion*>(list->llGetData(list, node));
    // Only the date is filled in, so the size column is formatted from 0 and the API form is not
    // used.
    Attrib attr{};
    attr.insDate = v->insDate;
    char line[kPickLineMax];
    pkFormatEntry(PICK_KIND_RESTORE, v->srv.objState == 1, &attr, nullptr, v->fs.c_str(), v->hl.c_str(),
                  v->ll.c_str(), line, sizeof line, 0, nullptr);
    entries[i].text = dup(line);
    if (!entries[i].text) {
      // n covers the whole array; the lines not built yet are still null and are passed over.
      DeletePickArray(entries, n);
      return RC_NO_MEMORY;
    }
  }
  *out = entries;
  *count = n;
  return 0;
}

}  // namespace

// Returns how many versions were offered, not how many were picked; the choice itself is in each
// version's selected flag. A null or empty list and a lack of memory give 0 and leave the flags
// alone.
int pkSysObjPickHandler(LinkedList_t* list) {
  if (!list) return 0;
  pickTextEntry_t* entries = nullptr;
  int count = 0;
  if (MakeSysObjArray(list, &entries, &count) != 0) {
    pkReportNoMemory();
    return 0;
  }
  if (count == 0) return 0;
  pickHeaders_t headers{};
  snprintf(headers.title, sizeof headers.title, "%s", text(kMsgTitleSysObj).c_str());
  snprintf(headers.column, sizeof headers.column, "%s", text(kMsgHeadSysObj).c_str());
  const int answer = ProcessPick(entries, count, &headers, SCROLL_PICK, 0);
  int i = 0;
  // Walks the list in the same order as MakeSysObjArray did, so it must not change in between.
  // After anything but PICK_OK every flag is cleared, whatever was marked in the window.
  for (llNode_t* node = list->llGetNextItem(list, nullptr); node && i < count; node = list->llGetNextItem(list, node), ++i)
    static_cast<ZrcSysObjVersion*>(list->llGetData(list, node))->selected = answer == PICK_OK && entries[i].selected;
  DeletePickArray(entries, count);
  return count;
}
