// The kit's string and trace interfaces take std::ostrstream.  Its header is a
// deprecated one that announces itself with a #warning; this is the one place that
// includes it, with that announcement silenced.
#pragma once

#pragma push_macro("__DEPRECATED")
#undef __DEPRECATED
#include <strstream>
#pragma pop_macro("__DEPRECATED")
