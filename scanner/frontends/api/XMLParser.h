// Reading one XML file that a scanner program wrote: a plain parse (no validation) whose
// tree the parser keeps, and whose warnings and errors go to the context's log with their
// line numbers (label "XML_parser").
#pragma once

#include <string>

#include "platform/xmlrelay/XmlRelay.h"

class VEPlog;

class XMLNodeSink : public NodeSink {
 public:
  explicit XMLNodeSink(VEPlog* log) : tree(nullptr), log(log) {}
  XMLNodeSink(const XMLNodeSink&) = delete;
  XMLNodeSink& operator=(const XMLNodeSink&) = delete;
  int onNodeTree(Node* root) override;
  // Level 2 "Warning in line %d: %S".
  int onWarning(const String& message, int line) override;
  // Level 0 "Error in line %d: %S".
  int onError(const String& message, int line) override;
  int onCriticalError(const String& message, int line) override;
  ~XMLNodeSink() override;

  Node* tree;   // owned, may be null
  VEPlog* log;  // not owned, may be null
};

class XMLParser {
 public:
  // Parses the file at once; result holds the reader's error count.
  XMLParser(VEPlog* log, const std::wstring& path);
  ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // The tree (valid as long as the parser), or null when none came.
  Node* getRootNode() const { return sink ? sink->tree : nullptr; }

  int result;           // greater than 0: the read failed
  XMLNodeSink* sink;    // owned
  VEPlog* log;          // not owned
};
