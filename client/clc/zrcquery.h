// QUERY BACKUP and QUERY ARCHIVE: one server query per operand or file-list entry,
// one line per stored object, and the summary of the objects by server volume.
#pragma once

#include <cstdint>

struct fileSpec_t;
struct LinkedList_t;
class queryBaStatisticsObject;

enum : int { QRY_KIND_BACKUP = 1, QRY_KIND_ARCHIVE = 2, QRY_KIND_GROUP = 4 };

// 0 done (also when nothing matched), 1 the session check failed, 102 the statistics
// could not be made, -1 any other failure (its message printed).
int QueryBA(int queryType);
// 0 the list was processed, 1 the session check failed, 104 the list cannot be opened,
// -1 the point-in-time check or a query send failed.
int QueryFileListBA(int queryType);
// Lists the answers of the query just sent: 0 after the last, 121 the user ended the
// listing, 102 out of memory, else the response reader's code (2: nothing matched).
// mode 1 backup, 4 group members, anything else archive; displayState 0 until a line
// was shown.  select, lastObjId and idList serve the group display; stats may be null.
int PrintQryResp(fileSpec_t* fspec, int mode, int* displayState, int select, unsigned long* lastObjId,
                 LinkedList_t* idList, queryBaStatisticsObject* stats);
// A size column into out (at least 40 bytes) and its width (17, or 13 for API objects).
void FormatNumberBuffer(uint64_t value, unsigned char creatorType, char* out, unsigned short* width);
// The per-volume lines (detail 1) and the totals; nothing for null or no volume.
void PrintBaQueryStats(queryBaStatisticsObject* stats, int detail);
