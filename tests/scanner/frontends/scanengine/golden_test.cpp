// The document the client's line reader is tested with (tests/common/opt) is what this
// writer writes for hand-built tables: it is made again here and must be the same, byte
// for byte, so that a change of the writer's bytes shows in both trees.
#include <gtest/gtest.h>

#include <string>

#include "engine_util.h"
#include "scanner/frontends/scanengine/hwsurvey.h"
#include "scanner/frontends/scanengine/xmlUtil.h"

namespace enginetest {
namespace {

const char kStamp[] = "1700000000";

// Writes the table with its time stamp shown as kStamp.
void Write(std::string& doc, KelTable* t) {
  std::string xml = Printed([&](FILE* f) { printXML(f, t, nullptr); });
  const std::string actual = "timestamp=\"" + Stamp(t) + "\"";
  for (size_t at = xml.find(actual); at != std::string::npos; at = xml.find(actual, at))
    xml.replace(at, actual.size(), std::string("timestamp=\"") + kStamp + "\"");
  doc += xml;
  delete t;
}

std::string ClientDocument() {
  std::string doc = Printed([](FILE* f) { printHwHeader(1, f); });
  // Processor and Network Adapter carry Manufacturer, Family and Type elements of their
  // own, which the client must not take for the physical processors'.
  KelTable* cpus = new KelTable(2, 1);
  for (unsigned long i = 0; i < 2; ++i)
    cpus->addRow(Row({Ulong(1, i), Text(2, "0f2e9b4c"), Text(3, "i386"), Ulong(4, 2400), Text(7, "LogicalVendor")}));
  Write(doc, cpus);
  KelTable* memory = new KelTable(3, 1);
  memory->addRow(Row({Ulong(1, 16384000), Ulong(2, 1024000)}));
  Write(doc, memory);
  KelTable* adapters = new KelTable(7, 1);
  adapters->addRow(Row({Ulong(1, 0), Text(2, "eth0"), Text(3, "00:1A:2B:3C:4D:5E"), Ulong(5, 0),
                        Text(7, "AdapterVendor")}));
  adapters->addRow(Row({Ulong(1, 1), Text(2, "eth1"), Text(3, "00:0B:11:22:33:44"), Ulong(5, 0),
                        Text(7, "AdapterVendor")}));
  Write(doc, adapters);
  KelTable* physical = new KelTable(44, 1);
  physical->addRow(Row({Text(1, "0"), Text(4, "GenuineVendor"), Text(5, "Family 6"), Text(6, "Model 85"),
                        Ulong(2, 8), Ulong(3, 2), Text(10, "Vendor Processor 8 cores & more")}));
  physical->addRow(Row({Text(1, "1"), Text(4, "SecondVendor"), Text(5, "Family 7"), Text(6, "Model 86"),
                        Ulong(2, 16), Ulong(3, 1), Text(10, "Second <brand>")}));
  Write(doc, physical);
  doc += Printed([](FILE* f) { printHwFooter(1, f); });
  return doc;
}

TEST(ClientDocument, TheCommittedDocumentIsTheWritersOwn) {
  const std::string made = ClientDocument();
  const std::string committed = scannertest::ReadFile(CLIENT_GOLDEN_XML);
  if (made != committed) {
    scannertest::WriteFile(std::string(ZOR_TEST_BIN_DIR) + "/vepscan_golden.xml", made);
    ADD_FAILURE() << CLIENT_GOLDEN_XML << " is not what the writer writes now; the new text is in "
                  << ZOR_TEST_BIN_DIR << "/vepscan_golden.xml";
  }
}

}  // namespace
}  // namespace enginetest
