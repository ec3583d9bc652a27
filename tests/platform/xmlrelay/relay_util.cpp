#include "relay_util.h"

#include <sstream>

#include "platform/xmlrelay/XmlText.h"

namespace relaytest {

int RecordingSink::note(int level, const String& m, int line) {
  messages.push_back({level, Utf8(m), line});
  return 0;
}

std::vector<int> RecordingSink::lines(int level) const {
  std::vector<int> out;
  for (const Message& m : messages)
    if (m.level == level) out.push_back(m.line);
  return out;
}

std::string RecordingSink::dump() const {
  std::string out;
  for (const Message& m : messages)
    out += std::to_string(m.level) + " line " + std::to_string(m.line) + ": " + m.text + "\n";
  return out;
}

int Read(RecordingSink& sink, const std::string& path, Setting setting, const std::string& schema) {
  NodeReader reader(sink);
  int mode = 0;
  switch (setting) {
    case Validating:
      reader.m_ValidationMode = 2;
      reader.m_Switch1 = reader.m_Switch2 = reader.m_Switch3 = true;
      reader.m_SchemaLocation = String(schema.c_str());
      mode = 2;
      break;
    case WellFormed:
      reader.m_ValidationMode = 2;
      reader.m_Switch1 = true;
      reader.m_Switch2 = false;
      reader.m_Switch3 = true;
      mode = 2;
      break;
    case Plain:
      break;
  }
  reader.process(String(path.c_str()), mode);
  return reader.m_ErrorCount;
}

std::string Utf8(const wchar_t* s) {
  std::string out;
  for (; s && *s; ++s) xmlrelay::AppendUtf8Code(out, (unsigned)*s);
  return out;
}

std::string Utf8(const String& s) { return Utf8(s.getBuffer()); }

String Wide(const std::string& in) {
  std::wstring w;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = (unsigned char)in[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < in.size(); ++k) u = (u << 6) | ((unsigned char)in[i + k] & 0x3F);
    w += (wchar_t)u;
    i += n;
  }
  return String(w.c_str());
}

Node* Child(const Node* n, int index) {
  NodeList* kids = nullptr;
  if (!n || n->getChildren(&kids) != 0 || !kids) return nullptr;
  for (Node* c : *kids)
    if (index-- == 0) return c;
  return nullptr;
}

int ChildCount(const Node* n) {
  NodeList* kids = nullptr;
  if (!n || n->getChildren(&kids) != 0 || !kids) return 0;
  return (int)kids->size();
}

std::string Attr(const Node* n, const char* key) {
  String value("<missing>");
  n->m_Attributes->getEntry(String(key), value);
  return Utf8(value);
}

std::string Difference(const Node* a, const Node* b) {
  if (!a || !b) return a == b ? "" : "one tree is null";
  std::string where = Utf8(a->m_Name);
  if (a->kind() != b->kind()) return where + ": kinds differ";
  if (Utf8(a->m_Name) != Utf8(b->m_Name)) return where + ": names differ from " + Utf8(b->m_Name);
  if (a->m_Attributes->m_Count != b->m_Attributes->m_Count) return where + ": attribute counts differ";
  for (int i = 0; i < a->m_Attributes->m_Count; ++i) {
    String ka, va, kb, vb;
    a->m_Attributes->getEntry(i, ka, va);
    b->m_Attributes->getEntry(i, kb, vb);
    if (Utf8(ka) != Utf8(kb) || Utf8(va) != Utf8(vb))
      return where + ": attribute " + std::to_string(i) + " " + Utf8(ka) + "=" + Utf8(va) + " vs " +
             Utf8(kb) + "=" + Utf8(vb);
  }
  if (ChildCount(a) != ChildCount(b)) return where + ": child counts differ";
  for (int i = 0; i < ChildCount(a); ++i) {
    std::string d = Difference(Child(a, i), Child(b, i));
    if (!d.empty()) return where + "/" + d;
  }
  return "";
}

std::string DataFile(const char* name) { return std::string(ZOR_TEST_SRC_DIR) + "/data/" + name; }

std::string Printed(const Node* n, int mode) {
  std::ostringstream out;
  n->print(out, mode);
  return out.str();
}

}  // namespace relaytest
