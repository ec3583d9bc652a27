// The GSS-API/IDUP library's name importer, label reader and expansion, and the name
// sets over the result: any text, also with NUL bytes, ends in a status.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_name/src/vexaname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OM_uint32 minor = 0;
  gss_buffer_desc in{size, const_cast<uint8_t*>(data)};
  gss_name_t name = nullptr;
  if (gss_import_name(&minor, &in, nullptr, &name) != GSS_S_COMPLETE) return 0;
  NTXVEXAInternalName* n = reinterpret_cast<NTXVEXAInternalName*>(name);
  unsigned long pos = 0;
  for (int i = 0; i < 64 && pos != VEXA_NAME_END; ++i) {
    gss_buffer_desc label{0, nullptr};
    if (n->Read(&label, pos) != 0) break;
    std::free(label.value);
  }
  idup_name_set set = idup_create_empty_name_set(&minor);
  OM_uint32 index = 0;
  idup_add_name_set_member(set, name, &minor, &index);
  NTXVEXAInternalNameSet wrapper(reinterpret_cast<NTXVEXAInternalName*>(set->first)), expanded;
  wrapper.CopyExpandedNameSet(&expanded);
  expanded.RemoveAllMembers();
  idup_remove_name_set_member(set, name, &minor);
  idup_release_name_set(&minor, &set);
  gss_release_name(&minor, &name);
  if (ntxvexa_import_name(&in, 0, &name) == 0) gss_release_name(&minor, &name);
  return 0;
}
