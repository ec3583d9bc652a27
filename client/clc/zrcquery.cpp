// QUERY BACKUP and QUERY ARCHIVE of files: the query, the object lines and the
// summary by server volume.
#include "client/clc/zrcquery.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcdisp.h"
#include "common/ba/group/bafilelist.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/rs/rsqstats.h"
#include "common/ut/svc/misc.h"
#include "common/string/DStringUtils.h"
#include "common/unx/attr/filetimes.h"
#include "common/ut/llist.h"
#include "common/ut/base/byteorder.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"
#include "common/ut/svc/oper.h"
#include "common/ut/pathstr.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/tokfile.h"
#include "common/ut/trace.h"

namespace {

// One output line is built with snprintf in a buffer of this size, so a longer path is cut at 5181
// characters in the display instead of running past the end.
constexpr size_t kLineSize = 5182;
constexpr unsigned kHlSize = 6001, kLlSize = 513, kDescrSize = 256;
// The class column of objects listed from a backup set.
constexpr const char* kBackupSetClass = "              -              ";

// The selectors of one command, shared by every query it sends.
struct QuerySel {
  // The defaults describe the widest backup query for active objects; selectors() overwrites them
  // from the session and the command's options.
  int kind = QRY_KIND_BACKUP;
  char node[65] = "";
  char owner[65] = "";
  // 1 selects files, 2 directories, 255 does not narrow the type.
  uint8_t objType = 255;
  // 1 asks for active objects; selectors() raises it to 255 when inactive ones are wanted too.
  uint8_t state = 1;
  uint8_t ordering = 2;
  nfDate pit{}, from{}, to{}, expFrom{}, expTo{};
  char descr[256] = "*";
};

// Gathers the session's node and owner and the command's options into one value, so that several
// queries of one command use the same limits. It needs a checked session, and it may write the
// default description back into the control block.
QuerySel selectors(Sess_o* sess, int kind) {
  ZorcGlobalCB_t& c = zorcCB;
  QuerySel q;
  // A kind other than backup becomes archive here, so the code that sends and prints for these
  // selectors has two cases to handle.
  q.kind = kind == QRY_KIND_BACKUP ? QRY_KIND_BACKUP : QRY_KIND_ARCHIVE;
  snprintf(q.node, sizeof q.node, "%s", textOr(sess->sessGetString(SESS_ATTR_FROM_NODE)));
  snprintf(q.owner, sizeof q.owner, "%s", textOr(sess->sessGetString(SESS_ATTR_FROM_OWNER)));
  // When both options are set, files win, because that test comes first.
  q.objType = c.filesOnly == 1 ? 1 : c.dirsOnly == 1 ? 2 : 255;
  q.state = c.inactive ? 255 : 1;
  q.ordering = (c.queryDetail == 1 || c.querySummary == 1) ? 1 : 2;
  // The dates start as open ranges, so an option that was not given excludes nothing; the given
  // ones then replace their own end of the range.
  dateSetMinusInfinite(&q.pit);
  dateSetMinusInfinite(&q.from);
  dateSetPlusInfinite(&q.to);
  dateSetMinusInfinite(&q.expFrom);
  dateSetPlusInfinite(&q.expTo);
  if (c.pitDateGiven) q.pit = c.pitDate;
  if (c.fromDateGiven) q.from = c.fromDate;
  if (c.toDateGiven) q.to = c.toDate;
  // The wildcard stands in only when no description was given. One given as empty text stays
  // empty.
  if (c.description[0] == '\0' && !c.descGiven) snprintf(c.description, sizeof c.description, "*");
  snprintf(q.descr, sizeof q.descr, "%.255s", c.description);
  return q;
}

// cuBeginTxn and the query; the sending code.
int sendQuery(Sess_o* sess, QuerySel& q, fileSpec_t* fspec, uint8_t ordering, bool enhanced) {
  cuBeginTxn(sess);
  // The two kinds carry different limits: archive sends the date ranges and the description,
  // backup sends the state and the point in time. A from or to date on a backup query therefore
  // has no effect here and is applied in PrintQryResp.
  if (q.kind == QRY_KIND_ARCHIVE)
    return cuArchQry(sess, q.node, fspec, q.objType, 0, 0, q.owner, ordering, &q.from, &q.to, &q.expFrom, &q.expTo,
                     q.descr);
  const uint32_t token = zorcCB.stable ? zorcCB.stable->ctGetTocSetToken() : 0;
  // The enhanced form needs a non-zero token, so without a file space table, or with a zero token,
  // a caller that asked for it still gets the plain backup query.
  if (enhanced && token != 0)
    return cuBackQryEnh(sess, q.node, fspec, q.objType, 0, 0, q.owner, q.state, ordering, &q.pit, 0, token, 0);
  return cuBackQry(sess, q.node, fspec, q.objType, 0, 0, q.owner, q.state, ordering, &q.pit, 0);
}

// The operand as a stored-object name of a known file space; null after its message.
fileSpec_t* parseOperand(Sess_o* sess, const QuerySel& q, const char* operand) {
  operSrvTable_t table{};
  if (zorcCB.stable) table = ctOperTable(zorcCB.stable);
  std::string fsName(PSOPER_BUF, '\0');
  fileSpec_t* fspec =
      parseRestOperand(operand, q.node[0] ? q.node : nullptr, fsName.data(), zorcCB.stable ? &table : nullptr, sess);
  if (!fspec) {
    nlfprintf(stderr, 1081, operand);
    return nullptr;
  }
  // The name parsed, but its file space is not known. The specification is freed here, so a caller
  // owns one only when the result is not null.
  if (fspec->fsID == NULL_FSID) {
    nlfprintf(stderr, q.kind == QRY_KIND_BACKUP ? 1084 : 1083, operand);
    fmDeleteFileSpec(fspec);
    return nullptr;
  }
  return fspec;
}

// A catalogue text, "" when it cannot be made.
std::string msgText(unsigned msg) { return clcMsgText(msg); }

// A formatted message through the paged display: 0, the display's code, or 102.
template <typename... A>
int showMsg(int* displayState, unsigned msg, A... args) {
  // The text is allocated by nlsprintf and belongs to this function, which frees it once it has
  // been displayed, whatever code the display returned.
  char* text = nullptr;
  nlsprintf(&text, msg, args...);
  if (!text) return RC_NO_MEMORY;
  const int rc = ZrcDisplayResp(text, displayState);
  zorFree(text, trSrcFile, __LINE__);
  return rc;
}

// The returned pointer refers to the text inside buf, so it is good only while the caller keeps
// buf alive and unchanged.
const char* encryptionText(const Attrib& a, std::string* buf) {
  switch (a.encrAlg) {
    case ATTR_ENCR_AES256: *buf = msgText(26101); break;
    case ATTR_ENCR_AES128: *buf = msgText(10891); break;
    case ATTR_ENCR_DES56: *buf = msgText(10890); break;
    default: *buf = msgText(11213); break;
  }
  return buf->c_str();
}

// The two detail lines of an object.
int showDetail(const Attrib& a, int* displayState) {
  char mod[DATE_TIME_TEXT_SIZE] = "", acc[DATE_TIME_TEXT_SIZE] = "", chg[DATE_TIME_TEXT_SIZE] = "";
  psGetFileTimes(&a, mod, acc, chg);
  // The change time is left out under the test flag, which takes a message with two arguments in
  // place of three.
  int rc = TEST_DISPLAYNOCTIME.on ? showMsg(displayState, 11022, mod, acc) : showMsg(displayState, 11312, mod, acc, chg);
  if (rc != 0) return rc;
  // Held in named strings because the message call below receives bare pointers into them.
  const std::string yes = msgText(11088), no = msgText(11089);
  std::string enc;
  const char* encText = TR_QUERY && psEfsEncryptionApplies(&a) ? "OS_ENCRYPTED" : encryptionText(a, &enc);
  return showMsg(displayState, 11664, (a.dataFlags & ATTR_DF_COMPRESSED) ? yes.c_str() : no.c_str(), encText,
                 (a.netFlags & ATTR_NF_CLIENT_DEDUP) ? yes.c_str() : no.c_str());
}

// The management-class column: the name centred in 30 characters.
std::string className(Sess_o* sess, uint32_t mcNum) {
  // Without a session, policy object, lookup function or name the result is empty text, so callers
  // can print it without a check of their own.
  policyObject_t* p = sess ? sess->sessGetPolicyObject() : nullptr;
  const char* name = p && p->psqGetMCName ? p->psqGetMCName(p, mcNum, 1) : nullptr;
  return name ? name : "";
}

// Pads both sides equally: an 8-character name gets 11 blanks on each side and fills 30. A
// 7-character name also gets 11 and comes to 29; the print format's %-30.30s supplies the last
// blank and cuts names longer than 30.
std::string classColumn(Sess_o* sess, uint32_t mcNum) {
  if (zorcCB.backupSetName[0]) return kBackupSetClass;
  const std::string n = className(sess, mcNum);
  const size_t pad = n.size() < 30 ? (30 - n.size()) / 2 : 0;
  return std::string(pad, ' ') + n + std::string(pad, ' ');
}

const char* retInitText(uint8_t v) { return v == 1 ? "STARTED" : v == 2 ? "PENDING" : "UNKNOWN"; }
// Note the order: 1 means not held and 2 means held, while 0 or another value prints as UNKNOWN.
const char* objHeldText(uint8_t v) { return v == 1 ? "NO" : v == 2 ? "YES" : "UNKNOWN"; }

}  // namespace

// Scales a size by steps of 1024 until its digits fit the column, then adds the unit. Each step
// drops the remainder, so the number is rounded down: with creatorType 2, 200000000 exceeds the
// limit of 99999999 and becomes 195312 KB. The caller's buffer must hold the whole text, as its
// length is not passed in.
void FormatNumberBuffer(uint64_t value, unsigned char creatorType, char* out, unsigned short* width) {
  const bool api = creatorType == 2;
  // The narrower field leaves room for the four characters of "API " that PrintQryResp puts in
  // front, so both sorts of line keep the same 17-character column.
  if (width) *width = api ? 13 : 17;
  // All ones, in 32 or in 64 bits, stands for a size that was not supplied, so it must be caught
  // before it is scaled like a number.
  if (api && (value == 0xFFFFFFFFull || value == ~0ull)) {
    strcpy(out, "UNKNOWN");
    return;
  }
  const uint64_t limit = api ? 99999999ull : 99999999999ull;
  unsigned unit = 0;
  // Even the largest 64-bit value needs at most four steps, ending at TB, so the unit index stays
  // inside the table below.
  while (value > limit) {
    value >>= 10;
    ++unit;
  }
  static const char* const kUnits[] = {" B", "KB", "MB", "GB", "TB", "PB"};
  char num[36];
  const char* n = numFormatUint64ToString(value, num, sizeof num);
  sprintf(out, "%s %s", n ? n : "", unit < 6 ? kUnits[unit] : "");
}

// Reads the answers to the query just sent until the stream ends, and formats, counts and displays
// them one by one. Call it once after each successful sendQuery, since it consumes that query's
// responses. A normal end gives 0, and a reader's error code is passed on.
int PrintQryResp(fileSpec_t* fspec, int mode, int* displayState, int select, unsigned long* lastObjId,
                 LinkedList_t* idList, queryBaStatisticsObject* stats) {
  Sess_o* sess = zorcCB.sess;
  const ZorcGlobalCB_t& c = zorcCB;
  // Anything that is not one of the two backup modes is read with the archive call.
  const bool archive = mode != QRY_KIND_BACKUP && mode != QRY_KIND_GROUP;
  char* line = static_cast<char*>(zorMalloc(kLineSize, trSrcFile, __LINE__));
  if (!line) return RC_NO_MEMORY;
  std::string hl(kHlSize, '\0'), ll(kLlSize, '\0');
  char descr[kDescrSize] = "";
  const std::string never = archive ? msgText(11040) : "";
  int result = 0;
  unsigned seq = 0;
  for (;;) {
    // Declared inside the loop so that each response starts from zeroed attributes and keeps no
    // value from the object before it.
    Attrib a{};
    ServerAttrib s{};
    uint32_t fsId = 0;
    unsigned char media = 0;
    int groupIndicator = 0, cs = 0;
    int rc;
    if (archive) {
      rc = cuGetArchQryResp(sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &a, &s, descr, sizeof descr, 0, 0,
                            &media);
    } else {
      rc = cuGetBackQryResp(sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &a, nullptr, &s, 0, &cs,
                            &groupIndicator, mode == QRY_KIND_GROUP ? 1 : 0, 0, nullptr, nullptr, &media);
    }
    // Released before the result code is looked at, so that the end of the stream, an error and a
    // filtered object do not leak it.
    if (s.groupList) {
      zorFree(s.groupList, trSrcFile, __LINE__);
      s.groupList = nullptr;
    }
    if (rc != 0) {
      // Running out of responses is the normal end. Other codes, including the one for nothing
      // matched, go back to the caller to judge.
      result = rc == RC_NO_MORE ? 0 : rc;
      break;
    }
    // Backups are filtered by insertion date here; the archive query sent the range.
    if (!archive && ((c.fromDateGiven && dateCmp(&s.insDate, &c.fromDate) < 0) ||
                     (c.toDateGiven && dateCmp(&s.insDate, &c.toDate) > 0)))
      continue;
    // Counts objects that pass the date filter, also those not displayed later; the virtual
    // machine lines print it as their number.
    ++seq;
    TRACE_VA(TR_QUERY, trSrcFile, __LINE__, "object %s%s: class %u, state %u, type %u\n", hl.c_str(), ll.c_str(),
             a.mcNum, s.objState, s.objType);
    const uint32_t volume = s.restoreOrder.part[0];
    // Statistics are taken before display is decided. On failure the remaining responses are
    // flushed, because leaving them unread would put them in the way of the session's next
    // exchange.
    if (stats && stats->addObjectVolumeEntry(volume, media, nullptr, hl.data(), ll.data(), s.objType, a.size) != 0) {
      cuFlushServerStream(sess);
      result = RC_NO_MEMORY;
      break;
    }
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
    dateFmt(&s.insDate, date, time);
    char size[40];
    unsigned short width = 17;
    FormatNumberBuffer(a.size, a.client, size, &width);
    const char* prefix = a.client == 2 ? "API " : "";
    const char* fs = strCheckRoot(textOr(fmGetActualFileSpace(fspec)), hl.c_str());
    bool display = true;
    if (archive) {
      std::string exp = never;
      // A year of 0xFFFF marks an object without an expiry date, which keeps the text fetched
      // before the loop.
      if (GetTwo(s.expDate.year) != 0xFFFF) {
        char d[DATE_TEXT_SIZE] = "";
        dateFmt(&s.expDate, d, nullptr);
        exp = d;
      }
      // Two independent options give four layouts: queryDetail adds the volume in hexadecimal,
      // detail adds the retention and hold fields.
      if (c.detail && c.queryDetail)
        snprintf(line, kLineSize, "%s%*s  %10s %-10s    %04X  %s%s%s%s %s %s  RetInit:%s  ObjHeld:%s", prefix, width,
                 size, date, time, volume, "", fs, hl.c_str(), ll.c_str(), exp.c_str(), descr,
                 retInitText(s.retentionInitiated), objHeldText(s.objHeld));
      else if (c.detail)
        snprintf(line, kLineSize, "%s%*s  %10s %-10s  %s%s%s%s %s %s  RetInit:%s  ObjHeld:%s", prefix, width, size,
                 date, time, "", fs, hl.c_str(), ll.c_str(), exp.c_str(), descr, retInitText(s.retentionInitiated),
                 objHeldText(s.objHeld));
      else if (c.queryDetail)
        snprintf(line, kLineSize, "%s%*s  %10s %-10s   %04X   %s%s%s%s %s %s", prefix, width, size, date, time,
                 volume, "", fs, hl.c_str(), ll.c_str(), exp.c_str(), descr);
      else
        snprintf(line, kLineSize, "%s%*s  %10s %-10s  %s%s%s%s %s %s", prefix, width, size, date, time, "", fs,
                 hl.c_str(), ll.c_str(), exp.c_str(), descr);
    } else {
      const std::string cls = classColumn(sess, a.mcNum);
      const char state = s.objState == 1 ? 'A' : 'I';
      if (mode == QRY_KIND_BACKUP) {
        if (c.queryDetail)
          snprintf(line, kLineSize, "%s%*s  %10s %-9s %-30.30s  %c    %04X  %s%s%s%s", prefix, width, size, date, time,
                   cls.c_str(), state, volume, "", fs, hl.c_str(), ll.c_str());
        else
          snprintf(line, kLineSize, "%s%*s  %10s %-9s %-30.30s  %c  %s%s%s%s", prefix, width, size, date, time,
                   cls.c_str(), state, "", fs, hl.c_str(), ll.c_str());
      } else if (c.subCmd == SUB_VM) {
        // Prints the low-level name without its first character; the test for an empty name keeps
        // the pointer from stepping past the terminator.
        snprintf(line, kLineSize, "%3.d  %10s %-8s  %-15.15s   %11.11s    %c  %s", static_cast<int>(seq), date, time,
                 className(sess, a.mcNum).c_str(), "(VCB)FULL", state, ll[0] ? ll.c_str() + 1 : "");
      } else if (s.objType == 20 || s.objType == 21) {
        snprintf(line, kLineSize, "%s%*s  %10s %-9s %-30.30s  %c  %s %s%s%s", prefix, width, size, date, time,
                 cls.c_str(), state, s.objType == 20 ? "FULL" : "DIFF", fs, hl.c_str(), ll.c_str());
      } else if (TR_GROUPS) {
        // The 64-bit object id is shown as its high and low halves, so 4294967298 appears as 1-2.
        snprintf(line, kLineSize, "%s%*s  %10s %-9s %-30.30s  %c  %s%s%s id:%lu-%lu", prefix, width, size, date, time,
                 cls.c_str(), state, fs, hl.c_str(), ll.c_str(), static_cast<unsigned long>(s.objId >> 32),
                 static_cast<unsigned long>(s.objId & 0xFFFFFFFFu));
      } else {
        snprintf(line, kLineSize, "%s%*s  %10s %-9s %-30.30s  %c  %s%s%s", prefix, width, size, date, time,
                 cls.c_str(), state, fs, hl.c_str(), ll.c_str());
      }
      if (mode == QRY_KIND_GROUP) {
        // With select 1 only objects without a group id are shown, with 2 only those flagged by
        // the group indicator, otherwise all.
        display = select == 1 ? s.groupObjId == 0 : select == 2 ? groupIndicator == 1 : true;
        // Under select 2 the id is recorded even for an object that is not shown. Each match
        // overwrites the one before, so the caller ends up with the last.
        if ((display || select == 2) && lastObjId && s.groupObjId == 0)
          *lastObjId = static_cast<unsigned long>(s.objId);
        // Ids are collected whether or not the object is displayed. Once inserted, a cell is left
        // to the list; if the insertion fails it is freed here.
        if (idList && groupIndicator == 1) {
          auto* cell = static_cast<uint64_t*>(zorMalloc(sizeof(uint64_t), trSrcFile, __LINE__));
          if (cell) {
            *cell = s.objId;
            if (!idList->llInsertAtBottom(idList, cell)) zorFree(cell, trSrcFile, __LINE__);
          }
        }
      }
    }
    if (!display) continue;
    int shown = ZrcDisplayResp(line, displayState);
    // The detail lines follow only when the main line was displayed, so a stopped display is not
    // written to again.
    if (shown == 0 && c.detail) shown = showDetail(a, displayState);
    // A code other than out of memory ends the listing early: the rest of the stream is flushed
    // between two messages, and RC_NO_MORE tells the caller that this was not the normal end,
    // which gives 0.
    if (shown != 0) {
      if (shown == RC_NO_MEMORY) {
        cuFlushServerStream(sess);
        result = RC_NO_MEMORY;
        break;
      }
      nlprintf(11323);
      cuFlushServerStream(sess);
      nlprintf(11324);
      result = RC_NO_MORE;
      break;
    }
  }
  zorFree(line, trSrcFile, __LINE__);
  return result;
}

// Prints the totals gathered by PrintQryResp, preceded by a table per volume when detail is 1.
// Without statistics or volumes it prints nothing.
void PrintBaQueryStats(queryBaStatisticsObject* stats, int detail) {
  if (!stats || stats->numVolumes == 0) return;
  char a[40], b[40], d[40], e[40], f[40];
  if (detail == 1) {
    nlprintf(8121);
    for (objectVolumeInfo* v = stats->getNextObjectVolumeEntry(nullptr); v; v = stats->getNextObjectVolumeEntry(v)) {
      // Kept in 64 bits: a 32-bit cut prints a wrong average from 4 GiB on.
      const uint64_t avg = v->files ? v->bytes / v->files : 0;
      char media[64];
      volumeMediaClassName(v->mediaClass, media);
      // Each number has its own buffer because all the formatted texts must exist together when
      // printf reads them.
      printf("%10s  %10s  %10s    %10s   %04X  %7s\n", numFormatUint32ToString(v->files, a, 16, 0),
             numFormatUint32ToString(v->directories, b, 16, 0), numFormatUint64ToMegKB(avg, d, 16),
             numFormatUint64ToMegKB(v->bytes, e, 16), v->volumeId, media);
    }
  }
  nlprintf(1775);
  nlprintf(1776);
  nlprintf(1777);
  // The average is taken over files alone, and the test avoids dividing by zero when only
  // directories were found. The memory estimate below counts both.
  const uint64_t avg = stats->totalFiles ? stats->totalBytes / stats->totalFiles : 0;
  printf("%10s  %10s  %10s    %10s  %10s\n", numFormatUint32ToString(stats->totalFiles, a, 16, 0),
         numFormatUint32ToString(stats->totalDirectories, b, 16, 0), numFormatUint64ToMegKB(avg, d, 16),
         numFormatUint64ToMegKB(stats->totalBytes, e, 16),
         numFormatUint64ToMegKB(estimateMemoryUtilization(stats->totalNameBytes,
                                                          stats->totalFiles + stats->totalDirectories),
                                f, 16));
  nlprintf(1778, static_cast<int>(stats->numVolumes));
  fflush(stdout);
}

namespace {

// The session check and the point-in-time check shared by both query forms: 0, or
// the command's result.
int checkQuerySession(Sess_o* sess) {
  // The policy is asked for here because the listing looks up management-class names in the
  // session's policy object.
  const int rc = CheckSession(sess, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return 1;
  }
  // Refused before anything is sent when the server does not offer point-in-time queries.
  if (zorcCB.pitDateGiven && !sess->sessTestFuncMap(SESS_FUNC_POINT_IN_TIME)) {
    nlfprintf(stderr, 1093);
    return -1;
  }
  return 0;
}

// System-state names are looked up below any volume prefix.
void systemStateName(fileSpec_t* fspec) {
  const char* fs = fspec->fs ? fspec->fs : "";
  const char* hl = fspec->hl ? fspec->hl : "";
  // Names outside the system-state file space, those containing a bar and those that already start
  // with two backslashes stay as they are.
  if (!strstr(fs, "\\SystemState\\NULL\\") || strchr(hl, '|') || strncmp(hl, "\\\\", 2) == 0) return;
  // Puts a wildcard in front, so \dir becomes *\dir. The text is built separately because hl
  // points into the specification that is about to be changed.
  const std::string name = std::string("*") + hl;
  fmSetPathName(fspec, name.c_str());
}

}  // namespace

// Queries the first operand: checks the session, builds the selectors and the name, then sends and
// prints one or two queries and ends with the summary. The order matters, since the selectors and
// the parser both use the checked session. The result is 0 on success, otherwise the failing
// step's code.
int QueryBA(int queryType) {
  ZorcGlobalCB_t& c = zorcCB;
  if (c.opCount < 1 || !c.operands || !c.operands[0]) {
    nlfprintf(stderr, 1079);
    return -1;
  }
  Sess_o* sess = c.sess;
  if (const int rc = checkQuerySession(sess)) return rc;
  QuerySel q = selectors(sess, queryType);
  fileSpec_t* fspec = parseOperand(sess, q, c.operands[0]);
  if (!fspec) return -1;
  systemStateName(fspec);
  queryBaStatisticsObject* stats = nullptr;
  int result = 0, displayState = 0;
  const bool summary = c.queryDetail == 1 || c.querySummary == 1;
  clientOptions* o = optGetThreadOptionP();
  // A name that already holds an asterisk is not widened further, so it gets a single pass.
  const bool subdir = o && o->subDir == 1 && !strchr(fspec->hl ? fspec->hl : "", '*');
  for (int pass = 0; pass < (subdir ? 2 : 1); ++pass) {
    if (pass == 1) {
      fmConCat(fspec, fspec->dirDelimiterStr, FM_CAT_HL);
      fmConCat(fspec, "*", FM_CAT_HL);
    }
    if (sendQuery(sess, q, fspec, q.ordering, true) != 0) {
      nlfprintf(stderr, 1091);
      result = -1;
      break;
    }
    // Made once and kept for the second pass, so the totals cover both. The query is already under
    // way here, which is why a failure has to flush the stream.
    if (summary && !stats) {
      stats = new (std::nothrow) queryBaStatisticsObject(q.kind == QRY_KIND_ARCHIVE ? 1 : 0);
      if (!stats || !stats->hasList()) {
        cuFlushServerStream(sess);
        result = RC_NO_MEMORY;
        break;
      }
    }
    const int rc = PrintQryResp(fspec, q.kind, &displayState, 0, nullptr, nullptr, stats);
    // Finding nothing in one pass is no error, as the other may still match.
    if (rc != 0 && rc != RC_NOTHING_MATCHED) {
      ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      result = -1;
      break;
    }
  }
  if (result == 0) {
    // The display state is shared by the passes, so the message for an empty result appears only
    // if neither displayed anything.
    if (displayState == 0) nlfprintf(stderr, 1092);
    else if (stats && summary) PrintBaQueryStats(stats, c.queryDetail);
  }
  delete stats;
  fmDeleteFileSpec(fspec);
  return result;
}

// Sends one query per line of the file list. Unreadable or unusable entries are reported and
// skipped without changing the result; a query that cannot be sent ends the run with -1. No volume
// statistics are gathered.
int QueryFileListBA(int queryType) {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* sess = c.sess;
  if (const int rc = checkQuerySession(sess)) return rc;
  QuerySel q = selectors(sess, queryType);
  // The list opener decodes a wide (UTF-16) list into the narrow form read below.
  FILE* list = baOpenFileList(c.fileList);
  if (!list) {
    ProcessError2(RC_NOT_FOUND, sess, c.fileList, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NOT_FOUND;
  }
  clientOptions* o = optGetThreadOptionP();
  const int quotesLiteral = o && o->quotesAreLiteral == 1 ? 1 : 0;
  const int wildLiteral = o && o->wildcardsAreLiteral == 1 ? 1 : 0;
  std::string line(BA_FILELIST_LINE_MAX + 1, '\0'), entry(BA_FILELIST_LINE_MAX + 1, '\0');
  int lineCount = 0, entries = 0, displayState = 0, result = 0;
  for (;;) {
    // The backup's line reader: a line too long is refused whole, never cut into pieces
    // that would each be queried as a name of their own, and so is one holding a NUL
    // (the name would end there).  A carriage return before the line feed stays part of
    // the line, as the option files' reader keeps it.
    const int readRc = baReadFileListLine(list, line.data(), &lineCount, true);
    if (readRc == RC_NO_MORE) break;
    // Counted before the line is judged, so the empty-list message at the end is not given for a
    // list whose lines were all refused.
    ++entries;
    if (readRc != 0) {
      ProcessError2(readRc, sess, c.fileList, nullptr, nullptr, lineCount, trSrcFile, __LINE__);
      continue;
    }
    // The entry is taken first, so that a refusal names it as the query would have used it.
    const int entryRc = baFileListEntry(line.c_str(), quotesLiteral, 1, entry.data());
    // A name with wildcards is refused unless the options declare them literal, so an entry cannot
    // widen into a pattern.
    if (entryRc != 0 || (!wildLiteral && clmAnyWildCards(entry.c_str()))) {
      nlfprintf(stderr, 1081, entry.c_str());
      continue;
    }
    fileSpec_t* fspec = parseOperand(sess, q, entry.c_str());
    if (!fspec) continue;
    // Set after parsing and before sending, so that the query receives the name marked as literal.
    fspec->literalNames = 1;
    if (sendQuery(sess, q, fspec, 2, false) != 0) {
      nlfprintf(stderr, 1091);
      fmDeleteFileSpec(fspec);
      result = -1;
      break;
    }
    const int rc = PrintQryResp(fspec, q.kind, &displayState, 0, nullptr, nullptr, nullptr);
    // Each entry has its own specification, released before the result is examined so that both
    // outcomes below are covered.
    fmDeleteFileSpec(fspec);
    if (rc != 0) ProcessError2(960, sess, entry.c_str(), nullptr, nullptr, 0, trSrcFile, __LINE__);
    else if (displayState == 0) nlfprintf(stderr, 1092);
  }
  // The breaks out of the loop all lead here, so the list is closed after a failed send as well.
  fclose(list);
  if (result == 0 && entries == 0) ProcessError2(960, sess, line.c_str(), nullptr, nullptr, 0, trSrcFile, __LINE__);
  return result;
}
