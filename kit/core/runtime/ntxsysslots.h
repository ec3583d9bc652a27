// The ten entry points of the kit's system library "libntx8sys_64", recorded in one
// table by ntxsys_map_function_pointers.  Only ntxsysbind.c sees the library's own
// C declarations; the kit's wrappers of the same names (ntxsyslayer.h) have C++
// linkage and call through this table, so the two families never collide.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ntxsys_slots {
  void* (*malloc_fn)(size_t, void*);
  void* (*calloc_fn)(size_t, size_t, void*);
  void* (*realloc_fn)(void*, size_t, void*);
  void (*free_fn)(void*, void*);
  char* (*strdup_fn)(const char*, void*);
  int (*src_create_fn)(void**, void*);
  int (*src_lock_fn)(void*, void*);
  int (*src_unlock_fn)(void*, void*);
  int (*src_destroy_fn)(void*, void*);
  const char* (*version_fn)(void*);
};

// The table; it holds the system library's addresses from the moment the core
// library is loaded, so a wrapper called before the start-up still works.
extern struct ntxsys_slots ntxsys_slot_table;

// Stores the system library's ten addresses in the table (slots that already hold
// them are not written again); returns 0.
int ntxsys_bind_slots(void);

#ifdef __cplusplus
}
#endif
