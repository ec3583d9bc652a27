// Parses the input from memory as a document object, walks every element with the
// iterators and reads its texts and attributes, then writes it.  A written document that
// declares XML 1.0 and carries only characters its declared set can hold must read back,
// and once read back it writes the same text again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "shared/xml/xmlutil/xmlutil.h"

namespace {

void walk(cXML_Utility& node, int depth) {
  std::string v;
  node.ReadNodeData(v, "");
  node.ReadNodeAttribute("a", v, "");
  node.ReadNodeDataFrom("b", v, "");
  if (depth > 64) return;
  for (cXMLiterator it = node.CreateIterator(""); !it.end(); ++it) {
    cXML_Utility child = *it;
    walk(child, depth + 1);
  }
  cXML_Utility first = node.GetNodeByName("*");
  if (first.ActivateNode("*")) first.DeactivateNode();
}

bool parse(cXML_Utility& xml, const std::string& text) {
  try {
    return xml.Parse(text.data(), static_cast<unsigned>(text.size()), false);
  } catch (const cTextException&) {
    return false;
  }
}

bool write(cXML_Utility& xml, std::string* text) {
  std::ostringstream out;
  xml.SaveToStream(out);
  *text = out.str();
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  cXML_Utility xml(XML_MODE_READ);
  if (!parse(xml, input)) return 0;
  walk(xml, 0);
  std::string first;
  if (!write(xml, &first)) return 0;
  // XML 1.1 carries characters by reference that a 1.0 declaration cannot.
  if (input.find("version=\"1.1\"") != std::string::npos || input.find("version='1.1'") != std::string::npos)
    return 0;
  cXML_Utility again(XML_MODE_READ);
  if (!parse(again, first)) __builtin_trap();
  std::string second, third;
  if (!write(again, &second)) __builtin_trap();
  cXML_Utility third_doc(XML_MODE_READ);
  if (!parse(third_doc, second) || !write(third_doc, &third) || third != second) __builtin_trap();
  return 0;
}
