// The NAS domain iterator over DOMAIN.NAS values and operands as the server and the user
// give them.  The first byte picks the mode (bit 0: operands, else a list of option
// values; bit 1: the list compares file-space names); the rest is lines, the first of
// them the NAS node's name.  Every name yielded from a list starts with "/", no list
// element is yielded twice, and the walk ends.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/plugin/nas.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  const uint8_t mode = data[0];
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  lines.push_back(cur);
  const std::string node = lines.front();
  lines.erase(lines.begin());
  const nasListSearchEnum_t kind = (mode & 2) ? NAS_SEARCH_FSNAME : NAS_SEARCH_OPTION;
  nasDomainIterator_t it;
  if (mode & 1) {
    std::vector<char*> ops;
    for (std::string& l : lines) ops.push_back(l.data());
    ops.push_back(nullptr);
    int rc = StartNasDomainIterator(&it, static_cast<uint32_t>(lines.size()), ctCLBackup, ops.data(), node.c_str(),
                                    lines.empty() ? nullptr : ops[0], nullptr, kind);
    size_t steps = 0;
    while (rc == 0 || rc == NAS_RC_INVALID_SPEC) {
      if (++steps > lines.size()) __builtin_trap();
      rc = GetNextNasDomain(&it);
    }
    return 0;
  }
  LinkedList_t* list = new_LinkedList(StandardFreeDestructor, 0);
  if (!list) return 0;
  for (const std::string& l : lines) {
    auto* d = static_cast<nasListData*>(ZORCALLOC(1, sizeof(nasListData)));
    if (!d) break;
    char* field = kind == NAS_SEARCH_OPTION ? d->resp.optionValue : d->resp.fsName;
    std::memcpy(field, l.data(), std::min(l.size(), size_t{PI_NAS_FS - 1}));
    list->llInsertAtBottom(list, d);
  }
  SearchFSInList(list, "/ALL-NAS", 1, kind);
  int rc = StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, node.c_str(), nullptr, list, kind);
  size_t steps = 0;
  while (rc == 0) {
    if (it.currentName[0] != '/') __builtin_trap();
    if (++steps > lines.size()) __builtin_trap();
    rc = GetNextNasDomain(&it);
  }
  if (rc != RC_NO_MORE && rc != -1) __builtin_trap();
  delete_LinkedList(list);
  return 0;
}
