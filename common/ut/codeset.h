// Locale, language and code set of the process, the iconv converters, and the
// conversions between the local code set, wide characters (4 bytes) and UTF-8.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdio>
#include <cwchar>

// Result of psEnvInit.
enum dsNLSCode_t : int {
  NLS_UNSUPPORTED = 1,  // the language has no catalogue: English is used
  NLS_SUPPORTED = 4,
};

enum : size_t { PS_NLS_NAME_SIZE = 85 };  // 84 characters and the terminator

extern char Locale[PS_NLS_NAME_SIZE];     // LANG, or the LC_MESSAGES locale, or "C"
extern char Language[PS_NLS_NAME_SIZE];   // Locale up to its first ".", mapped
extern char CodePage[PS_NLS_NAME_SIZE];   // the code set, possibly replaced by "UTF-8"
extern char zorLocale[PS_NLS_NAME_SIZE];  // Language upper-cased when supported, else empty
extern int CodePageId;                    // 819, 850 or 367

// The CodePageId of a code-set name: 819 for ISO 8859-1, 850 for code page 850
// (under any name iconv knows it by), 367 otherwise.
int codePageIdOfCodeSet(const char* codeSet);
extern dsNLSCode_t actualNLSCode;         // the last result of psEnvInit

// The converters: (iconv_t)-1 could not be opened, (iconv_t)0 not needed.
struct psNlsInfo_t {
  iconv_t localToUcs;   // local -> "UCS-2" (old mode: local -> "UTF-8")
  iconv_t ucsToLocal;   // "UCS-2" -> local (old mode: "UTF-8" -> local)
  iconv_t utf8ToUcs4;   // -1 (old mode: "UTF-8" -> "UCS-4")
  iconv_t ucs4ToUtf8;   // -1 (old mode: "UCS-4" -> "UTF-8")
  iconv_t utf8ToLocal;  // "UTF-8" -> local for the catalogue, or 0 (old mode: 0)
};
extern psNlsInfo_t* psNlsInfo;  // null until psNlsInit

// Decides locale, language and code set; choice 1 also sets the process locale
// from the environment.
dsNLSCode_t psEnvInit(int choice);
// Opens the converters once: 0, or -1 when the record cannot be allocated.
int psNlsInit();
int psNlsInitOldConverters();
// Closes the open converters and frees the record; 0.
int psNlsTerm();

// Narrow (length in bytes) to wide; outSize in bytes; *bytesOut the bytes written
// (4 per character).  0 or -1.  Never writes past outSize.
int psLocalToUcs(const char* in, size_t inLength, wchar_t* out, size_t outSize, size_t* bytesOut);
// Wide copy of length characters and a terminator, bounded by outSize bytes.
int psLocalToUcs(const wchar_t* in, size_t length, wchar_t* out, size_t outSize, size_t* bytesOut);
int psLocalToUcsIconv(const char* in, size_t inLength, wchar_t* out, size_t outSize, size_t* bytesOut);

// Wide (length in characters) to narrow in at most outSize bytes, terminated.
// A character without a local form becomes "?".  0, or -1 (two-step form only).
int psUcsToLocal(const wchar_t* in, size_t length, char* out, size_t outSize);
int psUcsToLocal(const wchar_t* in, char* out, size_t outSize);
// Wide copies: length characters and a terminator (out holds length + 1); at most
// size - 1 characters and a terminator.
int psUcsToLocal(const wchar_t* in, size_t length, wchar_t* out);
int psUcsToLocal(const wchar_t* in, wchar_t* out, size_t size);
int psUcsToLocalIconv(const wchar_t* in, size_t length, char* out, size_t outSize);

// UTF-8 (length in bytes) to the local code set, terminated; *count the input
// length less the irreversible conversions.  0, or -1 when input is left over.
int psUTF8ToLocal(const char* in, size_t inLength, char* out, size_t outSize, size_t* count);

// One character from the stream (or -1); one character to the stream.
wint_t psGetwc(FILE* stream);
void psPutwc(wchar_t c, FILE* stream);

// Nothing to do on this platform.
int psSetCodePage(int codePage);                 // 0
void psOEMToAnsi(char* text);                    // nothing
char* psConvertOemString(char* text);            // text
int psDoesWcsMapToMbs(const wchar_t* text);      // 1
