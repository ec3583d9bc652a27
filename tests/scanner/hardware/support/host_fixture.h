// What the tests of the small host collectors share: an installation with tracing, a
// fixture machine folder, and a row's attributes by id.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <string>

#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/shellcmd.h"
#include "probe_fixture.h"

namespace hwtest {

// "1=a | 2=b" as {1: "a", 2: "b"}.
inline std::map<unsigned long, std::string> Attributes(const std::string& row) {
  std::map<unsigned long, std::string> out;
  size_t at = 0;
  while (at < row.size()) {
    size_t end = row.find(" | ", at);
    std::string item = row.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!item.empty() && item.back() == '\n') item.pop_back();
    size_t eq = item.find('=');
    if (eq != std::string::npos) out[strtoul(item.c_str(), nullptr, 10)] = item.substr(eq + 1);
    at = end == std::string::npos ? row.size() : end + 3;
  }
  return out;
}

// The whole output of a command of the table (or of a shell).
inline std::string Answer(const char* command) {
  FILE* f = shellOpen(command);
  std::string out;
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) out += buf;
  shellClose(f);
  return out;
}

// The attributes ids of each row of a table's text joined by sep, one line per row.
inline std::string Columns(const std::string& rows, std::initializer_list<unsigned long> ids, const char* sep = " ") {
  std::string out;
  for (const std::string& row : hostroot::lines(rows)) {
    auto a = Attributes(row);
    bool first = true;
    for (unsigned long id : ids) {
      out += (first ? "" : sep) + a[id];
      first = false;
    }
    out += "\n";
  }
  return out;
}

inline unsigned long long Number(const std::string& text) { return strtoull(text.c_str(), nullptr, 10); }

inline std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class HostGroups : public ProbeInstallation {
 protected:
  void TearDown() override {
    hostroot::setRoot(nullptr);
    ProbeInstallation::TearDown();
  }
  // A file of the fixture machine (its folders made).
  void Put(const std::string& abs, const std::string& text) {
    std::string path = root.path();
    size_t at = 1;
    while ((at = abs.find('/', at)) != std::string::npos) {
      mkdir((path + abs.substr(0, at)).c_str(), 0755);
      ++at;
    }
    ASSERT_TRUE(scannertest::WriteFile(path + abs, text));
  }
  void Folder(const std::string& abs) { Put(abs + "/.keep", ""); }
  // The group's table in a child, read on the fixture machine (or the real host).
  template <class Group>
  std::string OnFixture() {
    return InChild([&] {
      hostroot::setRoot(root.path().c_str());
      return Table(new Group());
    });
  }
  template <class Group>
  std::string OnHost() {
    return InChild([] { return Table(new Group()); });
  }
  scannertest::TempDir root{"hostgroups"};
};

}  // namespace hwtest
