// String function family: one overloaded set of free functions for narrow
// (multibyte text of the process locale) and wide (wchar_t, 4 bytes) strings.
// Mixed forms take one argument of each width and convert the other-width
// argument through the locale into a scratch buffer on the stack.
//
// Form names in the comments: W all wide, N all narrow, WN destination/first
// wide and second narrow, NW destination/first narrow and second wide.
#pragma once

#include <cstddef>
#include <cwchar>

#include "common/ut/base/rc.h"

// Scratch limits of the mixed forms.
constexpr int kStrWideScratch = 2303;        // elements of a wide scratch
constexpr int kStrNarrowScratch = 2303;      // bytes of a narrow comparison scratch
constexpr int kStrAppendScratch = 2303 * 4;  // bytes of the append / number scratch
constexpr int kStrReplaceLimit = 1279;       // ReplaceChar cuts longer strings
constexpr int kStrRcNoConvert = RC_FIO_NO_PATH2;  // no conversion: StrrChr (N, three arguments)

// "Conversion error - invalid source!" (34 characters).
extern const wchar_t* const strConvErrorText;

// ---- Lengths and characters ----------------------------------------------
// Characters (W) or bytes (N); 0 for null.
size_t StrLen(const char* s);
size_t StrLen(const wchar_t* s);
// Bytes: wide length times 4, or strlen. 0 for null.
size_t StrLenInByte(const char* s);
size_t StrLenInByte(const wchar_t* s);
// Characters: wide length, or multibyte characters (an invalid byte counts as one).
size_t StrLenInChar(const char* s);
size_t StrLenInChar(const wchar_t* s);
// Next character; null when p is null or at the terminator.
const char* CharAdv(const char* p);
char* CharAdv(char* p);
const wchar_t* CharAdv(const wchar_t* p);
wchar_t* CharAdv(wchar_t* p);
// W: 1. N: mblen at p (0 at the terminator, -1 when invalid).
int CharSize(const char* p);
int CharSize(const wchar_t* p);
// Store one character converted to the buffer's width (no terminator after it;
// a narrow buffer needs MB_LEN_MAX bytes); a terminator when it fails.
void CharConv(char* buf, wchar_t c);
void CharConv(wchar_t* buf, char c);
void CharConv(char* buf, char c);
// N: 1 when every character is one byte (also ""), 0 for null or multibyte. W: 0.
int IsSBCSStr(const char* s);
int IsSBCSStr(const wchar_t* s);
// memmove in bytes (N) or wide characters (W).
char* MemMove(char* dst, const char* src, size_t n);
wchar_t* MemMove(wchar_t* dst, const wchar_t* src, size_t n);

// ---- Copying and appending -----------------------------------------------
// W, N: overlap-safe copy; null dst or src gives null. Returns dst.
char* StrCpy(char* dst, const char* src);
wchar_t* StrCpy(wchar_t* dst, const wchar_t* src);
// WN: mbstowcs of at most 2,303 characters, terminated (dst of 2,304 elements);
// a source that does not convert leaves the head of the conversion error text.
wchar_t* StrCpy(wchar_t* dst, const char* src);
// NW: wcstombs of at most 2,303 bytes, terminated (dst of 2,304 bytes).
char* StrCpy(char* dst, const wchar_t* src);
// Copies src (null counts as "") into dst of size bytes, cut to fit and terminated;
// nothing is written when size is 0. False when src was cut.
bool StrCopyCut(char* dst, size_t size, const char* src);
// strncpy semantics (padding, no terminator when src has n or more); overlap-safe.
char* StrnCpy(char* dst, const char* src, size_t n);
wchar_t* StrnCpy(wchar_t* dst, const wchar_t* src, size_t n);
wchar_t* StrnCpy(wchar_t* dst, const char* src, size_t n);
char* StrnCpy(char* dst, const wchar_t* src, size_t n);
// Append; no null checks. NW leaves dst unchanged when src does not convert.
char* StrCat(char* dst, const char* src);
wchar_t* StrCat(wchar_t* dst, const wchar_t* src);
wchar_t* StrCat(wchar_t* dst, const char* src);
char* StrCat(char* dst, const wchar_t* src);
// Append at most n characters (bytes for N) and terminate.
char* StrnCat(char* dst, const char* src, size_t n);
wchar_t* StrnCat(wchar_t* dst, const wchar_t* src, size_t n);
wchar_t* StrnCat(wchar_t* dst, const char* src, size_t n);
char* StrnCat(char* dst, const wchar_t* src, size_t n);
// Append to a block of the checked allocator: returns a new block holding both
// parts and frees the old one. W, N: null argument gives null (old block kept);
// a failed allocation gives null and keeps the old block. WN, NW: the old block
// is freed on every failure except a null old block.
char* StrApp(char* old, const char* src);
wchar_t* StrApp(wchar_t* old, const wchar_t* src);
wchar_t* StrApp(wchar_t* old, const char* src);
char* StrApp(char* old, const wchar_t* src);
// New copy on the checked allocator; null for null source or no memory.
char* StrDup(const char* src);
// New copy of the first n bytes of src and a terminator; null for no memory.
char* StrDupN(const char* src, size_t n);
// Copies src into out (size bytes) cut to fit and terminated; null copies as "".
// Nothing is written when size is 0.
void StrCopyTrunc(char* out, size_t size, const char* src);
// The text, or "" for null.
inline const char* textOr(const char* s) { return s ? s : ""; }
wchar_t* StrDup(const wchar_t* src);
// Two-argument forms: the first argument selects the result's width only.
wchar_t* StrDup(const wchar_t* tag, const char* src);
char* StrDup(const char* tag, const wchar_t* src);
char* StrDup(const char* tag, const char* src);
wchar_t* StrDup(const wchar_t* tag, const wchar_t* src);
// Each byte as two upper-case hex digits, then a terminator (2*count+1 places).
void hex2String(char* dst, const unsigned char* bytes, int count);
void hex2String(wchar_t* dst, const unsigned char* bytes, int count);

// ---- Comparing and searching ---------------------------------------------
// wcscmp / strcmp; mixed forms convert the second argument. No null checks.
int StrCmp(const char* a, const char* b);
int StrCmp(const wchar_t* a, const wchar_t* b);
int StrCmp(const wchar_t* a, const char* b);
int StrCmp(const char* a, const wchar_t* b);
int StrnCmp(const char* a, const char* b, size_t n);
int StrnCmp(const wchar_t* a, const wchar_t* b, size_t n);
int StrnCmp(const wchar_t* a, const char* b, size_t n);
// Case-insensitive through towupper on wide characters. Null b: 1 (0 when a is
// null too); null a: -1; shorter first: -1; shorter second: 1; else the
// difference of the folded characters.
int StriCmp(const char* a, const char* b);
int StriCmp(const wchar_t* a, const wchar_t* b);
int StriCmp(const wchar_t* a, const char* b);
int StriCmp(const char* a, const wchar_t* b);
// As StriCmp over at most n characters; n == 0 compares the whole strings.
int StrniCmp(const char* a, const char* b, size_t n);
int StrniCmp(const wchar_t* a, const wchar_t* b, size_t n);
int StrniCmp(const wchar_t* a, const char* b, size_t n);
// Locale collation. Null b: 1 (0 when both null); null a: -1.
int StrColl(const char* a, const char* b);
int StrColl(const wchar_t* a, const wchar_t* b);
// First occurrence of needle; null when either is null or empty.
const char* StrStr(const char* hay, const char* needle);
char* StrStr(char* hay, const char* needle);
const wchar_t* StrStr(const wchar_t* hay, const wchar_t* needle);
wchar_t* StrStr(wchar_t* hay, const wchar_t* needle);
// W: wcschr. N: character-aware; a byte inside a multibyte character is never
// found; null for an empty or unconvertible string or character.
const char* StrChr(const char* s, int c);
char* StrChr(char* s, int c);
const wchar_t* StrChr(const wchar_t* s, wchar_t c);
wchar_t* StrChr(wchar_t* s, wchar_t c);
// Last occurrence. The forms with rc store 0, or 207 when s does not convert.
const char* StrrChr(const char* s, int c);
char* StrrChr(char* s, int c);
const char* StrrChr(const char* s, int c, int* rc);
char* StrrChr(char* s, int c, int* rc);
const wchar_t* StrrChr(const wchar_t* s, wchar_t c);
wchar_t* StrrChr(wchar_t* s, wchar_t c);
const wchar_t* StrrChr(const wchar_t* s, wchar_t c, int* rc);
wchar_t* StrrChr(wchar_t* s, wchar_t c, int* rc);
// Case-insensitive search for one character (StrpBrk with {lower, upper}).
const char* StriChr(const char* s, int c);
char* StriChr(char* s, int c);
const wchar_t* StriChr(const wchar_t* s, wchar_t c);
wchar_t* StriChr(wchar_t* s, wchar_t c);
// First character of s that is in set; null when either is null or empty.
const char* StrpBrk(const char* s, const char* set);
char* StrpBrk(char* s, const char* set);
const wchar_t* StrpBrk(const wchar_t* s, const wchar_t* set);
wchar_t* StrpBrk(wchar_t* s, const wchar_t* set);
// Span; 0 when either is null or empty. The N forms return bytes.
size_t StrSpn(const char* s, const char* set);
size_t StrSpn(const wchar_t* s, const wchar_t* set);
size_t StrcSpn(const char* s, const char* set);
size_t StrcSpn(const wchar_t* s, const wchar_t* set);
// In-place tokenizer in the manner of strtok. Process-wide state per width:
// one tokenization per width at a time in the process.
char* StrTok(char* text, const char* delims);
wchar_t* StrTok(wchar_t* text, const wchar_t* delims);

// ---- Case and classes ----------------------------------------------------
// Locale case folding in place; null ignored. Return s.
char* StrUpper(char* s);
wchar_t* StrUpper(wchar_t* s);
char* StrLower(char* s);
wchar_t* StrLower(wchar_t* s);
char* StrnUpper(char* s, size_t n);
wchar_t* StrnUpper(wchar_t* s, size_t n);
// ASCII letters only, the same in every locale; null ignored. Return s.
char* StrUpper7Bit(char* s);
wchar_t* StrUpper7Bit(wchar_t* s);
char* StrLower7Bit(char* s);
wchar_t* StrLower7Bit(wchar_t* s);
// 1 when the string has no upper-case (IsStrLower) / lower-case letter; 1 for null.
int IsStrLower(const char* s);
int IsStrLower(const wchar_t* s);
int IsStrUpper(const char* s);
int IsStrUpper(const wchar_t* s);
// Locale classification; non-zero for true. The int forms take a byte value
// (or EOF) as the ctype functions do.
int IsSpace(char c);
int IsSpace(wchar_t c);
int IsSpace(int c);
int IsAlpha(char c);
int IsAlpha(wchar_t c);
int IsAlpha(int c);
int IsDigit(char c);
int IsDigit(wchar_t c);
int IsDigit(int c);
int IsLower(char c);
int IsLower(wchar_t c);
int IsLower(int c);
int IsUpper(char c);
int IsUpper(wchar_t c);
int IsUpper(int c);
int IsPrint(char c);
int IsPrint(wchar_t c);
int IsPrint(int c);
int IsAlnum(char c);
int IsAlnum(wchar_t c);
int IsAlnum(int c);
int IsCntrl(char c);
int IsCntrl(wchar_t c);
int IsCntrl(int c);
int IsGraph(char c);
int IsGraph(wchar_t c);
int IsGraph(int c);
char ToLower(char c);
wchar_t ToLower(wchar_t c);
int ToLower(int c);
char ToUpper(char c);
wchar_t ToUpper(wchar_t c);
int ToUpper(int c);
// Replace every `from` by `to` in place; a string of 1,279 characters or more
// is cut to 1,279 and nothing is replaced. Null ignored. Returns s.
char* ReplaceChar(char* s, char from, char to);
wchar_t* ReplaceChar(wchar_t* s, wchar_t from, wchar_t to);

// ---- Numbers -------------------------------------------------------------
long StrToL(const char* s, char** end, int base);
long StrToL(const wchar_t* s, wchar_t** end, int base);
double StrToD(const char* s, char** end);
double StrToD(const wchar_t* s, wchar_t** end);
unsigned long StrToUl(const char* s, char** end, int base);
unsigned long StrToUl(const wchar_t* s, wchar_t** end, int base);
long long StrToLL(const char* s, char** end, int base);
long long StrToLL(const wchar_t* s, wchar_t** end, int base);
unsigned long long StrToUll(const char* s, char** end, int base);
unsigned long long StrToUll(const wchar_t* s, wchar_t** end, int base);
// Not supported on this platform: return -1 and convert nothing.
int cvtFromWide(const wchar_t* wide, unsigned char* bytes, int length);
int cvtToWide(wchar_t* wide, const unsigned char* bytes, int length);
