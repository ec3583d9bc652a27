// The XML reader over a document made of the input.  The first byte chooses the reading
// (its value modulo 3): 0 the plain read, 1 the well-formed check with namespaces, 2 the
// validating read against a small schema of the harness; the rest is the document.
// Every problem has a line of at least 0 and no warning is counted.  A document read
// without error prints (both modes) to text that reads back, without error, as an equal
// tree; copies equal their tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/xmlrelay/XmlRelay.h"

namespace {

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"QRN\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"VEP\"><xs:complexType><xs:sequence>"
    "<xs:any processContents=\"lax\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "</xs:sequence><xs:anyAttribute processContents=\"skip\"/></xs:complexType></xs:element>"
    "<xs:element name=\"Group\"><xs:complexType>"
    "<xs:attribute name=\"Name\" type=\"xs:string\" use=\"required\"/>"
    "<xs:anyAttribute processContents=\"skip\"/></xs:complexType></xs:element>"
    "</xs:schema>";

class Sink : public NodeSink {
 public:
  ~Sink() override { delete tree; }
  int onNodeTree(Node* root) override {
    if (tree || !root) __builtin_trap();  // once, with a tree
    tree = root;
    return 0;
  }
  int onWarning(const String&, int line) override { return check(line); }
  int onError(const String&, int line) override { ++errors; return check(line); }
  int onCriticalError(const String&, int line) override { ++errors; return check(line); }

  Node* tree = nullptr;
  int errors = 0;

 private:
  int check(int line) {
    if (line < 0) __builtin_trap();
    return 0;
  }
};

bool SameString(const String& a, const String& b) {
  return a.length() == b.length() &&
         std::memcmp(a.getBuffer(), b.getBuffer(), sizeof(wchar_t) * (size_t)a.length()) == 0;
}

bool Equal(const Node* a, const Node* b) {
  if (a->kind() != b->kind() || !SameString(a->m_Name, b->m_Name)) return false;
  if (a->m_Attributes->m_Count != b->m_Attributes->m_Count) return false;
  for (int i = 0; i < a->m_Attributes->m_Count; ++i) {
    String ka, va, kb, vb;
    if (a->m_Attributes->getEntry(i, ka, va) != 0 || b->m_Attributes->getEntry(i, kb, vb) != 0) return false;
    if (!SameString(ka, kb) || !SameString(va, vb)) return false;
  }
  NodeList* la = nullptr;
  NodeList* lb = nullptr;
  a->getChildren(&la);
  b->getChildren(&lb);
  if (!la || !lb) return !la && !lb;
  if (la->size() != lb->size()) return false;
  for (auto i = la->begin(), j = lb->begin(); i != la->end(); ++i, ++j) {
    if (!Equal(*i, *j)) return false;
  }
  return true;
}

int Read(Sink& sink, const std::string& path, int setting, const std::string& schema) {
  NodeReader reader(sink);
  int mode = 0;
  if (setting == 1) {
    reader.m_ValidationMode = 2;
    reader.m_Switch1 = reader.m_Switch3 = true;
    mode = 2;
  } else if (setting == 2) {
    reader.m_ValidationMode = 2;
    reader.m_Switch1 = reader.m_Switch2 = reader.m_Switch3 = true;
    reader.m_SchemaLocation = String(schema.c_str());
    mode = 2;
  }
  int rc = reader.process(String(path.c_str()), mode);
  if (rc != reader.m_ErrorCount || reader.m_ErrorCount != sink.errors) __builtin_trap();
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = zorfuzz::TempDir("xmlrelay");
  const std::string schema = dir + "/schema.xsd";
  static bool schemaWritten = zorfuzz::WriteFile(schema, kSchema, sizeof kSchema - 1);
  if (!schemaWritten) return 0;
  const int setting = data[0] % 3;
  const std::string path = dir + "/doc.xml";
  if (!zorfuzz::WriteFile(path, data + 1, size - 1)) return 0;

  Sink sink;
  int errors = Read(sink, path, setting, schema);
  if (!sink.tree) return 0;
  Node* copy = sink.tree->copy();
  if (!Equal(sink.tree, copy)) __builtin_trap();
  delete copy;
  // XML 1.1 carries characters a printed (1.0) document cannot; such inputs only print.
  const bool v11 = std::string((const char*)data + 1, size - 1).find("1.1") != std::string::npos;
  for (int mode : {1, 2}) {
    std::ostringstream out;
    if (sink.tree->print(out, mode) != 0) __builtin_trap();
    if (errors != 0 || v11) continue;
    const std::string text = out.str();
    const std::string printed = dir + "/printed.xml";
    if (!zorfuzz::WriteFile(printed, text.data(), text.size())) return 0;
    Sink back;
    if (Read(back, printed, 0, schema) != 0 || !back.tree || !Equal(sink.tree, back.tree)) __builtin_trap();
  }
  return 0;
}
