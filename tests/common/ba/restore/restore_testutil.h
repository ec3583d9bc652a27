// Deleters that let the restore tests hold requests and objects in unique_ptr.
#pragma once

#include "common/ba/restore/restobj.h"
#include "common/rs/rsrequest.h"

struct SpecDel {
  void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
};
struct ObjDel {
  void operator()(RestorePrivObject_t* o) const { delete_RestoreObj(o); }
};
