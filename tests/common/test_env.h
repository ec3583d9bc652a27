// The environment of a test's child program.
#pragma once

#include <string>
#include <vector>

extern char** environ;

// The given NAME=value entries, then every inherited entry whose name none of them gives: a
// shell keeps the last of two equal names and the C library the first, so neither is left in.
inline std::vector<std::string> testChildEnvironment(const std::vector<std::string>& given) {
  std::vector<std::string> out = given;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string inherited(*e);
    const std::string name = inherited.substr(0, inherited.find('=')) + "=";
    bool replaced = false;
    for (const std::string& g : given) replaced = replaced || g.compare(0, name.size(), name) == 0;
    if (!replaced) out.push_back(inherited);
  }
  return out;
}
