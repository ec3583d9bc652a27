#include "scanner/fsscan/fscommon/FsResultSet.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/MergeSort.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/SysSync.h"
#include "scanner/fsscan/fscommon/WideText.h"

int FsResultSetWriter::addRecord(const wchar_t* path, const wchar_t* name, uint64_t size, uint32_t attributes,
                                 const wchar_t* md5, uint32_t crc32, uint32_t q32) {
  FsFileInfo r;
  r.setFilePath(path);
  r.setFileName(name);
  r.setMD5(md5);
  r.setFileSize(size);
  r.setFileAttr(attributes);
  r.setCRC32(crc32);
  r.setQ32(q32);
  return addRecord(r);
}

int FsResultSetWriter_OnVector::addRecord(const FsFileInfo& record) {
  if (!records_) return -1;
  records_->push_back(record);
  return 0;
}

bool FsResultSetReader_OnVector::getNext(FsFileInfo& record) {
  if (!records_ || next_ >= records_->size()) return false;
  record = (*records_)[next_++];
  return true;
}

FsResultSet_OnVector::~FsResultSet_OnVector() {
  delete writer_;
  if (!reader_) delete records_;
}

FsResultSetReader* FsResultSet_OnVector::getReader() {
  if (!reader_) {
    if (writer_) writer_->close();
    reader_ = new FsResultSetReader_OnVector(records_);
  }
  return reader_;
}

FsResultSetWriter* FsResultSet_OnVector::getWriter() {
  if (!writer_) writer_ = new FsResultSetWriter_OnVector(records_);
  return writer_;
}

namespace {

std::wstring wideName(const char* name) { return toWide(name); }

}  // namespace

FsResultSetWriter_OnFile::FsResultSetWriter_OnFile(const char* fileName) {
  if (!fileName) return;
  AbstractMmFile* f = SysFactory::createMmFile(wideName(fileName).c_str());
  // The name is a fresh private file: open it as it is rather than make it again.
  if (!f || !f->open()) {
    delete f;
    return;
  }
  serializer_ = new FsSerializator_OnFile(f, true);
}

FsResultSetWriter_OnFile::~FsResultSetWriter_OnFile() { close(); }

int FsResultSetWriter_OnFile::addRecord(const FsFileInfo& record) {
  if (!serializer_) return -1;
  return record.saveObject(*serializer_);
}

int FsResultSetWriter_OnFile::close() {
  delete serializer_;
  serializer_ = nullptr;
  return 0;
}

FsResultSetReader_OnFile::FsResultSetReader_OnFile(const char* fileName) : name_(fileName ? fileName : "") {}

FsResultSetReader_OnFile::~FsResultSetReader_OnFile() {
  closeFile();
  if (!name_.empty()) unlink(name_.c_str());
}

void FsResultSetReader_OnFile::closeFile() {
  delete serializer_;
  serializer_ = nullptr;
  file_ = nullptr;
}

void FsResultSetReader_OnFile::moveFirst() {
  closeFile();
  if (name_.empty()) return;
  AbstractMmFile* f = SysFactory::createMmFile(wideName(name_.c_str()).c_str());
  if (!f || !f->open()) {
    delete f;
    return;
  }
  file_ = f;
  serializer_ = new FsSerializator_OnFile(f, true);
}

bool FsResultSetReader_OnFile::getNext(FsFileInfo& record) {
  if (!serializer_) return false;
  return record.loadObject(*serializer_) == 0;
}

bool FsResultSetReader_OnFile::setBookmark() {
  if (!file_) return false;
  bookmark_ = file_->tell();
  return true;
}

bool FsResultSetReader_OnFile::toBookmark() {
  if (!file_ || !serializer_) return false;
  serializer_->reset();
  file_->seek(bookmark_, FS_SEEK_SET);
  return true;
}

namespace {

// The sort's view of records: one serializer per call over the file handed in.
unsigned g_sortField = 0;

bool sortCompare(const void* a, const void* b, unsigned op, int cs) {
  return static_cast<const FsFileInfo*>(a)->compare(*static_cast<const FsFileInfo*>(b), static_cast<int>(g_sortField),
                                                    op, cs != 0);
}

void sortRead(AbstractFile* f, void** record) {
  FsSerializator_OnFile s(f, false);
  FsFileInfo* r = new FsFileInfo();
  if (r->loadObject(s) == 0) {
    *record = r;
    return;
  }
  delete r;
  *record = nullptr;
}

bool sortWrite(AbstractFile* f, const void* record) {
  FsSerializator_OnFile s(f, false);
  return static_cast<const FsFileInfo*>(record)->saveObject(s) == 0;
}

bool sortPeek(AbstractFile* f, void** record) {
  long at = f->tell();
  sortRead(f, record);
  f->seek(at, FS_SEEK_SET);
  return *record != nullptr;
}

void sortRelease(void* record) { delete static_cast<FsFileInfo*>(record); }

}  // namespace

bool FsResultSetReader_OnFile::sort(unsigned field, unsigned op, bool caseSensitive) {
  FS_TRACE_MID("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - entering...\n");
  if (field < FSF_PATH || field > FSF_SIZE) {
    FS_TRACE_MID("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - exiting...\n");
    return false;
  }
  closeFile();
  std::wstring wide = wideName(name_.c_str());
  FS_TRACE_MAX("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - file name is %S\n", wide.c_str());
  NaturalMergeSort sorter(sortCompare, sortRead, sortWrite, sortPeek, sortRelease);
  FS_TRACE_MAX("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - naturalMergeSort object created!\n");
  g_sortField = field;
  // op is the order: 1 ascending, 2 descending.
  bool ok = sorter.sort(wide.c_str(), static_cast<int>(op), caseSensitive ? 1 : 0);
  FS_TRACE_MAX("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - file sorted!\n");
  FS_TRACE_MID("FsResultSetReader_OnFile::sort", "FsResultSetReader_OnFile::sort - exiting...\n");
  return ok;
}

FsResourceManager& FsResourceManager::getInstance() {
  static FsResourceManager instance;
  return instance;
}

void FsResourceManager::addCleanupHandler(Handler handler, void* data) {
  handlers_.insert(handlers_.begin(), std::make_pair(handler, data));
}

void FsResourceManager::removeCleanupHandler(Handler handler, void* data) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->first == handler && it->second == data) {
      handlers_.erase(it);
      return;
    }
  }
}

void FsResourceManager::invokeCleanupHandlers(int code) {
  std::vector<std::pair<Handler, void*>> copy = handlers_;
  for (const auto& h : copy) h.first(code, h.second);
}

void deleteFile_CleanupHandler(int code, void* data) {
  if (!code || !data) return;
  FS_TRACE_MIN("::deleteFile_CleanupHandler", "Cleanup handler invoked (code: %d), deleting temp file: %s\n", code,
               static_cast<const char*>(data));
  unlink(static_cast<const char*>(data));
}

namespace {

// The system's temporary folder first, made as a private new file (a name there is known
// to every user), then numbered names in the working folder and in /tmp.
char* resultFileName() {
  std::string name = std::string(P_tmpdir) + "/fsqXXXXXX";
  int fd = mkstemp(name.data());
  if (fd >= 0) {
    close(fd);
    char* out = new (std::nothrow) char[name.size() + 1];
    if (out) memcpy(out, name.c_str(), name.size() + 1);
    return out;
  }
  char* out = createNumberedFile("./fsq_", 20000);
  return out ? out : createNumberedFile("/tmp/fsq_", 20000);
}

}  // namespace

FsResultSet_OnFile::FsResultSet_OnFile() {
  name_ = resultFileName();
  FS_TRACE_MAX("FsResultSet_OnFile::FsResultSet_OnFile", "The temp file name is: %s\n", name_ ? name_ : "");
  if (!name_) {
    FS_TRACE_MIN("FsResultSet_OnFile::FsResultSet_OnFile", "Exiting due to null temp file name: %s\n", strerror(errno));
    exit(41);
  }
  FS_TRACE_MAX("FsResultSet_OnFile::FsResultSet_OnFile", "name ok: %s\n", name_);
  FsResourceManager::getInstance().addCleanupHandler(deleteFile_CleanupHandler, name_);
}

FsResultSet_OnFile::~FsResultSet_OnFile() {
  delete writer_;
  if (name_) {
    if (!reader_) unlink(name_);
    FsResourceManager::getInstance().removeCleanupHandler(deleteFile_CleanupHandler, name_);
  }
  delete[] name_;
}

FsResultSetReader* FsResultSet_OnFile::getReader() {
  if (!reader_) {
    if (writer_) writer_->close();
    reader_ = new FsResultSetReader_OnFile(name_);
  }
  return reader_;
}

FsResultSetWriter* FsResultSet_OnFile::getWriter() {
  if (!writer_) writer_ = new FsResultSetWriter_OnFile(name_);
  return writer_;
}
