// Chosen failure points of the file writes, for tests of what a crash or a full disk
// leaves behind.  Nothing is installed unless a test program installs a hook: the hook
// is asked at each point by name and answers 0 (go on) or an error number that the
// call then fails with as if the system had returned it.  Points: "write" (each write
// of a header or slot), "sync" (each file or folder sync), "rename" (before a new file
// is renamed over a database file), "renamed" (after it) and "locked" (after an
// existing file is opened and locked, before it is checked to be still the one its
// name names); the answers of the last two are not used, they are points to stop or
// to act at; "commit" fails or stops a change before its commit marker is written.
#pragma once

typedef int (*NTXDBFaultHook)(const char* point);

extern "C" {
// Installs hook (null removes it); returns the hook installed before.
NTXDBFaultHook ntxdbfl_set_fault_hook(NTXDBFaultHook hook);
}

// 0, or the error number a test asks this point to fail with.
int dbfileFault(const char* point);
