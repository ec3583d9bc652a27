/*
 * Decides which events go on to a filter's log hook. CCgBasicFilterFProcess checks that the object
 * is an enabled filter, asks the class's isLoggable and calls its log only on a yes. One such test
 * compares the event's level with the filter's own; the other matches the message identifier
 * against wildcard patterns and can drop repeats inside a time window. The second keeps its mode,
 * patterns and last-seen times in CCgMsgIdFilterVars, which its alloc, free and configuration
 * hooks manage. Configuration arrives one property name at a time, and names not handled here go
 * to CCgBasicObjectFCfgChange.
 */
#include "scanner/logging/kivo/src/CCgFilter.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCgEvent.h"
#include "scanner/logging/kivo/src/CCgFormatter.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgProps.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

const char kSeparators[] = " \t\n\r";

CCgMsgIdFilterVars* IdVars(CCgObject* f) { return f ? static_cast<CCgMsgIdFilterVars*>(f->vars) : nullptr; }

}  // namespace

// The number is tried first, so "30abc" gives 30. A name has only to begin the text, in either
// case: "warning" gives CCG_LEVEL_WARN. Null gives CCG_LEVEL_NONE and blank text gives 0, which
// the level filter takes as no limit.
CCgLevel CCgGetLevelFromString(const char* text) {
  if (!text) return CCG_LEVEL_NONE;
  int number = 0;
  int got = sscanf(text, "%d", &number);
  if (got == 1) return number;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (!*p) return 0;  // nothing to read
  static const struct {
    const char* name;
    CCgLevel level;
  } names[] = {{"FATAL", CCG_LEVEL_FATAL},     {"ERROR", CCG_LEVEL_ERROR},     {"WARN", CCG_LEVEL_WARN},
               {"INFO", CCG_LEVEL_INFO},       {"DEBUG_MIN", CCG_LEVEL_DEBUG_MIN}, {"MIN", CCG_LEVEL_DEBUG_MIN},
               {"DEBUG_MID", CCG_LEVEL_DEBUG_MID}, {"MID", CCG_LEVEL_DEBUG_MID}, {"DEBUG_MAX", CCG_LEVEL_DEBUG_MAX},
               {"MAX", CCG_LEVEL_DEBUG_MAX}, {"ALL", CCG_LEVEL_ALL},         {"OFF", CCG_LEVEL_OFF}};
  for (const auto& n : names)
    if (strncasecmp(text, n.name, strlen(n.name)) == 0) return n.level;
  return CCG_LEVEL_NONE;
}

void CCgLevelFilterFCfgChange(CCgObject* f, const char* property) {
  if (!f || !property) return;
  if (strcmp(property, "level") != 0) {
    CCgBasicObjectFCfgChange(f, property);
    return;
  }
  char* value = ccgIntlGetObjProp(f, property, nullptr);
  // Relaxed order is enough because the level stands alone: no other data is published through it.
  f->level.store(CCgGetLevelFromString(value), std::memory_order_relaxed);
  TosMemoryFree(value);
}

bool CCgLevelFilterFIsLoggable(CCgObject* f, CCgEvent* e) {
  if (!f || !e) return false;
  CCgLevel own = f->level.load(std::memory_order_relaxed);
  // A filter level of 0 and an event without a level both skip the comparison and pass. Otherwise
  // a larger number ranks higher, and an equal level passes.
  if (own == 0 || e->level == CCG_LEVEL_NONE) return true;
  return e->level >= own;
}

void CCgBasicFilterFProcess(CCgObject* f, CCgEvent* e) {
  if (!f || !e || !f->enabled.load(std::memory_order_relaxed) || ccgObjKind(f) != CCG_KIND_FILTER) return;
  if (!f->cls->isLoggable || !f->cls->log) return;
  if (f->cls->isLoggable(f, e)) f->cls->log(f, e);
}

// ---- message identifiers

CCgStringList* CCgMsgIdFilterGetStringList(const char* text) {
  CCgStringList* l = ccgIntlAllocStringList();
  if (!l) return nullptr;
  for (CCgStrTokIter it = CCgStrTokIterator(text, kSeparators); CCgStrTokIterHasNext(it); it = CCgStrTokIterNext(it)) {
    char* token = CCgStrTokIterGet(it);
    if (token) ccgIntlStringListAppend(l, token);
    TosMemoryFree(token);
  }
  return l;
}

// Splits the pattern at its stars and looks for the pieces from left to right, with pos just past
// the last one matched. For "AB*CD" and "ABxxCD", "AB" sets pos to 2, "CD" is found at 4, and pos
// becomes 6, the length of the text, so it matches.
bool CCgPatternMatch(const char* pattern, const char* text) {
  if (!pattern || !text) return false;
  std::vector<std::string> pieces;
  for (CCgStrTokIter it = CCgStrTokIterator(pattern, "*"); CCgStrTokIterHasNext(it); it = CCgStrTokIterNext(it)) {
    char* piece = CCgStrTokIterGet(it);
    if (piece) pieces.push_back(piece);
    TosMemoryFree(piece);
  }
  // No pieces means the pattern was empty or only stars, and it matches every text.
  if (pieces.empty()) return true;
  bool leadingStar = pattern[0] == '*';
  size_t textLen = strlen(text), patternLen = strlen(pattern);
  size_t pos = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    bool last = i + 1 == pieces.size();
    if (i == 0 && !leadingStar) {
      bool starts = textLen >= piece.size() && memcmp(text, piece.data(), piece.size()) == 0;
      // A longer pattern than its only piece means a star follows, so "AB*" accepts "ABC" here,
      // while plain "AB" goes on to the test for equality.
      if (starts && (!last || patternLen > piece.size())) {
        pos = piece.size();
        continue;
      }
      // Only the whole text equal to a pattern without stars matches now.
      return starts && textLen == piece.size() && last && patternLen == piece.size();
    }
    const char* found = pos <= textLen ? strstr(text + pos, piece.c_str()) : nullptr;
    if (!found) return false;
    pos = (size_t)(found - text) + piece.size();
    if (last && pos != textLen) return false;
  }
  return true;
}

bool CCgMsgIdFilterMatchMsgId(CCgStringList* patterns, const char* identifier) {
  if (!patterns || !identifier) return false;
  for (CCgStringListNode* n = patterns->head; n; n = n->next)
    if (CCgPatternMatch(n->value, identifier)) return true;
  return false;
}

void* CCgMsgIdFilterFAllocVars() {
  // Zeroed memory leaves repeatTime at 0, so repeats are not dropped until msgIdRepeatTime is set.
  // The defaults block identifiers that end in W or I.
  CCgMsgIdFilterVars* v = static_cast<CCgMsgIdFilterVars*>(TosMemoryCalloc(1, sizeof(CCgMsgIdFilterVars)));
  if (!v) return nullptr;
  v->mode = 1;
  v->patterns = CCgMsgIdFilterGetStringList("*W *I");
  v->identifierFormatter = ccgIntlGetObject("msgFormatter", "ccg_xmlformatter");
  v->lastSeen = ccgIntlAllocStringToStringMap();
  return v;
}

void CCgMsgIdFilterFFreeVars(void* vars) {
  CCgMsgIdFilterVars* v = static_cast<CCgMsgIdFilterVars*>(vars);
  if (!v) return;
  ccgIntlFreeStringList(v->patterns);
  ccgIntlFreeStringToStringMap(v->lastSeen);
  ccgIntlReleaseObject(v->identifierFormatter);
  TosMemoryFree(v);
}

void CCgMsgIdFilterFCfgChange(CCgObject* f, const char* property) {
  CCgMsgIdFilterVars* v = IdVars(f);
  if (!v || !property) return;
  // A property that is not set changes nothing.
  if (strcmp(property, "mode") == 0) {
    char* value = ccgIntlGetObjProp(f, property, nullptr);
    if (!value) return;
    if (strcasecmp(value, "BLOCK") == 0) {
      v->mode = 1;
    } else if (strcasecmp(value, "PASSTHRU") == 0) {
      v->mode = 2;
    } else {
      ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgBadMode, CCG_PARM_STRING, f->name, CCG_PARM_STRING, value);
      v->mode = 1;
    }
    TosMemoryFree(value);
  } else if (strcmp(property, "msgIds") == 0) {
    char* value = ccgIntlGetObjProp(f, property, nullptr);
    if (!value) return;
    // The new patterns replace the whole old list; they are not merged with it.
    ccgIntlFreeStringList(v->patterns);
    v->patterns = CCgMsgIdFilterGetStringList(value);
    TosMemoryFree(value);
  } else if (strcmp(property, "msgIdRepeatTime") == 0) {
    bool found = false;
    int64_t ms = ccgIntlGetObjPropLong(f, property, &found);
    if (found) v->repeatTime = ms;
  } else {
    CCgBasicObjectFCfgChange(f, property);
  }
}

bool CCgMsgIdFilterFIsLoggable(CCgObject* f, CCgEvent* e) {
  CCgMsgIdFilterVars* v = IdVars(f);
  if (!f || !e || !v) return false;
  // The identifier is worked out once and kept in the event. An event without one gets an empty
  // string, not null, so later calls do not bind the message again.
  if (!e->msgId) ccgPDXMLFormatterCacheMessageID(v->identifierFormatter, e);
  const char* id = e->msgId ? e->msgId : "";
  bool matched = CCgMsgIdFilterMatchMsgId(v->patterns, id);
  bool pass = v->mode == 2 ? matched : !matched;
  // An event without an identifier has nothing to be recognised by, so the repeat check leaves it
  // out.
  if (!pass || !*id || v->repeatTime <= 0) return pass;
  bool found = false;
  int64_t last = CCgGetMapPropLong(v->lastSeen, id, &found);
  char* text = CCgGetMapProp(v->lastSeen, id, nullptr);
  bool known = text != nullptr;
  TosMemoryFree(text);
  if (!found) last = 0;  // an entry that is no number counts as time 0
  // With a last time of 1000 and a repeat time of 5000, an event at 5999 is dropped and one at
  // 6000 passes. A dropped event does not move the stored time, so a steady stream still gets one
  // event through per window.
  if (known && e->time < last + v->repeatTime) return false;
  char stamp[24];
  snprintf(stamp, sizeof stamp, "%lld", (long long)e->time);
  CCgSetMapProp(v->lastSeen, id, stamp);
  return true;
}
