// The relay's tree: attribute maps, nodes, the sink's defaults and text output.
#include <wchar.h>

#include <string>

#include "platform/xmlrelay/XmlRelay.h"
#include "platform/xmlrelay/XmlText.h"

using xmlrelay::AppendEscaped;

// A new map holds nothing; the vectors and m_Count grow together through add.
StringMap::StringMap() : m_Count(0) {}

StringMap::StringMap(const StringMap& other)
    : m_Count(other.m_Count), keys(other.keys), values(other.values) {}

StringMap& StringMap::operator=(const StringMap& other) {
  keys = other.keys;
  values = other.values;
  m_Count = other.m_Count;
  return *this;
}

StringMap::~StringMap() {}

int StringMap::getEntry(int index, String& key, String& value) const {
  // m_Count is a public field, so the index is also held against the real size of keys; a count
  // set too high gives -1 instead of a read past the vector.
  if (index < 0 || index >= m_Count || index >= (int)keys.size()) return -1;
  key = keys[index];
  value = values[index];
  return 0;
}

int StringMap::getEntry(const String& key, String& value) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    // Lengths are compared first, so wcscmp runs only on keys of equal length. The scan goes from
    // the front, which makes the earliest of several equal keys win.
    if (keys[i].length() == key.length() && wcscmp(keys[i].getBuffer(), key.getBuffer()) == 0) {
      value = values[i];
      return 0;
    }
  }
  return -1;
}

void StringMap::add(const String& key, const String& value) {
  keys.push_back(key);
  values.push_back(value);
  // The count is taken from the vector rather than incremented, which brings it back in step if a
  // caller changed it.
  m_Count = (int)keys.size();
}

// Any kind but 1 becomes an element, so kind 7 is stored as 0. The child list stays null until the
// first addChild.
Node::Node(const String& name, int kind)
    : m_Name(name), m_Attributes(new StringMap), nodeKind(kind == 1 ? 1 : 0), children(nullptr) {}

Node::~Node() {
  if (children) {
    // Each delete runs the child's own destructor, so the subtree is freed depth first.
    for (Node* c : *children) delete c;
    delete children;
  }
  delete m_Attributes;
}

int Node::kind() const { return nodeKind; }

Node* Node::copy() const {
  Node* n = new Node(m_Name, nodeKind);
  // The constructor has already given n an empty map. The entries are assigned into it, since
  // copying the pointer would leak that map and have both destructors free the same one.
  if (m_Attributes) *n->m_Attributes = *m_Attributes;
  if (children) {
    for (const Node* c : *children) n->addChild(c->copy());
  }
  return n;
}

int Node::getChildren(NodeList** list) const {
  if (!list) return -1;
  *list = children;
  return 0;
}

int Node::addChild(Node* child) {
  // The refusal comes before anything is stored: on -1 the child still belongs to the caller.
  if (!child || nodeKind != 0) return -1;
  if (!children) children = new NodeList;
  children->push_back(child);
  return 0;
}

namespace {

// Names are not escaped; a character XML cannot carry comes out as U+FFFD.
void AppendName(std::string& out, const String& name) {
  for (int i = 0; i < name.length(); ++i) xmlrelay::AppendUtf8(out, name.charAt(i));
}

// The start tag without its closing bracket.
void AppendStartTag(std::string& out, const Node& n) {
  out += '<';
  AppendName(out, n.m_Name);
  String key, value;
  for (int i = 0; n.m_Attributes && i < n.m_Attributes->m_Count; ++i) {
    if (n.m_Attributes->getEntry(i, key, value) != 0) continue;
    out += ' ';
    AppendName(out, key);
    out += "=\"";
    AppendEscaped(out, value.getBuffer(), value.length(), xmlrelay::EscapeAttribute, true);
    out += '"';
  }
}

// One line: the node and everything below it.
void AppendCompact(std::string& out, const Node& n) {
  // Text is handled before the start tag, because a text node's m_Name is its content and not a
  // tag.
  if (n.kind() == 1) {
    AppendEscaped(out, n.m_Name.getBuffer(), n.m_Name.length(), xmlrelay::EscapeText, true);
    return;
  }
  AppendStartTag(out, n);
  NodeList* kids = nullptr;
  n.getChildren(&kids);
  if (!kids || kids->empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const Node* c : *kids) AppendCompact(out, *c);
  out += "</";
  AppendName(out, n.m_Name);
  out += '>';
}

// Looks at direct children only; text deeper down does not count.
bool HoldsText(const Node& n) {
  NodeList* kids = nullptr;
  n.getChildren(&kids);
  if (!kids) return false;
  for (const Node* c : *kids) {
    if (c->kind() == 1) return true;
  }
  return false;
}

void AppendIndented(std::string& out, const Node& n, int depth) {
  // Elements holding text never recurse here, so a text node arrives only as the node print was
  // called on. It gets no indent and no line feed.
  if (n.kind() == 1) {
    AppendCompact(out, n);
    return;
  }
  out.append((size_t)depth * 2, ' ');
  NodeList* kids = nullptr;
  n.getChildren(&kids);
  // Line feeds and indents inside an element with text would become part of that text when read
  // back. At depth 1, an element a holding "x" and an empty b gives two spaces, <a>x<b/></a> and a
  // line feed.
  if (!kids || kids->empty() || HoldsText(n)) {
    AppendCompact(out, n);
    out += '\n';
    return;
  }
  AppendStartTag(out, n);
  out += ">\n";
  for (const Node* c : *kids) AppendIndented(out, *c, depth + 1);
  out.append((size_t)depth * 2, ' ');
  out += "</";
  AppendName(out, n.m_Name);
  out += ">\n";
}

}  // namespace

int Node::print(std::ostream& out, int mode) const {
  std::string text;
  if (mode == 2) {
    AppendIndented(text, *this, 0);
  } else {
    AppendCompact(text, *this);
  }
  // The text is complete before the stream is touched, so it goes out in one write. A stream that
  // had already failed gives -1 too.
  out.write(text.data(), (std::streamsize)text.size());
  return out.good() ? 0 : -1;
}

int NodeSink::onWarning(const String&, int) { return 0; }
int NodeSink::onError(const String&, int) { return 0; }
int NodeSink::onCriticalError(const String&, int) { return 0; }
NodeSink::~NodeSink() {}

UTF8XMLEncoding::UTF8XMLEncoding(const wchar_t* t, bool q) : text(t ? t : L""), quotes(q) {}

UTF8XMLEncoding::~UTF8XMLEncoding() {}

int UTF8XMLEncoding::printx(FILE* stream) const {
  if (!stream) return -1;
  std::string out;
  // The ascii argument stays false, so characters past U+007F are written as UTF-8 bytes, unlike
  // in print.
  AppendEscaped(out, text.getBuffer(), text.length(),
                quotes ? xmlrelay::EscapeQuotes : xmlrelay::EscapeText);
  if (out.empty()) return 0;
  return fwrite(out.data(), 1, out.size(), stream) == out.size() ? 0 : -1;
}
