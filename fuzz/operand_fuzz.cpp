// Feeds arbitrary command-line operands to the operand parsers: backup, restore and
// destination operands, complete local names, the path tokenizer and the canonical form.
// The first byte chooses the parsers' settings (full or light backup parse, internal
// wildcards only for destinations, a locale); the rest is the operand.  The mount table
// and the server's file spaces are fixed tables, and the working directory is a private
// folder.  The canonical form must be a fixed point and never longer than the name; the
// tokenizer must walk a path in at most one step per character.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/filem/fmname.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/svc/oper.h"
#include "fuzz/fuzz_util.h"

namespace {

char** fixedMounts(uint32_t) {
  static const char* const points[] = {"/", "/home", "/home/u2", "/mnt/w?x", "/data/{odd}", nullptr};
  return psOperMakeFSList(points);
}

int statAnswer(fileSpec_t*, uint32_t* type, int32_t* cs) {
  *type = 1;
  *cs = 1;
  return 0;
}

// The server's file spaces.
const std::map<std::string, operSrvFsInfo_t>& spaces() {
  static const std::map<std::string, operSrvFsInfo_t> m = {
      {"/", {1, 3, 1}}, {"/home", {2, 3, 1}}, {"/home/u2", {3, 3, 1}}, {"SYSTEM OBJECT", {4, 3, 0}}, {"\\\\srv\\c$", {5, 3, 0}}};
  return m;
}
int load(void*, void*, const char*) { return 0; }
int count(void*) { return static_cast<int>(spaces().size()); }
int find(void*, const char* name, size_t len, operSrvFsInfo_t* info) {
  auto it = spaces().find(std::string(name, len));
  if (it == spaces().end()) return 0;
  if (info) *info = it->second;
  return 1;
}

void release(fileSpec_t* s) {
  if (s) fmDeleteFileSpec(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const bool ready = [] {
    psOperSetFSListSource(fixedMounts);
    fmSetStatFSFn(statAnswer);
    return chdir(zorfuzz::TempDir("operand").c_str()) == 0;
  }();
  if (!ready) return 0;
  const uint8_t flags = data[0];
  static const char* const locales[] = {"C", "C.UTF-8", "de_DE.UTF-8", "de_DE"};
  static const char* current = nullptr;
  const char* want = locales[(flags >> 2) & 3];
  if (current != want) {
    if (!setlocale(LC_ALL, want)) setlocale(LC_ALL, "C");
    current = want;
  }
  std::string op(reinterpret_cast<const char*>(data + 1), size - 1);
  op = op.substr(0, strnlen(op.c_str(), op.size()));

  int rc = 0;
  fileSpec_t* back = parseBackOperand(op.c_str(), &rc, (flags & 1) ? 0 : 1);
  if (back && rc != 0 && rc != 124) __builtin_trap();  // an object comes only with 0 or 124
  operSrvTable_t table{nullptr, load, count, find};
  char fsName[PSOPER_BUF];
  int restRc = 0;
  fileSpec_t* rest = parseRestOperand(op.c_str(), nullptr, fsName, &table, nullptr, -1, 1, &restRc);
  operSetDestInternalWildcardsOnly((flags & 2) ? 1 : 0);
  release(parseDestOperand(back ? back : rest, op.c_str()));
  std::vector<wchar_t> wide(op.size() + 1);
  size_t wn = mbstowcs(wide.data(), op.c_str(), wide.size());
  if (wn != static_cast<size_t>(-1)) release(parseDestOperand(rest, wide.data()));
  char* fsList[] = {const_cast<char*>("/"), const_cast<char*>("/home"), nullptr};
  release(parseFullQName(op.c_str(), fsList));
  release(back);
  release(rest);

  pathParse_t pp;
  parsePath(&pp, op.c_str());
  size_t steps = 0;
  while (parsePath(&pp, nullptr)) {
    if (std::strlen(pp.component) > OPER_PARSE_PATH_MAX + 1) __builtin_trap();
    if (++steps > op.size()) __builtin_trap();
  }

  for (char delim : {'/', '\\'}) {
    std::string once = op;
    DoCanon(once.data(), delim);
    once.resize(std::strlen(once.c_str()));
    if (once.size() > op.size()) __builtin_trap();
    std::string twice = once;
    DoCanon(twice.data(), delim);
    twice.resize(std::strlen(twice.c_str()));
    if (twice != once) __builtin_trap();
  }
  return 0;
}
