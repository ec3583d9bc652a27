// The restore engine's staging directory.
#pragma once

// Removes what earlier runs left in the staging directory.  The part of the client that
// owns the directory's contents is not built yet: a trace line naming it, and 131.
int baCleanupStagingDirectory();
