#include "common/ba/status/ZccStatusBlock.h"

#include <cstring>
#include <new>
#include <string>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/psdelta.h"
#include "common/ut/base/rc.h"
#include "common/ut/listclass.h"
#include "common/ut/numfmt.h"
#include "common/ut/svc/timer.h"

namespace {

constexpr size_t kNameMax = 2303;  // longer display names are cut to 2,300 and "..."
constexpr size_t kNameCut = 2300;
constexpr uint32_t kDay = 86400;

bool fsNameOnly(cliFuncState_t f) { return f == 14 || f == 15 || f == 21 || f == 22; }

}  // namespace

const char* baFsPrefix(const char* fs, const char* hl) {
  if (!fs) return "";
  if (strcmp(fs, "/") == 0 && (!hl || hl[0] == '\0' || hl[0] == '/')) return "";
  return fs;
}

ZccFailedObj::ZccFailedObj(uint32_t rc, uint32_t msgNum, const char* text, const char* name)
    : rc(rc), msgNum(msgNum), name(StrDup(name ? name : "")), text(StrDup(text ? text : "")) {}

ZccFailedObj::~ZccFailedObj() {
  if (name) ZORFREE(name);
  if (text) ZORFREE(text);
}

ZccMiniStat::~ZccMiniStat() = default;

void MiniStatDestructor(void* record) { delete static_cast<ZccMiniStat*>(record); }

void FailedObjDestructor(void* record) { delete static_cast<ZccFailedObj*>(record); }

ZccStatusBlock::ZccStatusBlock(cliFuncState_t funcState, const char* name)
    : funcState(funcState), name(name && *name ? StrDup(name) : nullptr),
      miniStats(new (std::nothrow) DFcgLinkedList(MiniStatDestructor)),
      failures(new (std::nothrow) DFcgLinkedList(FailedObjDestructor)) {
  switch (funcState) {
    case 4: case 5: case 6: case 8: case 22: case 36: case 41:
      compressionPct = -999;
      break;
    default:
      break;
  }
  if ((funcState == 0 || funcState == 1 || funcState == 25 || funcState == 26 || funcState == 43) &&
      psDeltaCompressSupported())
    flaggedPath = 1;
  GetTod(&startTime);
}

ZccStatusBlock::~ZccStatusBlock() {
  delete miniStats;
  delete failures;
  if (name) ZORFREE(name);
  if (errMsgId) ZORFREE(errMsgId);
}

void ZccStatusBlock::ccAddDeltaStats(ZccTaskletStatus* t) {
  if (!t) return;
  MutexDescGuard hold(t->mutex, MutexDescGuard::Kind::nested);
  if (t->miniStat) miniCopies.push_back(*t->miniStat);
  assignedCount += t->assignedCount;
  inspectedCount += t->processedCount;
  doneCount += t->backedUpCount;
  // The output reads failedCount on the message loop's thread while consumers add here.
  __atomic_fetch_add(&failedCount, t->failedCount, __ATOMIC_RELAXED);
  failedFlaggedCount += t->failedFlaggedCount;
  deletedCount += t->deletedCount;
  transferTime += t->transferTime;
  transferBytes += t->transferBytes;
  for (int i = 0; i < 4; ++i) lanFree[i] += t->lanFree[i];
  assignedBytes += t->assignedBytes;
  expiredCount += t->expiredCount;
  rebindCount += t->rebindCount;
  attribUpdateCount += t->attribUpdateCount;
  journalCount += t->journalCount;
  highBitCount += t->highBitCount;
  compressedBytes += t->compressedBytes;
  uncompressedBytes += t->uncompressedBytes;
  flaggedBytes += t->flaggedBytes;
  flaggedCount += t->flaggedCount;
  cacheAdded += t->cacheAdded;
  cacheExamined += t->cacheExamined;
  cacheAddState = t->cacheAddState;
  cacheExamineState = t->cacheExamineState;
  waitTime += t->waitTime;
  processedBytes += t->processedBytes;
  for (int i = 0; i < 4; ++i) dedupCounters[i] += t->counters[i];
  timeCounter += t->timeCounter;
  snapDiffCount += t->snapDiffCount;
  subfileCount += t->subfileCount;
  subfileBytes[0] += t->subfileBytes[0];
  subfileBytes[1] += t->subfileBytes[1];
  dedupFileCount += t->dedupFileCount;
  rc155Value += t->rc155Value;
  totalRetries += t->totalRetries;
  t->ccClearDeltas();
}

void ZccStatusBlock::ccCalcGeneralStats() {
  nfDate clock{};
  dsTimerCalcElapsedTime(&clock, &endTime, &startTime);
  // The byte of the hours wraps; the elapsed time itself does not.
  struct timeval end = endTime;
  const double us = SubTod(&end, &startTime);
  const uint64_t secs = us > 0 ? static_cast<uint64_t>(us / 1e6) : 0;
  elapsedHours = static_cast<uint8_t>(secs / 3600);
  elapsedMinutes = static_cast<uint8_t>(secs % 3600 / 60);
  elapsedSeconds = static_cast<uint8_t>(secs % 60);
  elapsed = us - waitTime;

  if (dedupCounters[0] == 0) {
    compressionPct = compressedBytes == 0 ? 0 : 100 - static_cast<int32_t>(Percent64(compressedBytes, uncompressedBytes));
    dedupReduction = 0;
  } else {
    dedupReduction = static_cast<int32_t>(numReductionRatioX10k(dedupCounters[0], dedupCounters[1]));
    compressionPct = dedupCounters[2] == 0 || dedupCounters[3] == 0
                         ? 0
                         : 100 - static_cast<int32_t>(Percent64(dedupCounters[3], dedupCounters[2]));
  }

  subfileRatio = subfileBytes[0] == 0 ? 0 : 100 - static_cast<int32_t>(Percent64(subfileBytes[1], subfileBytes[0]));

  if ((funcState == 14 || funcState == 15 || funcState == 21 || funcState == 43) && compressedBytes != 0 &&
      compressedBytes < transferBytes) {
    dataReduction = static_cast<int32_t>(
        numReductionRatioX10k(compressedBytes > processedBytes ? compressedBytes : processedBytes, compressedBytes));
  } else if (transferBytes == 0 && uncompressedBytes != 0) {
    dataReduction = 0;
  } else {
    dataReduction = static_cast<int32_t>(
        numReductionRatioX10k(transferBytes > processedBytes ? transferBytes : processedBytes, transferBytes));
  }

  flaggedReduction = 100 - static_cast<int32_t>(Percent64(uncompressedBytes, flaggedBytes));
  networkGauge = static_cast<int32_t>(numCalcXferPercentage(numCalcOnlyXferRate(transferBytes, transferTime), 5000));
  aggregateGauge = static_cast<int32_t>(numCalcXferPercentage(numCalcOnlyXferRate(transferBytes, elapsed), 5000));
}

ZccMiniStat* ZccStatusBlock::ccAddMiniStat() {
  if (!miniStats) return nullptr;
  auto* m = new (std::nothrow) ZccMiniStat;
  if (!m) return nullptr;
  if (!miniStats->InsertAtBottom(m)) {
    delete m;
    return nullptr;
  }
  return m;
}

void ZccStatusBlock::ccDeleteMiniStat(ZccMiniStat* record) {
  if (!miniStats || !record) return;
  DFccAbstractCompare identity;
  if (DFcgAbstractListItem* item = miniStats->FindItem(record, &identity)) miniStats->DeleteItem(item);
}

void ZccStatusBlock::ccAddFailure(cliFuncState_t f, uint32_t rc, uint32_t msgNum, const char* fs, const char* hl,
                                  const char* ll) {
  if (rc == RC_EXCLUDED || rc == RC_SKIP || rc == 153 || !failures) return;
  const char* prefix = baFsPrefix(fs, hl);
  std::string display;
  if (fsNameOnly(f)) {
    display = fs ? fs : "";
  } else {
    display = std::string(prefix) + (hl ? hl : "") + (ll ? ll : "");
    if (display.size() > kNameMax) {
      display.resize(kNameCut);
      display += "...";
    }
  }
  char* text = nullptr;
  nlMessage(&text, msgNum, prefix, hl ? hl : "", ll ? ll : "", ZccRCMap::CodeInsert(static_cast<int>(rc)).text);
  if (!text) return;
  auto* e = new (std::nothrow) ZccFailedObj(rc, msgNum, text, display.c_str());
  ZORFREE(text);
  if (!e) return;
  if (!e->ok() || !failures->InsertAtBottom(e)) delete e;
}

namespace {

// Copies of every failure of from appended to to.
void copyFailures(DFcgLinkedList* from, DFcgLinkedList* to) {
  if (!from || !to) return;
  for (DFcgLinkItem* i = from->GetHead(); i; i = i->next) {
    auto* f = static_cast<ZccFailedObj*>(i->data);
    auto* c = new (std::nothrow) ZccFailedObj(f->rc, f->msgNum, f->text, f->name);
    if (!c) continue;
    if (!c->ok() || !to->InsertAtBottom(c)) delete c;
  }
}

}  // namespace

void ZccStatusBlock::ccGetStat(StatusBlock* o) {
  if (!o) return;
  o->assigned = assignedCount;
  o->inspected = inspectedCount;
  o->done = doneCount;
  o->failed = failedCount;
  o->deleted = deletedCount;
  o->elapsedHours = elapsedHours;
  o->elapsedMinutes = elapsedMinutes;
  o->elapsedSeconds = elapsedSeconds;
  o->elapsed = elapsed;
  o->transferTime = transferTime;
  o->transferBytes = transferBytes;
  o->processedBytes = processedBytes;
  for (int i = 0; i < 4; ++i) o->lanFree[i] = lanFree[i];
  o->assignedBytes = assignedBytes;
  o->expired = expiredCount;
  o->rebind = rebindCount;
  o->attribUpdate = attribUpdateCount;
  o->journal = journalCount;
  o->highBit = highBitCount;
  o->highBitMode = highBitMode;
  o->compressedBytes = compressedBytes;
  o->uncompressedBytes = uncompressedBytes;
  o->flaggedBytes = flaggedBytes;
  o->flaggedCount = flaggedCount;
  o->cacheAdded = cacheAdded;
  o->cacheExamined = cacheExamined;
  o->cacheAddState = cacheAddState;
  o->cacheExamineState = cacheExamineState;
  o->dedup1 = dedupCounters[0];
  o->dedup2 = dedupCounters[1];
  o->snapDiffCount = snapDiffCount;
  o->subfileCount = subfileCount;
  o->subfileBytes[0] = subfileBytes[0];
  o->subfileBytes[1] = subfileBytes[1];
  o->dedupFileCount = dedupFileCount;
  o->waitTime = waitTime;
  if (!o->failures) o->failures = new (std::nothrow) DFcgLinkedList(FailedObjDestructor);
  copyFailures(failures, o->failures);
}

void ZccStatusBlock::ccSetStat(StatusBlock* in) {
  if (!in) return;
  assignedCount = in->assigned;
  inspectedCount = in->inspected;
  doneCount = in->done;
  failedCount = in->failed;
  deletedCount = in->deleted;
  elapsedHours = in->elapsedHours;
  elapsedMinutes = in->elapsedMinutes;
  elapsedSeconds = in->elapsedSeconds;
  elapsed = in->elapsed;
  transferTime = in->transferTime;
  transferBytes = in->transferBytes;
  processedBytes = in->processedBytes;
  for (int i = 0; i < 4; ++i) lanFree[i] = in->lanFree[i];
  assignedBytes = in->assignedBytes;
  expiredCount = in->expired;
  rebindCount = in->rebind;
  attribUpdateCount = in->attribUpdate;
  journalCount = in->journal;
  highBitCount = in->highBit;
  compressedBytes = in->compressedBytes;
  uncompressedBytes = in->uncompressedBytes;
  flaggedBytes = in->flaggedBytes;
  flaggedCount = in->flaggedCount;
  cacheAdded = in->cacheAdded;
  cacheExamined = in->cacheExamined;
  cacheAddState = in->cacheAddState;
  cacheExamineState = in->cacheExamineState;
  dedupCounters[0] = in->dedup1;
  dedupCounters[1] = in->dedup2;
  snapDiffCount = in->snapDiffCount;
  subfileCount = in->subfileCount;
  subfileBytes[0] = in->subfileBytes[0];
  subfileBytes[1] = in->subfileBytes[1];
  dedupFileCount = in->dedupFileCount;
  waitTime = in->waitTime;
  if (funcState == 43) {
    // The next elapsed time covers both parts: the start moves back by the copied time.
    const double e = in->elapsed > 0 ? in->elapsed : 0;
    long secs = static_cast<long>(e / 1e6);
    long usecs = static_cast<long>(e - static_cast<double>(secs) * 1e6);
    if (startTime.tv_sec < secs) startTime.tv_sec += kDay;
    startTime.tv_sec -= secs;
    if (startTime.tv_usec < usecs) {
      startTime.tv_usec += 1000000;
      startTime.tv_sec -= 1;
    }
    startTime.tv_usec -= usecs;
  }
  if (in->failures) {
    copyFailures(in->failures, failures);
    delete in->failures;
    in->failures = nullptr;
  }
}

void ZccStatusBlock::ccSetErrMsgId(const char* id) {
  if (errMsgId) ZORFREE(errMsgId);
  errMsgId = StrDup(id);
}
