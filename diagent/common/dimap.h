// The message number the GUI shows for an engine's return code.
#pragma once

#include <cstdint>

// The agent's own table for the codes whose message differs from the common map (the
// process return code is left alone); any other code through the common map, which
// raises the process return code by that message's severity.
uint16_t diMap(int rc);
// The agent's own table alone: 0 when the code is not in it.
uint16_t diMapOwn(int rc);
// Formats (and logs, by its severity) the message diMap gives for rc into *out (freed
// with zorFree), naming the object in three parts; a number its text reads comes from
// the parts as text (0 when a part is not a number).  The length, or 0 when nothing is
// formatted.
int diMapText(char** out, int rc, const char* fs, const char* hl = "", const char* ll = "");
// Formats message msg into *out (freed with zorFree) without logging it, the three texts
// as the inserts its text reads (a number from a text, 0 when it is none): the length, or
// 0 when nothing is formatted.
int diMsgText(char** out, unsigned msg, const char* fs = "", const char* hl = "", const char* ll = "");
// As diMsgText, and the message is written to the error log by its severity.
int diMsgLogText(char** out, unsigned msg, const char* fs = "", const char* hl = "", const char* ll = "");
// Prints message msg on the console, the three texts as the inserts its text reads.
void diMsgPrint(unsigned msg, const char* fs = "", const char* hl = "", const char* ll = "");
