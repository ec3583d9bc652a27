// The logging library's printf engine: formats append to a CxStringBuff, arguments may be
// positional ("%2$s"), and wide arguments (16-bit units) convert through a code-set handle.
// The format is parsed into pieces and argument descriptions, the arguments are fetched by
// number and type, and the pieces are emitted.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/pur/pur.h"

// Flag bits of a directive.
enum {
  CX_PRINTF_MINUS = 1,
  CX_PRINTF_ZERO = 2,
  CX_PRINTF_PLUS = 4,
  CX_PRINTF_SPACE = 8,
  CX_PRINTF_HASH = 16,
  CX_PRINTF_QUOTE = 32,
};

// Length modifier codes.
enum {
  CX_LEN_NONE = 0,
  CX_LEN_L = 10,
  CX_LEN_LL = 11,
  CX_LEN_LD = 12,  // "L"
  CX_LEN_H = 20,
  CX_LEN_HH = 21,
  CX_LEN_I64 = 30,
  CX_LEN_J = 40,
  CX_LEN_Q = 50,
  CX_LEN_T = 60,
  CX_LEN_Z = 70,
};

// Argument type codes.
enum {
  CX_ARG_INT = 10,
  CX_ARG_SHORT = 11,
  CX_ARG_LONG = 12,
  CX_ARG_LONGLONG = 13,
  CX_ARG_INTMAX = 14,
  CX_ARG_UINT = 20,
  CX_ARG_USHORT = 21,
  CX_ARG_ULONG = 22,
  CX_ARG_ULONGLONG = 23,
  CX_ARG_UINTMAX = 24,
  CX_ARG_DOUBLE = 30,
  CX_ARG_LONGDOUBLE = 31,
  CX_ARG_SCHAR = 40,
  CX_ARG_UCHAR = 41,
  CX_ARG_WCHAR = 42,
  CX_ARG_POINTER = 50,
  CX_ARG_NPTR_INT = 60,
  CX_ARG_NPTR_SHORT = 61,
  CX_ARG_NPTR_LONG = 62,
  CX_ARG_NPTR_LONGLONG = 63,
  CX_ARG_STRING = 70,
  CX_ARG_WSTRING = 71,
  CX_ARG_SSIZE = 80,
  CX_ARG_SIZE = 81,
  CX_ARG_PTRDIFF = 90,
};

struct CxPrintfFmt {
  uint8_t kind;       // 1 literal, 0 directive
  int32_t first;      // literal: first position; directive: value argument number or -1
  int32_t second;     // literal: last position (inclusive); directive: its type code
  uint8_t flags;
  int32_t widthArg;   // argument number of a "*" width, -1
  int32_t width;      // -1 when not given
  int32_t precisionArg;
  int32_t precision;  // -1 when not given
  uint8_t length;     // modifier code
  char conversion;    // '?' until parsed; 'i' is kept as 'd'
};

struct CxPrintfFmtList {
  int32_t nextArg;
  uint8_t positional;
  int32_t count;
  int32_t capacity;
  CxPrintfFmt* pieces;
  const char* format;  // the text the literal pieces point into
};

struct CxPrintfArg {
  uint8_t type;
  union {
    int64_t i;
    const void* p;
    long double f;
  } value;
};

struct CxPrintfArgList {
  int32_t count;
  int32_t capacity;
  CxPrintfArg* args;
};

// Append the formatted text; the number of bytes appended.  A format or argument error
// appends nothing and gives 0; an error while emitting keeps what came before it.
int32_t CxStringBuffPrintf(uc_ch_t* handle, CxStringBuff* buffer, const char* format, ...);
int32_t CxStringBuffPrintfV(uc_ch_t* handle, CxStringBuff* buffer, const char* format, va_list args);
// Parses format into empty lists (released with CxListDiscard); 0 on success.
int CxPrintfProcessFmts(const char* format, CxPrintfFmtList* pieces, CxPrintfArgList* arguments);
// Fetches the described arguments in number order; 0 on success.
int CxPrintfFetchArgs(CxPrintfArgList* arguments, va_list args);
int32_t cxPrintfEmitAll(uc_ch_t* handle, CxStringBuff* buffer, CxPrintfFmtList* pieces,
                        CxPrintfArgList* arguments, int* error);
// Releases both lists.
void CxPrintfDiscard(CxPrintfFmtList* pieces, CxPrintfArgList* arguments);

// Lists kept between parses (one per user and thread), so that a parse allocates nothing
// once they have grown; clear() before and after each use.
struct CxPrintfScratch {
  CxPrintfFmtList pieces{};
  CxPrintfArgList args{};
  ~CxPrintfScratch();
  void clear();
};
