// The staging directories: per-process (or shared) work directories under the staging
// root, and the start-up removal of those left by processes that have ended.
#pragma once

// The staging root (STAGINGDIRECTORY + "/KVT/", else the platform default) in a new
// text: 0, 109 for a bad argument, 102, or the default's failure.
int GetStagingDir(char** root);
// The staging directory for subDir (per process unless shared), made 0700 with its
// missing parents below the root, in a new text: 0, 109 for a bad argument, 128 too
// long, 102, or the failure of making it (the root not a private directory included).
int baGetStagingDirectory(const char* subDir, int cleanupFirst, char** path, int shared);
// Removes the "psID_" directories of processes that no longer run from a staging root
// that is a private directory of the caller's; links are never followed and nothing
// on another file system is touched.  0, or the last failure's code.
int baCleanupStagingDirectory();
// The snapshot-backup volumes still mounted below dir, a "kvtKestraneDir" folder of an
// ended process's staging directory: below its "KRNPol_", "KRNVol_", "letters" and
// "KRNTS_" folders (entered without following a link) every one-character entry is
// dismounted (krnEndOffloadMount).  The result of the last dismount or descent, 0 when
// there was none (or dir is no such folder), 115 for an empty name.
int krnCleanupLingeringMounts(const char* dir);
