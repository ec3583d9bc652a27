// The restore request as the virtual-machine helpers use it: it keeps the
// parameter object of a file-level restore from a virtual-machine backup.
#pragma once

class vmFileLevelRestoreParameter;

struct RestoreSpec_t {
  RestoreSpec_t() = default;
  ~RestoreSpec_t();
  RestoreSpec_t(const RestoreSpec_t&) = delete;
  RestoreSpec_t& operator=(const RestoreSpec_t&) = delete;

  vmFileLevelRestoreParameter* vmFlrParameter = nullptr;  // owned
};
