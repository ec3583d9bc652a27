// Feeds arbitrary VMLIST texts to the VM list builder.  The first byte chooses the
// staging base: bit 0 an empty VMBACKDIR, bit 1 a base of 1,000 characters, bit 2 a
// VMNAME.  An accepted list holds one entry per token, in order, each name within its
// member and free of separators, each staging folder under the base; a refused one is
// a token over 254 characters or a folder that does not fit.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/plugin/vmback.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

bool bounded(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 6001) return 0;
  static clientOptions* opts = [] {
    new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc);
    trSetNoStdout();
    auto* o = new clientOptions(ctCLBackup);
    optionsP = o;
    return o;
  }();
  std::string base = (data[0] & 2) ? "/" + std::string(999, 'b') : "/stage";
  if (data[0] & 1) base.clear();
  strcpy(opts->vmBackDir, base.c_str());
  strcpy(opts->vmName, (data[0] & 4) ? "renamed" : "");
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, strlen(text.c_str()));  // the option holds a C text
  std::vector<std::string> tokens;
  static const char kSeparators[] = " ,'\"\t";
  for (size_t at = 0; (at = text.find_first_not_of(kSeparators, at)) != std::string::npos;) {
    size_t end = text.find_first_of(kSeparators, at);
    tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  std::string copy = text;
  LinkedList_t* list = nullptr;
  const int rc = vmGetVMList(nullptr, copy.data(), &list, VM_OP_RESTORE, 0);
  if (copy != text) __builtin_trap();  // the caller's text is not changed
  bool tooLong = false;
  for (const std::string& t : tokens) tooLong = tooLong || t.size() > VM_NAME_MAX;
  if (tooLong && rc == 0) __builtin_trap();
  if (rc == 0) {
    if (list == nullptr || list->llGetNumItems(list) != tokens.size()) __builtin_trap();
    size_t i = 0;
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n), ++i) {
      auto* e = static_cast<dsVmEntry_t*>(list->llGetData(list, n));
      const dsViEntry_t& vi = e->viEntry;
      if (!bounded(vi.hostAddress, sizeof vi.hostAddress) || !bounded(e->nodeName, sizeof e->nodeName) ||
          !bounded(vi.vmName, sizeof vi.vmName) || !bounded(e->vmMountpointDirString, sizeof e->vmMountpointDirString) ||
          !bounded(e->vmMountpointDirStringFullVm, sizeof e->vmMountpointDirStringFullVm))
        __builtin_trap();
      if (strpbrk(vi.hostAddress, kSeparators) || strncmp(vi.hostAddress, tokens[i].c_str(), strlen(vi.hostAddress)))
        __builtin_trap();  // a prefix of its own token
      if (!base.empty() && strncmp(e->vmMountpointDirStringFullVm, (base + "/fullvm/").c_str(), base.size() + 8))
        __builtin_trap();
      if (base.empty() && e->vmMountpointDirString[0] != '\0') __builtin_trap();
      if (e->vmFinalRC != VM_RC_LISTED || e->vmSelected != 1) __builtin_trap();
    }
  }
  delete_LinkedList(list);
  return 0;
}
