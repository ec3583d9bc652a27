// The restore engine's staging directory.
#pragma once

// Removes what earlier runs left in the staging directory.  The restore engine that
// owns the directory's contents is not part of this build: 4321 (not available).
int baCleanupStagingDirectory();
