// The keyboard device as the inventory library asks for it.
#include "platform/kbd/kbd.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/hostroot/hostroot.h"

namespace {

// Guards g_open, the descriptors handed out by kbd_open and not yet closed by kbd_close.
std::mutex g_lock;
std::set<int> g_open;

// Matches whole words only: "sysrq kbd event0" contains kbd, "kbdx" does not.
bool HasWord(const std::string& list, const char* word) {
  size_t n = strlen(word), at = 0;
  while ((at = list.find(word, at)) != std::string::npos) {
    bool startOk = at == 0 || list[at - 1] == ' ' || list[at - 1] == '=';
    bool endOk = at + n == list.size() || list[at + n] == ' ';
    if (startOk && endOk) return true;
    at += n;
  }
  return false;
}

}  // namespace

bool inputDevicesHaveKeyboard(const std::string& text) {
  bool kbd = false;
  unsigned long long ev = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty()) {  // the end of one device's block
      // Bit 1 stands for keys and bit 20 for key repeat: EV=120013 has both, while a mouse with
      // EV=17 lacks the repeat.
      if (kbd && (ev & 0x2) && (ev & 0x100000)) return true;
      kbd = false;
      ev = 0;
    } else if (line.compare(0, 12, "H: Handlers=") == 0) {
      kbd = HasWord(line.substr(12), "kbd");
    } else if (line.compare(0, 6, "B: EV=") == 0) {
      ev = strtoull(line.c_str() + 6, nullptr, 16);
    }
  }
  // The last block may end with the text instead of an empty line.
  return kbd && (ev & 0x2) && (ev & 0x100000);
}

int kbd_open(const char* path, int flags) {
  std::string text;
  if (!path || strcmp(path, "/dev/kbd") != 0 || !hostroot::readFile("/proc/bus/input/devices", text, 1u << 20) ||
      !inputDevicesHaveKeyboard(text)) {
    errno = ENOENT;
    return -1;
  }
  // Only the access mode is taken over, so flags such as O_TRUNC have no effect.
  int fd = open("/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  g_open.insert(fd);
  return fd;
}

int kbd_ioctl(int fd, unsigned long request, int* value) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open.count(fd)) {
      errno = EBADF;
      return -1;
    }
  }
  // KIOCTYPE with a null value falls through to EINVAL.
  if (request == KIOCTYPE && value) {
    *value = 101;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int kbd_close(int fd) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Erased before the close: otherwise another thread's kbd_open could receive the same number
    // and lose its fresh entry here.
    g_open.erase(fd);
  }
  return close(fd);
}
