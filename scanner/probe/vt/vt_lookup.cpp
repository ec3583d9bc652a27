// Look-ups over a parsed response.  Only a reader of responses links this file.
#include "scanner/probe/vt/vt.h"

const VtVariant* vtGetValue(VtExecInfo* info, const char* path, const char* name) {
  if (!info || !info->root) return nullptr;
  return info->root->getValue(path, name);
}

int vtGetValue(const VtVariant* v, int dflt) { return v && v->type == VT_INTEGER ? v->value.i : dflt; }

const char* vtGetValue(const VtVariant* v, const char* dflt) {
  return v && v->type == VT_STRING ? v->value.s : dflt;
}

int vtGetValue(VtExecInfo* info, const char* path, const char* name, int dflt) {
  return vtGetValue(vtGetValue(info, path, name), dflt);
}

const char* vtGetValue(VtExecInfo* info, const char* path, const char* name, const char* dflt) {
  return vtGetValue(vtGetValue(info, path, name), dflt);
}

const VtNode* vtGetNode(const VtExecInfo* info, const char* name, int index) {
  if (index < 0) index = 0;
  if (!info || !info->root) return nullptr;
  if (!name) return info->root;
  return info->root->getChild(name, index);
}
