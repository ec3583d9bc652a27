// PREVIEW BACKUP and PREVIEW ARCHIVE, and the iterator over the operands or the domain.
#pragma once

class Sess_o;
struct fileSpec_t;
struct DomainEntryList;
struct corrCTable_t;
struct corrSTable_t;

// The names a command works on: its operands in order, or without operands the
// entries of a domain list.
struct domainIterator_t {
  unsigned operandCount;
  unsigned index;
  DomainEntryList* domain;
  const char* name;
};

// 0 every operand previewed; 4 one failed or was skipped; -1 an unknown sub-command or
// no operand and no domain; 1 the session check failed; 101 the user declined; 102;
// 104 the file list is not a regular file; or the table's or the file's failure.
int ZrcPreview(Sess_o* sess);
// 0 when the operand's path can be previewed, -1 after its message.
int IsPathValid(fileSpec_t* spec, int pathOnly, int rawCheck);
// 0 with the first name, or -1 without an iterator or without operands and domain.
int StartDomainIterator(domainIterator_t* it, unsigned operandCount, DomainEntryList* domain);
// 0 with the next name, 121 at the end (at once with a file list).
int GetNextDomain(domainIterator_t* it);
void zrcPrevCleanup(corrCTable_t* local, corrSTable_t* server);
