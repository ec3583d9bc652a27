// The typed saves and reads of the option panels: one value as one element.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/dopterr.h"
#include "diagent/common/options/dopttrace.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optnumber.h"
#include "shared/xml/xmlutil/base64.h"

// Turns option values into elements of an XML document and back, one value per element. The
// document object keeps a current node: a save creates a child, makes it current, fills it and
// steps back out, while a read enters a child through EnterAvailable and must leave it again, so
// enter and leave calls have to pair or later names are looked up under the wrong parent. The list
// saves write their items through SaveString, and the list reads take theirs through ItemText,
// which undoes the Base64 encoding. The names both directions share come from doptnames.def,
// expanded here as definitions and in the header as extern declarations.
#define DOPT_NAME(id, text) const std::string coStr##id = text;
#include "diagent/common/options/doptnames.def"
#undef DOPT_NAME

using kvtistringstream = std::istringstream;
using kvtostringstream = std::ostringstream;

namespace {

// Secret values are traced by their element name only.
bool isSecret(const std::string& name) { return name == coStrPassword || name == coStrVmCPw; }

// freeResources wants the address of a tail, a cursor and a count as well as the head. The lists
// here are tracked by their head alone, so throwaway locals stand in for the other three.
void freeLines(listElement_t*& list) {
  listElement_t *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  freeResources(&list, &tail, &cursor, &count);
  list = nullptr;
}

void freeLines(osListElement_t*& list) {
  listElementListDelete(list);
  list = nullptr;
}

// Appends in constant time and keeps the order of the document. The caller starts with head and
// tail both null and passes the same pair for each element. A null e, as when no element could be
// made, is skipped and leaves the list as it was.
template <class E>
void appendLine(E*& head, E*& tail, E* e) {
  if (!e) return;
  if (tail) tail->next = e;
  else head = e;
  tail = e;
}

// The unnamed first parameter is never read. Callers pass a null pointer of the element type, so
// that overload resolution picks the newElement call matching the list being built.
osListElement_t* makeLine(osListElement_t*, const std::string& text) { return newElement(text.c_str()); }
listElement_t* makeLine(listElement_t*, const std::string& text) {
  return newElement(static_cast<listElement_t*>(nullptr), text.c_str(), 0);
}

}  // namespace

// Extracts with operator>>, so leading blanks are skipped and text after the number is ignored:
// "12abc" read as int stores 12 and returns true.
template <class T, class U>
bool ReadNodeData(const cXML_Utility& xml, T& dest, U dflt) {
  std::string text;
  if (!ReadNodeData(xml, text, "")) {
    dest = static_cast<T>(dflt);
    return false;
  }
  kvtistringstream in(text);
  // Extraction goes into a local because a failed one still writes to its target: an int read of
  // "99999999999" leaves the largest int there. The caller must get dflt in that case, not the
  // clamped value.
  T v{};
  in >> v;
  if (in.fail()) {
    dest = static_cast<T>(dflt);
    return false;
  }
  dest = v;
  return true;
}

// A missing child stores dflt, unlike the panel reads below, which leave the field alone then. The
// child is left again whether or not its text converts.
template <class T, class U>
bool ReadNodeData(const cXML_Utility& xml, const std::string& name, T& dest, U dflt) {
  if (!xml.ActivateNode(name)) {
    dest = static_cast<T>(dflt);
    return false;
  }
  bool ok = ReadNodeData(xml, dest, dflt);
  xml.DeactivateNode();
  return ok;
}

template <class T>
void SaveNodeAttribute(cXML_Utility& xml, const std::string& name, T value) {
  kvtostringstream out;
  out << value;
  xml.SaveNodeAttribute(name, out.str());
}

template <class T>
void SaveDataToNode(cXML_Utility& xml, T value) {
  kvtostringstream out;
  out << value;
  xml.SaveDataToNode(out.str());
}

// The header only declares these templates and their bodies are in this file, so other source
// files can link only to the combinations listed here. Using another type elsewhere needs a
// further line, or the link fails. The first four serve the same types as the ReadUInt and ReadInt
// overloads.
template bool ReadNodeData<unsigned short, unsigned short>(const cXML_Utility&, unsigned short&, unsigned short);
template bool ReadNodeData<unsigned int, unsigned int>(const cXML_Utility&, unsigned int&, unsigned int);
template bool ReadNodeData<int, int>(const cXML_Utility&, int&, int);
template bool ReadNodeData<short, short>(const cXML_Utility&, short&, short);
template bool ReadNodeData<int, int>(const cXML_Utility&, const std::string&, int&, int);
template bool ReadNodeData<unsigned int, int>(const cXML_Utility&, const std::string&, unsigned int&, int);
template void SaveNodeAttribute<unsigned int>(cXML_Utility&, const std::string&, unsigned int);
template void SaveNodeAttribute<int>(cXML_Utility&, const std::string&, int);
template void SaveDataToNode<unsigned int>(cXML_Utility&, unsigned int);
template void SaveDataToNode<int>(cXML_Utility&, int);

// ---- Saves --------------------------------------------------------------------------

void DOptPanelBase::SaveString(cXML_Utility& xml, const std::string& name, const char* value,
                               unsigned int maxLength, unsigned short mask, int bare, int base64) {
  // With mask 0 the value is not written at all, so a reader keeps what it has. maxLength is only
  // recorded as an attribute; a longer value is written whole.
  DOPT_ENTER_EXIT("DOptPanelBase::SaveString", &name);
  xml.CreateAndActivateNewElement(name);
  if (mask == 0) {
    if (!bare) xml.SaveNodeAttribute(coStrAvailable, coStrNo);
  } else {
    if (!bare) {
      xml.SaveNodeAttribute(coStrAvailable, coStrYes);
      xml.SaveNodeAttribute(coStrType, coStrString);
      ::SaveNodeAttribute(xml, coStrMaxLength, maxLength);
    }
    // A null value is written as an empty text in an available element, which ReadString reads
    // back as an empty string, not as "leave the field alone".
    std::string text = value ? value : "";
    // The encoding attribute is written even for a bare item, because ItemText decodes only when
    // it finds it. From here on text holds the encoded form, which is also what the trace shows.
    if (base64) {
      ConvertStringToBase64(text);
      xml.SaveNodeAttribute(coStrEncoding, coStrBase64);
    }
    xml.SaveDataToNode(text);
    const char* shown = isSecret(name) ? "" : text.c_str();
    if (base64)
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SaveString(): created tag: <%s %s=\"%s\">%s</%s>\n", name.c_str(),
               coStrEncoding.c_str(), coStrBase64.c_str(), shown, name.c_str());
    else
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SaveString(): created tag: <%s>%s</%s>\n", name.c_str(), shown,
               name.c_str());
  }
  xml.DeactivateNode();
}

// A bare element carries no available attribute, so ReadBool would treat it as unavailable. Bare
// output is meant for list items, as in SaveChoice.
void DOptPanelBase::SaveBool(cXML_Utility& xml, const std::string& name, int value, unsigned short mask, int bare) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveBool", &name);
  xml.CreateAndActivateNewElement(name);
  if (mask == 0) {
    if (!bare) xml.SaveNodeAttribute(coStrAvailable, coStrNo);
  } else {
    if (!bare) {
      xml.SaveNodeAttribute(coStrAvailable, coStrYes);
      xml.SaveNodeAttribute(coStrType, coStrBool);
    }
    xml.SaveDataToNode(value ? coStrTrue : coStrFalse);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "SaveBool(): created tag <%s>%s<%s>\n", name.c_str(),
             value ? "true" : "false", name.c_str());
  }
  xml.DeactivateNode();
}

// min and max tell the reader of the document the permitted range. The value is not checked
// against them here and is written as given.
void DOptPanelBase::SaveUInt(cXML_Utility& xml, const std::string& name, unsigned int value, unsigned int min,
                             unsigned int max, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveUInt", &name);
  xml.CreateAndActivateNewElement(name);
  if (mask == 0) {
    xml.SaveNodeAttribute(coStrAvailable, coStrNo);
  } else {
    xml.SaveNodeAttribute(coStrAvailable, coStrYes);
    xml.SaveNodeAttribute(coStrType, coStrUInt);
    ::SaveNodeAttribute(xml, coStrMax, max);
    ::SaveNodeAttribute(xml, coStrMin, min);
    ::SaveDataToNode(xml, value);
  }
  xml.DeactivateNode();
}

void DOptPanelBase::SaveInt(cXML_Utility& xml, const std::string& name, int value, int min, int max,
                            unsigned short mask) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveInt", &name);
  xml.CreateAndActivateNewElement(name);
  if (mask == 0) {
    xml.SaveNodeAttribute(coStrAvailable, coStrNo);
  } else {
    xml.SaveNodeAttribute(coStrAvailable, coStrYes);
    xml.SaveNodeAttribute(coStrType, coStrInt);
    ::SaveNodeAttribute(xml, coStrMax, max);
    ::SaveNodeAttribute(xml, coStrMin, min);
    ::SaveDataToNode(xml, value);
  }
  xml.DeactivateNode();
}

namespace {

// The list element's head: available="no", or the list attributes with maxlength.
bool openList(cXML_Utility& xml, const std::string& name, unsigned short mask, unsigned int maxLength) {
  xml.CreateAndActivateNewElement(name);
  if (mask == 0) {
    xml.SaveNodeAttribute(coStrAvailable, coStrNo);
    return false;
  }
  xml.SaveNodeAttribute(coStrAvailable, coStrYes);
  xml.SaveNodeAttribute(coStrType, coStrList);
  ::SaveNodeAttribute(xml, coStrMaxLength, maxLength);
  return true;
}

}  // namespace

void DOptPanelBase::SaveDomainEntry(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                    DomainEntryList* list, unsigned short mask, int base64) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveDomainEntry", &name);
  // The items go out with mask 1 and bare 1: plain text elements, with an encoding attribute when
  // base64 is set. The limit of 30 is fixed here, for the list and for its items, while the other
  // list saves take it from their caller.
  if (openList(xml, name, mask, 30))
    for (DomainEntryList* e = list; e; e = e->next) SaveString(xml, itemName, e->name, 30, 1, 1, base64);
  xml.DeactivateNode();
}

void DOptPanelBase::SaveOsListElement(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                      osListElement_t* list, unsigned short mask, unsigned int maxLength,
                                      int base64) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveOsListElement", &name);
  if (openList(xml, name, mask, maxLength))
    for (osListElement_t* e = list; e; e = e->next)
      if (e->text) SaveString(xml, itemName, e->text, maxLength, 1, 1, base64);
  xml.DeactivateNode();
}

void DOptPanelBase::SaveListElement(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                    listElement_t* list, unsigned short mask, unsigned int maxLength, int base64) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveListElement", &name);
  if (openList(xml, name, mask, maxLength))
    for (listElement_t* e = list; e; e = e->next)
      if (e->text) SaveString(xml, itemName, e->text, maxLength, 1, 1, base64);
  xml.DeactivateNode();
}

void DOptPanelBase::SaveLinkedList(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                   LinkedList_t* list, unsigned short mask, unsigned int maxLength, int base64) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveLinkedList", &name);
  // openList has to stand first in the condition: the element must be created even when list is
  // null, since the DeactivateNode below leaves it. A null list thus gives an available element
  // without items.
  if (openList(xml, name, mask, maxLength) && list) {
    uint32_t n = list->llGetNumItems(list);
    llNode_t* node = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      // A null node asks for the first item, and each result is the starting point for the next.
      // The count bounds the walk and the null test ends it early if the list runs out sooner.
      node = list->llGetNextItem(list, node);
      if (!node) break;
      SaveString(xml, itemName, static_cast<const char*>(list->llGetData(list, node)), maxLength, 1, 1, base64);
    }
  }
  xml.DeactivateNode();
}

void DOptPanelBase::SaveStringList(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                   const char* list, unsigned short mask, unsigned int maxLength, int base64) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveStringList", &name);
  // Splits the list at blanks, and runs of blanks give no empty items: " a  b " is written as the
  // two items "a" and "b". ReadStringList joins items back into this form.
  if (openList(xml, name, mask, maxLength) && list) {
    const char* s = list;
    while (*s) {
      while (*s == ' ') ++s;
      const char* e = s;
      while (*e && *e != ' ') ++e;
      // After trailing blanks s already stands on the terminator, so e equals s and nothing is
      // saved. The outer loop then ends.
      if (e > s) SaveString(xml, itemName, std::string(s, e).c_str(), maxLength, 1, 1, base64);
      s = e;
    }
  }
  xml.DeactivateNode();
}

// Writes two sibling elements. With count 3 and selected 1, listName gets maxlength 3 and three
// "true" items, and selName gets the value 1 with the range 0 to 3. With mask 0 both are written
// as unavailable. signedSelection decides only whether selName is typed as a signed or an unsigned
// number.
void DOptPanelBase::SaveChoice(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                               unsigned int count, int selected, unsigned short mask, bool signedSelection) {
  DOPT_ENTER_EXIT("DOptPanelBase::SaveChoice", &listName);
  if (openList(xml, listName, mask, count))
    for (unsigned int i = 0; i < count; ++i) SaveBool(xml, coStrListEntry, 1, 1, 1);
  xml.DeactivateNode();
  if (signedSelection) SaveInt(xml, selName, selected, 0, static_cast<int>(count), mask);
  else SaveUInt(xml, selName, static_cast<unsigned int>(selected), 0, count, mask);
}

// ---- Reads --------------------------------------------------------------------------

bool DOptPanelBase::EnterAvailable(const cXML_Utility& xml, const std::string& name) {
  if (!xml.ActivateNode(name)) return false;
  std::string avail;
  xml.ReadNodeAttribute(coStrAvailable, avail, coStrNo);
  if (avail != coStrYes) {
    xml.DeactivateNode();
    return false;
  }
  return true;
}

// Works on the current node without checking for the available attribute, which bare list items do
// not have. Text without the Base64 marking is returned as it stands, and an empty text is never
// decoded.
std::string DOptPanelBase::ItemText(const cXML_Utility& item) {
  std::string text, enc;
  item.ReadNodeData(text, "");
  item.ReadNodeAttribute(coStrEncoding, enc, "");
  if (enc == coStrBase64 && !text.empty()) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "ReadString: found base64 string \"%s\"\n", text.c_str());
    if (!optDecodeGuiBase64(text))
      throw cTextException("the Base64 text of %s holds a zero character or cannot be decoded",
                           item.GetNodeName().c_str());
  }
  return text;
}

bool optDecodeGuiBase64(std::string& text) {
  // The decoded text ends at its first zero byte: the bytes each group of four carries are
  // looked at first, zeros included.  A group carries three bytes, or one less than its
  // characters before a "=" or the end.
  bool zeroSeen = false;
  // Each group is decoded by itself to see its bytes before the whole text is converted. "QQBC"
  // carries 41 00 42 in hex: the zero sets zeroSeen and the 42 after it makes the text refused.
  // "QQA=" carries 41 00 and passes, as nothing follows the zero. zeroSeen lives across groups, so
  // a zero in one group and another byte in a later one are caught too.
  for (size_t i = 0; i < text.size(); i += 4) {
    std::string group = text.substr(i, 4);
    char bytes[8] = {};
    int capacity = sizeof bytes;
    if (Base64Decode(group.data(), group.size(), bytes, capacity) != 0) return false;
    const bool full = group.size() == 4 && group[3] != '=';
    // When the group has no "=", find returns npos and min cuts it to the group's length. "QQ=="
    // gives 2 characters and 1 carried byte, "QQA=" gives 3 and 2. Counting only carried bytes
    // keeps the padding from being taken for zero bytes.
    const size_t chars = full ? 4 : std::min(group.find('='), group.size());
    const size_t carried = chars > 1 ? chars - 1 : 0;
    for (size_t k = 0; k < carried; ++k) {
      if (bytes[k] != 0 && zeroSeen) return false;
      zeroSeen = zeroSeen || bytes[k] == 0;
    }
  }
  // The text is changed only here, after every group has passed, so the refusals above leave it
  // untouched.
  return ConvertBase64ToString(text);
}

void DOptPanelBase::ReadString(const cXML_Utility& xml, const std::string& name, char* dest, size_t capacity) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadString", &name);
  if (!dest || capacity == 0) return;
  if (!EnterAvailable(xml, name)) return;
  std::string text = ItemText(xml);
  // Left before the length check, so that the early return below cannot leave the document
  // standing inside this element.
  xml.DeactivateNode();
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "ReadString: %s = \"%s\" avail = %s\n", name.c_str(),
           isSecret(name) ? "" : text.c_str(), "yes");
  // One byte is kept for the terminator: a field of 9 bytes takes at most 8. A zero byte inside
  // the text is refused as well, since the field would end there. Nothing is copied in part.
  if (text.size() >= capacity || memchr(text.data(), '\0', text.size())) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                 "The value of %s (%zu bytes) does not fit its field of %zu bytes; the field is unchanged\n",
                 name.c_str(), text.size(), capacity - 1);
    return;
  }
  memcpy(dest, text.c_str(), text.size() + 1);
}

void DOptPanelBase::ReadBool(const cXML_Utility& xml, const std::string& name, int& dest) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadBool", &name);
  if (!EnterAvailable(xml, name)) return;
  std::string text;
  bool has = xml.ReadNodeData(text, "");
  xml.DeactivateNode();
  // An available element without text reads as 0. Any text other than exactly coStrFalse reads as
  // 1, so a differently spelled value switches the option on.
  dest = (!has || text == coStrFalse) ? 0 : 1;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "ReadBool: %s = \"%d\" avail = %s\n", name.c_str(), dest, "yes");
}

namespace {
// A number element's value by formatted extraction; dflt when the element has no text or
// the text does not convert (a number T cannot hold included).
template <class T>
void readNumber(const cXML_Utility& xml, const std::string& name, T& dest, T dflt, const char* what) {
  if (!DOptPanelBase::EnterAvailable(xml, name)) return;
  // The result is not needed: on failure dest already holds dflt. Only a missing or unavailable
  // element, handled above, leaves dest as it was.
  ReadNodeData(xml, dest, dflt);
  xml.DeactivateNode();
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%s: %s = \"%d\" avail = %s\n", what, name.c_str(),
           static_cast<int>(dest), "yes");
}
}  // namespace

bool DOptPanelBase::ReadWide(const cXML_Utility& xml, const std::string& name, uint64_t& dest, std::string* text,
                             uint64_t dflt) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadWide", &name);
  if (!EnterAvailable(xml, name)) return false;
  std::string t;
  ReadNodeData(xml, t, "");
  xml.DeactivateNode();
  // Taken means dest already holds the number. The other two outcomes are given a value here, so
  // dest is set whenever the function returns true.
  switch (optReadLeadingNumber(t, &dest)) {
    case OptNumber::Taken:
      break;
    case OptNumber::NotANumber:
      dest = dflt;
      break;
    case OptNumber::OutOfRange:
      // Past every range: the caller's range check refuses it under its text.
      dest = std::numeric_limits<uint64_t>::max();
      break;
  }
  // The text is handed over as read, so a caller refusing the number can quote what the document
  // said and not the substituted value.
  if (text) *text = t;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "ReadUInt: %s = \"%llu\" avail = %s\n", name.c_str(),
           static_cast<unsigned long long>(dest), "yes");
  return true;
}

void DOptPanelBase::ReadUInt(const cXML_Utility& xml, const std::string& name, unsigned short& dest,
                             unsigned short dflt) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadUInt", &name);
  readNumber(xml, name, dest, dflt, "ReadUInt");
}
void DOptPanelBase::ReadUInt(const cXML_Utility& xml, const std::string& name, unsigned int& dest, unsigned int dflt) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadUInt", &name);
  readNumber(xml, name, dest, dflt, "ReadUInt");
}
void DOptPanelBase::ReadInt(const cXML_Utility& xml, const std::string& name, int& dest, int dflt) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadInt", &name);
  readNumber(xml, name, dest, dflt, "ReadInt");
}
void DOptPanelBase::ReadInt(const cXML_Utility& xml, const std::string& name, short& dest, short dflt) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadInt", &name);
  readNumber(xml, name, dest, dflt, "ReadInt");
}

void DOptPanelBase::ReadDomainEntry(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                    DomainEntryList*& list) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadDomainEntry", &name);
  // The old list is set aside, not freed, because ItemText can throw on an undecodable item and
  // the caller must then get it back. A missing or unavailable element raises nothing: the list
  // ends up empty and the old one is freed.
  DomainEntryList* old = list;
  list = nullptr;
  try {
    if (EnterAvailable(xml, name)) {
      for (cXMLiterator it(xml, itemName); !it.end(); ++it) {
        std::string text = ItemText(*it);
        if (!text.empty()) optAppendName(&list, text.c_str());
      }
      xml.DeactivateNode();
    }
  } catch (...) {
    // A refused item refuses the document: the list stays as it was.
    optFreeNameList(&list);
    list = old;
    throw;
  }
  optFreeNameList(&old);
}

namespace {
template <class E>
void readLines(const cXML_Utility& xml, const std::string& name, const std::string& itemName, E*& list,
               const std::function<bool(const std::string&)>& accept) {
  // The old list goes first, so an element that is missing or unavailable leaves the list empty,
  // unlike a string or number field, which would keep its value. freeLines and makeLine are chosen
  // by the element type E.
  freeLines(list);
  if (!DOptPanelBase::EnterAvailable(xml, name)) return;
  E* tail = nullptr;
  for (cXMLiterator it(xml, itemName); !it.end(); ++it) {
    std::string text = DOptPanelBase::ItemText(*it);
    // An empty accept function takes every item. An item it turns down is left out and reading
    // goes on with the next one.
    if (text.empty() || (accept && !accept(text))) continue;
    appendLine(list, tail, makeLine(static_cast<E*>(nullptr), text));
  }
  xml.DeactivateNode();
}
}  // namespace

void DOptPanelBase::ReadOsListElement(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                      osListElement_t*& list) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadOsListElement", &name);
  readLines(xml, name, itemName, list, nullptr);
}

void DOptPanelBase::ReadListElement(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                    listElement_t*& list) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadListElement", &name);
  readLines(xml, name, itemName, list, nullptr);
}

void DOptPanelBase::ReadStringList(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                                   char*& list) {
  DOPT_ENTER_EXIT("DOptPanelBase::ReadStringList", &name);
  // list must be null or come from malloc, as the strdup below provides; the caller owns the new
  // string and releases it with free.
  free(list);
  list = nullptr;
  if (!EnterAvailable(xml, name)) return;
  std::string out;
  for (cXMLiterator it(xml, itemName); !it.end(); ++it) {
    std::string text = ItemText(*it);
    if (!text.empty()) out += " " + text;
  }
  xml.DeactivateNode();
  // Every item has a blank before it and the last one also after it: items "a" and "b" give " a b
  // ". An available element without items gives a single blank, while an unavailable one leaves
  // list null.
  out += " ";
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "ReadStringList: %s\n", out.c_str());
  list = strdup(out.c_str());
}

void DOptInclExclPanel::ReadListElement(const cXML_Utility& xml, const std::string& name,
                                        const std::string& itemName, listElement_t*& list) {
  DOPT_ENTER_EXIT("DOptInclExclPanel::ReadListElement", &name);
  // This function hides the base class one of the same name, and neither is virtual: a call
  // through a DOptPanelBase reference reads the list without this check.
  readLines(xml, name, itemName, list, [](const std::string& item) {
    // Only items starting with these five capitals are validated; all others are kept as they are.
    // An item shorter than five characters compares unequal and is kept too.
    if (item.compare(0, 5, "INCLE") != 0) return true;
    // Without an options object the item cannot be validated and counts as invalid, so it is
    // dropped with no error report.
    int rc = optionsP ? optionsP->optValidateAnyOptionStr(item.c_str(), 0, 16) : 1;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, rc ? "Invalid option: \"%s\"\n" : "Valid option: \"%s\"\n",
             item.c_str());
    // The report comes before the item is dropped. It may write to standard output, which the GUI
    // reads, so its place among other output matters.
    if (rc && optionsP && optionsP->currentError) diReportOptionError(optionsP->currentError);
    return rc == 0;
  });
}

// Puts each copy in front of the ones before it: a, b, c becomes c, b, a. The source list is not
// changed and the caller owns the copies. Elements without text, or whose copy cannot be made, are
// left out, so the result can be shorter than the source.
listElement_t* getReversedList(listElement_t* list) {
  listElement_t* out = nullptr;
  for (listElement_t* e = list; e; e = e->next) {
    if (!e->text) continue;
    listElement_t* n = newElement(static_cast<listElement_t*>(nullptr), e->text, 0);
    if (!n) continue;
    n->next = out;
    out = n;
  }
  return out;
}
