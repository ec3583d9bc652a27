// Where the stand-ins read the host's system files (/sys, /proc, /dev): the real root,
// or in tests the folder of a fixture machine.
#pragma once

#include <string>
#include <vector>

namespace hostroot {

// Reads system files below prefix from now on; null or "" is the real host.
void setRoot(const char* prefix);

// The prefix set last ("" for the real host).
const std::string& root();

// The host's absolute path abs under the prefix.
std::string path(const std::string& abs);

// The first max bytes at most of the regular or special file at the host path abs into
// out; false when it cannot be opened or read.
bool readFile(const std::string& abs, std::string& out, size_t max = 65536);

// The decimal integer that the small file at abs holds (blanks and a line end around it
// allowed); false when the file is missing or holds anything else.
bool readInt(const std::string& abs, long& value);

// The names in the folder at the host path abs that do not start with '.', sorted; empty
// when it cannot be read.
std::vector<std::string> folder(const std::string& abs);

// The lines of a text, without their line ends (a last line without one included).
std::vector<std::string> lines(const std::string& text);

// The logical processors listed as folders cpuN of /sys/devices/system/cpu, ascending.
std::vector<int> cpuIds();

// 1 when processor n is online, 0 when offline, -1 when the host has no such processor.
// A processor without an "online" file (often cpu0, which cannot go offline) is online.
int cpuOnline(int n);

}  // namespace hostroot
