/* Binds the kit's system library: the only file that sees its C declarations. */
#include "platform/ntxsys/ntxsys.h"
#include "kit/core/runtime/ntxsysslots.h"

/* Holds the system library's functions in one table, filled by position, so this list must follow
   the member order of ntxsys_slots; ntxsys_bind_slots sets the entries again by name. */
struct ntxsys_slots ntxsys_slot_table = {
  ntx_malloc, ntx_calloc, ntx_realloc, ntx_free, ntx_strdup,
  ntx_src_create, ntx_src_lock, ntx_src_unlock, ntx_src_destroy, ntx_version
};

/* Stores only on a difference, so binding a table that is already right writes nothing. */
#define BIND(slot, fn) \
  if (ntxsys_slot_table.slot != fn) ntxsys_slot_table.slot = fn

int ntxsys_bind_slots(void) {
  BIND(malloc_fn, ntx_malloc);
  BIND(calloc_fn, ntx_calloc);
  BIND(realloc_fn, ntx_realloc);
  BIND(free_fn, ntx_free);
  BIND(strdup_fn, ntx_strdup);
  BIND(src_create_fn, ntx_src_create);
  BIND(src_lock_fn, ntx_src_lock);
  BIND(src_unlock_fn, ntx_src_unlock);
  BIND(src_destroy_fn, ntx_src_destroy);
  BIND(version_fn, ntx_version);
  return 0;
}
