// Shell commands of the probe's host that Linux does not have, answered from a table.
#include "platform/shellcmd/shellcmd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/diskcmd.h"
#include "platform/shellcmd/netcmd.h"

namespace {

std::set<FILE*>& realStreams() {
  static std::set<FILE*> s;
  return s;
}

std::map<std::string, std::string>& answers() {
  static std::map<std::string, std::string> a;
  return a;
}

// A stream that yields text and then ends.
FILE* textStream(const std::string& text) {
  int fd = memfd_create("shell-answer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  FILE* f = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
  if (!f) close(fd);
  return f;
}

// The table's answer for the kernel's instruction set (-k) or word size (-b).
std::string isainfo(const std::string& args) {
  struct utsname u;
  if (uname(&u) != 0) return "";
  std::string m = u.machine;
  bool x86_64 = m == "x86_64" || m == "amd64";
  bool x86_32 = m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0;
  if (args == "-k") return (x86_64 ? "amd64" : x86_32 ? "i386" : m) + "\n";
  if (args == "-b") {
    if (x86_64 || m == "aarch64" || m == "ppc64le" || m == "s390x" || m == "riscv64") return "64\n";
    return "32\n";
  }
  return "";
}

// The entries of a folder below the host root whose names pass keep, sorted.
std::vector<std::string> entries(const std::string& abs, bool (*keep)(const std::string&)) {
  std::vector<std::string> out;
  DIR* d = opendir(hostroot::path(abs).c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (keep(n)) out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool isHex(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// pciDDDD:BB, a root bus.
bool isRootBus(const std::string& n) { return n.size() == 10 && n.compare(0, 3, "pci") == 0 && isHex(n, 3, 4) && n[7] == ':' && isHex(n, 8, 2); }

// DDDD:BB:DD.F, a device.
bool isDevice(const std::string& n) {
  return n.size() == 12 && isHex(n, 0, 4) && n[4] == ':' && isHex(n, 5, 2) && n[7] == ':' && isHex(n, 8, 2) &&
         n[10] == '.' && isHex(n, 11, 1);
}

// A sysfs id file ("0x8086") as a number; false when it holds anything else.
bool hexFile(const std::string& abs, unsigned long& v) {
  std::string t;
  if (!hostroot::readFile(abs, t, 64)) return false;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  if (t.compare(0, 2, "0x") != 0 || t.size() < 3 || t.size() > 10 || !isHex(t, 2, t.size() - 2)) return false;
  v = strtoul(t.c_str() + 2, nullptr, 16);
  return true;
}

// One line per device below the folder, indented by depth tabs, children after their
// parent, as the system's device tree names PCI nodes.
void pciDevices(const std::string& folder, int depth, std::map<std::string, int>& instances, std::string& out) {
  if (depth > 32) return;
  for (const std::string& dev : entries(folder, isDevice)) {
    std::string path = folder + "/" + dev;
    unsigned long vendor = 0, device = 0;
    if (!hexFile(path + "/vendor", vendor) || !hexFile(path + "/device", device)) continue;
    char name[40];
    snprintf(name, sizeof name, "pci%lx,%lx", vendor, device);
    out += std::string(static_cast<size_t>(depth), '\t') + name;
    struct stat st;
    if (lstat(hostroot::path(path + "/driver").c_str(), &st) == 0) {
      out += ", instance #" + std::to_string(instances[name]++) + "\n";
    } else {
      out += " (driver not attached)\n";
    }
    pciDevices(path, depth + 1, instances, out);
  }
}

// The device tree's PCI part as sysdef lists it: an unindented "pci" line per root bus,
// its devices below it.
std::string sysdef() {
  std::string out;
  std::map<std::string, int> instances;
  int bus = 0;
  for (const std::string& root : entries("/sys/devices", isRootBus)) {
    out += "pci, instance #" + std::to_string(bus++) + "\n";
    pciDevices("/sys/devices/" + root, 1, instances, out);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

namespace {

// A program of the table: its bare name, or its name in one of the system's program folders.
std::string tableWord(const std::string& program) {
  static const char* const kTable[] = {"isainfo", "zonename", "poolbind", "pooladm", "pbind",
                                       "sysdef",  "ifconfig", "netstat",  "ndd",    "iostat"};
  std::string word = program;
  size_t slash = word.rfind('/');
  if (slash != std::string::npos) {
    std::string dir = word.substr(0, slash);
    if (dir != "/usr/sbin" && dir != "/usr/bin" && dir != "/sbin" && dir != "/bin") return "";
    word = word.substr(slash + 1);
  }
  for (const char* w : kTable)
    if (word == w) return word;
  return "";
}

std::vector<std::string> split(const std::string& args) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = args.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = args.find_first_of(" \t", at);
    out.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return out;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// The table's answer of a command word and its arguments.
std::string answer(const std::string& word, const std::vector<std::string>& args) {
  std::string line = joined(args);
  auto a = answers().find(word + " " + line);
  if (a == answers().end()) a = answers().find(word);
  if (a != answers().end()) return a->second;
  if (word == "isainfo") return isainfo(line);
  if (word == "zonename") return "global\n";
  if (word == "sysdef") return sysdef();
  if (word == "ifconfig") {
    if (args.size() == 1 && args[0] == "-a") return netcmd::ifconfig("");
    if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') return netcmd::ifconfig(args[0]);
    return "";
  }
  if (word == "netstat") {
    if (line == "-nr -f inet") return netcmd::netstat(false);
    if (line == "-nr -f inet6") return netcmd::netstat(true);
    return "";
  }
  if (word == "ndd") return netcmd::ndd(args);
  if (word == "iostat") return line == "-En" ? diskcmd::iostat() : "";
  return "";
}

}  // namespace

FILE* shellOpen(const char* command) {
  if (!command) {
    errno = EINVAL;
    return nullptr;
  }
  std::string cmd = trimmed(command);
  if (cmd.compare(0, 7, "LANG=C;") == 0) cmd = trimmed(cmd.substr(7));
  // Drop a redirection of the error output: the table writes none.
  size_t redir = cmd.find(" 2>/dev/null");
  if (redir != std::string::npos) cmd = trimmed(cmd.substr(0, redir) + cmd.substr(redir + 12));
  // A command in parentheses (a subshell) is the command.
  if (cmd.size() > 2 && cmd.front() == '(' && cmd.back() == ')') cmd = trimmed(cmd.substr(1, cmd.size() - 2));
  // The storage collector's two device listings.
  if (cmd == "ls -la /dev/ | grep disk" || cmd == "ls -la /dev/| grep pcmcia") {
    bool floppy = cmd.back() == 'k';
    auto a = answers().find(floppy ? "ls disk" : "ls pcmcia");
    if (a != answers().end()) return textStream(a->second);
    return textStream(floppy ? diskcmd::floppyLine() : diskcmd::pcmciaLine());
  }
  size_t blank = cmd.find(' ');
  std::string word = tableWord(cmd.substr(0, blank));
  if (word.empty()) {
    FILE* f = popen(command, "r");
    if (f) realStreams().insert(f);
    return f;
  }
  return textStream(answer(word, split(blank == std::string::npos ? "" : cmd.substr(blank + 1))));
}

bool shellTableAnswer(const char* program, const std::vector<std::string>& args, std::string& out) {
  std::string word = program ? tableWord(program) : "";
  if (word.empty()) return false;
  out = answer(word, args);
  return true;
}

bool shellTableAnswer(const char* program, const char* arguments, std::string& out) {
  return shellTableAnswer(program, split(arguments ? arguments : ""), out);
}

FILE* shellOpenArgs(const char* program, const std::vector<std::string>& args) {
  std::string out;
  if (!shellTableAnswer(program, args, out)) {
    errno = ENOENT;
    return nullptr;
  }
  return textStream(out);
}

int shellClose(FILE* stream) {
  if (!stream) return -1;
  auto it = realStreams().find(stream);
  if (it != realStreams().end()) {
    realStreams().erase(it);
    return pclose(stream);
  }
  fclose(stream);
  return 0;
}

void shellSetAnswer(const char* word, const char* output) {
  if (!word) return;
  if (output)
    answers()[word] = output;
  else
    answers().erase(word);
}
