// Typed access to string-to-string property maps, the conversions between texts and typed
// values, and the string-token iterator.  No lock is taken: the callers hold the API lock.
#pragma once

#include <stdint.h>

#include "scanner/logging/kivo/src/CCgCollections.h"

// A copy of the value (null when absent); *found: whether a value came back.  A null map
// reads as empty.
char* CCgGetMapProp(CCgStringToStringMap* map, const char* key, bool* found);
// The value read by the conversion of the type; *found only when the key exists and
// its text parses.
bool CCgGetMapPropBool(CCgStringToStringMap* map, const char* key, bool* found);
char CCgGetMapPropChar(CCgStringToStringMap* map, const char* key, bool* found);
int32_t CCgGetMapPropInt(CCgStringToStringMap* map, const char* key, bool* found);
int64_t CCgGetMapPropLong(CCgStringToStringMap* map, const char* key, bool* found);
float CCgGetMapPropFloat(CCgStringToStringMap* map, const char* key, bool* found);
double CCgGetMapPropDouble(CCgStringToStringMap* map, const char* key, bool* found);

// Stores copies; false for a null map or key or when memory runs out.
bool CCgSetMapProp(CCgStringToStringMap* map, const char* key, const char* value);
// "true" when flag is 1, else "false".
bool CCgSetMapPropBool(CCgStringToStringMap* map, const char* key, int flag);
// The parameter texts: the character itself, "%d", "%f"; a long as the "%d" text of its
// low 32 bits.
void CCgSetMapPropChar(CCgStringToStringMap* map, const char* key, char value);
void CCgSetMapPropInt(CCgStringToStringMap* map, const char* key, int32_t value);
void CCgSetMapPropLong(CCgStringToStringMap* map, const char* key, int64_t value);
void CCgSetMapPropFloat(CCgStringToStringMap* map, const char* key, float value);
void CCgSetMapPropDouble(CCgStringToStringMap* map, const char* key, double value);

// "true"/"false" in any case; anything else is not found.
bool ccgPropStrToBool(const char* text, bool* found);
// The first character (0 for the empty text), found unless the text is null.
char ccgPropStrToChar(const char* text, bool* found);
// sscanf with %d, %lld, %f, %lf: leading blanks are skipped, trailing text ignored.
int32_t ccgPropStrToInt32(const char* text, bool* found);
int64_t ccgPropStrToInt64(const char* text, bool* found);
float ccgPropStrToFloat32(const char* text, bool* found);
double ccgPropStrToFloat64(const char* text, bool* found);

// The remaining text and the delimiter set, both borrowed.  A loop of HasNext, Get and
// Next yields the runs of non-delimiters; with no delimiters every character is a token.
struct CCgStrTokIter {
  const char* text;
  const char* delimiters;
};
CCgStrTokIter CCgStrTokIterator(const char* text, const char* delimiters);
bool CCgStrTokIterHasNext(CCgStrTokIter it);
// A new string, or null.
char* CCgStrTokIterGet(CCgStrTokIter it);
CCgStrTokIter CCgStrTokIterNext(CCgStrTokIter it);
