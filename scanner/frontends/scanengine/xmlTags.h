// A small reader of configuration-like XML by lines: a tag a line, attribute pairs taken
// from the line's text.  It knows empty "Group" tags inside "Hardware", "Technology" inside
// "Software", "Type" inside "RegistryMatching" and "Executable" inside "StandAlone".
// Texts handed out are new copies (malloc) that the lists release.
#pragma once

#include <stdio.h>

#include <list>

namespace hwxml {

struct attr {
  char* name;
  char* value;
};

class XmlElemAttrs {
 public:
  XmlElemAttrs() : position(pairs.end()) {}
  ~XmlElemAttrs();
  XmlElemAttrs(const XmlElemAttrs&) = delete;
  XmlElemAttrs& operator=(const XmlElemAttrs&) = delete;

  // Appends a pair (owned from now on, its texts too).
  void addAttr(attr* a);
  int getNumAttrs() const { return static_cast<int>(pairs.size()); }
  void reset() { position = pairs.begin(); }
  // The next pair after reset, null at the end.
  attr* getNext();

 private:
  std::list<attr*> pairs;
  std::list<attr*>::iterator position;
};

class XmlElemAttrsList {
 public:
  XmlElemAttrsList() : position(lists.end()) {}
  ~XmlElemAttrsList();
  XmlElemAttrsList(const XmlElemAttrsList&) = delete;
  XmlElemAttrsList& operator=(const XmlElemAttrsList&) = delete;

  void addXmlElemAttrs(XmlElemAttrs* attrs);
  void reset() { position = lists.begin(); }
  XmlElemAttrs* getNext();
  int getNumElemAttrs() const { return static_cast<int>(lists.size()); }

 private:
  std::list<XmlElemAttrs*> lists;
  std::list<XmlElemAttrs*>::iterator position;
};

// Nonzero when the first or last character is white space.
int needTrim(const char* text);
// A new copy without leading and trailing white space; null for a null or empty text.
char* trim(const char* text);
int isStartTag(const char* line);
int isEndTag(const char* line);
int isEmptyTag(const char* line);
// Whether the line (trimmed in place for the first two) is such a tag of element name.
int startTag(char* line, const char* name);
int emptyTag(char* line, const char* name);
int endTag(const char* line, const char* name);
// The name before the next '=' (from the last blank before it), and the text between the
// next two double quotes; both cut the text in place and move *cursor past what they
// took.  Null when there is none.
char* getFirstAttrName(char** cursor);
char* getFirstAttrValue(char** cursor);
// A new list of every name="value" pair of a tag line.
XmlElemAttrs* getElemAttrs(const char* line);
// The value of name, searched from the list's position; the list is reset when found.
const char* getAttrValue(XmlElemAttrs* attrs, const char* name);
// Reads the four kinds of lists from file (lines of at most 254 bytes); 0.
int parseXML(FILE* file, XmlElemAttrsList* groups, XmlElemAttrsList* technologies, XmlElemAttrsList* executables,
             XmlElemAttrsList* registryTypes);

}  // namespace hwxml
