// Chosen failure points of the PKCS#12 file writes, for tests of what a crash or a
// full disk leaves behind.  Nothing is installed unless a test program installs a
// hook: the hook is asked at each point by name and answers 0 (go on) or an error
// number that the call then fails with as if the system had returned it.  Points:
// "write" (each write of the new file), "sync" (each file or folder sync), "rename"
// (before the new file is renamed over the old) and "renamed" (after it; its answer is
// not used, the point is one to stop a process at).
#pragma once

typedef int (*NTXP12FaultHook)(const char* point);

extern "C" {
// Installs hook (null removes it); returns the hook installed before.
NTXP12FaultHook ntxp12_set_fault_hook(NTXP12FaultHook hook);
}
