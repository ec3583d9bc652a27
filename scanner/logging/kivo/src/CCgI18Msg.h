// Catalogue messages with typed parameters, their binding into UTF-8 text, the typed
// parameters themselves, and the text services as the toolkit starts and uses them.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"
#include "scanner/logging/kivo/src/pur/pur.h"

// ---- messages (CCg forms take the API lock)

// Copies of both strings (null stays null), no parameters, no locale.
CCgI18Msg* ccgIntlAllocI18Msg(const char* catalogue, int32_t set, int32_t key, const char* text);
CCgI18Msg* CCgAllocI18Msg(const char* catalogue, int32_t set, int32_t key, const char* text);
// A deep copy sharing the locale handle; null for null.
CCgI18Msg* ccgIntlCopyI18Msg(const CCgI18Msg* message);
CCgI18Msg* CCgCopyI18Msg(const CCgI18Msg* message);
void ccgIntlFreeI18Msg(CCgI18Msg* message);
void CCgFreeI18Msg(CCgI18Msg* message);

// Append one parameter (the list keeps its own copy).  A long keeps its low 32 bits.
void ccgIntlAddI18MsgParmBool(CCgI18Msg* message, bool value);
void ccgIntlAddI18MsgParmChar(CCgI18Msg* message, char value);
void ccgIntlAddI18MsgParmInt(CCgI18Msg* message, int32_t value);
void ccgIntlAddI18MsgParmLong(CCgI18Msg* message, int64_t value);
void ccgIntlAddI18MsgParmFloat(CCgI18Msg* message, float value);
void ccgIntlAddI18MsgParmDouble(CCgI18Msg* message, double value);
void ccgIntlAddI18MsgParmString(CCgI18Msg* message, const char* value);
void CCgAddI18MsgParmBool(CCgI18Msg* message, bool value);
void CCgAddI18MsgParmChar(CCgI18Msg* message, char value);
void CCgAddI18MsgParmInt(CCgI18Msg* message, int32_t value);
void CCgAddI18MsgParmLong(CCgI18Msg* message, int64_t value);
void CCgAddI18MsgParmFloat(CCgI18Msg* message, float value);
void CCgAddI18MsgParmDouble(CCgI18Msg* message, double value);
void CCgAddI18MsgParmString(CCgI18Msg* message, const char* value);
// Appends a copy of a parameter as it is.
void ccgIntlAddI18MsgParm(CCgI18Msg* message, const CCgParm* parm);
// The message's parameter list, created when absent.
CCgParmList* ccgGetI18MsgParmList(CCgI18Msg* message);

// The bound text, a new UTF-8 string; null for null.  The catalogue's template is used
// when it fits the parameters, else the default text filled with them, else the default
// text as it is.
char* ccgIntlBindI18Msg(CCgI18Msg* message);
char* CCgBindI18Msg(CCgI18Msg* message);

// No lock; a null message is ignored.
void CCgSetI18MsgCat(CCgI18Msg* message, const char* name);
void CCgSetI18MsgTxt(CCgI18Msg* message, const char* text);
void CCgSetI18MsgSet(CCgI18Msg* message, int32_t set);
void CCgSetI18MsgKey(CCgI18Msg* message, int32_t key);
void ccgSetI18MsgLocale(CCgI18Msg* message, const char* locale);

// ---- text services

int ccgI18InitTis();
int ccgI18UninitTis();
// UTF-8 text written in the default code set (at most 4,095 bytes of it).
int ccgI18PrintUTF8AsLocal(FILE* stream, const char* text);
uc_ch_t* ccgI18GetCs1047();
uc_ch_t* ccgI18GetCs37();
char* ccgI18Str1047ToUTF8(const char* text);
char* ccgI18Str37ToUTF8(const char* text);
char* ccgI18StrUTF8To1047(const char* text);
char* ccgI18StrUTF8To37(const char* text);

// ---- parameters

// A copy (the string duplicated); null for null or when memory runs out.
CCgParm* CCgCopyParm(const CCgParm* parm);
void CCgFreeParm(CCgParm* parm);
// Equal type and value; NaN equals nothing, two nulls are equal.
bool CCgCmpParms(const CCgParm* a, const CCgParm* b);
// The value formatted alone (null format: the type's default); null for an unknown type.
char* ccgParmToUTF8Str(const char* format, const CCgParm* parm);
char* ccgParmToLocalStr(const char* format, const CCgParm* parm);
char* ccgPrintfParm(...);
// The template filled with the parameters in argument order; null when the template does
// not parse or its conversions do not fit the parameters (too few, another kind, %n).
char* CCgAprintf(const char* templ, CCgParmList* parms);

// Fills message parameters from the arguments a printf format describes.  Nothing is
// added unless the result is CCG_PRINTF_PARMS_OK.
enum {
  CCG_PRINTF_PARMS_OK = 0,
  CCG_PRINTF_PARMS_BAD_FORMAT = 1,   // does not parse, or asks for %n
  CCG_PRINTF_PARMS_NO_CARRIER = 2,   // wide strings: no parameter type carries them
};
int ccgI18MsgParmsFromPrintf(CCgI18Msg* message, const char* format, va_list args);
