// The XML document object of libxmltools: parse a document from a file or from memory,
// or create one, walk it with a current node and a stack of saved positions, read and
// write texts and attributes, and write the whole document as XML text (xmltext.h).
//
// Texts passed in and handed back are in the process's local character set (LC_CTYPE;
// the C locale counts as ISO-8859-1, so every byte is a character).  Nothing of the
// parser appears here: the records are opaque and live in the library.
//
// An object holds one record or none (an "empty class").  Objects derived from another
// (GetNodeByName, CreateNewElement, iterators) are views with a record of their own; all
// views of a document share it, and it lives until the last view, iterator or saved
// position that refers into it is gone.  One object, its views and its iterators belong
// to one thread at a time; different documents may be used on different threads at once.
#pragma once

#include <exception>
#include <ostream>
#include <string>

#include "shared/xml/xmlutil/xmlexport.h"

// The library's only exception: a text of at most 254 characters.
class XMLTOOLS_API cTextException : public std::exception {
 public:
  // printf-style; a longer text is cut at 254 characters.
  explicit cTextException(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~cTextException() override;
  const char* what() const noexcept override;

 private:
  char szText[256];
};

struct cXML_UtilityData;   // mode, iterator flag, current node, document, node stack
struct cXMLiteratorData;   // position, name filter, child list, document
class cXMLiterator;

// Modes of a record.
enum : unsigned int {
  XML_MODE_READ = 0,   // Parse allowed, CreateDocument refused
  XML_MODE_WRITE = 1,  // CreateDocument allowed, Parse refused
};

class XMLTOOLS_API cXML_Utility {
 public:
  // An empty object.
  cXML_Utility();
  // An object with a fresh record of that mode.
  explicit cXML_Utility(unsigned int mode);
  // The same for a literal mode (0 would otherwise also name a null record).
  explicit cXML_Utility(int mode) : cXML_Utility(static_cast<unsigned int>(mode)) {}
  // A fresh record with the source's mode, flag, document, current node and stack (an
  // empty source gives an empty object).
  cXML_Utility(const cXML_Utility& other);
  // Adopts a record (the library's views).
  explicit cXML_Utility(cXML_UtilityData* record);
  ~cXML_Utility();
  // Throws on an empty source; self-assignment changes nothing.
  cXML_Utility& operator=(const cXML_Utility& other);
  // True only when both objects are empty.
  bool operator==(const cXML_Utility& other) const;
  bool operator!=(const cXML_Utility& other) const;

  // A fresh record of that mode (a record held before is released).
  void Init(unsigned int mode);
  // Releases the record; the object is empty afterwards.
  void CleanUp();

  // Parses the file or the bytes into this object (read mode only; false without parsing
  // on an empty object or another mode).  Parser reports throw cTextException and leave
  // the object as it was.  No external DTD or entity is ever read; entity expansion and
  // element nesting are bounded.
  bool Parse(const std::string& fileName, bool validate);
  bool Parse(const char* buffer, unsigned int length, bool validate);

  // Name of the current node ("" when positioned on no node).
  std::string GetNodeName() const;
  // A view on the named direct child of the current node (positioned on no node when
  // there is none); its stack holds this object's current node.
  cXML_Utility GetNodeByName(const std::string& name) const;
  // Down to the named child (false, nothing changed, when missing) and back up (false
  // with an empty stack).  The position lives in the record: const objects move too.
  bool ActivateNode(const std::string& name) const;
  bool DeactivateNode() const;
  cXMLiterator CreateIterator(const std::string& name) const;

  // Attribute of the current node; false with the default in value when missing.
  bool ReadNodeAttribute(const std::string& name, std::string& value, std::string defaultValue) const;
  // The first text child of the named child, or of the current node; false with the
  // default when there is none (CDATA, comments and elements do not count).
  bool ReadNodeDataFrom(const std::string& name, std::string& value, std::string defaultValue) const;
  bool ReadNodeData(std::string& value, std::string defaultValue) const;

  // A new document whose root element is rootName (write mode only).
  bool CreateDocument(const std::string& rootName);
  // Appends an element to the current node: a view on it, or moves down to it.
  cXML_Utility CreateNewElement(const std::string& name);
  void CreateAndActivateNewElement(const std::string& name);
  void SaveNodeAttribute(const std::string& name, const std::string& value);
  // Appends a child element holding the text (always a new one).
  void SaveNodeData(const std::string& name, const std::string& data);
  // Replaces the first text child of the current node, or appends one.
  void SaveDataToNode(const std::string& data);

  // Writes the whole document.  The file is created 0666 less the umask or truncated; a
  // file that cannot be opened is not reported.  The stream's failbit tells of a write
  // that failed or of a name the declared character set cannot carry.
  void SaveToFile(const std::string& fileName, unsigned int unused);
  std::ostream& SaveToStream(std::ostream& out);

  // The record (null when empty); for the library's iterators.
  cXML_UtilityData* record() const { return pData; }

 private:
  cXML_UtilityData* pData;
};

// Walks the children of an object's current node that carry a name (every element child
// for the empty name; text, comment and CDATA nodes never).  Forward only.
class XMLTOOLS_API cXMLiterator {
 public:
  // Throws on an empty object.
  cXMLiterator(const cXML_Utility& xml, const std::string& name);
  cXMLiterator(const cXMLiterator& other);
  cXMLiterator& operator=(const cXMLiterator& other);
  ~cXMLiterator();

  // True past the last child.
  bool end() const;
  // A read-mode view on the child at the position (an empty object past the end).
  cXML_Utility operator*();
  // A view the iterator keeps for the child at the position (refreshed at each call).
  cXML_Utility* operator->();
  cXMLiterator& operator++();
  cXMLiterator operator++(int);
  // Equal only when both are past their ends.
  bool operator==(cXMLiterator& other);
  bool operator!=(cXMLiterator& other);

  // Moves to the first accepted child at or after the position.
  void FindNextNode();
  cXML_Utility CreateXML_Utility();
  // A new record for the child at the position (null past the end); the caller owns it.
  cXML_UtilityData* MakeXML_UtilityData();

 private:
  cXMLiteratorData* pData;
};

// Free forms over an object: each calls the member of the same name (the two-name
// ReadNodeData calls ReadNodeDataFrom).
XMLTOOLS_API bool ReadNodeAttribute(const cXML_Utility& xml, const std::string& name, std::string& value,
                                    std::string defaultValue);
XMLTOOLS_API bool ReadNodeAttribute(const cXML_Utility& xml, const std::string& name, std::string& value,
                                    const char* defaultValue);
XMLTOOLS_API bool ReadNodeData(const cXML_Utility& xml, const std::string& name, std::string& value,
                               std::string defaultValue);
XMLTOOLS_API bool ReadNodeData(const cXML_Utility& xml, const std::string& name, std::string& value,
                               const char* defaultValue);
XMLTOOLS_API bool ReadNodeData(const cXML_Utility& xml, std::string& value, std::string defaultValue);
XMLTOOLS_API bool ReadNodeData(const cXML_Utility& xml, std::string& value, const char* defaultValue);
XMLTOOLS_API void SaveNodeAttribute(cXML_Utility& xml, const std::string& name, const std::string& value);
XMLTOOLS_API void SaveNodeData(cXML_Utility& xml, const std::string& name, const std::string& data);
XMLTOOLS_API void SaveDataToNode(cXML_Utility& xml, const std::string& data);
