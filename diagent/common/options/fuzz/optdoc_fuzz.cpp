// The GUI's side of the preferences exchange: the first byte chooses the reader.
//  0: the input is a diPrefChunk of a set exchange, taken into a document of 64 bytes;
//     a chunk is taken only inside its verb and the document.
//  1: the input is a start file: the minimal configuration's two texts (nothing written).
//  else: the input is an options document, parsed from memory and read by the panels over
//     a record; the record then writes a document that parses again.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "diagent/agent/dipref.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/optgui.h"
#include "diagent/common/options/optminimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode == 0) {
    std::vector<char> doc(64, '\0');
    uint32_t received = static_cast<uint32_t>(size % 65);
    if (prefTakeChunk(data, static_cast<uint32_t>(size), doc, received) == 0 && received > doc.size())
      __builtin_trap();
    return 0;
  }
  if (mode == 1) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    std::string user, sys, why;
    if (minimalConfigTexts(text.c_str(), &user, &sys, &why) == 0 && user.rfind("SERVERNAME ", 0) != 0)
      __builtin_trap();
    return 0;
  }
  optCommonGuiData* record = optGuiDataNew();
  if (!record) return 0;
  try {
    cXML_Utility doc(0);
    doc.Parse(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), false);
    { DOptCommonGuiData panels(*record, doc); }
    cXML_Utility out(1);
    DOptCommonGuiData(*record).WriteToXML(out);
    std::ostringstream text;
    out.SaveToStream(text);
    const std::string again = text.str();
    cXML_Utility back(0);
    if (!back.Parse(again.data(), static_cast<unsigned>(again.size()), false)) __builtin_trap();
  } catch (const std::exception&) {
  }
  optGuiDataFree(record);
  return 0;
}
