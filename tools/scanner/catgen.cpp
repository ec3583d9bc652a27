// Writes a message catalogue of the scanner's text services from a source text.
//
// Source: lines "$set N" start set N (ascending); lines "M text" give message M of the
// current set (ascending); "#" starts a comment line; empty lines are skipped.  Texts are
// UTF-8; the escapes \n, \t, \\ and \xHH are replaced.
//
// Catalogue (all integers 32-bit big-endian):
//   header, 28 bytes: "*nazgul*", major version 1, two words 0, number of sets, offset of
//     the first set record;
//   set records, 28 bytes each, in set order from offset 28: set number, offset of the
//     next set record (0 for the last), offset of the set's message records, offset of
//     its texts, length of its texts, number of messages, invalid flag 0;
//   per set: its message records, 12 bytes each (message number, offset of the text
//     within the set's texts, flag 0), then its NUL-terminated texts.
//
// Usage: catgen SOURCE OUT
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& why) {
  fprintf(stderr, "catgen: %s\n", why.c_str());
  exit(1);
}

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((char)((v >> shift) & 0xff));
}

std::string Unescape(const std::string& s, int line) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      r.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      r.push_back('\n');
    } else if (c == 't') {
      r.push_back('\t');
    } else if (c == '\\') {
      r.push_back('\\');
    } else if (c == 'x' && i + 2 < s.size()) {
      r.push_back((char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      Die("line " + std::to_string(line) + ": unknown escape");
    }
  }
  if (r.find('\0') != std::string::npos) Die("line " + std::to_string(line) + ": NUL in a text");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Die("usage: catgen SOURCE OUT");
  std::ifstream in(argv[1]);
  if (!in) Die(std::string("cannot read ") + argv[1]);
  std::map<int, std::map<int, std::string>> sets;
  int current = -1, number = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("$set ", 0) == 0) {
      current = atoi(line.c_str() + 5);
      if (current < 1 || sets.count(current)) Die("line " + std::to_string(number) + ": bad set");
      sets[current];
      continue;
    }
    if (current < 0) Die("line " + std::to_string(number) + ": message before $set");
    size_t space = line.find(' ');
    int msg = atoi(line.substr(0, space).c_str());
    if (msg < 1 || sets[current].count(msg)) Die("line " + std::to_string(number) + ": bad message number");
    sets[current][msg] = Unescape(space == std::string::npos ? "" : line.substr(space + 1), number);
  }
  if (sets.empty()) Die("no sets");
  std::string out("*nazgul*", 8);
  Put32(out, 1);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, (uint32_t)sets.size());
  Put32(out, 28);
  uint32_t recordsEnd = 28 + 28 * (uint32_t)sets.size();
  std::string body;
  std::string records;
  size_t index = 0;
  for (auto& s : sets) {
    uint32_t msgOffset = recordsEnd + (uint32_t)body.size();
    std::string texts, msgs;
    for (auto& m : s.second) {
      Put32(msgs, (uint32_t)m.first);
      Put32(msgs, (uint32_t)texts.size());
      Put32(msgs, 0);
      texts += m.second;
      texts.push_back('\0');
    }
    uint32_t textOffset = msgOffset + (uint32_t)msgs.size();
    body += msgs + texts;
    ++index;
    Put32(records, (uint32_t)s.first);
    Put32(records, index < sets.size() ? 28 + 28 * (uint32_t)index : 0);
    Put32(records, msgOffset);
    Put32(records, textOffset);
    Put32(records, (uint32_t)texts.size());
    Put32(records, (uint32_t)s.second.size());
    Put32(records, 0);
  }
  out += records + body;
  FILE* f = fopen(argv[2], "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0)
    Die(std::string("cannot write ") + argv[2]);
  return 0;
}
