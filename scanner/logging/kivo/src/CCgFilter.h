// Filters: "ccg_levelfilter" compares levels, "ccg_msgidfilter" blocks or passes events
// by their message identifier and can drop repeats within a time window.  Also the level
// names and the wildcard match of identifiers.
#pragma once

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

// A decimal number, else the first matching level name by its prefix; -9999 otherwise.
CCgLevel CCgGetLevelFromString(const char* text);

void CCgLevelFilterFCfgChange(CCgObject* filter, const char* property);
bool CCgLevelFilterFIsLoggable(CCgObject* filter, CCgEvent* event);
void CCgBasicFilterFProcess(CCgObject* filter, CCgEvent* event);

struct CCgMsgIdFilterVars {
  int32_t mode;  // 1 block, 2 pass through
  CCgStringList* patterns;
  CCgObject* identifierFormatter;
  int64_t repeatTime;
  CCgStringToStringMap* lastSeen;
};

void* CCgMsgIdFilterFAllocVars();
void CCgMsgIdFilterFFreeVars(void* vars);
void CCgMsgIdFilterFCfgChange(CCgObject* filter, const char* property);
bool CCgMsgIdFilterFIsLoggable(CCgObject* filter, CCgEvent* event);
CCgStringList* CCgMsgIdFilterGetStringList(const char* text);
bool CCgMsgIdFilterMatchMsgId(CCgStringList* patterns, const char* identifier);
// "*" matches any run; the last piece must end the text.
bool CCgPatternMatch(const char* pattern, const char* text);
