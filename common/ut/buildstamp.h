// The build date and time stamps of this build, generated once per configuration and
// linked into the client programs and the trusted agent alike, which compare them.
#pragma once

extern const char zorBuildDate[];
extern const char zorBuildTime[];
