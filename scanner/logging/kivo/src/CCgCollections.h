// The toolkit's collections: doubly linked chains in insertion order, searched linearly.
// Groups are sets, maps hold each string key once, lists are counted and may be sorted.
// An iterator is a node of the live collection (null past the end); the collection may
// change under it only through IterRem, whose result is where to continue.
//
// Each type has its operations twice: CCg... takes the API lock (and gives 0 or null when
// it cannot), ccgIntl... does not.  GetLink, GetIndex and RemLink take no lock.
#pragma once

#include <stddef.h>

#include "scanner/logging/kivo/src/CCgTypes.h"

// What all three templates share: allocation, release and walking.
#define CCG_DECLARE_COMMON(N)                                 \
  typedef CCg##N##Node* CCg##N##Iter;                         \
  CCg##N* CCgAlloc##N();                                      \
  CCg##N* ccgIntlAlloc##N();                                  \
  void CCgFree##N(CCg##N* c);                                 \
  void ccgIntlFree##N(CCg##N* c);                             \
  CCg##N##Iter CCg##N##Iterator(CCg##N* c);                   \
  CCg##N##Iter ccgIntl##N##Iterator(CCg##N* c);               \
  bool CCg##N##IterHasNext(CCg##N##Iter position);            \
  bool ccgIntl##N##IterHasNext(CCg##N##Iter position);        \
  CCg##N##Iter CCg##N##IterNext(CCg##N##Iter position);       \
  CCg##N##Iter ccgIntl##N##IterNext(CCg##N##Iter position);

// Group N of stored values V, taking P, handing out H (acquired or copied).
#define CCG_DECLARE_GROUP(N, V, P, H)                          \
  struct CCg##N;                                               \
  struct CCg##N##Node {                                        \
    CCg##N##Node* next;                                        \
    CCg##N##Node* prev;                                        \
    V value;                                                   \
    CCg##N* owner;                                             \
  };                                                           \
  struct CCg##N {                                              \
    CCg##N##Node* head;                                        \
    CCg##N##Node* tail;                                        \
  };                                                           \
  CCG_DECLARE_COMMON(N)                                        \
  bool CCg##N##Add(CCg##N* g, P value);                        \
  bool ccgIntl##N##Add(CCg##N* g, P value);                    \
  bool CCg##N##Rem(CCg##N* g, P value);                        \
  bool ccgIntl##N##Rem(CCg##N* g, P value);                    \
  H CCg##N##IterGet(CCg##N##Iter position);                    \
  H ccgIntl##N##IterGet(CCg##N##Iter position);                \
  CCg##N##Iter CCg##N##IterRem(CCg##N##Iter position);         \
  CCg##N##Iter ccgIntl##N##IterRem(CCg##N##Iter position);     \
  CCg##N##Iter CCg##N##GetLink(CCg##N* g, P value);

// Map N from string keys to V.
#define CCG_DECLARE_MAP(N, V, P, H)                                    \
  struct CCg##N;                                                       \
  struct CCg##N##Node {                                                \
    CCg##N##Node* next;                                                \
    CCg##N##Node* prev;                                                \
    char* key;                                                         \
    V value;                                                           \
    CCg##N* owner;                                                     \
  };                                                                   \
  struct CCg##N {                                                      \
    CCg##N##Node* head;                                                \
    CCg##N##Node* tail;                                                \
  };                                                                   \
  CCG_DECLARE_COMMON(N)                                                \
  CCg##N* CCgCopy##N(CCg##N* m);                                       \
  CCg##N* ccgIntlCopy##N(CCg##N* m);                                   \
  bool CCg##N##Put(CCg##N* m, const char* key, P value);               \
  bool ccgIntl##N##Put(CCg##N* m, const char* key, P value);           \
  H CCg##N##Get(CCg##N* m, const char* key);                           \
  H ccgIntl##N##Get(CCg##N* m, const char* key);                       \
  void CCg##N##Rem(CCg##N* m, const char* key);                        \
  void ccgIntl##N##Rem(CCg##N* m, const char* key);                    \
  bool CCg##N##HasKey(CCg##N* m, const char* key);                     \
  bool ccgIntl##N##HasKey(CCg##N* m, const char* key);                 \
  char* CCg##N##IterGetKey(CCg##N##Iter position);                     \
  char* ccgIntl##N##IterGetKey(CCg##N##Iter position);                 \
  H CCg##N##IterGetVal(CCg##N##Iter position);                         \
  H ccgIntl##N##IterGetVal(CCg##N##Iter position);                     \
  CCg##N##Node* ccgIntl##N##GetNode(CCg##N* m, const char* key);       \
  void ccgIntl##N##RemNode(CCg##N* m, CCg##N##Node* node);

// List N of V; GetIndex lends the stored value.
#define CCG_DECLARE_LIST(N, V, P, H)                                      \
  struct CCg##N;                                                          \
  struct CCg##N##Node {                                                   \
    CCg##N##Node* next;                                                   \
    CCg##N##Node* prev;                                                   \
    V value;                                                              \
    CCg##N* owner;                                                        \
  };                                                                      \
  struct CCg##N {                                                         \
    CCg##N##Node* head;                                                   \
    CCg##N##Node* tail;                                                   \
    int32_t count;                                                        \
  };                                                                      \
  CCG_DECLARE_COMMON(N)                                                   \
  CCg##N* CCgCopy##N(CCg##N* l);                                          \
  CCg##N* ccgIntlCopy##N(CCg##N* l);                                      \
  bool CCg##N##Append(CCg##N* l, P value);                                \
  bool ccgIntl##N##Append(CCg##N* l, P value);                            \
  H CCg##N##IterGet(CCg##N##Iter position);                               \
  H ccgIntl##N##IterGet(CCg##N##Iter position);                           \
  CCg##N##Iter CCg##N##IterRem(CCg##N##Iter position);                    \
  CCg##N##Iter ccgIntl##N##IterRem(CCg##N##Iter position);                \
  void CCgSort##N(CCg##N* l, int (*compare)(const void*, const void*));   \
  CCg##N##Iter CCg##N##GetLink(CCg##N* l, P value);                       \
  V CCg##N##GetIndex(CCg##N* l, int32_t index);                           \
  void CCg##N##RemLink(CCg##N* l, CCg##N##Iter node);

CCG_DECLARE_GROUP(ListenerGroup, CCgObject*, CCgObject*, CCgObject*)
CCG_DECLARE_GROUP(StringGroup, char*, const char*, char*)
CCG_DECLARE_MAP(StringToObjCfgMap, CCgObjCfg*, CCgObjCfg*, CCgObjCfg*)
CCG_DECLARE_MAP(StringToObjClassMap, CCgObjClass*, CCgObjClass*, CCgObjClass*)
CCG_DECLARE_MAP(StringToObjMap, CCgObject*, CCgObject*, CCgObject*)
CCG_DECLARE_MAP(StringToStringMap, char*, const char*, char*)
CCG_DECLARE_LIST(ParmList, CCgParm*, const CCgParm*, CCgParm*)
CCG_DECLARE_LIST(StringList, char*, const char*, char*)

// The value stored under key, still the map's (no copy); *found tells whether the key is
// there, so that a null value and a missing key differ.
const char* ccgIntlStringToStringMapPeek(CCgStringToStringMap* m, const char* key, bool* found);
