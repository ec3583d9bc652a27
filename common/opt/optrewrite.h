// Options files held as lists of lines, and the rewrite of the system options file
// with the replication servers the client may fail over to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One line: its text without the line end and the line end that followed it
// ('\n', '\r', or 0 for a last line without one or a piece of an over-long line).
struct osListElement_t {
  osListElement_t* next;
  char* text;
  char terminator;
  size_t length;  // bytes of text (a line may hold NUL bytes)
};
// The second element type of the same functions.
struct listElement_t {
  listElement_t* next;
  char* text;
  char terminator;
  size_t length;
};

// Reads stream into a list (any list the pointers describe is released first);
// 1, or 0 with everything released when the stream is missing or memory runs out.
int optGetFile(FILE* stream, osListElement_t** head, osListElement_t** tail, osListElement_t** cursor,
               uint32_t* count);
int optGetFile(FILE* stream, listElement_t** head, listElement_t** tail, listElement_t** cursor, uint32_t* count);
// Writes every element with a text, flushes and closes stream; 1, or 0 for a missing
// stream or a failed write, flush or close.
int optSetFile(FILE* stream, osListElement_t* head);
int optSetFile(FILE* stream, listElement_t* head, int unused);
// A new element (terminator '\n', not linked); null when out of memory.
osListElement_t* newElement(const char* text);
osListElement_t* newElement(osListElement_t* after, const char* text);
listElement_t* newElement(listElement_t* after, const char* text, int);
void freeResources(osListElement_t** head, osListElement_t** tail, osListElement_t** cursor, uint32_t* count);
void freeResources(listElement_t** head, listElement_t** tail, listElement_t** cursor, uint32_t* count);
void listElementListDelete(osListElement_t* head);
// The text under the cursor after moving it (to the head when null); null at the end.
char* getNextString(osListElement_t* head, osListElement_t** cursor);
// "*" + the element's text in place of it; null (text unchanged) on failure.
char* optCommentOutString(osListElement_t* element);
// Ends element's line with a line feed, so that a line put after it is a line of its own
// as the client's reader splits lines (at line feeds only): a missing end becomes '\n', a
// carriage return end stays in the text before it.  False (element unchanged) when out of
// memory.
bool optEndLine(osListElement_t* element);

// Marker lines of the rewrite.
extern const char kReplMarker1[];
extern const char kReplMarker2[];
extern const char kReplMarker3[];
extern const char kReplMarker4[];
