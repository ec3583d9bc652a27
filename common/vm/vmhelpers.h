// Helpers of the virtual-machine operations: the file-level restore parameters, a
// command runner with a time-out, snapshot dates, a character filter, and the value
// classes of Hyper-V machines and their disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ut/date.h"

struct RestoreSpec_t;

// The file-level restore parameters a restore request owns.
class vmFileLevelRestoreParameter {
 public:
  // Makes an empty parameter object and stores it in req, replacing any earlier one:
  // 0, 109 without a request, 102 without memory.  Defined with the restore request.
  static int createParameterClass(RestoreSpec_t* req);
  // Each keeps at most 256 characters of the text.
  void SetExportParameter(const char* text);
  void SetMountPoint(const char* text);
  void SetMountTag(const char* text);
  void SetISCSIServerAddress(const char* text);
  std::string toString() const;

  uint32_t m_uiOsType = 0;
  int32_t m_bExportFs = 0;
  std::string m_strExportParameter;
  std::string m_strMountPoint;
  std::string m_strMountTag;
  std::string m_strISCSIServerAddress;
  uint32_t m_uiMountId = 0;
  uint64_t m_ulReserved = 0;              // not used here
  std::string m_strReserved;              // not used here
  std::vector<std::string> m_reserved;    // not used here
};

enum : size_t { VM_TEXT_MAX = 256 };

// Runs a shell command, under "timeout SECONDS" when seconds is not 0; its result code
// (124: killed at the time-out, also logged), output holds what it wrote.  102 when
// the command cannot be copied.
int executeLinuxCommandWithTimeout(const char* command, std::string& output, int seconds);
// "YYYYMMDDhhmmss" to "YYYY-MM-DD-hh_mm_ss"; a text that is no date gives zeros.
std::string ConvertSnapShotDateToString(const char* dateText);
// The characters of text found in allowed, in their order.
std::string SanitizeString(const char* text, const char* allowed);

class HyperVDiskChain {
 public:
  HyperVDiskChain() = default;
  HyperVDiskChain(const HyperVDiskChain&) = default;
  HyperVDiskChain& operator=(const HyperVDiskChain&) = default;
  virtual ~HyperVDiskChain() = default;

  uint64_t value64a = 0, value64b = 0;
  uint32_t value32[4] = {};
  uint64_t value64c = 0;
  std::string path;
};

class HyperVDiskBase {
 public:
  HyperVDiskBase() = default;
  HyperVDiskBase(const HyperVDiskBase&) = default;
  HyperVDiskBase& operator=(const HyperVDiskBase&) = default;
  virtual ~HyperVDiskBase() = default;

  std::string path;
  uint32_t value32 = 0;
  std::vector<HyperVDiskChain> chain;
};

// One Hyper-V virtual machine.
class WMIVM {
 public:
  WMIVM();
  virtual ~WMIVM() = default;
  WMIVM(const WMIVM&) = delete;
  WMIVM& operator=(const WMIVM&) = delete;

  // Copies this description into copy (all but the fourth text); a null copy is traced.
  void Clone(WMIVM* copy) const;

  std::string name;
  std::string caption;
  std::string guid;
  std::string text4;
  char text256[256];
  char text1025[1025];
  nfDate date;
  uint32_t values[6];
  std::vector<HyperVDiskBase> disks;
};

void psWMIVMDestructor(WMIVM* machine);
void psWMIVMDestructor(std::vector<WMIVM*>* machines);

// A component the user may select, by machine GUID.
struct wmiComponent_t {
  std::string guid;
  std::string caption;
  bool selected = false;
};

// Clears the selection of components whose GUID no machine has (ignoring case),
// lowering *selectedCount and adding their captions to rejected; 109 for a null
// argument, else 0.
int wmiVerifySelectedVMList(std::vector<wmiComponent_t>* components, const std::vector<WMIVM*>* machines,
                            int* selectedCount, std::vector<std::string>* rejected);
