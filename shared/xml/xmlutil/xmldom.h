// The parser level of libxmltools: DOM functions over Xerces-C's W3C DOM, the records
// behind cXML_Utility and cXMLiterator, the writer and the character-set conversions.
// Callers that work on the parser's DOM include it; what a caller may use carries
// XMLTOOLS_API.
//
// Documents are released explicitly in the W3C DOM, so every handle that must keep one
// alive holds an XmlDocHandle, a shared owner that releases the document with the last
// of them.  A node is a plain DOMNode*, valid while an owner of its document lives; the
// records keep each node beside an owner of its document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

#include "shared/xml/xmlutil/xmlutil.h"

namespace xc = XERCES_CPP_NAMESPACE;

// ---- Documents and records ------------------------------------------------------------

// Owns one document; releases it when destroyed.
struct XMLTOOLS_API XmlDocument {
  explicit XmlDocument(xc::DOMDocument* d) : doc(d) {}
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  xc::DOMDocument* doc;
};
using XmlDocHandle = std::shared_ptr<XmlDocument>;

// A node with an owner of its document (null node: positioned on no node).
struct XmlNodeRef {
  xc::DOMNode* node = nullptr;
  XmlDocHandle doc;
};

struct cXML_UtilityData {
  uint32_t uMode = 0;
  bool bFromIterator = false;
  XmlNodeRef CurrentNode;
  XmlDocHandle Document;
  std::vector<XmlNodeRef> NodeStack;
};

struct cXMLiteratorData {
  uint32_t uIndex = 0;
  std::string strName;
  xc::DOMNodeList* ChildList = nullptr;  // live list of the walked node's children
  XmlDocHandle Document;
  cXML_Utility arrow;                    // what operator-> hands out
};

// Limits of every parse.
constexpr unsigned kXmlEntityExpansionLimit = 10000;
constexpr unsigned kXmlMaxDepth = 1000;
// The system id of a parse from memory.
extern const char kXmlBufferId[];

// ---- Character sets --------------------------------------------------------------------

// The local character set (LC_CTYPE of the calling thread) to and from the DOM's UTF-16.
// The C locale counts as ISO-8859-1.  A character the local set lacks becomes "?"; a
// byte sequence that is not local text becomes U+FFFD.
std::u16string XmlFromLocal(const std::string& text);
std::string XmlToLocal(const XMLCh* text);
std::string XmlToLocal(const XMLCh* text, size_t length);
// The same for a named character set (nl_langinfo's names).
std::u16string XmlFromCharset(const std::string& text, const char* codeset);
std::string XmlToCharset(const XMLCh* text, size_t length, const char* codeset);

// DOM text in the local character set.
XMLTOOLS_API std::string DOM2STLstring(const XMLCh* text);

// One parser text in the local character set.
class XMLTOOLS_API StrX {
 public:
  explicit StrX(const XMLCh* text);
  ~StrX();
  StrX(const StrX&) = delete;
  StrX& operator=(const StrX&) = delete;
  const char* localForm() const { return pszLocalForm; }

 private:
  char* pszLocalForm;
};

// ---- Parsing ----------------------------------------------------------------------------

// Starts the parser platform once per process; it is never stopped.
void XmlStartPlatform();

// Every report of the parser throws cTextException with file, line, column and message.
class XMLTOOLS_API XMLUtilError : public xc::ErrorHandler {
 public:
  ~XMLUtilError() override;
  void warning(const xc::SAXParseException& e) override;
  void error(const xc::SAXParseException& e) override;
  void fatalError(const xc::SAXParseException& e) override;
  void resetErrors() override;
};

// Parses a file (read whole; it must be a regular file) or bytes in memory.  Throws
// cTextException on any report or failure; never returns a null document.
XMLTOOLS_API XmlDocHandle ParseFile(const std::string& fileName, bool validate);
XMLTOOLS_API XmlDocHandle ParseBuffer(const char* buffer, unsigned int length, bool validate);

// ---- Nodes -------------------------------------------------------------------------------

XMLTOOLS_API std::string GetNodeName(const xc::DOMNode* node);
// The first element below parent in document order whose name is name ("*" any), when
// parent is its parent; else null.
XMLTOOLS_API xc::DOMNode* GetNodeByName(const xc::DOMNode* parent, const std::string& name);
// value "" first; false when node is no element or has no such attribute.
XMLTOOLS_API bool GetNamedAttributeValue(const xc::DOMNode* node, const std::string& name, std::string& value);
// The first text child of parent's named child, or of node; false with the default.
XMLTOOLS_API bool ReadNodeData(const xc::DOMNode* parent, const std::string& name, std::string& value, std::string defaultValue);
XMLTOOLS_API bool ReadNodeData(const xc::DOMNode* parent, const std::string& name, std::string& value, const char* defaultValue);
XMLTOOLS_API bool ReadNodeData(const xc::DOMNode* node, std::string& value, std::string defaultValue);
XMLTOOLS_API bool ReadNodeData(const xc::DOMNode* node, std::string& value, const char* defaultValue);
// A new document with the root element rootName.
XMLTOOLS_API void CreateDocument(const std::string& rootName, XmlDocHandle& document, xc::DOMNode*& root);
// A new element appended as the last child of parent.
XMLTOOLS_API void CreateNewElement(const std::string& name, xc::DOMElement*& element, xc::DOMNode* parent,
                      xc::DOMDocument* document);
// A new element name holding the text data, appended to parent.
XMLTOOLS_API void SaveNodeData(const std::string& name, const std::string& data, xc::DOMNode* parent, xc::DOMDocument* document);
XMLTOOLS_API void SetNodeAttribute(const std::string& name, const std::string& value, xc::DOMElement* element);
// Replaces the first text child of node by data, or appends it.
XMLTOOLS_API void SaveDataToNode(const std::string& data, xc::DOMNode* node, xc::DOMDocument* document);

// ---- Child iteration one level down ------------------------------------------------------

// The children of a node whose name is name (#text names text nodes); both ways.
class XMLTOOLS_API cNodeIterator {
 public:
  cNodeIterator(const xc::DOMNode* parent, const std::string& name);
  cNodeIterator(const cNodeIterator&) = default;
  cNodeIterator& operator=(const cNodeIterator&) = default;
  ~cNodeIterator() = default;

  // The child at the position; null past the end.
  xc::DOMNode* operator*() const;
  xc::DOMNode* operator->() const { return **this; }
  cNodeIterator& operator++();
  cNodeIterator operator++(int);
  // One step back, without testing the name (from 0: past the end).
  cNodeIterator& operator--();
  cNodeIterator operator--(int);
  bool operator==(const cNodeIterator& other) const { return **this == *other; }
  bool operator!=(cNodeIterator other) const { return **this != *other; }
  bool operator!=(const xc::DOMNode* node) const { return **this != node; }
  void FindNextNode();

 private:
  uint32_t uIndex;
  std::string strName;
  xc::DOMNodeList* ChildList;
};
XMLTOOLS_API std::string GetNodeName(const cNodeIterator& it);

// ---- Writing -------------------------------------------------------------------------------

// Writes node and everything below it as XML text: ISO-8859-1, characters past U+00FF as
// numeric references where XML allows them (failbit where it does not).
XMLTOOLS_API std::ostream& operator<<(std::ostream& out, const xc::DOMNode& node);
// A DOM text for operator<<: written in the local character set, unchanged.
struct XmlString {
  const XMLCh* text;
};
XMLTOOLS_API std::ostream& operator<<(std::ostream& out, const XmlString& text);
// A text or attribute value: trimmed and escaped (escape), else as it is.
XMLTOOLS_API void outputContent(std::ostream& out, const XMLCh* text, bool escape);
// True when the node's value is not empty and white space only.
XMLTOOLS_API bool TestForGarbage(const xc::DOMNode* node);
