// Objects and attributes: the records, their handles, the template rules, and the object
// calls (create, copy, destroy, size, read, change, find).
#include <cstring>
#include <new>
#include <unordered_map>

#include "crypto-binding/pkcs11/entries.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {


std::mutex gObjMu;
std::unordered_map<CK_OBJECT_HANDLE, TokenObject*> gObjects;
CK_OBJECT_HANDLE gNextObject = 1;

int attrMatch(void* item, const void* key) {
  return static_cast<TokenAttribute*>(item)->type == *static_cast<const CK_ATTRIBUTE_TYPE*>(key) ? 0 : 1;
}

void attrFree(void* item) {
  TokenAttribute* a = static_cast<TokenAttribute*>(item);
  wipe(a->value, a->len);
  delete[] a->value;
  delete a;
}

TokenAttribute* newAttr(CK_ATTRIBUTE_TYPE t, const void* value, CK_ULONG len) {
  TokenAttribute* a = new (std::nothrow) TokenAttribute;
  if (a == nullptr) return nullptr;
  a->type = t;
  a->len = len;
  a->value = new (std::nothrow) unsigned char[len > 0 ? len : 1];
  if (a->value == nullptr) {
    delete a;
    return nullptr;
  }
  if (len > 0) std::memcpy(a->value, value, len);
  return a;
}

// Every attribute change drops the decoded key, which may no longer match.
void dropKey(TokenObject* o) {
  SharedKey* k;
  {
    std::lock_guard<std::mutex> g(o->keyMu);
    k = o->key;
    o->key = nullptr;
    ++o->keyVersion;
  }
  sharedKeyRelease(k);
}

}  // namespace

TokenObject* objNew() {
  TokenObject* o = new (std::nothrow) TokenObject;
  if (o == nullptr) return nullptr;
  llInit(&o->attrs, attrMatch, attrFree);
  std::lock_guard<std::mutex> g(gObjMu);
  o->handle = gNextObject++;
  gObjects[o->handle] = o;
  return o;
}

void objDestroy(void* item) {
  TokenObject* o = static_cast<TokenObject*>(item);
  {
    std::lock_guard<std::mutex> g(gObjMu);
    gObjects.erase(o->handle);
  }
  objUnref(o);
}

void discardObject(TokenObject* obj) {
  if (obj != nullptr) objDestroy(obj);
}

TokenObject* objRef(CK_OBJECT_HANDLE h) {
  std::lock_guard<std::mutex> g(gObjMu);
  auto it = gObjects.find(h);
  if (it == gObjects.end()) return nullptr;
  it->second->refs.fetch_add(1);
  return it->second;
}

void objUnref(TokenObject* o) {
  if (o->refs.fetch_sub(1) == 1) {
    dropKey(o);
    llDestroy(&o->attrs);
    delete o;
  }
}

namespace {
// Calls fn on the attribute of type t under the read hold; false when absent.
template <class F>
bool withAttr(TokenObject* o, CK_ATTRIBUTE_TYPE t, F fn) {
  ReadHold hold(&o->attrs);
  for (LNode* n = o->attrs.head; n != nullptr; n = n->next) {
    if (!llLive(n)) continue;
    TokenAttribute* a = static_cast<TokenAttribute*>(n->item);
    if (a->type == t) {
      fn(a);
      return true;
    }
  }
  return false;
}
}  // namespace

bool objHas(TokenObject* o, CK_ATTRIBUTE_TYPE t) {
  return withAttr(o, t, [](TokenAttribute*) {});
}

bool objGet(TokenObject* o, CK_ATTRIBUTE_TYPE t, Bytes* out) {
  return withAttr(o, t, [&](TokenAttribute* a) { out->assign(a->value, a->value + a->len); });
}

bool objBool(TokenObject* o, CK_ATTRIBUTE_TYPE t, bool* v) {
  bool ok = false;
  withAttr(o, t, [&](TokenAttribute* a) {
    if (a->len == sizeof(CK_BBOOL)) {
      *v = a->value[0] != 0;
      ok = true;
    }
  });
  return ok;
}

bool objUlong(TokenObject* o, CK_ATTRIBUTE_TYPE t, CK_ULONG* v) {
  bool ok = false;
  withAttr(o, t, [&](TokenAttribute* a) {
    if (a->len == sizeof(CK_ULONG)) {
      std::memcpy(v, a->value, sizeof(CK_ULONG));
      ok = true;
    }
  });
  return ok;
}

bool objTrue(TokenObject* o, CK_ATTRIBUTE_TYPE t) {
  bool v = false;
  return objBool(o, t, &v) && v;
}

bool objSet(TokenObject* o, CK_ATTRIBUTE_TYPE t, const void* value, CK_ULONG len) {
  TokenAttribute* a = newAttr(t, value, len);
  if (a == nullptr) return false;
  void* old = nullptr;
  bool ok = true;
  llWriteHold(&o->attrs);
  LNode* n = o->attrs.head;
  for (; n != nullptr; n = n->next)
    if (llLive(n) && static_cast<TokenAttribute*>(n->item)->type == t) break;
  if (n != nullptr) {
    old = n->item;
    n->item = a;
  } else {
    ok = llAppend(&o->attrs, a);
  }
  llWriteRelease(&o->attrs);
  if (old != nullptr) attrFree(old);
  if (!ok) attrFree(a);
  dropKey(o);
  return ok;
}

bool objSetBool(TokenObject* o, CK_ATTRIBUTE_TYPE t, bool v) {
  const CK_BBOOL b = v ? CK_TRUE : CK_FALSE;
  return objSet(o, t, &b, sizeof b);
}

bool objSetUlong(TokenObject* o, CK_ATTRIBUTE_TYPE t, CK_ULONG v) { return objSet(o, t, &v, sizeof v); }

void objRemove(TokenObject* o, CK_ATTRIBUTE_TYPE t) {
  llRemoveFree(&o->attrs, &t);
  dropKey(o);
}

std::vector<TokenAttribute> objSnapshot(TokenObject* o) {
  std::vector<TokenAttribute> out;
  ReadHold hold(&o->attrs);
  try {
    for (LNode* n = o->attrs.head; n != nullptr; n = n->next) {
      if (!llLive(n)) continue;
      const TokenAttribute* a = static_cast<TokenAttribute*>(n->item);
      TokenAttribute c{a->type, new unsigned char[a->len > 0 ? a->len : 1], a->len};
      if (a->len > 0) std::memcpy(c.value, a->value, a->len);
      try {
        out.push_back(c);
      } catch (...) {
        wipe(c.value, c.len);
        delete[] c.value;
        throw;
      }
    }
  } catch (...) {
    freeSnapshot(out);
    throw;
  }
  return out;
}

void freeSnapshot(std::vector<TokenAttribute>& attrs) {
  for (TokenAttribute& a : attrs) {
    wipe(a.value, a.len);
    delete[] a.value;
  }
  attrs.clear();
}

TokenObject* objClone(TokenObject* o) {
  TokenObject* c = objNew();
  if (c == nullptr) return nullptr;
  std::vector<TokenAttribute> attrs = objSnapshot(o);
  for (const TokenAttribute& a : attrs) objSet(c, a.type, a.value, a.len);
  freeSnapshot(attrs);
  return c;
}

const FlatTemplate* objTemplate(TokenObject* o) {
  CK_ULONG cls = 0, kt = 0;
  if (!objUlong(o, CKA_CLASS, &cls)) return nullptr;
  const bool haveKt = objUlong(o, CKA_KEY_TYPE, &kt);
  if ((cls == CKO_PUBLIC_KEY || cls == CKO_PRIVATE_KEY || cls == CKO_SECRET_KEY || cls == CKO_DOMAIN_PARAMETERS) &&
      !haveKt)
    return nullptr;
  const uint32_t id = templateIdFor(cls, haveKt, kt, objHas(o, CKA_OWNER),
                                    objHas(o, CKA_HASH_OF_SUBJECT_PUBLIC_KEY) || objHas(o, CKA_HASH_OF_ISSUER_PUBLIC_KEY));
  return id != 0 ? templateById(id) : nullptr;
}

bool objIsTokenObject(TokenObject* o) { return objTrue(o, CKA_TOKEN); }

bool objIsProtected(TokenObject* o) {
  bool extractable = true;
  const bool hasE = objBool(o, CKA_EXTRACTABLE, &extractable);
  return objIsTokenObject(o) && (objTrue(o, CKA_SENSITIVE) || objTrue(o, CKA_PRIVATE) || (hasE && !extractable));
}

// ---------------------------------------------------------------- template rules

// A null value with a length would be read through a null pointer when it is copied.
CK_RV validateTemplate(const CK_ATTRIBUTE* tpl, CK_ULONG count) {
  if (count > 0 && tpl == nullptr) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    if (tpl[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_VALUE_INVALID;
    if (tpl[i].pValue == nullptr && tpl[i].ulValueLen > 0) return CKR_ARGUMENTS_BAD;
  }
  return CKR_OK;
}

const CK_ATTRIBUTE* findEntry(const CK_ATTRIBUTE* tpl, CK_ULONG count, CK_ATTRIBUTE_TYPE type) {
  for (CK_ULONG i = 0; tpl != nullptr && i < count; ++i)
    if (tpl[i].type == type) return &tpl[i];
  return nullptr;
}

bool entryUlong(const CK_ATTRIBUTE* a, CK_ULONG* v) {
  if (a == nullptr || a->pValue == nullptr || a->ulValueLen != sizeof(CK_ULONG)) return false;
  std::memcpy(v, a->pValue, sizeof(CK_ULONG));
  return true;
}

bool entryBool(const CK_ATTRIBUTE* a, bool* v) {
  if (a == nullptr || a->pValue == nullptr || a->ulValueLen != sizeof(CK_BBOOL)) return false;
  *v = *static_cast<const CK_BBOOL*>(a->pValue) != 0;
  return true;
}

CK_RV templateCheck(const TokenSlot& slot, TokenObject* obj, const CK_ATTRIBUTE* tpl, CK_ULONG count, CheckMode mode) {
  const FlatTemplate* ft = objTemplate(obj);
  if (ft == nullptr) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& a = tpl[i];
    const TemplateRow* row = ft->find(a.type);
    if (row == nullptr) return CKR_TEMPLATE_INCONSISTENT;
    bool v = false;
    const bool isBool = entryBool(&a, &v);
    if (a.type == CKA_TOKEN && isBool && v && !loggedIn(slot)) return CKR_USER_NOT_LOGGED_IN;
    if (mode == CheckMode::Modifying) {
      if (row->flags & kRowReadOnly) return CKR_ATTRIBUTE_READ_ONLY;
      bool held = false;
      const bool has = objBool(obj, a.type, &held);
      if ((row->flags & foot(11)) && isBool && !v && has && held) return CKR_TEMPLATE_INCONSISTENT;
      if ((row->flags & foot(12)) && isBool && v && has && !held) return CKR_TEMPLATE_INCONSISTENT;
    }
    // The value given must have its kind's length: checking the value held instead would let a
    // change store a two-byte CKA_SENSITIVE, which reads as absent and reveals the key's value.
    const CK_ULONG fixed = fixedLength(row->kind);
    if (fixed != 0 && a.ulValueLen != fixed) return CKR_TEMPLATE_INCONSISTENT;
    if ((row->flags & foot(10)) && !slot.soIn) return CKR_USER_NOT_LOGGED_IN;
  }
  return CKR_OK;
}

CK_RV tokenWriteCheck(TokenSession* s, TokenObject* obj) {
  if (obj != nullptr && !objIsTokenObject(obj)) return CKR_OK;
  const TokenSlot& slot = slotOf(s);
  const bool rw = (s->flags & CKF_RW_SESSION) != 0;
  if (!rw || slot.state < 2 || slot.state > 4) return CKR_TOKEN_WRITE_PROTECTED;
  return CKR_OK;
}

CK_RV applyTemplate(const TokenSlot& slot, TokenObject* obj, const CK_ATTRIBUTE* tpl, CK_ULONG count) {
  bool modifiable = true;
  if (objBool(obj, CKA_MODIFIABLE, &modifiable) && !modifiable) return CKR_TEMPLATE_INCONSISTENT;
  if (CK_RV rv = templateCheck(slot, obj, tpl, count, CheckMode::Modifying)) return rv;
  for (CK_ULONG i = 0; i < count; ++i)
    if (!objSet(obj, tpl[i].type, tpl[i].pValue, tpl[i].ulValueLen)) return CKR_HOST_MEMORY;
  return CKR_OK;
}

TokenObject* buildForGeneration(const CK_ATTRIBUTE* tpl, CK_ULONG count, CK_KEY_TYPE keyType, ObjKind kind, bool derived) {
  CK_ULONG given = 0;
  const CK_ATTRIBUTE* kt = findEntry(tpl, count, CKA_KEY_TYPE);
  if (kt != nullptr && !entryUlong(kt, &given)) return nullptr;
  if (derived) {
    if (kt == nullptr) return nullptr;
    keyType = given;
  } else if (kt != nullptr && given != keyType) {
    return nullptr;
  }
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  switch (kind) {
    case ObjKind::Private: cls = CKO_PRIVATE_KEY; break;
    case ObjKind::Public: cls = CKO_PUBLIC_KEY; break;
    case ObjKind::Secret: cls = CKO_SECRET_KEY; break;
    case ObjKind::Domain: cls = CKO_DOMAIN_PARAMETERS; break;
  }
  // A secret key type chooses its template for any class; an asymmetric type of the secret
  // kind has none.
  uint32_t id = templateIdFor(cls, true, keyType, false, false);
  if (kind == ObjKind::Secret && id != 0 && (id < 70 || id > 146)) id = 0;
  const FlatTemplate* ft = id != 0 ? templateById(id) : nullptr;
  if (ft == nullptr) return nullptr;
  for (CK_ULONG i = 0; i < count; ++i) {
    const TemplateRow* row = ft->find(tpl[i].type);
    if (row == nullptr || (row->flags & foot(4))) return nullptr;
  }
  TokenObject* o = objNew();
  if (o == nullptr) return nullptr;
  bool ok = true;
  for (const TemplateRow& row : ft->rows) {
    if (const CK_ATTRIBUTE* a = findEntry(tpl, count, row.type)) {
      ok = objSet(o, a->type, a->pValue, a->ulValueLen);
    } else if ((row.flags & foot(3)) && row.type != CKA_CLASS) {
      ok = false;
    } else if (row.flags & kRowReadOnly) {
      ok = row.kind == Kind::Bool && objSetBool(o, row.type, row.def != 0);
    }
    if (!ok) break;
  }
  if (ok && !objHas(o, CKA_KEY_TYPE)) ok = objSetUlong(o, CKA_KEY_TYPE, keyType);
  if (!ok) {
    discardObject(o);
    return nullptr;
  }
  return o;
}

namespace {
bool sameValue(TokenObject* a, TokenObject* b, CK_ATTRIBUTE_TYPE t) {
  Bytes x, y;
  const bool hx = objGet(a, t, &x), hy = objGet(b, t, &y);
  return hx == hy && x == y;
}
}  // namespace

CK_RV carryOver(TokenObject* src, TokenObject* dst, bool deriving) {
  CK_RV rv = CKR_OK;
  auto fail = [&]() { rv = CKR_TEMPLATE_INCONSISTENT; };
  // Copies attribute from of src to attribute to of dst.
  auto give = [&](CK_ATTRIBUTE_TYPE from, CK_ATTRIBUTE_TYPE to) {
    Bytes v;
    if (objGet(src, from, &v)) objSet(dst, to, v.data(), v.size());
  };
  auto differs = [&](CK_ATTRIBUTE_TYPE srcType, CK_ATTRIBUTE_TYPE dstType) {
    Bytes x, y;
    objGet(src, srcType, &x);
    objGet(dst, dstType, &y);
    return x != y;
  };
  bool srcAS = false, srcNE = false;
  const bool hasAS = objBool(src, CKA_ALWAYS_SENSITIVE, &srcAS);
  const bool hasS = objHas(src, CKA_SENSITIVE);
  const bool hasNE = objBool(src, CKA_NEVER_EXTRACTABLE, &srcNE);
  const bool hasE = objHas(src, CKA_EXTRACTABLE);
  int step = 2;
  // Step 1.
  if (hasAS && srcAS && hasS) {
    if (!objHas(dst, CKA_ALWAYS_SENSITIVE)) {
      if (!deriving) {
        fail();
      } else {
        give(CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE);
        step = 3;
      }
    } else if (differs(CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE)) {
      fail();
    }
  } else if (hasAS && !srcAS) {
    if (!deriving) {
      fail();
    } else {
      objSetBool(dst, CKA_ALWAYS_SENSITIVE, false);
      step = 3;
    }
  }
  if (rv == CKR_OK && hasS) {
    // Steps 2 and 3.
    if (!objHas(dst, CKA_SENSITIVE)) {
      if (step == 2 && !deriving)
        fail();
      else
        give(CKA_SENSITIVE, CKA_SENSITIVE);
    } else if (!sameValue(src, dst, CKA_SENSITIVE)) {
      fail();
    }
  }
  // Step 4.
  if (rv == CKR_OK) {
    if (hasNE && srcNE && hasE) {
      if (!objHas(dst, CKA_NEVER_EXTRACTABLE)) {
        if (!deriving)
          fail();
        else
          give(CKA_EXTRACTABLE, CKA_NEVER_EXTRACTABLE);
      } else if (differs(CKA_EXTRACTABLE, CKA_NEVER_EXTRACTABLE)) {
        fail();
      }
    } else if (hasNE && !srcNE) {
      if (!deriving)
        fail();
      else
        objSetBool(dst, CKA_NEVER_EXTRACTABLE, false);
    }
  }
  // Step 5.
  if (rv != CKR_OK) return rv;
  if (hasE) {
    if (!objHas(dst, CKA_EXTRACTABLE)) {
      if (!deriving) return CKR_TEMPLATE_INCONSISTENT;
      give(CKA_EXTRACTABLE, CKA_EXTRACTABLE);
    } else if (!sameValue(src, dst, CKA_EXTRACTABLE)) {
      return CKR_TEMPLATE_INCONSISTENT;
    }
  }
  return CKR_OK;
}

CK_RV insertObject(TokenSession* s, TokenObject* obj) {
  LList* list = objIsTokenObject(obj) ? &slotOf(s).tokenObjects : &s->objects;
  llWriteHold(list);
  const bool ok = llAppend(list, obj);
  llWriteRelease(list);
  return ok ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV keepNewObject(TokenSession* s, TokenObject* obj, CK_RV rv, CK_OBJECT_HANDLE_PTR phObject) {
  if (rv == CKR_OK) rv = insertObject(s, obj);
  if (rv != CKR_OK) {
    discardObject(obj);
    return rv;
  }
  *phObject = obj->handle;
  return CKR_OK;
}

// ---------------------------------------------------------------- object calls

CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
  if (phObject == nullptr) return CKR_OBJECT_HANDLE_INVALID;
  *phObject = 0;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  if (CK_RV rv = validateTemplate(pTemplate, ulCount)) return rv;
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  TokenObject* obj = objNew();
  if (obj == nullptr) return CKR_HOST_MEMORY;
  for (CK_ULONG i = 0; i < ulCount; ++i)
    if (!objSet(obj, pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen)) {
      discardObject(obj);
      return CKR_HOST_MEMORY;
    }
  CK_RV rv = templateCheck(slot, obj, pTemplate, ulCount, CheckMode::Creating);
  if (rv == CKR_OK) rv = tokenWriteCheck(s.get(), obj);
  return keepNewObject(s.get(), obj, rv, phObject);
}

CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                   CK_OBJECT_HANDLE_PTR phNewObject) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  ObjRef src(objRef(hObject));
  if (!src) return CKR_OBJECT_HANDLE_INVALID;
  if (phNewObject == nullptr) return CKR_FUNCTION_FAILED;
  *phNewObject = 0;
  if (CK_RV rv = validateTemplate(pTemplate, ulCount)) return rv;
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  if (CK_RV rv = templateCheck(slot, src.get(), pTemplate, ulCount, CheckMode::Creating)) return rv;
  TokenObject* copy = objNew();
  if (copy == nullptr) return CKR_HOST_MEMORY;
  // Values have no length limit: a copy that cannot be made whole answers CKR_HOST_MEMORY.
  std::vector<TokenAttribute> attrs;
  try {
    attrs = objSnapshot(src.get());
  } catch (const std::bad_alloc&) {
    discardObject(copy);
    return CKR_HOST_MEMORY;
  }
  bool whole = true;
  for (const TokenAttribute& a : attrs)
    if (findEntry(pTemplate, ulCount, a.type) == nullptr && !objSet(copy, a.type, a.value, a.len)) whole = false;
  freeSnapshot(attrs);
  CK_RV rv = whole ? applyTemplate(slot, copy, pTemplate, ulCount) : CKR_HOST_MEMORY;
  // The write check looks at the copy as it will be stored (the template may make it a token
  // object).
  if (rv == CKR_OK) rv = tokenWriteCheck(s.get(), copy);
  if (rv == CKR_OK) rv = carryOver(src.get(), copy, false);
  return keepNewObject(s.get(), copy, rv, phNewObject);
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  ObjRef o(objRef(hObject));
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  if (CK_RV rv = tokenWriteCheck(s.get(), o.get())) return rv;
  llRemoveFree(objIsTokenObject(o.get()) ? &slot.tokenObjects : &s->objects, o.get());
  return CKR_OK;
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  ObjRef o(objRef(hObject));
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  if (pulSize == nullptr) return CKR_ARGUMENTS_BAD;
  CK_ULONG size = 0;
  ReadHold hold(&o->attrs);
  for (LNode* n = o->attrs.head; n != nullptr; n = n->next)
    if (llLive(n)) size += 64 + static_cast<TokenAttribute*>(n->item)->len;
  *pulSize = size;
  return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  ObjRef o(objRef(hObject));
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  if (ulCount > 0 && pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
  const FlatTemplate* ft = objTemplate(o.get());
  bool sensitive = false, extractable = true;
  objBool(o.get(), CKA_SENSITIVE, &sensitive);
  const bool hasE = objBool(o.get(), CKA_EXTRACTABLE, &extractable);
  const bool hidden = sensitive || (hasE && !extractable);
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    CK_ATTRIBUTE& a = pTemplate[i];
    Bytes v;
    if (!objGet(o.get(), a.type, &v)) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    const TemplateRow* row = ft != nullptr ? ft->find(a.type) : nullptr;
    if (hidden && row != nullptr && (row->flags & kSecret)) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_ATTRIBUTE_SENSITIVE;
      wipeBytes(v);
      continue;
    }
    if (a.pValue == nullptr) {
      a.ulValueLen = v.size();
    } else if (a.ulValueLen < v.size()) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_BUFFER_TOO_SMALL;
    } else {
      if (!v.empty()) std::memcpy(a.pValue, v.data(), v.size());
      a.ulValueLen = v.size();
    }
    wipeBytes(v);
  }
  return result;
}

namespace {
// The list of the slot that holds obj (the token object list or one session's list), or null.
LList* listHolding(TokenSlot& slot, TokenObject* obj) {
  if (llFind(&slot.tokenObjects, obj) != nullptr) return &slot.tokenObjects;
  struct Ctx {
    TokenObject* obj;
    LList* found;
  } ctx{obj, nullptr};
  llWalk(
      &slot.sessions,
      [](void* item, void* c) {
        Ctx* x = static_cast<Ctx*>(c);
        TokenSession* s = static_cast<TokenSession*>(item);
        if (x->found == nullptr && llFind(&s->objects, x->obj) != nullptr) x->found = &s->objects;
      },
      &ctx);
  return ctx.found;
}
}  // namespace

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  ObjRef o(objRef(hObject));
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  if (CK_RV rv = validateTemplate(pTemplate, ulCount)) return rv;
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  const bool wasToken = objIsTokenObject(o.get());
  if (CK_RV rv = tokenWriteCheck(s.get(), o.get())) return rv;
  bool toToken = false;
  if (entryBool(findEntry(pTemplate, ulCount, CKA_TOKEN), &toToken) && toToken)
    if (CK_RV rv = tokenWriteCheck(s.get(), nullptr)) return rv;
  if (CK_RV rv = applyTemplate(slot, o.get(), pTemplate, ulCount)) return rv;
  const bool isToken = objIsTokenObject(o.get());
  if (isToken != wasToken) {
    LList* from = listHolding(slot, o.get());
    LList* to = isToken ? &slot.tokenObjects : &s->objects;
    if (from == nullptr || !llRemoveKeep(from, o.get())) return CKR_FUNCTION_FAILED;
    llWriteHold(to);
    const bool ok = llAppend(to, o.get());
    llWriteRelease(to);
    if (!ok) {
      // Not in any list any more: drop it.
      objDestroy(o.get());
      return CKR_FUNCTION_FAILED;
    }
  }
  return CKR_OK;
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  if (ulCount > 0 && pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
  std::lock_guard<std::mutex> g(s->opMutex);
  if (s->searchPhase >= 1 && s->searchPhase <= 3) return CKR_OPERATION_ACTIVE;
  s->search.clear();
  s->passed.clear();
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    SearchEntry e{pTemplate[i].type, {}};
    const CK_ULONG len = pTemplate[i].ulValueLen;
    try {
      if (pTemplate[i].pValue != nullptr && len != 0 && len != CK_UNAVAILABLE_INFORMATION) {
        const unsigned char* p = static_cast<const unsigned char*>(pTemplate[i].pValue);
        e.value.assign(p, p + len);
      }
      s->search.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
      s->search.clear();
      return CKR_HOST_MEMORY;
    }
  }
  s->searchPhase = 1;
  return CKR_OK;
}

namespace {

// One call's walk over the current list.
struct Walker {
  TokenSession* session;
  bool tokenList;
  CK_OBJECT_HANDLE* out;
  CK_ULONG max;
  CK_ULONG* count;
};

// Each object is judged when the walk reaches it: the slot state and its protection as they
// are now.  An object already looked at in this phase is passed over, so the walk goes on
// where the last call stopped; the list's own walk skips nodes marked deleted.
void visitOne(void* item, void* ctx) {
  Walker* w = static_cast<Walker*>(ctx);
  TokenObject* o = static_cast<TokenObject*>(item);
  if (*w->count == w->max || w->session->passed.count(o->handle) != 0) return;
  w->session->passed.insert(o->handle);
  const TokenSlot& slot = slotOf(w->session);
  if (slot.state < 0 || slot.state > 4) return;
  const bool publicState = slot.state == 0 || slot.state == 2;
  if (w->tokenList && publicState && objIsProtected(o)) return;
  for (const SearchEntry& e : w->session->search) {
    Bytes v;
    if (!objGet(o, e.type, &v) || v != e.value) return;
  }
  w->out[(*w->count)++] = o->handle;
}

}  // namespace

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  if (pulObjectCount == nullptr || (phObject == nullptr && ulMaxObjectCount > 0)) return CKR_ARGUMENTS_BAD;
  std::lock_guard<std::mutex> g(s->opMutex);
  if (s->searchPhase == 0) return CKR_OPERATION_NOT_INITIALIZED;
  TokenSlot& slot = slotOf(s.get());
  if (s->searchPhase == 1) {
    s->searchPhase = 2;
    s->passed.clear();
  }
  *pulObjectCount = 0;
  if (ulMaxObjectCount == 0) return CKR_OK;
  // A finished search keeps answering with no objects, as the standard has it: applications
  // read batches until one comes back empty, and would fail on the call after a short batch
  // if an ended search answered "not initialized".
  while (s->searchPhase == 2 || s->searchPhase == 3) {
    Walker w{s.get(), s->searchPhase == 3, phObject, ulMaxObjectCount, pulObjectCount};
    llWalk(w.tokenList ? &slot.tokenObjects : &s->objects, visitOne, &w);
    if (*pulObjectCount == ulMaxObjectCount) break;
    s->passed.clear();
    s->searchPhase = s->searchPhase == 2 && loggedIn(slot) ? 3 : 4;
  }
  return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  std::lock_guard<std::mutex> g(s->opMutex);
  s->search.clear();
  s->passed.clear();
  s->searchPhase = 0;
  return CKR_OK;
}

}  // namespace tok
