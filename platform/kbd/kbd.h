// The keyboard device as the inventory library asks for it.  "/dev/kbd" opens when the
// host's /proc/bus/input/devices (below the host root) lists a keyboard: a device that
// the kbd handler serves and whose events include keys and key repeat.  Its KIOCTYPE
// answers 101 (an AT keyboard); KIOCLAYOUT fails with EINVAL.
#pragma once

#include <string>

#define KIOCTYPE 0x6b09
#define KIOCLAYOUT 0x6b14

// A descriptor for "/dev/kbd" (on /dev/null), or -1 with errno ENOENT without a keyboard;
// other paths are refused with ENOENT as well.
int kbd_open(const char* path, int flags);
// KIOCTYPE and KIOCLAYOUT on a descriptor of kbd_open; -1 with errno otherwise.
int kbd_ioctl(int fd, unsigned long request, int* value);
int kbd_close(int fd);

// Whether a /proc/bus/input/devices text lists a keyboard.
bool inputDevicesHaveKeyboard(const std::string& text);
