// The scanner's XML reader: parses a file into a small tree of its own and hands the
// tree and every problem found to a NodeSink; writes trees and text back as XML.  This
// header is all a caller includes.
#pragma once

#include <stdio.h>
#include <wchar.h>

#include <list>
#include <ostream>
#include <vector>

#include "scanner/base/String.h"

#define XMLRELAY_API __attribute__((visibility("default")))

// The attributes of an element, in document order.
class XMLRELAY_API StringMap {
 public:
  int m_Count;  // entries held

  StringMap();
  StringMap(const StringMap& other);
  StringMap& operator=(const StringMap& other);
  ~StringMap();

  // Key and value of entry index (0 .. m_Count-1): 0, else -1 and both left untouched.
  int getEntry(int index, String& key, String& value) const;
  // The value of the first entry named key: 0; -1 when there is none (value untouched).
  int getEntry(const String& key, String& value) const;
  // Appends an entry (no check for a key already held).
  void add(const String& key, const String& value);

 private:
  std::vector<String> keys;
  std::vector<String> values;
};

class Node;
// Children of a node in document order; the nodes belong to their parent.
typedef std::list<Node*> NodeList;

// One element (kind 0) or one text node (kind 1) with its subtree.
class XMLRELAY_API Node {
 public:
  String m_Name;             // the element's tag (as written, prefix included) or the text
  StringMap* m_Attributes;   // the element's attributes; never null (empty for text)

  // kind 0: an element named name; kind 1: a text node holding name.
  Node(const String& name, int kind);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Frees the whole subtree.
  virtual ~Node();
  // 0 element, 1 text.
  virtual int kind() const;
  // A new deep copy; the caller owns it.  It shares nothing with this tree.
  virtual Node* copy() const;
  // Writes the subtree as XML text; 0, or -1 when the stream failed.  Text and values
  // are ASCII, with characters past U+007F as references (&#xE9;); names in UTF-8.
  // mode 2: each element on a line of its own, indented by two spaces a level, a line
  //   feed after each; an element holding text is written on one line.
  // any other mode (the callers pass 1): the subtree on one line, nothing added.
  // Both: attributes in order as name="value", an element without children as <name/>,
  // & < > escaped in text, & < " and tab, line feed, carriage return escaped in values,
  // no XML declaration.  What is printed reads back as an equal tree.
  virtual int print(std::ostream& out, int mode) const;

  // Points *children at the node's own child list (document order): 0.  The list stays
  // the node's (never freed by the caller); it is null when the node has no children.
  // -1 for a null argument.
  int getChildren(NodeList** children) const;
  // Appends child (the node takes it over); a text node takes no children (-1).
  int addChild(Node* child);

 private:
  int nodeKind;
  NodeList* children;
};

// The receiver of one parse.  The message operations get the parser's text and the line
// it concerns (0 when no line applies); their results are not looked at.
class XMLRELAY_API NodeSink {
 public:
  // The root of the tree, once per parse that got as far as a root element; the sink
  // owns it from then on.
  virtual int onNodeTree(Node* root) = 0;
  virtual int onWarning(const String& message, int line);
  virtual int onError(const String& message, int line);
  virtual int onCriticalError(const String& message, int line);
  virtual ~NodeSink();
};

// Parses one file into a sink.  Settings, set before process:
// m_ValidationMode  0: no validation, the document is only checked to be well-formed.
//                   Nonzero (the callers use 2): validation as m_Switch2 says.
// m_Switch1         namespace processing, in every mode: prefixes are bound and
//                   checked.  Names keep their prefixes and xmlns attributes stay
//                   attributes either way.
// m_Switch2         schema validation: the document is validated against the schema
//                   m_SchemaLocation names, taken as the schema of unqualified names
//                   whatever the document's own schema hints say (they are never
//                   followed).  Needs namespace processing, which it turns on.  With
//                   m_SchemaLocation empty there is nothing to validate against: the
//                   document is only checked to be well-formed.
// m_Switch3         with schema validation: full checking of the schema itself (for
//                   example that its content models are deterministic) as it is loaded.
// m_ErrorCount      read after process: errors and critical errors reported (warnings
//                   are not counted); 0 means the document was read without error.
// m_SchemaLocation  path of the schema file (see m_Switch2).
// Nothing is ever fetched from outside: no external DTD or entity is read (an external
// entity reference reads as empty and gives a warning) and no schema but
// m_SchemaLocation is loaded.  Only regular files are read.  Entity expansion is
// bounded; elements nested deeper than MaxDepth, and text and attribute values past
// 2^26 characters in one tree, are an error (what lies beyond is left out of the tree).
class XMLRELAY_API NodeReader {
 public:
  int m_ValidationMode;
  bool m_Switch1;
  bool m_Switch2;
  bool m_Switch3;
  int m_ErrorCount;
  String m_SchemaLocation;

  enum { MaxDepth = 1000 };

  // Mode 0 and all switches off, no schema.
  explicit NodeReader(NodeSink& sink);
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;
  ~NodeReader();

  // Parses the file path names.  mode 2: with the settings above; any other mode: no
  // validation whatever they say.  Each problem goes to the sink with its line and
  // errors are counted; then the tree (as far as it was read) goes to onNodeTree.  A
  // file that cannot be opened, or a schema file that cannot, is one critical error
  // (line 0); a schema that does not load gives its errors: either way no tree.
  // Returns m_ErrorCount.
  int process(const String& path, int mode);

 private:
  NodeSink& sink;
};

// Text written as XML character data in UTF-8.
class XMLRELAY_API UTF8XMLEncoding {
 public:
  // text is copied (null is taken as empty).  quotes: also escape " and ' (so that the
  // text may stand in an attribute value too).
  UTF8XMLEncoding(const wchar_t* text, bool quotes);
  ~UTF8XMLEncoding();
  UTF8XMLEncoding(const UTF8XMLEncoding&) = delete;
  UTF8XMLEncoding& operator=(const UTF8XMLEncoding&) = delete;

  // Writes the text at the stream's position: & < > as entity references, characters
  // XML cannot carry (controls but tab, line feed and carriage return; surrogate codes;
  // U+FFFE, U+FFFF; codes past U+10FFFF) as U+FFFD.  0, or -1 when the write failed.
  int printx(FILE* stream) const;

 private:
  String text;
  bool quotes;
};
