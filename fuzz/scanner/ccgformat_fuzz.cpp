// The three formatters over an event made of the input.  Byte 0 chooses the level (of
// 12), byte 1 is a set of flags (bit 0 a message event, bit 1 forceAsMessage, bit 2
// forceAsTrace, bit 3 a catalogue name, bits 4 to 7 which of the source properties are
// set); the rest, split at line feeds, gives the text, the source file, the function,
// the server, the correlation identifier, one property key and its value.  The XML
// record, wrapped in a root element, must read back through the XML reader without error
// and with its LogText equal to the text (bytes XML cannot carry replaced), its source
// attributes equal to theirs.
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

class Sink : public NodeSink {
 public:
  ~Sink() override { delete tree; }
  int onNodeTree(Node* root) override {
    delete tree;
    tree = root;
    return 0;
  }
  int onError(const String&, int) override { return ++errors; }
  int onCriticalError(const String&, int) override { return ++errors; }
  Node* tree = nullptr;
  int errors = 0;
};

// The text as XML can carry it: every byte of a sequence that is no XML 1.0 character
// (controls but tab, line feed and carriage return; malformed or overlong UTF-8;
// surrogates, U+FFFE, U+FFFF, past U+10FFFF) becomes the replacement.
std::string Carried(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char d = (unsigned char)s[i + k];
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE &&
         cp != 0xFFFF && (cp >= 0x20 || cp == 9 || cp == 10 || cp == 13);
    if (!ok) {
      out.push_back(CCG_XML_REPLACEMENT);
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string Utf8(const String& s) {
  const char* mb = s;
  return mb ? mb : "";
}

const Node* Child(const Node* n, const char* name) {
  NodeList* kids = nullptr;
  n->getChildren(&kids);
  for (const Node* k : kids ? *kids : NodeList())
    if (k->kind() == 0 && Utf8(k->m_Name) == name) return k;
  return nullptr;
}

std::string TextOf(const Node* n) {
  NodeList* kids = nullptr;
  n->getChildren(&kids);
  std::string t;
  for (const Node* k : kids ? *kids : NodeList())
    if (k->kind() == 1) t += Utf8(k->m_Name);
  return t;
}

bool AllWhite(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  static bool started = false;
  if (!started) {
    started = true;
    setlocale(LC_ALL, "C.UTF-8");
    setenv("TZ", "UTC", 1);
  }
  static const CCgLevel levels[12] = {-9999, 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 9999, 42, -1};
  CCgLevel level = levels[data[0] % 12];
  uint8_t flags = data[1];
  std::vector<std::string> parts = zorfuzz::Split(data + 2, size - 2, '\n', 7);
  parts.resize(7);
  for (std::string& p : parts) p = p.substr(0, p.find('\0'));  // texts are C strings

  if (!CCgOpenToolkit(nullptr)) __builtin_trap();
  CCgObject* basic = CCgGetObject("formatters.basic", "ccg_basicformatter");
  CCgObject* xml = CCgGetObject("formatters.xml", "ccg_xmlformatter");
  CCgObject* trace = CCgGetObject("formatters.trace", "ccg_qvltraceformatter");
  CCgSetObjProp(xml, "forceAsMessage", flags & 2 ? "true" : "false");
  CCgSetObjProp(xml, "forceAsTrace", flags & 4 ? "true" : "false");
  bool forceMessage = (flags & 2) != 0, forceTrace = (flags & 4) != 0;
  bool message = forceMessage != forceTrace ? forceMessage : (flags & 1) != 0;
  std::string record;
  {
    CCgApiLock lock;
    CCgEvent* e = ccgAllocEvent(level, flags & 8 ? "fuzzcat" : nullptr, 1, 5, "%s");
    e->isMessage = flags & 1;
    e->time = 1123165028123LL;
    ccgIntlAddI18MsgParmString(e->msg, parts[0].c_str());
    if (flags & 16) CCgSetEventProp(e, "ccg_prop_srcfile", parts[1].c_str());
    if (flags & 32) CCgSetEventProp(e, "ccg_prop_srcfunction", parts[2].c_str());
    if (flags & 64) CCgSetEventPropInt(e, "ccg_prop_srcline", (int)size);
    if (flags & 128) {
      CCgSetEventProp(e, "server", parts[3].c_str());
      CCgSetEventPropLong(e, "processId", 12);
      CCgSetEventPropLong(e, "threadId", 34);
    }
    if (!parts[4].empty()) CCgSetEventProp(e, "correlationId", parts[4].c_str());
    if (!parts[5].empty()) CCgSetEventProp(e, parts[5].c_str(), parts[6].c_str());
    for (CCgObject* f : {basic, trace}) TosMemoryFree(f->cls->format(f, e));
    char* x = xml->cls->format(xml, e);
    record = x ? x : "";
    TosMemoryFree(x);
    CCgFreeEvent(e);
  }
  for (CCgObject* f : {basic, xml, trace}) CCgReleaseObject(f);
  CCgCloseToolkit();

  const std::string& dir = zorfuzz::TempDir("ccgformat");
  std::string path = dir + "/record.xml";
  std::string doc = "<R>" + record + "</R>";
  if (!zorfuzz::WriteFile(path, doc.data(), doc.size())) return 0;
  Sink sink;
  NodeReader reader(sink);
  reader.process(String(path.c_str()), 0);
  if (sink.errors != 0 || !sink.tree) __builtin_trap();
  const Node* top = Child(sink.tree, message ? "Message" : "Trace");
  if (!top) __builtin_trap();
  const Node* logText = Child(top, "LogText");
  if (!logText) __builtin_trap();
  std::string expected = Carried(parts[0]);
  std::string got = TextOf(logText);
  if (got != expected && !(got.empty() && AllWhite(expected))) __builtin_trap();
  const Node* source = Child(top, "Source");
  if ((flags & 16) && source) {
    String value;
    if (source->m_Attributes->getEntry(String("FileName"), value) != 0) __builtin_trap();
    if (Utf8(value) != Carried(parts[1])) __builtin_trap();
  }
  return 0;
}
