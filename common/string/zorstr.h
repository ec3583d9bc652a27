// Umbrella header of the string family, the string buffers and DString.
#pragma once

#include "common/string/DStringUtils.h"
#include "common/string/psStrUtils.h"
#include "common/string/DBuffer.h"
#include "common/string/DSyncBuffer.h"
#include "common/string/DSharedBuffer.h"
#include "common/string/DString.h"
