#include "scanner/frontends/config/XmlVepParser.h"

#include <stdio.h>

#include "scanner/frontends/config/VepCfg.h"
#include "scanner/logging/wrapper/Tracer.h"

namespace {

const wchar_t* const kSectionNames[7] = {L"Hardware",      L"XSE",           L"FSScan",   L"Vpd",
                                         L"UseSignatures", L"NetSignatures", L"NetConfig"};

// The slot of a section number, -1 for a number that names none.
int SlotOf(int section) {
  switch (section) {
    case 1: case 2: case 3: case 4: return section - 1;
    case 7: case 8: case 9: return section - 3;
    default: return -1;
  }
}

int Report(const char* method, Tracer::Level level, const String& message, int line) {
  Trace t(Tracer::getInstance(Tracer::COMMON), method);
  t.setLevel(level);
  t << "Message is " << message << " at line " << line << Trace::endm;
  return 0;
}

bool Readable(const String& path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

}  // namespace

ParseNodeSink::ParseNodeSink() : m_Tree(nullptr), m_Sections{} {}

ParseNodeSink::~ParseNodeSink() { delete m_Tree; }

int ParseNodeSink::onNodeTree(Node* root) {
  if (!root) return 0;
  if (root != m_Tree) delete m_Tree;
  m_Tree = root;
  for (Node*& s : m_Sections) s = nullptr;
  visit(root);
  return 0;
}

// Depth first, parent before children, children in document order; the last element of
// a name wins.  The walk uses its own stack, so deep trees cannot exhaust the thread's.
void ParseNodeSink::visit(Node* root) {
  NodeList pending;
  pending.push_back(root);
  while (!pending.empty()) {
    Node* node = pending.front();
    pending.pop_front();
    for (int i = 0; i < 7; ++i)
      if (node->m_Name.compareTo(kSectionNames[i]) == 0) m_Sections[i] = node;
    NodeList* children = nullptr;
    if (node->getChildren(&children) == 0 && children)
      pending.insert(pending.begin(), children->begin(), children->end());
  }
}

int ParseNodeSink::onWarning(const String& message, int line) {
  return Report("ParseNodeSink::onWarning", Tracer::LEVEL_WARNING, message, line);
}
int ParseNodeSink::onError(const String& message, int line) {
  return Report("ParseNodeSink::onError", Tracer::LEVEL_ERROR, message, line);
}
int ParseNodeSink::onCriticalError(const String& message, int line) {
  return Report("ParseNodeSink::onCriticalError", Tracer::LEVEL_FATAL, message, line);
}

Node* ParseNodeSink::getNode(int section) const {
  int slot = SlotOf(section);
  if (slot < 0 || !m_Sections[slot]) return nullptr;
  return m_Sections[slot]->copy();
}

XmlVepParser::XmlVepParser(const String& path, ParseNodeSink& sink) : m_Status(0) {
  Trace t(Tracer::getInstance(Tracer::COMMON), "XmlVepParser::XmlVepParser");
  m_Path = path;
  if (!Readable(path)) {
    m_Status = 1;
    t.setLevel(Tracer::LEVEL_ERROR);
    t << "Error opening the configuration file " << path << Trace::endm;
    return;
  }
  String schema = VepCfg::getConfigurationSchemaPath();
  if (schema.length() > 0 && !Readable(schema)) {
    m_Status = 1;
    t.setLevel(Tracer::LEVEL_ERROR);
    t << "Error opening the configuration schema file " << schema << Trace::endm;
    return;
  }
  NodeReader reader(sink);
  reader.m_ValidationMode = 2;
  reader.m_Switch1 = true;
  reader.m_Switch2 = true;
  reader.m_Switch3 = true;
  reader.m_SchemaLocation = schema;
  reader.process(path, 2);
  m_Status = reader.m_ErrorCount;
}

XmlVepParser::~XmlVepParser() {}
