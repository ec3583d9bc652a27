// Feeds arbitrary process-table lines to the client process listing.  Input: lines
// separated by newlines (the first is the heading), each read as one row.
//
// Properties: the listing ends with 0; every entry has a process id, an owner and a
// command line of at most one line's length; without a filter, every entry is a known
// program with its description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/llist.h"
#include "zortrace/pslist.h"

namespace {

class Lines : public psLineSource {
 public:
  explicit Lines(std::vector<std::string> l) : lines_(std::move(l)) {}
  bool next(char* buffer, unsigned size) override {
    if (at_ >= lines_.size()) return false;
    std::snprintf(buffer, size, "%s", lines_[at_++].c_str());
    return true;
  }

 private:
  std::vector<std::string> lines_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  const char* filter = nullptr;
  std::string f;
  if (!lines.empty() && lines[0].rfind("FILTER=", 0) == 0) {
    f = lines[0].substr(7);
    filter = f.c_str();
  }
  Lines src(std::move(lines));
  processData d{};
  d.list = new_LinkedList(ProcessEntryDestructor, 0);
  if (psGetProcessDataFrom(&src, &d, filter) != 0) std::abort();
  for (llNode_t* n = d.list->llGetNextItem(d.list, nullptr); n; n = d.list->llGetNextItem(d.list, n)) {
    auto* e = static_cast<processEntry*>(d.list->llGetData(d.list, n));
    if (!e->pid || !e->owner || !e->commandLine || std::strlen(e->commandLine) > 1024) std::abort();
    if (!filter && !e->description) std::abort();
  }
  d.list->llSortList(d.list, ProcessEntryCompare, nullptr);
  delete_LinkedList(d.list);
  return 0;
}
