// The PCI Device table over canned device tree listings and fixture PCI trees, and on
// this host against lspci -n.
#include "host_fixture.h"
#include "platform/shellcmd/shellcmd.h"

namespace hwtest {
namespace {

class Pci : public HostGroups {
 protected:
  std::string Listing(const std::string& text) {
    return InChild([&] {
      shellSetAnswer("sysdef", text.c_str());
      return Table(new PCIDeviceGroup());
    });
  }
  void Device(const std::string& path, const char* vendor, const char* device, bool driver) {
    Put("/sys/devices/" + path + "/vendor", vendor);
    Put("/sys/devices/" + path + "/device", device);
    if (driver) Folder("/sys/devices/" + path + "/driver");
  }
};

TEST_F(Pci, CannedListings) {
  struct Case { std::string listing; std::string rows; };
  const Case cases[] = {
      {"pci, instance #0\n\tpci8086,2448, instance #0\n\tide, instance #0\n", "1=1 | 2=pci8086,2448\n1=2 | 2=ide\n"},
      // Deeper nodes, two blanks, a section of another kind, capitals.
      {"pci, instance #0\n\t\tdeep\n  two\n\tide\nisa, instance #0\n\tasy\nPCI\n\tnot\npci\n\tide0\n",
       "1=1 | 2=ide\n1=2 | 2=ide0\n"},
      // The same name twice, in one section and in two.
      {"pci\n\tide\n\tide\npci, instance #1\n ide,\n\tsd\n", "1=1 | 2=ide\n1=2 | 2=sd\n"},
      {"", "null\n"},
      {"pci\n\t,\n\t \n", "null\n"},
      // Only sysdef's separator goes: a name ending in a comma of its own keeps it.
      {"isa\n\tasy\npci\n ide,\n\ti,,\n\tide\x02\t,\n", "1=1 | 2=ide\n1=2 | 2=i,\n1=3 | 2=ide\\x02\n"},
      // A line longer than one read: its continuation does not start a section.
      {"pci\n\t" + std::string(1100, 'x') + "isa\n\tsd\n", "1=1 | 2=" + std::string(1022, 'x') + "\n1=2 | 2=sd\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Listing(c.listing), c.rows) << c.listing;
}

TEST_F(Pci, FixtureTrees) {
  Device("pci0000:00/0000:00:00.0", "0x8086\n", "0x2448\n", false);
  Device("pci0000:00/0000:00:1c.0", "0x8086\n", "0x9d10\n", true);
  Device("pci0000:00/0000:00:1c.0/0000:02:00.0", "0x10ec\n", "0x8168\n", true);
  Device("pci0000:00/0000:00:1f.2", "0x8086\n", "0x2448\n", true);
  Device("pci0000:00/0000:00:1f.3", "junk\n", "0x1\n", true);
  Device("pci0000:40/0000:40:00.0", "0x1af4\n", "0x1000\n", true);
  Folder("/sys/devices/platform/serial8250");
  std::string listing = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    return Answer("(sysdef) 2>/dev/null");
  });
  EXPECT_EQ(listing,
            "pci, instance #0\n"
            "\tpci8086,2448 (driver not attached)\n"
            "\tpci8086,9d10, instance #0\n"
            "\t\tpci10ec,8168, instance #0\n"
            "\tpci8086,2448, instance #0\n"
            "pci, instance #1\n"
            "\tpci1af4,1000, instance #0\n");
  EXPECT_EQ(OnFixture<PCIDeviceGroup>(), "1=1 | 2=pci8086,2448\n1=2 | 2=pci8086,9d10\n1=3 | 2=pci1af4,1000\n");
  Folder("/empty");
  std::string none = InChild([&] {
    hostroot::setRoot((root / "empty").c_str());
    return Table(new PCIDeviceGroup());
  });
  EXPECT_EQ(none, "null\n");
}

// The devices on the root buses of this host, as lspci -n lists them (vendor:device).
TEST_F(Pci, ThisHost) {
  std::string lspci = scannertest::Shell(std::string(LSPCI_PATH) + " -n 2>/dev/null");
  std::string rows = OnHost<PCIDeviceGroup>();
  if (lspci.empty()) {
    EXPECT_EQ(rows, "null\n");
    return;
  }
  // Every row's vendor and device are among lspci's.
  size_t at = 0;
  int n = 0;
  while ((at = rows.find("2=pci", at)) != std::string::npos) {
    size_t end = rows.find('\n', at);
    std::string ids = rows.substr(at + 5, end - at - 5);
    std::string vendor = ids.substr(0, ids.find(','));
    std::string device = ids.substr(ids.find(',') + 1);
    vendor = std::string(4 - std::min<size_t>(4, vendor.size()), '0') + vendor;
    device = std::string(4 - std::min<size_t>(4, device.size()), '0') + device;
    EXPECT_NE(lspci.find(vendor + ":" + device), std::string::npos) << ids << "\n" << lspci;
    at = end;
    ++n;
  }
  EXPECT_GT(n, 0) << rows;
}

}  // namespace
}  // namespace hwtest
