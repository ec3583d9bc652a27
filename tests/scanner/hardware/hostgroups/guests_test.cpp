// The VirtualMachine table over a stand-in zoneadm, and on this host (no zoneadm).
#include <stdlib.h>

#include "host_fixture.h"
#include "scanner/base/Process.h"

namespace hwtest {
namespace {

// Runs the VirtualMachine table in a child whose PATH is one folder, so the zoneadm script placed
// there decides the rows and the changed PATH does not leak into later tests. On this host, where
// PATH is left as it is, the table gives null.
class Guests : public HostGroups {
 protected:
  std::string Rows(const std::string& folder) {
    return InChild([&] {
      setenv("PATH", folder.c_str(), 1);
      return Table(new VirtualMachineGroup());
    });
  }
};

TEST_F(Guests, ZonesOfTheStandIn) {
  mkdir((dir / "zones").c_str(), 0755);
  // The script needs mode 0755 to be run by name. It uses only an absolute interpreter path and
  // the shell's own echo, because PATH holds nothing but this folder.
  ASSERT_TRUE(scannertest::WriteFile(dir / "zones/zoneadm",
                                     "#!/bin/sh\n"
                                     "echo '0:global:running:/::native:shared'\n"
                                     "echo '1:z1:running:/zones/z1:1234:native:shared'\n"
                                     "echo '2:z2:installed:/export/z2:5678:native:excl'\n",
                                     0755));
  // Zone 0, the global one, gives no row. The second field of a line fills attributes 1 and 3, the
  // fourth fills 14.
  EXPECT_EQ(Rows(dir / "zones"), "1=z1 | 2=0 | 3=z1 | 14=/zones/z1\n1=z2 | 2=1 | 3=z2 | 14=/export/z2\n");
  ASSERT_TRUE(scannertest::WriteFile(dir / "zones/zoneadm", "#!/bin/sh\necho '0:global:running:/::native:shared'\n",
                                     0755));
  EXPECT_EQ(Rows(dir / "zones"), "null\n");
}

TEST_F(Guests, ThisHost) {
  EXPECT_EQ(InChild([] { return Table(new VirtualMachineGroup()); }), "null\n");
}

}  // namespace
}  // namespace hwtest
