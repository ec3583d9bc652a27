// Backup and restore session verbs of the GUI conversation: the begin answers with the
// option defaults, the backup and restore requests, one answer per object, the
// file-exists question and the statistics verb.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/enc/crypto.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/listclass.h"
#include "common/ut/pathstr.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {

// Characters of a restore answer's destination path.
constexpr unsigned kRestRespPathMax = 1024;

// Packing and sending are two steps: finish() closes the verb with its code, and when it reports
// an error that code is returned and nothing is sent. The fields must therefore be packed before
// this call. This variant hands the buffer to diSend, while sendFlush uses diSendFlush.
int sendOnly(Sess_o* gui, diPacker& p, unsigned char* b, uint32_t code) {
  int rc = p.finish(code);
  return rc != 0 ? rc : diSend(gui, b);
}

// Works like sendOnly, but goes through diSendFlush and can pass finish() a count of extra bytes
// after the data. dicuSendEncKey is the one caller here that passes a count; the others leave it
// at 0.
int sendFlush(Sess_o* gui, diPacker& p, unsigned char* b, uint32_t code, unsigned extra = 0) {
  int rc = p.finish(code, extra);
  return rc != 0 ? rc : diSendFlush(gui, b);
}

// The session's own options win. A null session, or one without options, falls back to the options
// of the calling thread, so the result depends on which thread asks. It can still be null, which
// is why callers test it before reading a member.
clientOptions* optionsOf(Sess_o* s) {
  clientOptions* o = s ? s->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

// Yields 1 only when the query succeeds and reports the option as forced; a failed query gives 0
// in the byte and adds its code to *sum. Without options it returns 0 before *sum is touched, so a
// caller with no options still sends its answer, with these bytes at 0.
uint8_t forced(const clientOptions* o, int id, int* sum = nullptr) {
  int f = 0;
  if (!o) return 0;
  const int rc = o->optIsOptServerForced(id, &f);
  if (sum) *sum += rc;
  return rc == 0 && f ? 1 : 0;
}

// Reduces an option to 0 or 1 before it goes into a one-byte field. Without this a value such as
// 256 would lose its high bits and arrive as 0.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

}  // namespace

// ---- Backup ---------------------------------------------------------------------------

int dicuSendBeginBackupResp(Sess_o* server, Sess_o* gui, void**) {
  // Here the options come from the server session first, whereas dicuSendBeginRestoreResp asks the
  // GUI session first.
  const clientOptions* o = optionsOf(server);
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 53, 53);
  p.u16(12, 1);
  if (o) {
    p.u8(14, flag(o->compression));
    p.u8(15, flag(o->compressAlways));
    p.u8(16, flag(o->skipNtPermissions));
    p.u8(17, flag(o->skipNtSecurityCrc));
    // Not a plain flag: option value 0 is sent as 1, and any other value as 2.
    p.u8(18, o->memoryEfficientBackup == 0 ? 1 : 2);
    p.u8(19, flag(o->tapePrompt));
    p.u8(20, flag(o->backupRegistry));
  }
  // The domain list: each name followed by "\/", cut to 1,024 characters and converted
  // on its own, all in one text at data offset 0.
  unsigned domainBytes = 0;
  // Names ALPHA and BETA give ALPHA\/BETA\/, so the last name carries the separator too.
  // appendText returns the bytes it added, and their sum becomes the length of the whole list.
  // With single-byte characters that is 7 + 6 = 13.
  for (const DomainEntryList* d = o ? o->domain : nullptr; d; d = d->next)
    domainBytes += p.appendText((std::string(d->name) + "\\/").c_str(), 1024);
  // Only the length is stored, as the list is taken to start at data offset 0. The loop above must
  // therefore stay ahead of the date text packed at 33, or the list would no longer come first.
  p.u16(23, domainBytes);
  // A failed query of the server-forced options stops the answer: their codes are summed.
  int queried = 0;
  p.u8(26, forced(o, 148, &queried));
  p.u8(25, forced(o, 149, &queried));
  p.u8(29, forced(o, 264, &queried));
  p.u8(27, forced(o, 430, &queried));
  p.u8(28, forced(o, 431, &queried));
  p.u8(30, forced(o, 361, &queried));
  p.u8(31, forced(o, 131, &queried));
  p.u8(32, forced(o, 167, &queried));
  // Returns before anything is sent, so the GUI gets no answer from this call and the caller must
  // act on the code. If just one query failed, the sum is that query's own code.
  if (queried != 0) return queried;
  nfDate now{};
  dateLocal(&now);
  char day[64] = "", time[64] = "";
  dateFmt(&now, day, time);
  p.text(33, day, 255);
  p.u8(37, o && o->archSymlinkAsFile == 2 ? 0 : 1);  // ARCHSYMLINKASFILE NO (2) clears it
  p.u8(38, 0);
  // These two are option values, not switches, so they bypass flag() and go out as their low byte.
  if (o) {
    p.u8(39, static_cast<unsigned>(o->snapshotProviderFs));
    p.u8(40, static_cast<unsigned>(o->vmFullType));
  }
  return sendOnly(gui, p, b, diverb::BeginBackupResp);
}

// Copies each field from its fixed offset into q. The reader reports a bad field by throwing an
// int, which the catch turns into the return code. At that point q holds only the fields read
// before the failure, so it may be used only after a return of 0.
int dicuGetBackupRequest(Sess_o* gui, diBackupReq* q) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering dicuGetBackupRequest()\n");
  diTraceVerb(gui->sessGetBufferP());
  try {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    q->confirms = r.u16(16);
    r.text(18, q->node, sizeof q->node, "node");
    r.text(22, q->fs, sizeof q->fs, "fs");
    r.text(26, q->hl, sizeof q->hl, "hl");
    r.text(30, q->ll, sizeof q->ll, "ll");
    q->backupType = r.u8(34);
    q->fullyWildcarded = r.u8(35);
    q->wildcarded = r.u8(36);
    q->isSubdirsIncluded = r.u8(37);
    q->backupVolInfo = r.u8(38);
    q->dirsOnly = r.u8(39);
    q->filesOnly = r.u8(40);
    q->journaled = r.u8(41);
    q->solveSparseTree = r.u8(42);
    r.text(43, q->archDescription, sizeof q->archDescription, "archDescription");
    q->deleteAfterArchive = r.u8(47);
    q->isEntireFilespace = r.u8(48);
    q->isRootDir = r.u8(49);
    q->compression = r.u8(50);
    q->compressAlways = r.u8(51);
    q->skipNTPermissions = r.u8(52);
    q->skipNTSecurity = r.u8(53);
    q->incrSpeed = r.u8(54);
    q->tapePrompt = r.u8(55);
    // A list of 0 or 1 byte counts as no list and is stored as an empty string; from 2 bytes on it
    // is read. The length has to be tested before the text is copied.
    if (r.fieldLength(56) >= 2) r.text(56, q->overrideInclExclList, sizeof q->overrideInclExclList, "overrideInclExclList");
    else q->overrideInclExclList[0] = '\0';
    q->backHives = r.u32(60);
    q->backupRegistry = r.u8(64);
    q->objectType = r.u32(65);
    q->archSymLink = r.u8(69);
    q->imageTOC = r.u8(70);
    q->finished = r.u8(71);
    q->dRecover = r.u8(72);
    q->txnFilesOnly = r.u8(73);
    r.text(74, q->DRImageDestination, sizeof q->DRImageDestination, "DRImageDestination");
    // The field arrives as text but only its first character is kept, so "D:" is stored as 'D'.
    // The local buffer takes the whole text first because the member holds a single character.
    char drive[1025] = "";
    r.text(78, drive, sizeof drive, "driveLetter");
    q->driveLetter = drive[0];
    q->zylType = r.u32(82);
    r.text(86, q->zylInstanceName, sizeof q->zylInstanceName, "zylInstanceName");
    q->nlsMsgId = r.u32(90);
    q->bumpSpecsCount = r.u8(94);
    q->actionType = r.u32(95);
    r.text(99, q->vrnCfgPath, sizeof q->vrnCfgPath, "vrnCfgPath");
    r.text(103, q->optFilePath, sizeof q->optFilePath, "optFilePath");
    q->isRemoteNode = r.u8(123);
    r.text(124, q->remoteNodeName, sizeof q->remoteNodeName, "remoteNodeName");
    r.text(128, q->remoteNodeHlAddress, sizeof q->remoteNodeHlAddress, "remoteNodeHlAddress");
    r.text(132, q->remoteNodeLlAddress, sizeof q->remoteNodeLlAddress, "remoteNodeLlAddress");
    r.text(136, q->vss.request, sizeof q->vss.request, "request");
    r.text(140, q->vss.backupXML, sizeof q->vss.backupXML, "backupXML");
    r.text(144, q->vss.providerId, sizeof q->vss.providerId, "providerId");
    q->vss.backupType = r.u8(148);
    q->vss.isPartialFileSupport = r.u8(149);
    q->vss.backupDestination = r.u8(150);
    q->vss.isBackupPreview = r.u8(151);
    q->isUseVSS = r.u8(152);
    r.text(153, q->kvtMC, sizeof q->kvtMC, "kvtMC");
    r.text(157, q->localMC, sizeof q->localMC, "localMC");
    r.text(161, q->preSnapshotCmd, sizeof q->preSnapshotCmd, "preSnapshotCmd");
    r.text(165, q->postSnapshotCmd, sizeof q->postSnapshotCmd, "postSnapshotCmd");
    q->vssBitMap = r.u32(169);
    q->diffSnapshotType = r.u8(179);
    r.text(202, q->vmOptionStr, sizeof q->vmOptionStr, "vmOptionStr");
    // Only the image kinds carry a virtual file space, path and group.
    const unsigned kind = q->backupType;
    // For any other kind these three members are not written here and keep what the caller had put
    // in q. A caller that looks at them regardless of the kind must initialise them first.
    if (kind == 3 || kind == 10 || kind == 28) {
      r.text(107, q->virtualFS, sizeof q->virtualFS, "virtualFS");
      r.text(111, q->virtualHL, sizeof q->virtualHL, "virtualHL");
      q->parentGroupId = r.pair(115);
    }
    // The HFS name and flag and the case sensitivity last.
    r.text(174, q->macHfsFsName, sizeof q->macHfsFsName, "macHfsFsName");
    q->bIsMacHfsFS = r.u8(178);
    q->bIsFSCaseSensitive = r.u8(173);
  } catch (int c) {
    return c;
  }
  return 0;
}

// Packs the outcome for one object and flushes it to the GUI. A text field takes four bytes in the
// fixed part, as the offsets 16, 20 and 24 show, while its characters go into the data behind the
// 52 fixed bytes.
int dicuSendBackupResp(Sess_o* gui, const char* fs, const char* hl, const char* ll, uint64_t fileSize,
                       unsigned char type, const char* reopenTime, int resultCode, unsigned short msgType,
                       const char* errMsgId, const char* genericString) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 52, 52);
  p.u16(12, 1);
  p.u16(14, 52);
  p.text(16, fs, 1024);
  p.text(20, hl, 1024);
  p.text(24, ll, 255);
  p.pair(28, fileSize);
  p.u8(36, type);
  // Only the low 16 bits of the result travel, so -1 goes out as 65535. The message type below is
  // cut to its low byte in the same way: 0x0102 would arrive as 2.
  p.u16(37, static_cast<unsigned>(resultCode) & 0xFFFFu);
  p.u8(39, msgType & 0xFFu);
  p.text(40, reopenTime, 255);
  p.text(44, errMsgId, 255);
  p.text(48, genericString, 255);
  return sendFlush(gui, p, b, diverb::BackupResp);
}

// Builds one snapshot verb from the status block: totals up to offset 231, then a table with one
// entry per worker from 232, then two closing words that end at 512. When statusToEntry is set,
// the status line is put in the table entry whose taskletId equals statusEntryId instead of the
// common field at 80.
int dicuSendStatsNewVerb(Sess_o* gui, ZccStatusBlock* s, int completed, int statusToEntry, unsigned statusEntryId) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 512, 512);
  p.u16(12, 2);
  p.u16(14, 512);
  p.u8(16, static_cast<unsigned>(s->funcState));
  p.u32(17, static_cast<uint32_t>(s->assignedCount));
  p.u32(21, static_cast<uint32_t>(s->inspectedCount));
  p.u32(25, static_cast<uint32_t>(s->doneCount));
  p.u32(29, static_cast<uint32_t>(s->failedCount));
  p.u32(33, static_cast<uint32_t>(s->deletedCount));
  // The elapsed time borrows the date layout, so these members hold a duration and not a calendar
  // date. The year takes two bytes and goes in through SetTwo; with five single bytes that makes
  // seven, and the next field starts at 37 + 7 = 44.
  nfDate el{};
  SetTwo(el.year, s->elapsedYear);
  el.mon = s->elapsedMonth;
  el.day = s->elapsedDay;
  el.hour = s->elapsedHours;
  el.min = s->elapsedMinutes;
  el.sec = s->elapsedSeconds;
  p.date(37, el);
  // The block's rates, truncated toward zero; what does not fit the low half is sent as 0.
  auto rate = [](double r) { return r > 0 && r < 4294967295.0 ? static_cast<uint32_t>(std::trunc(r)) : 0u; };
  // A rate of 1536.9 is sent as 1536, while 5,000,000,000, a negative rate and a NaN are all sent
  // as 0. The range test has to come before the cast, because converting a double that does not
  // fit uint32_t is undefined in C++.
  p.pair(44, rate(s->networkRate));
  p.pair(52, rate(s->aggregateRate));
  p.u32(60, static_cast<uint32_t>(s->aggregateGauge));
  p.u32(64, static_cast<uint32_t>(s->networkGauge));
  p.pair(68, s->transferBytes);
  // The block's last error.  Every text is bounded so that eight entries at their limits fit.
  p.text(76, s->lastErrMsg.c_str(), DI_STATS_ERRMSG_MAX);
  // With statusToEntry the status line goes with the progress entry it names instead.
  const char* status = s->statusMsg.empty() ? nullptr : s->statusMsg.c_str();
  // A null text stands for no status here. An empty message is turned into null above, and
  // statusToEntry forces null as well, so that the same line does not appear both here and in the
  // entry.
  p.textAt(80, statusToEntry ? nullptr : status, DI_STATS_TEXT_MAX);
  p.u32(84, static_cast<uint32_t>(s->validFlags));
  p.u8(88, completed ? 1 : 0);
  p.u32(93, static_cast<uint32_t>(s->expiredCount));
  p.u32(97, static_cast<uint32_t>(s->rebindCount));
  p.u32(101, static_cast<uint32_t>(s->attribUpdateCount));
  p.u32(105, static_cast<uint32_t>(s->subfileCount));
  p.pair(109, s->compressedBytes);
  p.pair(117, s->uncompressedBytes);
  p.u32(125, static_cast<uint32_t>(s->compressionPct));
  p.u32(129, static_cast<uint32_t>(s->subfileRatio));
  p.u8(133, s->usingJournal ? 1 : 0);
  p.textAt(134, s->journaledFs.empty() ? nullptr : s->journaledFs.c_str(), DI_STATS_TEXT_MAX);
  p.u8(138, s->lanFreeFlag ? 1 : 0);
  // Four eight-byte values at 139, 147, 155 and 163, ending at 170. The next field in use starts
  // at 180.
  for (int i = 0; i < 4; ++i) p.pair(139 + 8 * i, s->lanFree[i]);
  p.u32(180, static_cast<uint32_t>(s->cacheAdded));
  p.u32(184, static_cast<uint32_t>(s->cacheExamined));
  p.u8(188, static_cast<unsigned>(s->cacheAddState));
  p.u8(189, static_cast<unsigned>(s->cacheExamineState));
  p.u8(190, s->lastMsgId);
  p.pair(191, s->processedBytes);
  p.u32(199, static_cast<uint32_t>(s->dedupReduction));
  p.u32(203, static_cast<uint32_t>(s->dataReduction));
  p.pair(207, s->dedupFileCount);
  // The client's deduplication: whether it runs, and the bytes before and after it.
  p.u8(215, s->dedupMode != 0 ? 1 : 0);
  // The two counters fill 216 to 231, so the entry table can start directly behind them at 232.
  // Widening either one would run into the first entry.
  p.u64(216, s->dedupCounters[0]);
  p.u64(224, s->dedupCounters[1]);
  // While the workers run, the copies the message loop took under their locks; else the
  // block's own records.
  std::vector<const ZccMiniStat*> entries;
  // Only pointers are collected, either to the copies in the block or to the records on its list.
  // Both must stay in place until the verb is packed. The copies are preferred because the list's
  // own records can change while workers run.
  if (s->miniCopiesTaken) {
    for (const ZccMiniStat& m : s->miniCopies) entries.push_back(&m);
  } else if (s->miniStats) {
    // GetItemAt is asked with i itself, running from 0, and the number of items is taken once
    // before the loop. A list item may carry a null record; it is still added here and skipped
    // when the entries are packed.
    for (unsigned i = 0, n = s->miniStats->GetNumItems(); i < n; ++i)
      entries.push_back(static_cast<const ZccMiniStat*>(s->miniStats->GetData(s->miniStats->GetItemAt(i))));
  }
  unsigned count = static_cast<unsigned>(entries.size());
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendStatsNewVerb(): miniStatList contains %d items\n",
           static_cast<int>(count));
  // The table has a fixed number of slots in front of the closing words at 504. Without this cap a
  // further entry would overwrite them. Entries past the limit are left out, and the count sent
  // below is the capped one, so it matches the table.
  if (count > DI_MINISTAT_MAX) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__,
             "Number of Session items has exceeded %d. Limiting the number of tasklets displayed on the GUI to %d\n",
             static_cast<int>(DI_MINISTAT_MAX), static_cast<int>(DI_MINISTAT_MAX));
    count = DI_MINISTAT_MAX;
  }
  p.u32(89, count);
  for (unsigned i = 0; i < count; ++i) {
    // An entry uses offsets 0 to 33, that is 34 bytes. Eight of them from 232 reach 232 + 8 * 34 =
    // 504, exactly where the closing words start, so neither the entry size nor the limit can grow
    // alone.
    const unsigned at = 232 + DI_MINISTAT_LEN * i;
    const ZccMiniStat* m = entries[i];
    // A null record is skipped but its slot stays counted, so the entries after it keep their
    // index and the count at 89 still covers them.
    if (!m) {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendStatsNewVerb(): got NULL miniStat from miniStatList\n");
      continue;
    }
    p.u32(at, static_cast<uint32_t>(m->taskletId));
    p.pair(at + 4, m->size);
    p.text(at + 12, m->fsName, DI_MINISTAT_FS_MAX);
    p.text(at + 16, m->hlName, DI_MINISTAT_PATH_MAX);
    p.text(at + 20, m->llName, DI_MINISTAT_NAME_MAX);
    // The ids are compared as unsigned because statusEntryId is unsigned and taskletId is cast to
    // match. The entry that matches shows the block's status line in place of its own statusText.
    const bool here = statusToEntry && static_cast<unsigned>(m->taskletId) == statusEntryId;
    p.text(at + 24, here ? status : m->statusText, DI_STATS_TEXT_MAX);
    p.u32(at + 28, static_cast<uint32_t>(m->percentage));
    // A negative percentage means that progress cannot be measured. The number still goes out as
    // it is, -1 becoming 4294967295, so a receiver has to look at this flag before it uses the
    // percentage.
    p.u8(at + 32, m->percentage < 0 ? 1 : 0);
    p.u8(at + 33, static_cast<unsigned>(m->restoreKind));
    TRACE_VA(TR_VERBDETAIL, trSrcFile, __LINE__,
             "dicuSendStatsNewVerb(): entry %u: idNum %d, fileSize %llu, filespace '%s', pathName '%s', fileName "
             "'%s', statusMsg '%s', progPercent %d, indeterminateProgress %d, tlType %d\n",
             i, static_cast<int>(m->taskletId), static_cast<unsigned long long>(m->size), m->fsName, m->hlName,
             m->llName, here && status ? status : m->statusText, static_cast<int>(m->percentage),
             m->percentage < 0 ? 1 : 0, static_cast<int>(m->restoreKind));
  }
  // The objects enciphered and the cipher in use (ENCRYPTIONTYPE).
  p.u32(504, static_cast<uint32_t>(s->highBitCount));
  p.u32(508, static_cast<uint32_t>(s->highBitMode));
  return sendFlush(gui, p, b, diverb::StatsNew);
}

// ---- Restore --------------------------------------------------------------------------

int dicuSendBeginRestoreResp(Sess_o* server, Sess_o* gui) {
  // optionsOf already falls back to the thread's options, so the server session is consulted only
  // when neither the GUI session nor the thread has any. If all three lack options, the option
  // bytes are left unset or sent as 0.
  const clientOptions* o = optionsOf(gui);
  if (!o) o = optionsOf(server);
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 40, 40);
  p.u16(12, 1);
  p.u16(14, 40);
  if (o) {
    p.u8(16, static_cast<unsigned>(o->replace));
    p.u8(17, flag(o->tapePrompt));
    p.u8(18, flag(o->subDir));
    p.u8(19, flag(o->skipNtPermissions));
    p.u8(20, flag(o->skipNtSecurityCrc));
  }
  // A failed query of the server-forced options stops the answer: their codes are summed.
  int queried = 0;
  p.u8(22, forced(o, 361, &queried));
  p.u8(23, forced(o, 356, &queried));
  p.u8(21, forced(o, 334, &queried));
  p.u8(24, forced(o, 430, &queried));
  p.u8(25, forced(o, 431, &queried));
  p.u8(34, forced(o, 761, &queried));
  // As in the backup answer, a non-zero sum ends the call with nothing sent, although part of the
  // verb is already packed in the buffer.
  if (queried != 0) return queried;
  // Only the attribute value 1 sets this byte. Any other value, and a missing server session, give
  // 0.
  p.u8(26, server && server->sessGetUint8(SESS_ATTR_ARCH_DEL) == 1 ? 1 : 0);
  p.u8(33, o ? flag(o->disableNqr) : 0);
  p.text(35, o ? o->vmBackDir : nullptr, 8193);
  p.u8(39, o ? static_cast<unsigned>(o->vmFullType) : 0);
  return sendOnly(gui, p, b, diverb::BeginRestoreResp);
}

// The virtual-machine fields of a restore request (offsets 284-342); a text over its
// limit is skipped, with *result set to DI_RC_TEXT_LONG, like the destination.
static void readVmFields(diReader& r, diRestoreReq* q, int* result) {
  // The length is checked before the copy, and a length equal to the limit is still read. An
  // oversized text leaves its member as the caller had it and marks the shared result, which is
  // not cleared again, so one such field is enough to have the whole request reported.
  auto limited = [&](unsigned off, char* dest, unsigned size, unsigned limit, const char* name) {
    if (r.fieldLength(off) > limit)
      *result = DI_RC_TEXT_LONG;
    else
      r.text(off, dest, size, name);
  };
  limited(284, q->vmName, sizeof q->vmName, DI_REST_DEST_BYTES, "vmName");
  limited(288, q->vmHost, sizeof q->vmHost, DI_REST_DEST_BYTES, "vmHost");
  limited(292, q->vmDataStore, sizeof q->vmDataStore, DI_REST_DEST_BYTES, "vmDataStore");
  limited(296, q->vmDataCenter, sizeof q->vmDataCenter, DI_REST_DEST_BYTES, "vmDataCenter");
  q->vmAutoStart = r.u8(300);
  q->vmIscsiPort = r.u32(301);
  limited(305, q->vmIscsiAdapter, sizeof q->vmIscsiAdapter, DI_REST_DEST_BYTES, "vmIscsiAdapter");
  limited(309, q->vmIscsiServerIp, sizeof q->vmIscsiServerIp, DI_REST_DEST_BYTES, "vmIscsiServerIp");
  limited(313, q->vmTmpDataStore, sizeof q->vmTmpDataStore, DI_REST_DEST_BYTES, "vmTmpDataStore");
  q->vmDiskProvision = r.u8(317);
  // From here on the texts are held to DI_REST_VM_NODE_BYTES instead of the destination limit used
  // above. A new field has to be given the limit that suits the size of its member.
  limited(318, q->veBackupNode, sizeof q->veBackupNode, DI_REST_VM_NODE_BYTES, "veBackupNode");
  limited(322, q->vmOsType, sizeof q->vmOsType, DI_REST_VM_NODE_BYTES, "vmOsType");
  limited(326, q->vmExportFs, sizeof q->vmExportFs, DI_REST_VM_NODE_BYTES, "vmExportFs");
  limited(330, q->vmExportParams, sizeof q->vmExportParams, DI_REST_VM_NODE_BYTES, "vmExportParams");
  limited(334, q->vmMountPoint, sizeof q->vmMountPoint, DI_REST_VM_NODE_BYTES, "vmMountPoint");
  limited(338, q->vmMountTag, sizeof q->vmMountTag, DI_REST_VM_NODE_BYTES, "vmMountTag");
  q->vmMountId = r.u32(342);
}

// Errors take two ways out. A reader error is thrown and ends the call at once, leaving q partly
// filled. A text over its limit is only noted in result, so DI_RC_TEXT_LONG comes back after the
// remaining fields have been read. If both happen, the thrown code is the one returned.
int dicuGetRestoreRequest(Sess_o* gui, diRestoreReq* q) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering dicuGetRestoreRequest()\n");
  int result = 0;
  try {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    // A request of another version is not read at all.
    if (r.u16(12) != 1) return RC_BAD_VERB;
    diTraceVerb(gui->sessGetBufferP());
    r.text(16, q->node, sizeof q->node, "node");
    q->confirms = r.u16(20);
    r.text(22, q->fsName, sizeof q->fsName, "fsName");
    r.text(26, q->hl, sizeof q->hl, "hl");
    r.text(30, q->ll, sizeof q->ll, "ll");
    r.text(218, q->virtualFS, sizeof q->virtualFS, "virtualFS");
    r.text(222, q->virtualHL, sizeof q->virtualHL, "virtualHL");
    // A destination over its limit is skipped; the other fields are still read.
    if (r.fieldLength(34) > DI_REST_DEST_BYTES)
      result = DI_RC_TEXT_LONG;
    else
      r.text(34, q->destination, sizeof q->destination, "destination");
    q->restoreType = r.u8(38);
    q->objectType = r.u32(39);
    q->finished = r.u8(43);
    q->fsID = r.u32(44);
    q->versId = r.pair(48);
    // Five words at 56, 60, 64, 68 and 72, so the next field is at 76. The base object's order at
    // 147 to 166 is laid out in the same way.
    for (int i = 0; i < 5; ++i) q->restoreOrder[i] = r.u32(56 + 4 * i);
    q->objState = r.u8(76);
    // These are raw bytes that may contain zeros, so the length returned by bin() is kept beside
    // them. Code that uses objInfo has to go by that length and not look for a terminator.
    q->objInfoLen = r.bin(77, q->objInfo, sizeof q->objInfo, "objInfo");
    q->fullyWildcarded = r.u8(81);
    q->wildcarded = r.u8(82);
    q->procSubDirs = r.u8(83);
    q->restEntireFileSpace = r.u8(84);
    q->restoreVolInfo = r.u8(85);
    q->replaceFile = r.u8(86);
    q->overwrite = r.u8(87);
    q->restoreIfNewer = r.u8(88);
    q->dirsOnly = r.u8(89);
    q->filesOnly = r.u8(90);
    q->preservePath = r.u8(91);
    // A date takes seven bytes in the verb, here 92 to 98. The same step of seven separates
    // fromDate at 243 from toDate at 250.
    r.date(92, &q->pitDate);
    q->skipNTPermissions = r.u8(99);
    q->skipNTSecurity = r.u8(100);
    q->tapePrompt = r.u8(101);
    r.text(102, q->descr, sizeof q->descr, "descr");
    q->restHives = r.u32(106);
    q->regActivate = r.u8(110);
    q->imageSize = r.pair(111);
    q->imageIncremental = r.u8(119);
    q->imageDeleteFiles = r.u8(120);
    r.date(121, &q->imageInsertDate);
    r.text(128, q->objectSetName, sizeof q->objectSetName, "objectSetName");
    q->bsIsLocal = r.u8(132);
    q->objType = r.u8(133);
    q->groupType = r.u8(134);
    q->groupObjId = r.pair(135);
    q->baseObjInfoLen = r.bin(143, q->baseObjInfo, sizeof q->baseObjInfo, "baseObjInfo");
    for (int i = 0; i < 5; ++i) q->baseRestoreOrder[i] = r.u32(147 + 4 * i);
    r.date(167, &q->insDate);
    q->bIsGroupLeader = r.u8(174);
    q->tocSetToken = r.u32(175);
    q->nlsMsgId = r.u32(179);
    r.text(183, q->groupPathName, sizeof q->groupPathName, "groupPathName");
    q->zylType = r.u32(187);
    r.text(191, q->zylInstanceName, sizeof q->zylInstanceName, "zylInstanceName");
    q->bIsZylFile = r.u8(195);
    q->bActivatedb = r.u8(196);
    q->bApplyLogs = r.u8(197);
    q->actionType = r.u32(198);
    r.text(202, q->vrnCfgPath, sizeof q->vrnCfgPath, "vrnCfgPath");
    r.text(206, q->optFilePath, sizeof q->optFilePath, "optFilePath");
    q->qryRespDataLen = r.bin(210, q->qryRespData, sizeof q->qryRespData, "qryRespData");
    q->backDelType = r.u32(214);
    q->eventType = r.u8(226);
    r.text(227, q->requestToken, sizeof q->requestToken, "requestToken");
    q->vssBitMap = r.u32(231);
    r.text(235, q->vssRMSList, sizeof q->vssRMSList, "vssRMSList");
    r.text(239, q->vssRestOpts, sizeof q->vssRestOpts, "vssRestOpts");
    r.date(243, &q->fromDate);
    r.date(250, &q->toDate);
    q->isFromToSet = r.u8(257);
    q->bLockGroup = r.u8(258);
    q->bIsolateGroup = r.u8(259);
    q->bInplace = r.u8(260);
    r.text(261, q->altOrxDbName, sizeof q->altOrxDbName, "altOrxDbName");
    r.text(265, q->altOrxDbPath, sizeof q->altOrxDbPath, "altOrxDbPath");
    r.text(269, q->altOrxdbLogPath, sizeof q->altOrxdbLogPath, "altOrxdbLogPath");
    r.text(273, q->altOrxdbContPath, sizeof q->altOrxdbContPath, "altOrxdbContPath");
    q->bIsFSCaseSensitive = r.u8(277);
    r.text(279, q->fromOwner, sizeof q->fromOwner, "fromOwner");
    q->bInstantRestore = r.u8(283);
    // Runs inside the try block because its reads can throw as well, and it shares result, so an
    // oversized text there is reported like an oversized destination.
    readVmFields(r, q, &result);
  } catch (int c) {
    return c;
  }
  return result;
}

int dicuSendRestoreResp(Sess_o* gui, unsigned msgType, unsigned fsID, const char* srcHL, const char* srcLL,
                        const char* destFS, const char* destHL, const char* destLL, uint64_t fileSize,
                        const char* reopenTime, int resultCode, unsigned short type, unsigned short compGroupType,
                        const char* genericString) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 63, 63);
  p.u16(12, 1);
  p.u16(14, 63);
  p.u32(16, fsID);
  p.text(20, srcHL, 1024);
  p.text(24, srcLL, 255);
  p.text(28, destFS, 1024);
  // A destination path over its limit loses directories in its middle, not its end.
  char shortHL[PATH_WORK_MAX + 1];
  // The null test must come before strlen. A path of 1,024 characters passes unchanged and one of
  // 1,025 is shortened. A path longer than PATH_WORK_MAX does not fit the work buffer, so it skips
  // this step and only the limit given to p.text applies.
  if (destHL && strlen(destHL) > kRestRespPathMax && strlen(destHL) <= PATH_WORK_MAX) {
    snprintf(shortHL, sizeof shortHL, "%s", destHL);
    strCompressPathName(shortHL, kRestRespPathMax);
    // destHL now points into shortHL, so that array has to stay in scope until the text is packed
    // below. Moving its declaration into this block would leave a dangling pointer.
    destHL = shortHL;
  }
  p.text(32, destHL, kRestRespPathMax);
  p.text(36, destLL, 255);
  p.pair(40, fileSize);
  p.u16(48, type);
  p.u16(50, static_cast<unsigned>(resultCode) & 0xFFFFu);
  p.u8(52, msgType & 0xFFu);
  p.text(53, reopenTime, 255);
  p.u16(57, compGroupType);
  p.text(59, genericString, 8193);
  return sendFlush(gui, p, b, diverb::RestoreResp);
}

// Sends the question only; the user's reply is not read here. The time and size of both the source
// and the existing destination go along, so the GUI can show them side by side.
int dicuSendFileExist(Sess_o* gui, const char* serverPath, const char* destFS, const char* destHL,
                      const char* destLL, const nfDate& srcLastMod, uint64_t srcSize, const nfDate& destLastMod,
                      uint64_t destSize, unsigned char replaceFile, int accessDenied, int fileInUse,
                      unsigned short msgType) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 81, 81);
  p.u16(12, 1);
  p.text(14, serverPath, 1024);
  p.text(18, destFS, 1024);
  p.text(22, destHL, 1024);
  p.text(26, destLL, 255);
  p.date(30, srcLastMod);
  p.pair(37, srcSize);
  p.u8(45, replaceFile);
  p.u8(46, accessDenied ? 1 : 0);
  p.u8(47, fileInUse ? 1 : 0);
  p.date(48, destLastMod);
  p.pair(55, destSize);
  p.u16(63, msgType);
  return sendFlush(gui, p, b, diverb::FileExist);
}

// ---- Database backup and guest scan ----------------------------------------------------

int dicuGetBackupDbRequest(Sess_o* gui, char* dbConfigName, unsigned size, unsigned char* backupType,
                           unsigned char* copyType, int* preview) {
  try {
    diReader r(gui->sessGetBufferP(), 21);
    // The text is read first, as it is the field that depends on the variable data. If it throws,
    // the backup type, copy type and preview of the caller are still unchanged. The data is taken
    // to start at 21, right behind the last fixed byte at 20.
    r.text(14, dbConfigName, size, "dbConfigName");
    *backupType = r.u8(18);
    *copyType = r.u8(19);
    *preview = r.u8(20) ? 1 : 0;
  } catch (int c) {
    return c;
  }
  return 0;
}

int dicuSendBackupDbResp(Sess_o* gui, uint64_t totalData) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 23, 23);
  p.u16(12, 1);
  p.pair(14, totalData);
  // The send's code, not 0: an answer the GUI never got is not reported as sent.
  return sendOnly(gui, p, b, diverb::BackupDbResp);
}

// Two readers work on the same buffer because the fields count from different bases. The three
// field descriptors at 16, 20 and 24 take four bytes each, which puts the end of the fixed part at
// 28. User and password are raw bytes, so their lengths are handed back and must be used with
// them.
int dicuGetStartGuestScanRequest(Sess_o* gui, char* domain, unsigned domainSize, char* user, unsigned userSize,
                                 char* password, unsigned passwordSize, unsigned short* userLen,
                                 unsigned short* passwordLen) {
  try {
    // The text counts from the verb's data offset, the two byte fields from the end of
    // the fixed part, whatever that offset says.
    diReader text(gui->sessGetBufferP(), diReader::FromDataOffset{});
    text.text(16, domain, domainSize, "scanDomainName");
    diReader bytes(gui->sessGetBufferP(), 28);
    *userLen = static_cast<unsigned short>(bytes.bin(20, user, userSize, "domainPasswordUser"));
    *passwordLen = static_cast<unsigned short>(bytes.bin(24, password, passwordSize, "scanDomainPassword"));
  } catch (int c) {
    return c;
  }
  // The user is printed with an explicit precision because it is a counted byte field and need not
  // end in a zero. The password is deliberately absent from the trace and should stay out of it.
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetStartGuestScanRequest: domain '%s', user '%.*s'\n", domain,
           static_cast<int>(*userLen), user);
  return 0;
}

int dicuSendStartGuestScanResp(Sess_o* gui, unsigned returnCode) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 24, 24);
  p.u16(12, 1);
  p.u16(14, 24);
  p.u32(16, returnCode);
  p.text(20, DI_NO_SCAN_TOKEN, 13);
  return sendFlush(gui, p, b, diverb::StartGuestScanResp);
}

// ---- Media mount and backup-set volume questions ---------------------------------------

int dicuSendMediaMount(Sess_o* gui, const char* devClassName, const char* volumeName, const char* srcFS,
                       const char* srcHL, const char* srcLL, const char* destFS, const char* destHL,
                       const char* destLL, int skipTapeVolumeSupported) {
  // Source and destination are each sent in three parts under the same limits, 1,024 characters
  // for the first two and 255 for the last. This call does not wait for the reply.
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 63, 63);
  p.u16(12, 1);
  p.text(14, devClassName, 1024);
  p.text(18, volumeName, 1024);
  p.text(22, srcFS, 1024);
  p.text(26, srcHL, 1024);
  p.text(30, srcLL, 255);
  p.text(34, destFS, 1024);
  p.text(38, destHL, 1024);
  p.text(42, destLL, 255);
  p.u8(46, skipTapeVolumeSupported ? 1 : 0);
  return sendFlush(gui, p, b, diverb::MediaMount);
}

// Despite its name this sends the question and fetches nothing. dicuGetVolumeInfoResp then
// receives the reply, so the two have to be called in this order on the same session.
int dicuGetVolumeInfoReq(Sess_o* gui, unsigned char volumeOrder, unsigned char volumeNumber) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 36, 36);
  p.u16(12, 1);
  p.u8(14, volumeOrder);
  p.u8(15, volumeNumber);
  return sendFlush(gui, p, b, diverb::GetVolumeInfo);
}

// Waits for the next verb from the GUI, and a failed receive is passed through diLost before it is
// returned. A reply whose version is not 1 is refused before any output is written.
int dicuGetVolumeInfoResp(Sess_o* gui, unsigned char* volumeType, char* volumeName, unsigned nameSize, int* resp) {
  unsigned char* v = nullptr;
  int rc = diRecv(gui, &v);
  if (rc != 0) return diLost(rc);
  try {
    diReader r(v, 41);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    // The type is held back in a local until the name has been read, so a name that makes the
    // reader throw leaves *volumeType and *resp as they were.
    const unsigned char type = r.u8(14);
    r.text(15, volumeName, nameSize, "volumeName");
    *volumeType = type;
    *resp = r.u16(19);
  } catch (int c) {
    return c;
  }
  return 0;
}

// ---- Encryption key and file-space rename questions -------------------------------------

int dicuSendEncKey(Sess_o* gui, const char* fs, const char* hl, const char* ll) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 42, 42);
  p.u16(12, 1);
  p.text(14, fs, 1024);
  p.text(18, hl, 1024);
  p.text(22, ll, 255);
  // One zero byte follows the data.
  return sendFlush(gui, p, b, diverb::EncryptKey, 1);
}

// Receives the reply to dicuSendEncKey. *resp is set as soon as the version is accepted, but key
// is written only when a key was given and passed every check. A return of 0 alone does not mean
// there is a key: the caller must also compare *resp with DI_KEY_GIVEN.
int dicuGetEncKeyResp(Sess_o* gui, char* key, unsigned short* resp) {
  unsigned char* v = nullptr;
  int rc = diRecv(gui, &v);
  if (rc != 0) return diLost(rc);
  unsigned char verifier[81] = {};
  char clear[DI_KEY_BUFFER] = {};
  // The destructor clears both buffers on each way out, including the early returns and the catch.
  // It gets bare pointers, so the sizes are repeated inside it and must be changed together with
  // the arrays above.
  struct Wipe {
    unsigned char* a;
    char* b;
    ~Wipe() {
      encWipe(a, 81);
      encWipe(b, DI_KEY_BUFFER);
    }
  } wipe{verifier, clear};
  try {
    diReader r(v, 37);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    *resp = r.u16(14);
    // Any other answer is a valid reply without a key, so this is a success and key stays
    // untouched.
    if (*resp != DI_KEY_GIVEN) return 0;
    // This byte tells the two forms apart: non-zero for an enciphered key, zero for one in clear.
    // Both use the same field at 17 and the same 80-byte limit.
    if (r.u8(16) != 0) {
      // A key enciphered under the key and cipher the GUI session agreed at sign-on.
      const unsigned len = r.bin(17, verifier, 80, "keyVerifier");
      int crc = 0;
      Crypto* c = new_Crypto(static_cast<char>(gui->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &crc);
      // The code set by the constructor call is preferred; if it gave none, the null object is
      // reported as lack of memory so that the failure never looks like success.
      if (!c) return crc ? crc : RC_NO_MEMORY;
      unsigned char sessionKey[32] = {};
      // Copies 32 bytes whatever the cipher is, so the session's sign-on key must provide at least
      // that many.
      if (const unsigned char* k = gui->sessGetSignOnKey()) std::memcpy(sessionKey, k, sizeof sessionKey);
      unsigned char plain[96] = {};
      // plainLen goes in as the room available, 96, and comes back as the length produced. That is
      // why it is checked against the buffer size before anything is read from plain.
      unsigned plainLen = sizeof plain;
      crc = c->cipherData(0, sessionKey, verifier, len, plain, &plainLen);
      delete_Crypto(c);
      // The Wipe object does not cover sessionKey or plain, so each is cleared by hand, this one
      // as soon as the cipher is done with it. A new return between here and the end of the block
      // would have to clear plain too.
      encWipe(sessionKey, sizeof sessionKey);
      if (crc == 0 && plainLen > sizeof plain) crc = RC_PROTOCOL;
      // A key with a zero inside would be cut there; one longer than the callers' buffers
      // is refused as a clear one is.
      if (crc == 0 && (diBytesHoldZero(plain, plainLen) || strnlen(reinterpret_cast<char*>(plain), plainLen) >
                                                                 DI_KEY_BUFFER - 1))
        crc = RC_PROTOCOL;
      if (crc == 0) {
        const unsigned n = static_cast<unsigned>(strnlen(reinterpret_cast<char*>(plain), plainLen));
        // n is at most DI_KEY_BUFFER - 1 here, so 63 characters plus the terminator copy 64 bytes
        // and 64 characters have already been refused. The caller's key buffer has to hold
        // DI_KEY_BUFFER bytes, since its size is not passed in.
        std::memcpy(clear, plain, n);
        clear[n] = '\0';
        std::memcpy(key, clear, n + 1);
      }
      encWipe(plain, sizeof plain);
      return crc;
    }
    // A key with a zero inside would be cut there.
    const unsigned n = r.textBin(17, verifier, 80, "keyVerifier");
    // The callers' key buffers hold 63 characters and the terminator.
    if (n > DI_KEY_BUFFER - 1) return RC_PROTOCOL;
    // The key is completed in clear with its terminator and then copied in one piece, so nothing
    // reaches the caller's buffer until the length has been accepted.
    std::memcpy(clear, verifier, n);
    clear[n] = '\0';
    std::memcpy(key, clear, n + 1);
  } catch (int c) {
    return c;
  }
  return 0;
}

// Sends the rename question for one file space and returns the code of the send. The user's
// decision is not received here.
int dicuSendAutoFsRename(Sess_o* gui, const char* fsName) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 34, 34);
  p.u16(12, 1);
  p.text(14, fsName, 1024);
  return sendFlush(gui, p, b, diverb::AutoFsRename);
}
