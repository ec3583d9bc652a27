// A file's times as texts (filetimes.cpp).
#pragma once

struct Attrib;  // common/fio/attrib.h

// Modification, access and change times of *attrib as psDateTimeToString
// texts (each out DATE_TIME_TEXT_SIZE, each may be null); a null attrib does
// nothing.
void psGetFileTimes(const Attrib* attrib, char* modText, char* accText, char* chgText);
