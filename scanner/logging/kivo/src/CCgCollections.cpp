// The three collection templates and their eight members.  A member differs only in how
// it stores, releases, compares and hands out its values (its Traits).
#include "scanner/logging/kivo/src/CCgCollections.h"

#include <stdlib.h>
#include <string.h>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgObjConfig.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// ---- value traits

struct ObjectTraits {
  typedef CCgObject* V;
  typedef CCgObject* P;
  typedef CCgObject* H;
  static bool store(P in, V* out) {
    *out = ccgIntlAcquireObject(in);
    return true;
  }
  static void release(V v) { ccgIntlReleaseObject(v); }
  static bool equal(V a, P b) { return CCgAreObjectsEqual(a, b); }
  static H handOut(V v) { return ccgIntlAcquireObject(v); }
  static bool valid(P in) { return in != nullptr; }
};

struct StringTraits {
  typedef char* V;
  typedef const char* P;
  typedef char* H;
  static bool store(P in, V* out) {
    *out = TosStringDup(in);
    return in == nullptr || *out != nullptr;
  }
  static void release(V v) { TosMemoryFree(v); }
  static bool equal(V a, P b) { return a && b && strcmp(a, b) == 0; }
  static H handOut(V v) { return TosStringDup(v); }
  static bool valid(P in) { return in != nullptr; }
};

// Map values may be null.
struct NullableStringTraits : StringTraits {
  static bool valid(P) { return true; }
};

struct NullableObjectTraits : ObjectTraits {
  static bool valid(P) { return true; }
};

struct CfgTraits {
  typedef CCgObjCfg* V;
  typedef CCgObjCfg* P;
  typedef CCgObjCfg* H;
  static bool store(P in, V* out) {
    *out = ccgIntlAcquireObjCfg(in);
    return true;
  }
  static void release(V v) { ccgIntlReleaseObjCfg(v); }
  static H handOut(V v) { return ccgIntlAcquireObjCfg(v); }
  static bool valid(P) { return true; }
};

struct ClassTraits {
  typedef CCgObjClass* V;
  typedef CCgObjClass* P;
  typedef CCgObjClass* H;
  static bool store(P in, V* out) {
    *out = in;
    return true;
  }
  static void release(V) {}
  static H handOut(V v) { return v; }
  static bool valid(P) { return true; }
};

struct ParmTraits {
  typedef CCgParm* V;
  typedef const CCgParm* P;
  typedef CCgParm* H;
  static bool store(P in, V* out) {
    *out = CCgCopyParm(in);
    return *out != nullptr;
  }
  static void release(V v) { CCgFreeParm(v); }
  static bool equal(V a, P b) { return CCgCmpParms(a, b); }
  static H handOut(V v) { return CCgCopyParm(v); }
  static bool valid(P in) { return in != nullptr; }
};

// ---- the chain shared by the three templates

template <class C, class N>
void Link(C* c, N* n) {
  n->owner = c;
  n->next = nullptr;
  n->prev = c->tail;
  if (c->tail)
    c->tail->next = n;
  else
    c->head = n;
  c->tail = n;
}

template <class C, class N>
void Unlink(C* c, N* n) {
  if (n->prev)
    n->prev->next = n->next;
  else
    c->head = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    c->tail = n->prev;
}

template <class C>
C* Alloc() {
  return static_cast<C*>(TosMemoryCalloc(1, sizeof(C)));
}

// ---- group

template <class C, class N, class T>
struct Group {
  static N* find(C* g, typename T::P v) {
    for (N* n = g ? g->head : nullptr; n; n = n->next)
      if (T::equal(n->value, v)) return n;
    return nullptr;
  }
  static void remNode(C* g, N* n) {
    Unlink(g, n);
    T::release(n->value);
    TosMemoryFree(n);
  }
  static bool add(C* g, typename T::P v) {
    if (!g || !T::valid(v) || find(g, v)) return false;
    N* n = static_cast<N*>(TosMemoryCalloc(1, sizeof(N)));
    if (!n) return false;
    if (!T::store(v, &n->value)) {
      TosMemoryFree(n);
      return false;
    }
    Link(g, n);
    return true;
  }
  static bool rem(C* g, typename T::P v) {
    N* n = find(g, v);
    if (!n) return false;
    remNode(g, n);
    return true;
  }
  static void free(C* g) {
    if (!g) return;
    while (g->head) remNode(g, g->head);
    TosMemoryFree(g);
  }
  static N* iterRem(N* pos) {
    if (!pos) return nullptr;
    N* next = pos->next;
    remNode(pos->owner, pos);
    return next;
  }
};

// ---- map

template <class C, class N, class T>
struct Map {
  static N* find(C* m, const char* key) {
    if (!m || !key) return nullptr;
    for (N* n = m->head; n; n = n->next)
      if (strcmp(n->key, key) == 0) return n;
    return nullptr;
  }
  static void remNode(C* m, N* n) {
    if (!m || !n) return;
    Unlink(m, n);
    T::release(n->value);
    TosMemoryFree(n);  // the key lives in the node's block
  }
  static bool put(C* m, const char* key, typename T::P v) {
    if (!m || !key || !T::valid(v)) return false;
    typename T::V stored;
    if (!T::store(v, &stored)) return false;
    if (N* n = find(m, key)) {
      typename T::V old = n->value;
      n->value = stored;
      T::release(old);
      return true;
    }
    size_t keySize = strlen(key) + 1;
    N* n = static_cast<N*>(TosMemoryCalloc(1, sizeof(N) + keySize));
    if (!n) {
      T::release(stored);
      return false;
    }
    n->key = reinterpret_cast<char*>(n + 1);
    memcpy(n->key, key, keySize);
    n->value = stored;
    Link(m, n);
    return true;
  }
  static void free(C* m) {
    if (!m) return;
    while (m->head) remNode(m, m->head);
    TosMemoryFree(m);
  }
  static C* copy(C* m) {
    if (!m) return nullptr;
    C* c = Alloc<C>();
    if (!c) return nullptr;
    for (N* n = m->head; n; n = n->next)
      if (!put(c, n->key, n->value)) {
        free(c);
        return nullptr;
      }
    return c;
  }
};

// ---- list

template <class C, class N, class T>
struct List {
  static void remNode(C* l, N* n) {
    Unlink(l, n);
    --l->count;
    T::release(n->value);
    TosMemoryFree(n);
  }
  static bool append(C* l, typename T::P v) {
    if (!l || !v) return false;
    N* n = static_cast<N*>(TosMemoryCalloc(1, sizeof(N)));
    if (!n) return false;
    if (!T::store(v, &n->value)) {
      TosMemoryFree(n);
      return false;
    }
    Link(l, n);
    ++l->count;
    return true;
  }
  static void free(C* l) {
    if (!l) return;
    while (l->head) remNode(l, l->head);
    TosMemoryFree(l);
  }
  static C* copy(C* l) {
    if (!l) return nullptr;
    C* c = Alloc<C>();
    if (!c) return nullptr;
    for (N* n = l->head; n; n = n->next)
      if (!append(c, n->value)) {
        free(c);
        return nullptr;
      }
    return c;
  }
  static N* iterRem(N* pos) {
    if (!pos) return nullptr;
    N* next = pos->next;
    remNode(pos->owner, pos);
    return next;
  }
  static void sort(C* l, int (*compare)(const void*, const void*)) {
    if (!l || !compare || l->count < 1) return;
    typename T::V* values = static_cast<typename T::V*>(TosMemoryCalloc((size_t)l->count, sizeof(typename T::V)));
    if (!values) return;
    int32_t i = 0;
    for (N* n = l->head; n; n = n->next) values[i++] = n->value;
    qsort(values, (size_t)l->count, sizeof(typename T::V), compare);
    i = 0;
    for (N* n = l->head; n; n = n->next) n->value = values[i++];
    TosMemoryFree(values);
  }
  static N* getLink(C* l, typename T::P v) {
    for (N* n = l && v ? l->head : nullptr; n; n = n->next)
      if (T::equal(n->value, v)) return n;
    return nullptr;
  }
  static typename T::V getIndex(C* l, int32_t index) {
    if (!l || index < 0 || index >= l->count) return nullptr;
    N* n = l->head;
    for (int32_t i = 0; i < index && n; ++i) n = n->next;
    return n ? n->value : nullptr;
  }
};

}  // namespace

// ---- the members

#define CCG_LOCKED(expr, empty)   \
  do {                            \
    CCgApiLock lock_;             \
    if (!lock_.held()) return empty; \
    return expr;                  \
  } while (0)

// What all three templates share: allocation (F frees a collection), walking.
#define CCG_DEFINE_COMMON(N, F)                                                                                \
  CCg##N* ccgIntlAlloc##N() { return Alloc<CCg##N>(); }                                                        \
  CCg##N* CCgAlloc##N() { CCG_LOCKED(ccgIntlAlloc##N(), nullptr); }                                            \
  void ccgIntlFree##N(CCg##N* c) { F(c); }                                                                     \
  void CCgFree##N(CCg##N* c) {                                                                                 \
    CCgApiLock lock_;                                                                                          \
    if (lock_.held()) ccgIntlFree##N(c);                                                                       \
  }                                                                                                            \
  CCg##N##Iter ccgIntl##N##Iterator(CCg##N* c) { return c ? c->head : nullptr; }                               \
  CCg##N##Iter CCg##N##Iterator(CCg##N* c) { CCG_LOCKED(ccgIntl##N##Iterator(c), nullptr); }                   \
  bool ccgIntl##N##IterHasNext(CCg##N##Iter p) { return p != nullptr; }                                        \
  bool CCg##N##IterHasNext(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterHasNext(p), false); }                  \
  CCg##N##Iter ccgIntl##N##IterNext(CCg##N##Iter p) { return p ? p->next : nullptr; }                          \
  CCg##N##Iter CCg##N##IterNext(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterNext(p), nullptr); }

#define CCG_DEFINE_GROUP(N, T)                                                                                 \
  typedef Group<CCg##N, CCg##N##Node, T> N##Ops;                                                               \
  CCG_DEFINE_COMMON(N, N##Ops::free)                                                                           \
  bool ccgIntl##N##Add(CCg##N* g, T::P v) { return N##Ops::add(g, v); }                                        \
  bool CCg##N##Add(CCg##N* g, T::P v) { CCG_LOCKED(ccgIntl##N##Add(g, v), false); }                            \
  bool ccgIntl##N##Rem(CCg##N* g, T::P v) { return N##Ops::rem(g, v); }                                        \
  bool CCg##N##Rem(CCg##N* g, T::P v) { CCG_LOCKED(ccgIntl##N##Rem(g, v), false); }                            \
  T::H ccgIntl##N##IterGet(CCg##N##Iter p) { return p ? T::handOut(p->value) : nullptr; }                      \
  T::H CCg##N##IterGet(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterGet(p), nullptr); }                        \
  CCg##N##Iter ccgIntl##N##IterRem(CCg##N##Iter p) { return N##Ops::iterRem(p); }                              \
  CCg##N##Iter CCg##N##IterRem(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterRem(p), nullptr); }                \
  CCg##N##Iter CCg##N##GetLink(CCg##N* g, T::P v) { return N##Ops::find(g, v); }

#define CCG_DEFINE_MAP(N, T)                                                                                   \
  typedef Map<CCg##N, CCg##N##Node, T> N##Ops;                                                                 \
  CCG_DEFINE_COMMON(N, N##Ops::free)                                                                           \
  CCg##N* ccgIntlCopy##N(CCg##N* m) { return N##Ops::copy(m); }                                                \
  CCg##N* CCgCopy##N(CCg##N* m) { CCG_LOCKED(ccgIntlCopy##N(m), nullptr); }                                    \
  bool ccgIntl##N##Put(CCg##N* m, const char* k, T::P v) { return N##Ops::put(m, k, v); }                      \
  bool CCg##N##Put(CCg##N* m, const char* k, T::P v) { CCG_LOCKED(ccgIntl##N##Put(m, k, v), false); }          \
  T::H ccgIntl##N##Get(CCg##N* m, const char* k) {                                                             \
    CCg##N##Node* n = N##Ops::find(m, k);                                                                      \
    return n ? T::handOut(n->value) : nullptr;                                                                 \
  }                                                                                                            \
  T::H CCg##N##Get(CCg##N* m, const char* k) { CCG_LOCKED(ccgIntl##N##Get(m, k), nullptr); }                  \
  void ccgIntl##N##Rem(CCg##N* m, const char* k) { N##Ops::remNode(m, N##Ops::find(m, k)); }                   \
  void CCg##N##Rem(CCg##N* m, const char* k) {                                                                 \
    CCgApiLock lock_;                                                                                          \
    if (lock_.held()) ccgIntl##N##Rem(m, k);                                                                   \
  }                                                                                                            \
  bool ccgIntl##N##HasKey(CCg##N* m, const char* k) { return N##Ops::find(m, k) != nullptr; }                  \
  bool CCg##N##HasKey(CCg##N* m, const char* k) { CCG_LOCKED(ccgIntl##N##HasKey(m, k), false); }               \
  char* ccgIntl##N##IterGetKey(CCg##N##Iter p) { return p ? TosStringDup(p->key) : nullptr; }                  \
  char* CCg##N##IterGetKey(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterGetKey(p), nullptr); }                 \
  T::H ccgIntl##N##IterGetVal(CCg##N##Iter p) { return p ? T::handOut(p->value) : nullptr; }                   \
  T::H CCg##N##IterGetVal(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterGetVal(p), nullptr); }                  \
  CCg##N##Node* ccgIntl##N##GetNode(CCg##N* m, const char* k) { return N##Ops::find(m, k); }                   \
  void ccgIntl##N##RemNode(CCg##N* m, CCg##N##Node* n) { N##Ops::remNode(m, n); }

#define CCG_DEFINE_LIST(N, T)                                                                                  \
  typedef List<CCg##N, CCg##N##Node, T> N##Ops;                                                                \
  CCG_DEFINE_COMMON(N, N##Ops::free)                                                                           \
  CCg##N* ccgIntlCopy##N(CCg##N* l) { return N##Ops::copy(l); }                                                \
  CCg##N* CCgCopy##N(CCg##N* l) { CCG_LOCKED(ccgIntlCopy##N(l), nullptr); }                                    \
  bool ccgIntl##N##Append(CCg##N* l, T::P v) { return N##Ops::append(l, v); }                                  \
  bool CCg##N##Append(CCg##N* l, T::P v) { CCG_LOCKED(ccgIntl##N##Append(l, v), false); }                      \
  T::H ccgIntl##N##IterGet(CCg##N##Iter p) { return p ? T::handOut(p->value) : nullptr; }                      \
  T::H CCg##N##IterGet(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterGet(p), nullptr); }                        \
  CCg##N##Iter ccgIntl##N##IterRem(CCg##N##Iter p) { return N##Ops::iterRem(p); }                              \
  CCg##N##Iter CCg##N##IterRem(CCg##N##Iter p) { CCG_LOCKED(ccgIntl##N##IterRem(p), nullptr); }                \
  void CCgSort##N(CCg##N* l, int (*compare)(const void*, const void*)) {                                       \
    CCgApiLock lock_;                                                                                          \
    if (lock_.held()) N##Ops::sort(l, compare);                                                                \
  }                                                                                                            \
  CCg##N##Iter CCg##N##GetLink(CCg##N* l, T::P v) { return N##Ops::getLink(l, v); }                            \
  T::V CCg##N##GetIndex(CCg##N* l, int32_t index) { return N##Ops::getIndex(l, index); }                       \
  void CCg##N##RemLink(CCg##N* l, CCg##N##Iter n) {                                                            \
    if (l && n && n->owner == l) N##Ops::remNode(l, n);                                                        \
  }

CCG_DEFINE_GROUP(ListenerGroup, ObjectTraits)
CCG_DEFINE_GROUP(StringGroup, StringTraits)
CCG_DEFINE_MAP(StringToObjCfgMap, CfgTraits)
CCG_DEFINE_MAP(StringToObjClassMap, ClassTraits)
CCG_DEFINE_MAP(StringToObjMap, NullableObjectTraits)
CCG_DEFINE_MAP(StringToStringMap, NullableStringTraits)
CCG_DEFINE_LIST(ParmList, ParmTraits)
CCG_DEFINE_LIST(StringList, StringTraits)

const char* ccgIntlStringToStringMapPeek(CCgStringToStringMap* m, const char* key, bool* found) {
  CCgStringToStringMapNode* n = StringToStringMapOps::find(m, key);
  if (found) *found = n != nullptr;
  return n ? n->value : nullptr;
}
