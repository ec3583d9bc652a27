// Tree building and look-up.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "scanner/probe/vt/vt.h"

char* vtStrDup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

wchar_t* vtStrDup(const wchar_t* s) {
  if (!s) return nullptr;
  size_t n = wcslen(s) + 1;
  wchar_t* d = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
  if (d) memcpy(d, s, n * sizeof(wchar_t));
  return d;
}

unsigned char* vtBufDup(const void* p, unsigned n) {
  if (!p) return nullptr;
  unsigned char* d = static_cast<unsigned char*>(malloc(n ? n : 1));
  if (d && n) memcpy(d, p, n);
  return d;
}

VtVariant::~VtVariant() {
  free(name);
  switch (type) {
    case VT_STRING:
      free(value.s);
      break;
    case VT_WSTRING:
      free(value.u);
      break;
    case VT_BYTES:
      free(value.d);
      break;
    default:
      break;
  }
}

VtVariant* VtVariant::makeInt(const char* name, int v) {
  VtVariant* r = new VtVariant;
  r->name = vtStrDup(name);
  r->type = VT_INTEGER;
  r->value.i = v;
  return r;
}

VtVariant* VtVariant::makeString(const char* name, const char* s) {
  VtVariant* r = new VtVariant;
  r->name = vtStrDup(name);
  r->type = VT_STRING;
  r->value.s = vtStrDup(s ? s : "");
  return r;
}

VtVariant* VtVariant::makeDouble(const char* name, double v) {
  VtVariant* r = new VtVariant;
  r->name = vtStrDup(name);
  r->type = VT_DOUBLE;
  r->value.f = v;
  return r;
}

VtVariant* VtVariant::makeWide(const char* name, const wchar_t* s) {
  VtVariant* r = new VtVariant;
  r->name = vtStrDup(name);
  r->type = VT_WSTRING;
  r->value.u = vtStrDup(s ? s : L"");
  return r;
}

VtVariant* VtVariant::makeBytes(const char* name, const void* p, int n) {
  VtVariant* r = new VtVariant;
  r->name = vtStrDup(name);
  r->type = VT_BYTES;
  r->length = n > 0 && p ? n : 0;
  r->value.d = r->length ? vtBufDup(p, static_cast<unsigned>(r->length)) : nullptr;
  return r;
}

VtNode::VtNode(const char* n) : name(vtStrDup(n ? n : "")) {}

VtNode::~VtNode() {
  free(name);
  for (VtVariant* v = values; v;) {
    VtVariant* next = v->next;
    delete v;
    v = next;
  }
  // Siblings in a loop, children by recursion: a tree is as deep as its dump nests.
  for (VtNode* c = children; c;) {
    VtNode* next = c->next;
    c->next = nullptr;
    delete c;
    c = next;
  }
}

bool VtNode::addValue(VtVariant* v) {
  assert(v != 0);
  assert(v->name != 0);
  v->next = nullptr;
  VtVariant** p = &values;
  while (*p) p = &(*p)->next;
  *p = v;
  return true;
}

bool VtNode::addChild(VtNode* n) {
  assert(n != 0);
  assert(n->name != 0);
  n->next = nullptr;
  VtNode** p = &children;
  while (*p) p = &(*p)->next;
  *p = n;
  return true;
}

VtNode* VtNode::getChild(const char* n, int index) const {
  for (VtNode* c = children; c; c = c->next) {
    if (n && strcmp(c->name, n) != 0) continue;
    if (index-- == 0) return c;
  }
  return nullptr;
}

const VtVariant* VtNode::getValue(const char* name) const {
  assert(name != 0);
  for (const VtVariant* v = values; v; v = v->next)
    if (strcmp(v->name, name) == 0) return v;
  return nullptr;
}

const VtVariant* VtNode::getValue(const char* path, const char* name) const {
  assert(name != 0);
  const VtNode* node = this;
  if (path) {
    const char* p = path;
    while (*p && node) {
      const char* dot = strchr(p, '.');
      size_t len = dot ? static_cast<size_t>(dot - p) : strlen(p);
      const VtNode* found = nullptr;
      for (const VtNode* c = node->children; c; c = c->next) {
        if (strlen(c->name) == len && strncmp(c->name, p, len) == 0) {
          found = c;
          break;
        }
      }
      node = found;
      if (!dot) break;
      p = dot + 1;
    }
  }
  return node ? node->getValue(name) : nullptr;
}

const char* VtNode::getValue(const char* path, const char* name, const char* dflt) const {
  const VtVariant* v = getValue(path, name);
  return v && v->type == VT_STRING ? v->value.s : dflt;
}

int VtNode::getValue(const char* path, const char* name, int dflt) const {
  const VtVariant* v = getValue(path, name);
  return v && v->type == VT_INTEGER ? v->value.i : dflt;
}

VtExecInfo::~VtExecInfo() {
  free(message);
  delete root;
}
