// The scan-cache provider's table names: another process that opens the provider's cache
// folder names its tables with them.
#pragma once

#define PRVCACHE_DIRECTORIES_TABLE L"fsdirs"
#define PRVCACHE_FILES_TABLE L"fsfiles"
