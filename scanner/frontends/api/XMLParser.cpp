/*
 * Runs a whole XML parse inside the XMLParser constructor: a local reader calls back into the
 * heap-held sink, which takes ownership of the tree and passes messages to the log when there is
 * one.
 */
#include "scanner/frontends/api/XMLParser.h"

#include "scanner/frontends/api/VepLog.h"

int XMLNodeSink::onNodeTree(Node* root) {
  // A second tree would take the place of the first.
  delete tree;
  tree = root;
  return 0;
}

int XMLNodeSink::onWarning(const String& message, int line) {
  if (log) log->traceMAX("XML_parser", "Warning in line %d: %S", line, message.getBuffer());
  return 0;
}

int XMLNodeSink::onError(const String& message, int line) {
  if (log) log->traceMIN("XML_parser", "Error in line %d: %S", line, message.getBuffer());
  return 0;
}

int XMLNodeSink::onCriticalError(const String& message, int line) {
  if (log) log->traceMIN("XML_parser", "Error in line %d: %S", line, message.getBuffer());
  return 0;
}

XMLNodeSink::~XMLNodeSink() { delete tree; }

XMLParser::XMLParser(VEPlog* log, const std::wstring& path) : result(0), sink(new XMLNodeSink(log)), log(log) {
  NodeReader reader(*sink);
  reader.m_ValidationMode = 0;
  reader.m_Switch1 = false;
  reader.m_Switch2 = false;
  reader.m_Switch3 = false;
  reader.process(String(path.c_str()), 0);
  // The reader ends with this constructor, so its count is copied out here; the sink outlives it
  // and keeps the tree.
  result = reader.m_ErrorCount;
}

XMLParser::~XMLParser() {
  delete sink;
  sink = nullptr;
}
