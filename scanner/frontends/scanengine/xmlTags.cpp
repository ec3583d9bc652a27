#include "scanner/frontends/scanengine/xmlTags.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace hwxml {

namespace {

bool Blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Removes leading and trailing white space in place.
void TrimInPlace(char* text) {
  if (!text) return;
  size_t start = 0, n = strlen(text);
  while (start < n && Blank(text[start])) ++start;
  while (n > start && Blank(text[n - 1])) --n;
  memmove(text, text + start, n - start);
  text[n - start] = 0;
}

char* Copy(const char* text) {
  size_t n = strlen(text);
  char* out = static_cast<char*>(malloc(n + 1));
  if (out) memcpy(out, text, n + 1);
  return out;
}

bool EndsWith(const char* text, const char* end) {
  size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

// Whether the name at p, up to white space or one of stops, equals name.
bool NameIs(const char* p, const char* stops, const char* name) {
  size_t n = 0;
  while (p[n] && !Blank(p[n]) && !strchr(stops, p[n])) ++n;
  return n == strlen(name) && strncmp(p, name, n) == 0;
}

void FreePair(attr* a) {
  if (!a) return;
  free(a->name);
  free(a->value);
  delete a;
}

}  // namespace

XmlElemAttrs::~XmlElemAttrs() {
  for (attr* a : pairs) FreePair(a);
}

void XmlElemAttrs::addAttr(attr* a) {
  const bool atEnd = position == pairs.end();
  pairs.push_back(a);
  if (atEnd) position = std::prev(pairs.end());
}

attr* XmlElemAttrs::getNext() {
  if (position == pairs.end()) return nullptr;
  return *position++;
}

XmlElemAttrsList::~XmlElemAttrsList() {
  for (XmlElemAttrs* l : lists) delete l;
}

void XmlElemAttrsList::addXmlElemAttrs(XmlElemAttrs* attrs) {
  const bool atEnd = position == lists.end();
  lists.push_back(attrs);
  if (atEnd) position = std::prev(lists.end());
}

XmlElemAttrs* XmlElemAttrsList::getNext() {
  if (position == lists.end()) return nullptr;
  return *position++;
}

int needTrim(const char* text) {
  if (!text || !*text) return 0;
  return Blank(text[0]) || Blank(text[strlen(text) - 1]);
}

char* trim(const char* text) {
  if (!text || !*text) return nullptr;
  char* out = Copy(text);
  TrimInPlace(out);
  return out;
}

int isStartTag(const char* line) { return line && line[0] == '<' && EndsWith(line, ">"); }
int isEndTag(const char* line) { return line && strncmp(line, "</", 2) == 0 && EndsWith(line, ">"); }
int isEmptyTag(const char* line) { return line && line[0] == '<' && EndsWith(line, "/>"); }

int startTag(char* line, const char* name) {
  if (!line || !name) return 0;
  TrimInPlace(line);
  return isStartTag(line) && NameIs(line + 1, ">", name);
}

int emptyTag(char* line, const char* name) {
  if (!line || !name) return 0;
  TrimInPlace(line);
  return isEmptyTag(line) && NameIs(line + 1, ">/", name);
}

int endTag(const char* line, const char* name) {
  return line && name && isEndTag(line) && NameIs(line + 2, ">", name);
}

char* getFirstAttrName(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* text = *cursor;
  char* eq = strchr(text, '=');
  if (!eq) return nullptr;
  *eq = 0;
  *cursor = eq + 1;
  char* end = eq;
  while (end > text && Blank(end[-1])) *--end = 0;
  char* start = end;
  while (start > text && !Blank(start[-1])) --start;
  return start;
}

char* getFirstAttrValue(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* open = strchr(*cursor, '"');
  if (!open) return nullptr;
  char* close = strchr(open + 1, '"');
  if (!close) return nullptr;
  *close = 0;
  *cursor = close + 1;
  return open + 1;
}

XmlElemAttrs* getElemAttrs(const char* line) {
  XmlElemAttrs* out = new XmlElemAttrs;
  if (!line) return out;
  char* text = Copy(line);
  char* cursor = text;
  while (char* name = getFirstAttrName(&cursor)) {
    char* value = getFirstAttrValue(&cursor);
    if (!value) break;
    attr* a = new attr{Copy(name), Copy(value)};
    out->addAttr(a);
  }
  free(text);
  return out;
}

const char* getAttrValue(XmlElemAttrs* attrs, const char* name) {
  if (!attrs || !name) return nullptr;
  while (attr* a = attrs->getNext()) {
    if (a->name && strcmp(a->name, name) == 0) {
      attrs->reset();
      return a->value;
    }
  }
  return nullptr;
}

int parseXML(FILE* file, XmlElemAttrsList* groups, XmlElemAttrsList* technologies, XmlElemAttrsList* executables,
             XmlElemAttrsList* registryTypes) {
  struct Section {
    const char* outer;
    const char* inner;
    XmlElemAttrsList* into;
  } const sections[] = {{"Hardware", "Group", groups},
                        {"Software", "Technology", technologies},
                        {"RegistryMatching", "Type", registryTypes},
                        {"StandAlone", "Executable", executables}};
  const Section* in = nullptr;
  char line[255];
  while (file && fgets(line, sizeof line, file)) {
    TrimInPlace(line);
    if (in) {
      if (endTag(line, in->outer)) {
        in = nullptr;
      } else if (emptyTag(line, in->inner)) {
        if (in->into) in->into->addXmlElemAttrs(getElemAttrs(line));
      }
      continue;
    }
    for (const Section& s : sections)
      if (startTag(line, s.outer) && !isEmptyTag(line)) in = &s;
  }
  return 0;
}

}  // namespace hwxml
