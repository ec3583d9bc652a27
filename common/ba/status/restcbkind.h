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
  RESTCB_FILE_READONLY = 12,
  RESTCB_DIR_RESTORED = 13,
  RESTCB_SIZE_EXCEEDED = 14,
  RESTCB_WAITING = 15,
  RESTCB_WAIT_FOR_FILES = 16,
  RESTCB_RESTART_NOT_POSSIBLE = 17,
  RESTCB_FILES_PROCESSED = 18,
  RESTCB_NULL_SYMLINK = 19,
  RESTCB_REOPEN_FIRST = 20,     // reopen events 1 to 5 are kinds 20 to 24
  RESTCB_REOPEN_LAST = 24,
  RESTCB_RESTART_PROMPT = 26,   // of a restartable restore
  RESTCB_RESTART_FAILED = 27,
  RESTCB_RESTART_COMPLETE = 28,
  RESTCB_BACKUPSET_VOLUME = 30,
  RESTCB_ARCHIVE_DELETED = 35,
  RESTCB_DATA_SKIPPED = 36,
  RESTCB_DEST_LARGER = 37,
  RESTCB_KRNF_WARNING = 39,
  RESTCB_REBOOT_WARNING = 40,
  RESTCB_MISSING_COMPONENT = 41,
  RESTCB_OBJ_FAILED = 44,
  RESTCB_EXPIRED = 45,
  RESTCB_ARCHIVE_DELETE_CONFIRM = 46,
  RESTCB_REMOTE_OPERATION = 47,
  RESTCB_GROUP_DELETED = 49,
  RESTCB_MONITOR_PROGRESS = 48,  // the process monitor's report of the data grown so far
  RESTCB_RETENTION_EVENT = 50,
  RESTCB_FILE_EXISTS_2 = 51,     // handled as 5
  RESTCB_RESTORED_NO_SOURCE = 52,  // restored; the message carries no source names
  RESTCB_TOO_MANY_LINKS = 53,
  RESTCB_WRONG_KEY = 83,
  RESTCB_KEY_REQUEST = 84,
  RESTCB_ENC_NOT_AUTHORIZED = 85,
  RESTCB_ENC_SKIP_CHECKSUM = 86,  // data written with a key that could not be checked
  RESTCB_LANFREE_STATS = 87,
  RESTCB_STATUS_MESSAGE = 88,
  RESTCB_BACKUP_DELETE_CONFIRM = 90,
  RESTCB_BACKUP_DELETED = 91,
  RESTCB_IMAGE_DELETE_CONFIRM = 92,
  RESTCB_IMAGE_DELETED = 93,
  RESTCB_YES_NO = 94,
  RESTCB_RESTORING_COUNTED = 95,   // as 2, and the object counts as processed
  RESTCB_RESTORED_COUNTED = 96,    // as 3; the object was counted at 95
  RESTCB_RESTORING_UNCOUNTED = 97, // as 2
  RESTCB_RESTORED_UNCOUNTED = 98,  // no count changes
};
