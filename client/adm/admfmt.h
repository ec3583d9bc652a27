// The layout of an administrative response: texts wrapped to a width, and tables as
// aligned columns, as a list of labelled values or as comma- or tab-delimited lines.  The
// formatter pulls its input from the response stream (GetResponseBytes).
#pragma once

#include <cstdint>
#include <string>

#include "common/com/wire/admcmd.h"

class Sess_o;

namespace adm {

// The item header of a table cell (admwire::kItemHead bytes on the wire).
struct admItemHdr {
  uint8_t type = 0;
  uint8_t scale = 0;
  uint16_t length = 0;
};
enum : uint8_t {
  ITEM_AGGREGATE = admwire::kItemAggregate, ITEM_STRING = admwire::kItemString, ITEM_UNSIGNED = admwire::kItemUnsigned,
  ITEM_INTEGER = admwire::kItemInteger, ITEM_DECIMAL = admwire::kItemDecimal, ITEM_DATE = admwire::kItemDate,
  ITEM_TIME = admwire::kItemTime, ITEM_DATETIME = admwire::kItemDateTime, ITEM_AGG_END = admwire::kItemAggregateEnd,
  ITEM_SKIP = admwire::kItemSkip, ITEM_END = admwire::kItemEnd,
};

// Where the bytes of the response come from: the next verb's data, 0 or a failure.
// The session's AdmCmdResp verbs unless a test or a benchmark gives its own.
using admFetch = int (*)(void* ctx, Sess_o* session, const unsigned char** data, uint16_t* length);

struct admColumn {
  int width = 0;
  int headLen = 0;
  int remaining = 0;
  uint8_t align = 1;
  std::string heading;
  const char* cursor = nullptr;
  std::string value;  // the cell's text carried over to further lines
  bool carried = false;
};

struct admTable {
  int columns = 0;
  int width = 0;
  int gap = 0;
  bool list = false;
  int labelWidth = 0;
  int listColumn = 0;
  bool pending = false;
  bool delimited = false;  // rows are delimited lines (no headings are printed)
  uint8_t codeSet = 0;
  int titleLen = 0, titleRemaining = 0;
  std::string title;
  const char* titleCursor = nullptr;
};

struct FMTANCHOR {
  admTable* table = nullptr;
  admColumn* columns = nullptr;
  char* text = nullptr;      // the text FormatText wraps
  char contChar = '-';
  int displayMode = 0;
  // The stream position: the current verb's data and the bytes left in it.
  const unsigned char* pos = nullptr;
  uint16_t left = 0;
  admFetch fetch = nullptr;  // null: the session's verbs
  void* fetchCtx = nullptr;
  // FormatText's text buffer state for the string being wrapped.
  unsigned textLen = 0, textAt = 0;
};

// Copies the next n bytes of the response stream into destination; 0 or the failure.
int GetResponseBytes(FMTANCHOR* anchor, void* destination, unsigned n, Sess_o* session);

int FormatText(FMTANCHOR* anchor, std::string* out, int width, char** text, unsigned* remaining, uint8_t codeSet,
               Sess_o* session);
int BeginTabularOutput(FMTANCHOR* anchor, int width, uint8_t codeSet, Sess_o* session, int* lineLength);
int FormatTableTitle(FMTANCHOR* anchor, std::string* out, Sess_o* session);
int FormatTableHeadings(FMTANCHOR* anchor, std::string* out, Sess_o* session);
int FormatTableLine(FMTANCHOR* anchor, std::string* out, Sess_o* session, char separator);
void EndTabularOutput(FMTANCHOR* anchor);
int FormatColumn(FMTANCHOR* anchor, const admItemHdr& item, std::string* out, int width, int column, Sess_o* session);
void AlignText(char* text, int width, uint8_t alignment);

// The next line of a text held in memory (an event line), by the rules of FormatText.
int FormatMemText(FMTANCHOR* anchor, std::string* out, int width, const char** text, unsigned* remaining);
// A response held in memory, handed out in verbs of at most chunk bytes (tests,
// benchmarks and fuzzing): the anchor's source.
struct admMemStream {
  const unsigned char* data = nullptr;
  size_t size = 0, at = 0;
  uint16_t chunk = 32764;
};
int admMemFetch(void* ctx, Sess_o* session, const unsigned char** data, uint16_t* length);
// An anchor reading from stream.
void admUseMemStream(FMTANCHOR* anchor, admMemStream* stream);

// Wraps one text held in memory: the lines FormatText makes of it (tests, benchmarks).
int WrapText(const std::string& text, int width, std::string* out);

}  // namespace adm
