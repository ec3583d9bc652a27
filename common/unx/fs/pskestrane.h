// Helper of the snapshot-backup product: it never exists on this platform.
#pragma once

// Each member shows catalogue message 1184 on standard error and returns 4321.
class psKestraneHlpr {
 public:
  psKestraneHlpr() = default;
  ~psKestraneHlpr() = default;
  // Shows the message, *rc := -1, null.
  static psKestraneHlpr* instance(int* rc);
  int getHubLocations(void* arg = nullptr);
  int getHubRepositories(void* arg = nullptr);
  int getKestraneInformation(void* arg = nullptr);
  int createKvtScripts(void* arg = nullptr);
  int executeKestraneMountVolume(void* arg = nullptr);
  int getKestraneCredentials(void* arg = nullptr);
  int disMountKestraneVolume(void* arg = nullptr);
  int disMountKestraneVolume(void* arg, void* arg2);
  int getStagingDirectory(void* arg = nullptr);
};
