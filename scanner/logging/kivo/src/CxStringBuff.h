// The growable text buffer of the logging library (all zero means empty).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "scanner/logging/kivo/src/pur/pur.h"

struct CxStringBuff {
  int32_t length;    // bytes of text, without the NUL
  int32_t capacity;  // bytes of storage
  char* text;        // owned: the text and a NUL, or null
};

// All return false on a null argument or a failed allocation, leaving the buffer as it was.
bool CxStringBuffAppendChar(CxStringBuff* b, char byte);
bool CxStringBuffAppendStr(CxStringBuff* b, const char* text);
// At most n bytes, stopping at the NUL; n = -1 means the whole text.
bool CxStringBuffAppendStrN(CxStringBuff* b, const char* text, int32_t n);
// The UTF-8 form (up to six bytes, the 31-bit form).
bool CxStringBuffAppendUTF32Char(CxStringBuff* b, uint32_t codePoint);
bool CxStringBuffAppendUCS2Char(CxStringBuff* b, uint32_t codeUnit);
bool CxStringBuffAppendInt32(CxStringBuff* b, int32_t value);
bool CxStringBuffAppendInt64(CxStringBuff* b, int64_t value);
bool CxStringBuffAppendUInt64(CxStringBuff* b, uint64_t value);
bool CxStringBuffAppendEBCDICInt64(CxStringBuff* b, int64_t value);
// 16-bit units converted one by one into the code set; with maxBytes other than -1 it
// stops before the character that would pass maxBytes.
bool CxStringBuffAppendWStrN(CxStringBuff* b, uc_ch_t* codeSet, const pur_wchar_t* text, int32_t maxBytes);
// Inserts at a byte position from 0 to the length.
bool CxStringBuffInsertStr(CxStringBuff* b, const char* text, int32_t position);
// The text (null without storage), now the caller's; the buffer is left empty.
char* CxStringBuffTakeStr(CxStringBuff* b);
const char* CxStringBuffPeekStr(const CxStringBuff* b);
char* CxStringBuffCopyStr(const CxStringBuff* b);
void CxStringBuffRestart(CxStringBuff* b);
void CxStringBuffDiscard(CxStringBuff* b);
// Shrinks the storage to length + 1; false when it had that size already.
bool CxStringBuffPack(CxStringBuff* b);
bool CxStringBuffChangeFromUTF8(uc_ch_t* codeSet, CxStringBuff* b);
bool CxStringBuffChangeToUTF8(uc_ch_t* codeSet, CxStringBuff* b);

// Room for n more bytes (the growth rule of the buffer).
bool CxStringBuffReserve(CxStringBuff* b, int32_t n);
