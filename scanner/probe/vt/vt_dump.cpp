// The dump writer: everything goes to standard output.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scanner/probe/vt/vt.h"

namespace {

// Writes text with every control byte (below 20h, and 7Fh) as '?': a line feed or
// carriage return in a text would end its value line early and let the rest pass for
// further values or nodes.
void putText(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    fputc(*p < 0x20 || *p == 0x7f ? '?' : *p, stdout);
}

}  // namespace

const char* vtGetIndentString() {
  static char unit[4];
  if (!unit[0]) memcpy(unit, "   ", 4);
  return unit;
}

void vtIndent(int n) {
  for (int i = 0; i < n; ++i) fputs(vtGetIndentString(), stdout);
}

void vtDumpResponse(int code, const char* text) {
  printf("%d.%d %d", 1, 0, code);
  if (text) {
    fputc(' ', stdout);
    putText(text);
  }
  fputc('\n', stdout);
}

void vtDumpValue(const VtVariant* value, int depth) {
  assert(value != 0);
  assert(value->name != 0);
  vtIndent(depth);
  putText(value->name);
  switch (value->type) {
    case VT_INTEGER:
      printf(":%c=%d\n", 'i', value->value.i);
      break;
    case VT_STRING:
      printf(":%c=", 's');
      putText(value->value.s ? value->value.s : "");
      fputc('\n', stdout);
      break;
    case VT_DOUBLE:
      printf(":%c=%f\n", 'f', value->value.f);
      break;
    case VT_WSTRING: {
      const wchar_t* w = value->value.u ? value->value.u : L"";
      // Up to six bytes a character, and the terminator.
      size_t room = wcslen(w) * 6 + 1;
      unsigned char* utf8 = static_cast<unsigned char*>(malloc(room));
      unsigned n = 0;
      if (utf8) {
        stringToUTF8(utf8, static_cast<unsigned>(room), w);
        n = static_cast<unsigned>(strlen(reinterpret_cast<char*>(utf8)));
      }
      printf(":%c=%u,", 'u', n);
      for (unsigned i = 0; i < n; ++i) printf("%02x", utf8[i]);
      fputc('\n', stdout);
      free(utf8);
      break;
    }
    case VT_BYTES: {
      unsigned n = value->length > 0 && value->value.d ? static_cast<unsigned>(value->length) : 0;
      printf(":%c=%u,", 'd', n);
      for (unsigned i = 0; i < n; ++i) printf("%02x", value->value.d[i]);
      fputc('\n', stdout);
      break;
    }
    default:
      printf(":?=%p\n", static_cast<const void*>(&value->value));
      break;
  }
}

void vtDumpNode(const VtNode* node, int depth) {
  if (!node) return;
  assert(node->name != 0);
  vtIndent(depth);
  fputc('(', stdout);
  putText(node->name);
  fputc('\n', stdout);
  for (const VtVariant* v = node->values; v; v = v->next) vtDumpValue(v, depth + 1);
  for (const VtNode* c = node->children; c; c = c->next) vtDumpNode(c, depth + 1);
  vtIndent(depth);
  printf("%c\n", ')');
}
