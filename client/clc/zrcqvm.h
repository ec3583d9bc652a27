// QUERY VM, QUERY VAPP, SHOW VAPP, SHOW VCDMAP and SET ACCESS of a vApp.  This platform
// has neither the cloud-director nor the Hyper-V services: the commands check their
// operands and the server, then end with the code of the missing service.
#pragma once

#include <cstddef>

#include "common/mem/zormem.h"
#include "common/string/DString.h"

class Sess_o;

// A work buffer of count elements: in place up to Inline elements, else from the
// guarded allocator (get() null when that fails), freed with the buffer.
template <typename T, size_t Inline = 256>
class STACKBuffer {
 public:
  explicit STACKBuffer(size_t count) {
    if (count > Inline) heap_ = static_cast<T*>(zorMalloc(count * sizeof(T), __FILE_NAME__, __LINE__));
    else ptr_ = local_;
    if (heap_) ptr_ = heap_;
  }
  ~STACKBuffer() {
    if (heap_) zorFree(heap_, __FILE_NAME__, __LINE__);
  }
  STACKBuffer(const STACKBuffer&) = delete;
  STACKBuffer& operator=(const STACKBuffer&) = delete;
  T* get() { return ptr_; }
  bool allocated() const { return heap_ != nullptr; }

 private:
  T local_[Inline] = {};
  T* heap_ = nullptr;
  T* ptr_ = nullptr;
};

// The work buffer of the Hyper-V listing: one file-space name.
constexpr size_t kVmWorkBuffer = 1280;

// An organisation virtual data centre: the organisation and the data centre's name.
struct OrgVDCID {
  OrgVDCID() = default;
  OrgVDCID(const char* organisation, const char* dataCentre) : org(organisation), vdc(dataCentre) {}
  DString org;
  DString vdc;
};

// QUERY VM by VMBACKUPTYPE: the full-VM listing, or the file spaces of every node this
// node may act for (message 9380 when there is none).  -1 after an operand message.
int QueryVmBackup(Sess_o* session);
// The full-VM listing: -1 (operands), 3030 (no groups), the session's code, else 906.
int vmQueryFull(Sess_o* session);
// The Hyper-V listing: the machines of the host's Hyper-V file spaces (none here) that
// the operand selects; quiet leaves out the operand messages and the closing 1092.  0,
// 109 for bad operands, or the session's or the file-space table's code.
int QueryHyperVBackup(Sess_o* session, int quiet);
// 0 for one operand with ASNODENAME; -1 (operand count) or 6635 after their messages.
int ValidateArgumentsQueryVApp(Sess_o* session);
// QUERY VAPP: the checks above, 400 after message 2192 for "*", else the parser's code.
int QueryVAppBackup(Sess_o* session);
// SET ACCESS of a vApp: 109 after message 1647 for a malformed operand, else 906.
int SetAccessVAPP(Sess_o* session, char* vappSpec);
// SHOW VAPP: the cloud-director start's code after message 2229 (2863 for 4004).
int ShowVAPP(Sess_o* session);
// SHOW VCDMAP: 6635 without ASNODENAME, 400 without a mapping, else 0 and the mapping.
int ShowVCDMap(Sess_o* session);
// The per-node vApp listing and the version lines: 906 here.
int QueryVAppsBackupsOnNode(Sess_o* session, const char* node, void* querySpec);
int PrintVAppVersionDetails(Sess_o* session, void* versions);
// Release routine of a list of VM backup answers: 906 here.
int vmQryBackVMRespListDestructor(void* list);
// The mapping text as SHOW VCDMAP prints it: every ';' and '"' of the first
// kVcdMapText characters becomes a line break.
constexpr size_t kVcdMapText = 6000;
void vcdMapLines(char* text);
