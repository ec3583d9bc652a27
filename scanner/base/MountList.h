// The host's NFS mounts from the mount table, translating between local paths and remote
// (server:path) names; the guests' (zones') root paths; and file-system statistics queried
// on a helper thread with a time limit, so that a hung server cannot stop the caller.
#pragma once

#include <sys/statvfs.h>
#include <wchar.h>

#include <list>
#include <map>

#include "scanner/base/Arrays.h"
#include "scanner/base/String.h"

class mountlist {
 public:
  enum eFileSystemType { FS_UNKNOWN = 0, FS_LOCAL = 1, FS_OTHER = 2, FS_NFS = 3 };

  struct CMountItem {
    String server;
    String remotePath;
    eFileSystemType type;
  };

  mountlist();

  // Marks the list initialised and reads the table.
  long Initialize();
  // The NFS entries of the mount table; -104 (with the error text) when it cannot be read.
  long RecognizeAllMounts();
  // Stores (or replaces) an entry; one trailing '/' of a remote path longer than two
  // characters is dropped.
  void AddMountPoint(String mountPoint, String server, String remotePath, eFileSystemType type);
  void getMountPoints(std::list<String>* out);
  // The local paths of a remote name "server:path".
  void GetAllMountPoints(const char* nfsName, std::list<String>* out);
  String GetMountPoint(const char* nfsName);
  // Of the first entry (in mount-point order) whose mount point holds localPath; mount
  // points match whole path components.
  String GetMountServer(const wchar_t* localPath);
  String GetMountPath(const wchar_t* localPath);
  // The remote path of exactly this mount point, ending with '/'.
  String GetExportPath(const wchar_t* mountPoint);
  // The remote path that corresponds to localPath.
  String GetMountRemotePath(const wchar_t* localPath);
  bool IsError() const { return error.length() > 0; }
  const String& GetError() const { return error; }
  void SetError(const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // The table read ("/proc/self/mounts" unless set; null restores it).
  static void setMountTablePath(const char* path);

 private:
  struct Order {
    bool operator()(const String& a, const String& b) const { return a.compareTo(b, 0) < 0; }
  };
  const CMountItem* findHolder(const wchar_t* localPath, String* mountPoint) const;

  std::map<String, CMountItem, Order> items;
  String error;
  bool initialized;
};

class GuestFsList {
 public:
  struct FsEntry {
    String zoneName;
    String rootPath;
  };

  // Lists the zones on first use.
  int getCount() const;
  // The empty text outside 0..count-1.
  String getGuestId(int i) const;
  String getMountPoint(int i) const;
  // Lists the zones again in place of the table's entries; true.
  bool refresh() const;
  // Appends the zones "zoneadm list -c -p" reports; true when it ran.
  bool addZones() const;

  static ObjectArray<FsEntry> s_fsTable;
  static bool s_isInitialized;
};

// 0 with the statistics in result; 1 when the helper thread cannot be created, the limit
// (in microseconds; the waiter is woken as soon as the query ends) passes or the query
// fails.  An abandoned
// query finishes on its own thread and frees its block itself.
int timeout_statvfs(const char* path, struct statvfs* result, int timeoutMicroseconds);
int timeout_statvfs64(const char* path, struct statvfs64* result, int timeoutMicroseconds);
// Replaces the queries (tests); null restores the system's.
void timeout_statvfs_set_queries(int (*query)(const char*, struct statvfs*),
                                 int (*query64)(const char*, struct statvfs64*));
