// The kinds of event the restore puts to its status callback (the kind argument of
// rpCallBack and rcStatusMsg, rCallBackData's kind for the callback's owner).  One
// list for the engine, the writer, the link code, the list runs that delete and the
// plug-ins' process monitor.
#pragma once

enum : int {
  RESTCB_START = 1,
  RESTCB_RESTORING = 2,
  RESTCB_RESTORED = 3,
  RESTCB_FAILED = 4,
  RESTCB_FILE_EXISTS = 5,
  RESTCB_DISK_FULL = 6,
  RESTCB_ACCESS = 7,            // access denied or in use
  RESTCB_MEDIA_WAIT = 8,
  RESTCB_FINISHED = 9,
  RESTCB_PROGRESS = 10,
  RESTCB_DATA_UNAVAILABLE = 11,
  RESTCB_SIZE_EXCEEDED = 14,
  RESTCB_WAITING = 15,
  RESTCB_FILES_PROCESSED = 18,
  RESTCB_NULL_SYMLINK = 19,
  RESTCB_REOPEN_FIRST = 20,     // reopen events 1 to 5 are kinds 20 to 24
  RESTCB_ARCHIVE_DELETED = 35,
  RESTCB_EXPIRED = 45,
  RESTCB_ARCHIVE_DELETE_CONFIRM = 46,
  RESTCB_GROUP_DELETED = 49,
  RESTCB_MONITOR_PROGRESS = 48,  // the process monitor's report of the data grown so far
  RESTCB_RETENTION_EVENT = 50,
  RESTCB_TOO_MANY_LINKS = 53,
  RESTCB_WRONG_KEY = 83,
  RESTCB_KEY_REQUEST = 84,
  RESTCB_ENC_SKIP_CHECKSUM = 86,  // data written with a key that could not be checked
  RESTCB_LANFREE_STATS = 87,
  RESTCB_BACKUP_DELETE_CONFIRM = 90,
  RESTCB_BACKUP_DELETED = 91,
  RESTCB_IMAGE_DELETE_CONFIRM = 92,
  RESTCB_IMAGE_DELETED = 93,
};
