// Library start-up helpers.
#pragma once

// The canonical absolute path of the file that holds this library's code (a heap
// copy from ntx_malloc, the caller frees it with ntx_free), or null.  No path length
// limit of our own: realpath allocates.
char* sslLibraryLoadedFrom();
