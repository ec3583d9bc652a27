// What libxmltools exports: every public class and function carries XMLTOOLS_API; the
// rest of the library, and the XML parser under it, stay hidden.
#pragma once

#define XMLTOOLS_API __attribute__((visibility("default")))
