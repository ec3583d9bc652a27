#include "common/rs/rsrequest.h"

#include "common/vm/vmhelpers.h"

RestoreSpec_t::~RestoreSpec_t() { delete vmFlrParameter; }
