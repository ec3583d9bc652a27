// The Keyboard table: the descriptions of types and layouts, and the device on fixture
// machines with and without a keyboard among their input devices.
#include <fcntl.h>

#include "host_fixture.h"
#include "platform/kbd/kbd.h"

namespace hwtest {
namespace {

// Follows a keyboard from the text of /proc/bus/input/devices through the kbd_open, kbd_ioctl and
// kbd_close calls to the table's single row. The descriptions are checked apart from any device.
class Keyboard : public HostGroups {};

TEST_F(Keyboard, Descriptions) {
  struct Case { int type, layout; const char* text; };
  // For type 4 the layout also picks the model: 33, 49 and 50 read as Type-5, 80 and 97 as Compact
  // 1, while their neighbours 51 and 98 fall back to Type-4 with the bare number. Type 101 ignores
  // its layout.
  const Case cases[] = {
      {-1, 0, ""},
      {0, 0, "MS103SD32-2"},
      {1, 5, "Sun VT100"},
      {3, 0, "Sun Type-3"},
      {4, 0, "Sun Type-4 US Unix"},
      {4, 1, "Sun Type-4 US Unix"},
      {4, 2, "Sun Type-4 Belgium/France"},
      {4, 14, "Sun Type-4 UK"},
      {4, 20, "Sun Type-4 Layout 20"},
      {4, 33, "Sun Type-5 US PC"},
      {4, 49, "Sun Type-5 Nihon-go"},
      {4, 50, "Sun Type-5 French Canadian"},
      {4, 51, "Sun Type-4 Layout 51"},
      {4, 80, "Sun Compact 1 US PC"},
      {4, 97, "Sun Compact 1 French Canadian"},
      {4, 98, "Sun Type-4 Layout 98"},
      {4, -3, "Sun Type-4 Layout -3"},
      {6, 0, "Sun Type-6"},
      {6, 33, "Sun Type-6 Layout 33"},
      {15, 0, "Generic ASCII Terminal"},
      {101, 7, "Type 101 AT keyboard"},
      {129, 0, "Sun VT220"},
      {130, 0, "Sun VT220i"},
  };
  char buf[64];
  for (const Case& c : cases) EXPECT_STREQ(keyboardDescription(c.type, c.layout, buf, sizeof buf), c.text) << c.type;
}

// A kbd handler alone does not make a keyboard: this record has one, but its EV value is 3 and the
// table stays null.
const char kPowerButton[] =
    "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\nN: Name=\"Power Button\"\n"
    "H: Handlers=kbd event0 \nB: PROP=0\nB: EV=3\nB: KEY=10000000000000 0\n\n";
const char kKeyboard[] =
    "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\nN: Name=\"AT Translated Set 2 keyboard\"\n"
    "H: Handlers=sysrq kbd event1 leds \nB: PROP=0\nB: EV=120013\nB: KEY=402000000 3803078f800d001\n\n";
// The reverse of the power button: a rich EV value, but no kbd among the handlers.
const char kMouse[] =
    "I: Bus=0011 Vendor=0002 Product=0013 Version=0006\nN: Name=\"Mouse\"\n"
    "H: Handlers=mouse0 event2 \nB: EV=120017\n\n";

TEST_F(Keyboard, DeviceOnFixtureMachines) {
  struct Case { std::string devices; const char* table; };
  // In the second case sizeof counts the terminating null, so minus 2 drops exactly one newline
  // and the record ends with the file. The name kbdx checks that kbd is matched as a whole word.
  const Case cases[] = {
      {std::string(kPowerButton) + kKeyboard, "1=Type 101 AT keyboard\n"},
      {std::string(kKeyboard).substr(0, sizeof kKeyboard - 2), "1=Type 101 AT keyboard\n"},  // no blank line at the end
      {kPowerButton, "null\n"},
      {kMouse, "null\n"},
      {"H: Handlers=kbdx event1\nB: EV=120013\n\n", "null\n"},
      {"", "null\n"},
  };
  for (const Case& c : cases) {
    Put("/proc/bus/input/devices", c.devices);
    EXPECT_EQ(OnFixture<KeyboardGroup>(), c.table) << c.devices;
  }
  // A missing list must give the same result as an empty one.
  unlink((root / "proc/bus/input/devices").c_str());
  EXPECT_EQ(OnFixture<KeyboardGroup>(), "null\n");
}

// A device that opens as descriptor 0 counts as no device, and the descriptor is given back.
TEST_F(Keyboard, DescriptorZeroIsNoDeviceAndIsClosed) {
  Put("/proc/bus/input/devices", kKeyboard);
  std::string got = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    // An open takes the lowest free descriptor, so freeing 0 makes the device's open return 0.
    close(0);
    std::string table = Table(new KeyboardGroup());
    // F_GETFD returns -1 for a descriptor that is not open, which shows that 0 was released.
    return table + (fcntl(0, F_GETFD) == -1 ? "closed\n" : "open\n");
  });
  EXPECT_EQ(got, "null\nclosed\n");
}

TEST_F(Keyboard, DeviceCalls) {
  Put("/proc/bus/input/devices", kKeyboard);
  hostroot::setRoot(root.path().c_str());
  // /dev/null exists and opens on this host, so the refusal comes from the path and not from a
  // failed open.
  EXPECT_EQ(kbd_open("/dev/null", 1), -1);
  int fd = kbd_open("/dev/kbd", 1);
  ASSERT_GT(fd, 0);
  int v = -1;
  EXPECT_EQ(kbd_ioctl(fd, KIOCTYPE, &v), 0);
  EXPECT_EQ(v, 101);
  // A known value, so that the failed layout call can be seen to leave the caller's variable
  // alone.
  v = 5;
  EXPECT_EQ(kbd_ioctl(fd, KIOCLAYOUT, &v), -1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(kbd_close(fd), 0);
  EXPECT_EQ(kbd_ioctl(fd, KIOCTYPE, &v), -1);  // closed
}

TEST_F(Keyboard, ThisHost) {
  std::string devices = scannertest::ReadFile("/proc/bus/input/devices");
  // The expected row follows from the host's own list, so the test holds with or without a
  // keyboard attached.
  EXPECT_EQ(OnHost<KeyboardGroup>(), inputDevicesHaveKeyboard(devices) ? "1=Type 101 AT keyboard\n" : "null\n");
}

}  // namespace
}  // namespace hwtest
