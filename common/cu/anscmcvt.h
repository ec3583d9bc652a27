// Code sets of verb text fields: the per-kind rule table, the ASCII/EBCDIC byte
// tables, the decision which code set a field uses in a session, and the converters
// between wide characters and the big-endian 16-bit units of Unicode verb fields.
#pragma once

#include "common/string/tokutil.h"  // ebcdictoascii
#include "common/ut/base/clitype.h"

class Sess_o;

// Code-set numbers; 0 is unknown (converting to or from it changes nothing).
enum : unsigned char { CS_UNKNOWN = 0, CS_ASCII = 21, CS_EBCDIC = 22 };

enum : unsigned { FIELD_KIND_COUNT = 28, PS_UCS_WORK_CHARS = 8192 };

// One byte per field kind: high nibble the code set (0x10 the server's, 0x20/0x40
// ASCII, 0x80 EBCDIC), low nibble the Unicode class (4: UTF-8 with the tag).
extern const unsigned char UnicodeVerbSet[FIELD_KIND_COUNT];
extern const unsigned char asciitoebcdic[256];

// 1 when fields of this kind travel as tagged UTF-8 in a unicode-enabled exchange.
int KindIsUtf8(unsigned char kind);

// Converts length bytes in place between code sets 21 and 22; equal sets change
// nothing; 0x18 and 0x19 (encoded wildcards) are never converted; other pairs
// change nothing and trace under TR_VERBINFO.
void cvtCharSet(unsigned char from, unsigned char to, char* bytes, unsigned long length);
// EBCDIC to ASCII in place when serverCS is 22.
void Cvt2ClientCS(int serverCS, char* bytes, unsigned long length);
// ASCII to EBCDIC in place when serverCS is 22.
void Cvt2ServerCS(int serverCS, unsigned char* bytes, unsigned long length);

// The kind's code set by the high-nibble rule (0 for a kind beyond the table).
unsigned char GetFieldCS(unsigned char kind, Sess_o* sess);
unsigned char GetFieldCS(unsigned char kind, unsigned char serverCS);
// The code set a field of this kind uses in the session (attributes 10 and 22).
unsigned char ConversionCheck(unsigned char kind, Sess_o* sess, cliType_t clientType);
// The same without a session: kind12Switch stands for attribute 22.
unsigned char ConversionCheck(unsigned char kind, int kind12Switch, unsigned char serverCS);

// Writes the zero-terminated wide text as big-endian 16-bit units (terminator
// included) to out and copies the units over the start of the text.
void Cvt2NfUcs(wchar_t* text, unsigned short* out);
// The same in place; the text stays unchanged when no temporary can be had.
void Cvt2NfUcs(wchar_t* text);
// Big-endian 16-bit units up to a zero unit, in place, to a zero-terminated wide
// text (the buffer holds 4 bytes per unit plus 4).  0; 136 when no zero unit lies
// within the 8,192-unit work area (nothing changed), 102 without memory.
int Cvt2PsUcs(wchar_t* buffer);
// Swaps the two low-order bytes of every wide character up to the terminator.
void Cvt2LocalUcs(wchar_t* text);
