// Message retrieval and formatting (nlsprintf, nlvsprintf, nlprintf, nlGetMsgSev ...):
// the entries the trace facility and the return code rely on.
#pragma once

#include "common/nls/nlmsg.h"
