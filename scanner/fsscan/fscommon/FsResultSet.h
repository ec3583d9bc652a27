// Result sets: a producer appends file records through a writer and the consumer reads
// them back through a reader, in memory or through a private temporary file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scanner/fsscan/fscommon/FsFileInfo.h"
#include "scanner/fsscan/fscommon/FsSerializator.h"

class FsResultSetWriter {
 public:
  virtual ~FsResultSetWriter() = default;
  // 0, or -1 when the record could not be stored.
  virtual int addRecord(const wchar_t* path, const wchar_t* name, uint64_t size, uint32_t attributes,
                        const wchar_t* md5, uint32_t crc32, uint32_t q32);
  virtual int addRecord(const FsFileInfo& record) = 0;
  virtual int close() = 0;
};

class FsResultSetReader {
 public:
  virtual ~FsResultSetReader() = default;
  virtual void moveFirst() = 0;
  virtual bool getNext(FsFileInfo& record) = 0;
  virtual bool sort(unsigned field, unsigned op, bool caseSensitive) = 0;
  virtual bool setBookmark() = 0;
  virtual bool toBookmark() = 0;
};

class FsResultSet {
 public:
  virtual ~FsResultSet() = default;
  // Made on the first call; the reader then belongs to the caller, the writer is closed.
  virtual FsResultSetReader* getReader() = 0;
  // Made on the first call, owned by the result set.
  virtual FsResultSetWriter* getWriter() = 0;
};

class FsResultSetWriter_OnVector : public FsResultSetWriter {
 public:
  explicit FsResultSetWriter_OnVector(std::vector<FsFileInfo>* records) : records_(records) {}
  using FsResultSetWriter::addRecord;
  int addRecord(const FsFileInfo& record) override;
  int close() override { return 0; }

 private:
  std::vector<FsFileInfo>* records_;  // not owned
};

class FsResultSetReader_OnVector : public FsResultSetReader {
 public:
  explicit FsResultSetReader_OnVector(std::vector<FsFileInfo>* records) : records_(records) {}
  ~FsResultSetReader_OnVector() override { delete records_; }
  void moveFirst() override { next_ = 0; }
  bool getNext(FsFileInfo& record) override;
  bool sort(unsigned, unsigned, bool) override { return false; }
  bool setBookmark() override { return false; }
  bool toBookmark() override { return false; }

 private:
  std::vector<FsFileInfo>* records_;  // owned
  unsigned next_ = 0;
};

class FsResultSet_OnVector : public FsResultSet {
 public:
  FsResultSet_OnVector() : records_(new std::vector<FsFileInfo>()) {}
  FsResultSet_OnVector(const FsResultSet_OnVector&) = delete;
  FsResultSet_OnVector& operator=(const FsResultSet_OnVector&) = delete;
  ~FsResultSet_OnVector() override;
  FsResultSetReader* getReader() override;
  FsResultSetWriter* getWriter() override;

 private:
  std::vector<FsFileInfo>* records_;  // handed to the reader
  FsResultSetReader* reader_ = nullptr;
  FsResultSetWriter* writer_ = nullptr;
};

class FsResultSetWriter_OnFile : public FsResultSetWriter {
 public:
  // A null name gives a writer that refuses every record.
  explicit FsResultSetWriter_OnFile(const char* fileName);
  ~FsResultSetWriter_OnFile() override;
  using FsResultSetWriter::addRecord;
  int addRecord(const FsFileInfo& record) override;
  int close() override;

 private:
  FsSerializator_OnFile* serializer_ = nullptr;  // owns the file
};

class FsResultSetReader_OnFile : public FsResultSetReader {
 public:
  // Removes the file when destroyed.
  explicit FsResultSetReader_OnFile(const char* fileName);
  ~FsResultSetReader_OnFile() override;
  void moveFirst() override;
  bool getNext(FsFileInfo& record) override;
  bool sort(unsigned field, unsigned op, bool caseSensitive) override;
  bool setBookmark() override;
  bool toBookmark() override;

 private:
  void closeFile();
  std::string name_;
  long bookmark_ = 0;
  FsSerializator_OnFile* serializer_ = nullptr;
  AbstractMmFile* file_ = nullptr;  // owned through the serializer
};

class FsResultSet_OnFile : public FsResultSet {
 public:
  // A private temporary file (mode 0600, TMPDIR unless set-uid, else /tmp).
  FsResultSet_OnFile();
  FsResultSet_OnFile(const FsResultSet_OnFile&) = delete;
  FsResultSet_OnFile& operator=(const FsResultSet_OnFile&) = delete;
  ~FsResultSet_OnFile() override;
  FsResultSetReader* getReader() override;
  FsResultSetWriter* getWriter() override;
  const char* fileName() const { return name_; }

 private:
  char* name_ = nullptr;  // new[], or null when no file could be made
  FsResultSetReader* reader_ = nullptr;
  FsResultSetWriter* writer_ = nullptr;
};

// Clean-up handlers a program can run, for instance on a fatal signal.
class FsResourceManager {
 public:
  using Handler = void (*)(int code, void* data);
  static FsResourceManager& getInstance();
  void addCleanupHandler(Handler handler, void* data);
  // The newest registration of handler with data.
  void removeCleanupHandler(Handler handler, void* data);
  // Every handler, newest first; the list stays.
  void invokeCleanupHandlers(int code);
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<std::pair<Handler, void*>> handlers_;  // newest first
};

// With a non-zero code, removes the temporary file named by data.
void deleteFile_CleanupHandler(int code, void* data);
