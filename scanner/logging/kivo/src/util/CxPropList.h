// A string-to-string property list with unique keys (all zero means empty).
#pragma once

#include <stdint.h>

struct CxPropListEntry {
  char* key;
  char* value;
};

struct CxPropList {
  int32_t count;
  int32_t capacity;
  CxPropListEntry* entries;
};

// (list, index); past the end it becomes (null, 0).
struct CxPropListIter {
  CxPropList* list;
  int32_t index;
};

// Stores a copy of value under key (replacing an old value); a new key goes at the end.
bool CxPropListPutStr(CxPropList* list, const char* key, const char* value);
// The stored value (still the list's), or null; *found tells whether the key exists.
const char* CxPropListPeekStr(const CxPropList* list, const char* key, bool* found);
char* CxPropListCopyStr(const CxPropList* list, const char* key, bool* found);
bool CxPropListHasKey(const CxPropList* list, const char* key);
// The last entry moves into the removed one's place.
bool CxPropListRemove(CxPropList* list, const char* key);
void CxPropListDiscard(CxPropList* list);

// Reads a properties file into the list; false for a null list or when the file does
// not read whole (the properties before the fault stay).
bool CxPropListRead(const char* path, CxPropList* list);
// The properties reader: into the list, or into the log manager's configurations for a
// null list (a key is cut at its last "." into configuration and property).
bool ccgDoReadProps(const char* path, CxPropList* list);

CxPropListIter CxPropListIterator(CxPropList* list);
bool CxPropListIterHasNext(CxPropListIter it);
CxPropListIter CxPropListIterNext(CxPropListIter it);
const char* CxPropListIterPeekKey(CxPropListIter it);
const char* CxPropListIterPeekVal(CxPropListIter it);
char* CxPropListIterCopyKey(CxPropListIter it);
char* CxPropListIterCopyVal(CxPropListIter it);
