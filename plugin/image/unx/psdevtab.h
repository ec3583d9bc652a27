// The device tables: the block devices that can hold an image, which carry a file
// system, and how file-system and device names relate; built from the device
// directories, the file-system and mount tables and the two volume managers' data.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "plugin/image/common/dfcgarray.h"
#include "plugin/image/unx/psvolume.h"

enum : int { DEV_NAME_LEN = 1024 };

struct fsDevEntry {
  char fsName[DEV_NAME_LEN];
  char devName[DEV_NAME_LEN];
  uint8_t devData[LV_DEVDATA_LEN];
  int32_t fsType;
  int32_t lvOnly;
  int32_t readOnly;
  int32_t status;
};

struct lvOnlyEntry {
  char devName[DEV_NAME_LEN];
  uint8_t devData[LV_DEVDATA_LEN];
};

class fsDevObj {
 public:
  fsDevObj() = default;
  ~fsDevObj();
  fsDevObj(const fsDevObj&) = delete;
  fsDevObj& operator=(const fsDevObj&) = delete;

  int16_t BuildfsDevTab();
  int16_t BuildlvOnlyTab();
  int16_t Refresh();
  void TableCleanUp();
  void CleanfsDevTab();
  void CleanlvOnlyTab();
  DFcgArray* AccessfsDevTab() { return fsTab_; }
  DFcgArray* AccesslvOnlyTab() { return lvTab_; }
  int16_t BuildlvAttrib(const char* device, lvAttrib* attr);
  int16_t GetlvAttrib(const char* device, lvAttrib* attr) { return BuildlvAttrib(device, attr); }
  int16_t FsName2DevName(const char* fsName, char* device);
  int16_t DevName2FsName(const char* device, char* fsName);
  int16_t IsValidLV(const char* device);

 private:
  int16_t InsertDevInfo();
  int16_t scanSlices(const std::string& root, const std::string* suiteConf, const std::set<std::string>& vxDisks);
  void scanMdVolumes(const std::string& root);
  int16_t scanVxVolumes(const std::string& root, const std::string& vxDir);
  void insertDevice(const std::string& path, int32_t lvOnly);
  void applyTable(const std::vector<psMountEntry>& entries);

  DFcgArray* fsTab_ = nullptr;
  DFcgArray* lvTab_ = nullptr;
};

// The table callback that sets an entry's status from an int32_t.
void UpdFsStatus(void* stored, const void* source, int index);

// The disks the volume manager's list names in a group ("-" is none), from its output:
// each device name cut before its first "s".
std::vector<std::string> psReadVxDiskList(const char* data, size_t len);
// The disk part of a slice name: c1t0d10s0 -> c1t0d10.
std::string psDiskOfSlice(const std::string& slice);
