// Reading the scanners' configuration XML: XmlVepParser parses and validates one document
// against the installation's schema (bin/vepcli.xsd) into a ParseNodeSink, which keeps
// the tree and hands out copies of its sections by number.
#pragma once

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/base/String.h"

// Section numbers of getNode.
enum {
  VEP_SECTION_HARDWARE = 1,
  VEP_SECTION_XSE = 2,
  VEP_SECTION_FSSCAN = 3,
  VEP_SECTION_VPD = 4,
  VEP_SECTION_USE_SIGNATURES = 7,
  VEP_SECTION_NET_SIGNATURES = 8,
  VEP_SECTION_NET_CONFIG = 9,
};

class ParseNodeSink : public NodeSink {
 public:
  ParseNodeSink();
  ParseNodeSink(const ParseNodeSink&) = delete;
  ParseNodeSink& operator=(const ParseNodeSink&) = delete;
  // Takes the tree and remembers the last element of each section name, at any depth.
  int onNodeTree(Node* root) override;
  // Each traces "Message is <message> at line <line>" (common component) and returns 0.
  int onWarning(const String& message, int line) override;
  int onError(const String& message, int line) override;
  int onCriticalError(const String& message, int line) override;
  ~ParseNodeSink() override;

  // A new deep copy of the section element (1, 2, 3, 4, 7, 8 or 9) the caller deletes;
  // null for another number or a section the document lacks.
  Node* getNode(int section) const;

 private:
  void visit(Node* node);

  Node* m_Tree;          // the parsed tree, owned
  Node* m_Sections[7];   // Hardware, XSE, FSScan, Vpd, UseSignatures, NetSignatures, NetConfig
};

class XmlVepParser {
 public:
  // Parses and validates the document at path into sink; the outcome is m_Status.
  XmlVepParser(const String& path, ParseNodeSink& sink);
  virtual ~XmlVepParser();
  XmlVepParser(const XmlVepParser&) = delete;
  XmlVepParser& operator=(const XmlVepParser&) = delete;

  String m_Path;
  // 0 read without errors; 1 the document or the schema could not be opened; otherwise
  // the reader's error count.
  int m_Status;
};
