#include "scanner/fsscan/fscommon/MergeSort.h"

#include <memory>
#include <string>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/SysSync.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"

NaturalMergeSort::NaturalMergeSort(Compare compare, Read read, Write write, Peek peek, Release release) {
  if (compare && read && write && peek && release) {
    compare_ = compare;
    read_ = read;
    write_ = write;
    peek_ = peek;
    release_ = release;
  } else {
    compare_ = nullptr;
    read_ = nullptr;
    write_ = nullptr;
    peek_ = nullptr;
    release_ = nullptr;
  }
}

void* NaturalMergeSort::readRecord(AbstractFile* file) {
  void* record = nullptr;
  read_(file, &record);
  return record;
}

void* NaturalMergeSort::peekRecord(AbstractFile* file) {
  void* record = nullptr;
  if (peek_(file, &record)) return record;
  if (record) release_(record);
  return nullptr;
}

// Copies the rest of the current run of from to to.
bool NaturalMergeSort::copyRun(AbstractFile* from, AbstractFile* to) {
  void* last = readRecord(from);
  if (!last) return true;
  bool ok = write_(to, last);
  for (;;) {
    void* next = peekRecord(from);
    if (!next) break;
    bool ends = compare_(last, next, endOfRun_, flag_);
    release_(next);
    if (ends) break;
    release_(last);
    last = readRecord(from);
    if (!last) return ok;
    ok = write_(to, last) && ok;
  }
  release_(last);
  return ok;
}

bool NaturalMergeSort::distribute(AbstractFile* in, AbstractFile* a, AbstractFile* b) {
  AbstractFile* to = a;
  bool ok = true;
  for (;;) {
    void* head = peekRecord(in);
    if (!head) break;
    release_(head);
    ok = copyRun(in, to) && ok;
    to = to == a ? b : a;
  }
  return ok;
}

bool NaturalMergeSort::mergeRuns(AbstractFile* a, AbstractFile* b, AbstractFile* out) {
  bool ok = true;
  void* ha = peekRecord(a);
  void* hb = peekRecord(b);
  while (ha && hb) {
    AbstractFile* from = compare_(ha, hb, merge_, flag_) ? a : b;
    release_(ha);
    release_(hb);
    void* taken = readRecord(from);
    if (!taken) break;
    ok = write_(out, taken) && ok;
    void* next = peekRecord(from);
    bool ended = !next || compare_(taken, next, endOfRun_, flag_);
    if (next) release_(next);
    release_(taken);
    if (ended) {
      ok = copyRun(from == a ? b : a, out) && ok;
      return ok;
    }
    ha = peekRecord(a);
    hb = peekRecord(b);
  }
  if (ha) release_(ha);
  if (hb) release_(hb);
  return ok;
}

bool NaturalMergeSort::sort(const wchar_t* fileName, int order, int flag) {
  FS_TRACE_MAX("NaturalMergeSort::sort", "NaturalMergeSort::sort - entering... [%S]\n", fileName ? fileName : L"");
  if (!compare_ || !fileName) return false;
  if (order == 1) {
    endOfRun_ = FS_OP_GT;
    merge_ = FS_OP_LE;
  } else if (order == 2) {
    endOfRun_ = FS_OP_LT;
    merge_ = FS_OP_GE;
  } else {
    return false;
  }
  flag_ = flag;
  std::unique_ptr<AbstractMmFile> file(SysFactory::createMmFile(fileName));
  if (!file || !file->open()) return false;
  FS_TRACE_MAX("NaturalMergeSort::sort", "NaturalMergeSort::sort - file to sort opened!\n");
  std::wstring nameA = std::wstring(fileName) + L".a", nameB = std::wstring(fileName) + L".b";
  FS_TRACE_MAX("NaturalMergeSort::sort", "NaturalMergeSort::sort - first tmp file is [%S]\n", nameA.c_str());
  FS_TRACE_MAX("NaturalMergeSort::sort", "NaturalMergeSort::sort - second tmp file is [%S]\n", nameB.c_str());
  bool ok = true;
  passes_ = 0;
  for (;;) {
    std::unique_ptr<AbstractMmFile> a(SysFactory::createMmFile(nameA.c_str()));
    std::unique_ptr<AbstractMmFile> b(SysFactory::createMmFile(nameB.c_str()));
    if (!a || !b || !a->create() || !b->create()) {
      ok = false;
      break;
    }
    file->seek(0, FS_SEEK_SET);
    if (!distribute(file.get(), a.get(), b.get())) {
      ok = false;
      break;
    }
    a->seek(0, FS_SEEK_SET);
    b->seek(0, FS_SEEK_SET);
    file->close();
    if (!file->create()) {
      ok = false;
      break;
    }
    int runs = 0;
    for (;;) {
      void* ha = peekRecord(a.get());
      void* hb = peekRecord(b.get());
      if (ha) release_(ha);
      if (hb) release_(hb);
      if (ha && hb) {
        ok = mergeRuns(a.get(), b.get(), file.get()) && ok;
      } else if (ha) {
        ok = copyRun(a.get(), file.get()) && ok;
      } else if (hb) {
        ok = copyRun(b.get(), file.get()) && ok;
      } else {
        break;
      }
      ++runs;
    }
    a->close();
    b->close();
    passes_ = runs;
    if (!ok || runs <= 1) break;
    file->seek(0, FS_SEEK_SET);
  }
  file->close();
  removeFile(nameA.c_str());
  removeFile(nameB.c_str());
  return ok;
}
