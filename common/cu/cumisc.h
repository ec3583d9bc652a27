// Variable fields of verbs: insertion with wildcard encoding and code-set
// conversion, checked extraction, upper-casing, the delimiter move between the
// directory and name parts of a path, and the length check of a path.
//
// The extraction helpers never return an error: they throw the return code as an
// int (136 invalid field or destination too small, 102 out of memory), which the
// verb decoder catches.
#pragma once

#include <cwchar>

#include "common/ut/base/clitype.h"

class Sess_o;
struct fileSpec_t;

// Wildcard handling of an inserted text.
typedef int encode_t;
enum : int { DOENCODE = 0, NOENCODE = 1, SELECTENCODE = 2 };

enum : unsigned {
  CU_MAX_HL = 6000,          // directory part of a path, bytes
  CU_MAX_LL = 512,           // name part of a path, bytes
  CU_MAX_INSERT_MB = 2050,   // an inserted wide text's local form, bytes
  CU_UTF8_TAG_LEN = 8,
};
extern const unsigned char cuUtf8Tag[CU_UTF8_TAG_LEN];  // 01 FF FE 11 FF FF FF FE

// Inserts a text field at dest and stores its byte length; 0.  The source is
// changed in place by the encoding steps: pass a working copy.
int cuInsertVerb(unsigned char kind, encode_t enc, wchar_t* src, char* dest, unsigned long* length,
                 Sess_o* sess, unsigned char unicode, cliType_t clientType, int mainframeName);
int cuInsertVerb(unsigned char kind, encode_t enc, wchar_t* src, char* dest, unsigned long* length,
                 int kind12Switch, unsigned char unicode, unsigned char serverCS, int mainframeName);
int cuInsertVerb(unsigned char kind, encode_t enc, char* src, char* dest, unsigned long* length, Sess_o* sess,
                 unsigned char unicode, cliType_t clientType, int mainframeName);
int cuInsertVerb(unsigned char kind, encode_t enc, char* src, char* dest, unsigned long* length,
                 int kind12Switch, unsigned char unicode, unsigned char serverCS);

// true when the descriptor vchar describes bytes inside the verb for a data area
// at dataP; otherwise writes the diagnostic and gives false.
bool cuIsValidVcharFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                        const char* srcFile, unsigned line);

// A text field to a zero-terminated local string of at most destSize units
// (terminator included), converted from the field's code set.
void cuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                        const unsigned char* dataP, char* dest, unsigned destSize, Sess_o* sess,
                        unsigned char unicode, cliType_t clientType, const char* fieldName,
                        const char* srcFile, unsigned line);
void cuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                        const unsigned char* dataP, wchar_t* dest, unsigned destSize, Sess_o* sess,
                        unsigned char unicode, cliType_t clientType, const char* fieldName,
                        const char* srcFile, unsigned line);
// The same with the server code set and the kind-12 switch given.
void vscuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                          const unsigned char* dataP, char* dest, unsigned destSize, unsigned char serverCS,
                          int kind12Switch, unsigned char unicode, const char* fieldName, const char* srcFile,
                          unsigned line);
void vscuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                          const unsigned char* dataP, wchar_t* dest, unsigned destSize, unsigned char serverCS,
                          int kind12Switch, unsigned char unicode, const char* fieldName, const char* srcFile,
                          unsigned line);

// A field of big-endian 16-bit units as wide characters: a new array of
// *units + 1 characters (free() it), after the checks against destSize.
wchar_t* cuExtractUCSCommon(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                            unsigned destSize, unsigned* units, const char* fieldName, const char* srcFile,
                            unsigned line);
void cuExtractUCSFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                      char* dest, unsigned destSize, const char* fieldName, const char* srcFile, unsigned line);
void cuExtractUCSFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                      wchar_t* dest, unsigned destSize, const char* fieldName, const char* srcFile, unsigned line);

// A binary field copied to dest (destSize bytes); its length, 0 for an empty
// field or a null dest.
unsigned short cuVchar2MemFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                               void* dest, unsigned destSize, const char* fieldName, const char* srcFile,
                               unsigned line);
// The field's length and its first byte inside the verb (null when empty).
unsigned short cuGetVcharFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                              const unsigned char** field, const char* fieldName, const char* srcFile,
                              unsigned line);

// "*" <-> 0x18 and "?" <-> 0x19, in place.
void cuEncodePattern(char* text);
void cuEncodePattern(wchar_t* text);
void cuDecode(char* text);
void cuDecode(wchar_t* text);
// Encodes only an asterisk that stands for a whole last path component.
void cuSelectiveEncodePattern(char* text, long length);
void cuSelectiveEncodePattern(wchar_t* text, long length);

// Upper-cases a name in place unless mode is 4, fs is null or fs is case-sensitive.
void cuUpper(char* text, unsigned char mode, fileSpec_t* fs);
void vscuUpper(char* text);
char* testAndUpperCase(char* c);

// Moves the delimiter from the end of hl to the front of ll (ll's buffer holds
// one more byte), and back.
void cuExtractSlashHack(char* hl, char* ll, char delimiter);
void cuInsertSlashHack(char* hl, char** ll, char delimiter);

// 119 when the name is too long for a verb, else 0.
int checkLengthPath(const char* hl, const char* ll, unsigned char unicode);
