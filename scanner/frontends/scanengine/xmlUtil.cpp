#include "scanner/frontends/scanengine/xmlUtil.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "xmlUtil";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool AsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether name passes the filter of getAttribList.
bool Filtered(bool include, const std::list<String>& names, const char* name) {
  String n(name);
  bool listed = false;
  for (const String& entry : names)
    if (entry.length() > 0 && entry.compareTo(n, 0) == 0) listed = true;
  return include ? !listed : listed;
}

// A date block as text: its printable characters (a block the time could not be broken
// into holds zero bytes, which XML cannot carry).
void PrintDateTime(FILE* stream, const char* block) {
  for (int i = 0; i < KEL_DATETIME_LENGTH; ++i)
    if (block[i] >= 0x20 && block[i] < 0x7f) fputc(block[i], stream);
}

// The value text of one attribute.
void PrintValue(FILE* stream, const kelGroupDef* def, const _kel_attrib_value* v) {
  if (PrintEnumActual(stream, def, v->attribId, v)) return;
  if (v->kel_type == KEL_STRING)
    PrintKelAttribStringToXMLFile(stream, v);
  else if (v->kel_type == KEL_DATETIME)
    PrintDateTime(stream, v->value.datetime);
  else
    PrintKelAttribValueToFile(stream, v);
}

}  // namespace

int printXMLHeader(FILE* stream, const char* root) {
  if (!stream) return 11;
  fprintf(stream, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%s>\n", root ? root : "");
  fflush(stream);
  return 0;
}

int printXMLFooter(FILE* stream, const char* root) {
  if (!stream) return 11;
  fprintf(stream, "\n\n</%s>\n", root ? root : "");
  fflush(stream);
  return 0;
}

int skipTimestamps(KelGroup* group) {
  if (!group) return 0;
  const wchar_t* v = group->getGlobalAttr(L"noTimeStamp");
  if (!v) return 0;
  String value(v);
  return value.equalsIgnoreCase(String(L"true")) || value.equalsIgnoreCase(String(L"yes")) ? 1 : 0;
}

void getAttribList(KelGroup* group, bool& include, std::list<String>& names) {
  include = true;
  const wchar_t* list = group ? group->getGroupAttr(L"IncludeAttributes") : nullptr;
  if (!list) {
    include = false;
    list = group ? group->getGroupAttr(L"ExcludeAttributes") : nullptr;
  }
  if (!list) return;
  String text(list);
  text.trim();
  if (text.length() == 0) return;
  int start = 0;
  for (;;) {
    int comma = text.indexOf(L',', start);
    String part = comma < 0 ? text.substring(start) : text.substring(start, comma - 1);
    // substring gives "" for an empty piece (two commas in a row).
    part.trim();
    names.push_back(part);
    if (comma < 0) break;
    start = comma + 1;
    if (start >= text.length()) {
      names.push_back(String());
      break;
    }
  }
}

char* spaceOut(const char* name) {
  size_t n = name ? strlen(name) : 0;
  char* out = static_cast<char*>(malloc(n + 2));
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (k == 0) {
      if (AsciiDigit(c)) {
        out[k++] = '_';
        out[k++] = c;
      } else if (AsciiLetter(c) || c == '_' || c == ':') {
        out[k++] = c;
      }
    } else if (AsciiLetter(c) || AsciiDigit(c) || c == '.' || c == '-' || c == ':' || c == '_') {
      out[k++] = c;
    }
  }
  out[k] = 0;
  return out;
}

int isKey(const kelGroupDef* def, unsigned long id) {
  if (!def || !def->keys) return 0;
  for (unsigned long i = 0; i < def->keyCount; ++i)
    if (def->keys[i] == id) return 1;
  return 0;
}

int PrintEnumActual(FILE* stream, const kelGroupDef* def, unsigned long id, const _kel_attrib_value* value) {
  if (!stream || !value || value->kel_type != KEL_ULONG) return 0;
  const kelAttribDef* row = getAttribDefinitionFromId(def, id);
  if (!row || !row->enums) return 0;
  for (const kelEnumDef* e = row->enums; e->value != KEL_END_ID; ++e) {
    if (e->value != value->value.ul) continue;
    std::wstring wide;
    for (const char* c = e->text ? e->text : ""; *c; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    UTF8XMLEncoding(wide.c_str(), false).printx(stream);
    return 1;
  }
  return 0;
}

void PrintKelAttribStringToXMLFile(FILE* stream, const _kel_attrib_value* value) {
  if (!stream || !value || value->kel_type != KEL_STRING || value->value.str.count == 0) return;
  unsigned long count = value->value.str.count;
  const wchar_t* chars = KelStringChars(&value->value.str);
  std::wstring copy;
  copy.reserve(count);
  for (unsigned long i = 0; i < count && chars[i]; ++i) {
    wchar_t c = chars[i];
    if (c >= 1 && c <= 0x1f && c != L'\t' && c != L'\n' && c != L'\r') continue;
    copy += c;
  }
  UTF8XMLEncoding encoded(copy.c_str(), true);
  encoded.printx(stream);
}

int printXML(FILE* stream, KelTable* table, KelGroup* group) {
  TraceWrap* t = Hw();
  if (t) t->traceMidEntry(__LINE__, kUnit, "printXML()", "hardware");
  int rc = 0;
  if (!stream) {
    if (t) t->traceMIN(__LINE__, kUnit, "printXML()", "hardware failure in opening HARDWAREXML again");
    rc = 11;
  } else if (table) {
    char* element = spaceOut(table->getGroupName());
    const bool stamps = !skipTimestamps(group);
    bool include = false;
    std::list<String> names;
    getAttribList(group, include, names);
    const kelGroupDef* def = table->getGroupDefinitionFromId();
    const bool keyed = def && def->keys && def->keyCount > 0;
    table->reset();
    for (KelTableRow* row = table->getNext(); row; row = keyed ? table->getNext() : nullptr) {
      if (stamps)
        fprintf(stream, "\n\n\t<%s version=\"%lu\" timestamp=\"%lu\">", element, table->getGroupVersion(),
                table->getTimeStamp());
      else
        fprintf(stream, "\n\n\t<%s version=\"%lu\">", element, table->getGroupVersion());
      row->reset();
      while (KelTableAttrib* a = row->getNext()) {
        const _kel_attrib_value* v = a->getAttribPtr();
        if (!v) continue;
        // An attribute the dictionary does not name would make an element without a name.
        char* name = spaceOut(getAttribNameFromId(def, a->getId()));
        if (!name || !*name) {
          if (t)
            t->traceMAX(__LINE__, kUnit, "printXML()", "hardware attribute %lu of %s has no name: skipped",
                        a->getId(), element);
          free(name);
          continue;
        }
        if (Filtered(include, names, name)) {
          free(name);
          continue;
        }
        if (keyed && isKey(def, a->getId()))
          fprintf(stream, "\n\t\t<%s IsKey=\"1\">", name);
        else
          fprintf(stream, "\n\t\t<%s>", name);
        PrintValue(stream, def, v);
        fprintf(stream, "</%s>", name);
        free(name);
      }
      fprintf(stream, "\n\t</%s>", element);
    }
    free(element);
    fflush(stream);
  }
  if (t) t->traceMidExit(__LINE__, kUnit, "printXML()", "hardware return rc = %d", rc);
  return rc;
}
