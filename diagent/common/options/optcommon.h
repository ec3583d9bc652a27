// The option data the GUI's preferences editor works on: a snapshot of the options files
// (not the store the agent runs with) turned into the GUI option record, the lists shown
// beside it, and the writing of a changed record back into the files statement by
// statement.  One object serves one preferences request on one thread.
//
// Safe forms of this implementation:
//  - secrets never enter the record: a set PASSWORD or VMCPW shows as "****", and "****"
//    sent back means unchanged;
//  - the user options file is written only to the file the agent loaded: another
//    ClusterOptFile path is refused with a message;
//  - every value is checked before it is written (no CR, LF or NUL; no quote inside a
//    quoted value) and every statement is validated by the option store; a refused value
//    keeps its line, reaches the error record and fails the write;
//  - nothing reaches the disk unless every change was accepted, and each file is written
//    whole beside itself and renamed over (optWriteLinesWhole);
//  - the raw-volume query closes its image object but leaves the image plug-in running, so
//    the image operations of other connections go on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagent/common/options/optgui.h"

struct clientOptions;
struct optError;
class optionUserFileClass;
class optionSystemFileClass;

// The GUI's radio of a format option: the stored code when one is set, else the one the
// locale's layout (or separators) corresponds to.  Date 0-6, time 0-4, number 0-5.
int optDateFormatRadio(int stored, const char* localeLayout);
int optTimeFormatRadio(int stored, const char* localeLayout);
int optNumberFormatRadio(int stored, const char* thousandsSeparator, const char* decimalSeparator);

class optionCommonClass {
 public:
  // editSystemFile: 1 edits the system options file's stanza too; current: the store the
  // user options file name (and a pre-parsed server name) are taken from; keepCurrent 1
  // keeps it as the current options (reloaded after a write).
  optionCommonClass(int editSystemFile, clientOptions* current, int keepCurrent);
  ~optionCommonClass();
  optionCommonClass(const optionCommonClass&) = delete;
  optionCommonClass& operator=(const optionCommonClass&) = delete;

  // Refills the working options from the options files; null when a file does not read.
  clientOptions* getClientOptions(optError* error);
  // A new record the caller frees with optGuiDataFree, or null; also fills the file data.
  optCommonGuiData* getCommonGuiData(optError* error);
  int deriveGuiData(clientOptions* options, optCommonGuiData* record);
  int updateClientData(clientOptions* options, optCommonGuiData* record);
  int getBitMasks(optCommonGuiData* record);
  // kind: 1 local, 2 network, 4 removable file systems, 0x10 the third mark (none here);
  // null when none is found or memory runs out.
  osListElement_t* getFileSpaceList(uint16_t kind);
  osListElement_t* getRawVolumeList();
  int getMCInfo(osListElement_t** list, char** defaultMC);
  int getDirMCList(char*** list);
  // The DOMAIN entries no file space of the lists (a null-ended array) contains.
  DomainEntryList* getDomainNotFoundList(DomainEntryList* domain, osListElement_t** lists);
  void printCommonGuiData(optCommonGuiData* record);
  void printLogFrame(optLogFrame* frame);
  int compareStmtList(osListElement_t* a, osListElement_t* b);
  int compareStmtList(listElement_t* a, listElement_t* b);
  void deleteStmtList(osListElement_t* list);
  void deleteStmtList(listElement_t*) {}

  // Writes every change of record against the file data into the options files; 1 when
  // all were written and both files saved.  The refusals are in errors().
  int setCommonGuiData(optCommonGuiData* record, int flag);

  // The write forms of the statement table.
  int setGuiString(optCommonGuiData* record, const char* keyword, const char* text, char* fileText,
                   uint16_t mask, size_t width, int quoted);
  int setOptionString(optCommonGuiData* record, uint16_t mask, const char* statement);
  int setOptionString(optCommonGuiData* record, uint16_t mask, const char* statement, int toUser, int toSystem);
  int appendOptionString(optCommonGuiData* record, uint16_t mask, const char* statement);
  int removeLines(uint16_t mask, const char* keyword, int forced);
  int divideInLinesAndAppend(optCommonGuiData* record, const char* keyword, uint16_t mask, const char* text);
  void isOptionInFile(optCommonGuiData* record, const char* keyword, int* inUser, int* inSystem);

  // One row of the option table (optcommonrow.h): an option's keyword and mask, its
  // field (GuiField: how it is derived and shown in the trace dump), how its change is
  // written (WriteRow), and its places in the write order and the mask table.
  struct OptionRow;
  struct GuiField;
  struct WriteRow;

  // Why values were refused by the last setCommonGuiData, one line each.
  const std::vector<std::string>& errors() const { return refusals; }
  // True when the last setCommonGuiData failed after writing a file it could not put back.
  bool filesLeftChanged() const { return leftChanged; }
  const optCommonGuiData& fileDataRecord() const { return fileData; }
  // The user options file the agent loaded (empty when the option store chose it).
  const char* userFileName() const { return optFileName; }
  // A store that takes the written values and from which the record is derived (the
  // agent sets none).
  void setRefreshOptions(clientOptions* options) { refreshOptions = options; }

  // The option table, in the order of the dump (and of the deriving).
  static const OptionRow kOptionRows[];

 private:
  optCommonGuiData* refreshedRecord();
  // Records a refused value: the message goes to the error log and to errors().
  void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Puts back the files written (user, system) after a failure named by why; 0.
  int putBackFiles(bool user, bool system, const char* why);
  // A statement that may enter a file: no line end or NUL, and validated by the store.
  bool acceptable(const char* statement);
  // Writes the changed rows of the table in order; 0 at the first that fails.
  int writeTable(optCommonGuiData* r, int flag);
  // The option table: the rows in the order of the dump.
  static std::span<const OptionRow> guiFields();
  // The rows that write, in the order they are written.
  static std::span<const OptionRow* const> writeRows();
  // Every width and range the rows carry, into the record.
  static void setBounds(optCommonGuiData& r);
  void printField(const OptionRow& row, optCommonGuiData& r);
  bool writeRow(optCommonGuiData& r, const OptionRow& row, int flag);
  bool put(optCommonGuiData& r, uint16_t mask, const std::string& statement);
  bool writeWordList(optCommonGuiData& r, const char* keyword, char* text, char*& fileText, uint16_t mask);
  bool writeLogFrame(optCommonGuiData& r, const char* nameKeyword, const char* retentionKeyword,
                     const char* maxKeyword, optLogFrame& frame, optLogFrame& fileFrame);
  bool writeInclExclFile(optCommonGuiData& r, const char* keyword, const char* text, char* fileText, uint16_t mask,
                         bool& changed);
  // A schedule or snapshot command: the record's values and the file data's.
  struct Command {
    const char* waitKeyword;
    const char* noWaitKeyword = nullptr;
    uint16_t mask;
    uint16_t noWaitMask = 0;
    const char* text;
    char* fileText;
    int blocked;
    int* fileBlocked;
    const int* wait = nullptr;
    int* fileWait = nullptr;
  };
  bool writeCommand(optCommonGuiData& r, const Command& command);
  // The rows of their own; flag is setCommonGuiData's.
  bool writeServerName(optCommonGuiData& r, int flag);
  bool writeSecurityCrcSkip(optCommonGuiData& r, int flag);
  bool writeTxnByteLimit(optCommonGuiData& r, int flag);
  bool writeErrorLog(optCommonGuiData& r, int flag);
  bool writeVerbose(optCommonGuiData& r, int flag);
  bool writeScroll(optCommonGuiData& r, int flag);
  bool writeWebPorts(optCommonGuiData& r, int flag);
  bool writeManagedServices(optCommonGuiData& r, int flag);
  bool writePassword(optCommonGuiData& r, int flag);
  bool writeMemoryEfficientMode(optCommonGuiData& r, int flag);
  bool writeInclExcl(optCommonGuiData& r, int flag);
  bool writeCompression(optCommonGuiData& r, int flag);
  bool writeDirMC(optCommonGuiData& r, int flag);
  bool writeDomain(optCommonGuiData& r, int flag);
  bool writeImageDomain(optCommonGuiData& r, int flag);
  bool writeVirtualMountPoints(optCommonGuiData& r, int flag);
  bool writeSubfileCache(optCommonGuiData& r, int flag);
  bool writeReplace(optCommonGuiData& r, int flag);
  bool writeClientAddress(optCommonGuiData& r, int flag);
  bool writeScheduleCommands(optCommonGuiData& r, int flag);
  bool writeSchedLog(optCommonGuiData& r, int flag);
  bool writeImageGapSize(optCommonGuiData& r, int flag);
  bool writeFsIdleWait(optCommonGuiData& r, int flag);
  bool writeSnapshotCommands(optCommonGuiData& r, int flag);
  bool writeLanguage(optCommonGuiData& r, int flag);
  bool writeTrace(optCommonGuiData& r, int flag);
  bool writeVmcPassword(optCommonGuiData& r, int flag);

  optionUserFileClass* userFile = nullptr;
  optionSystemFileClass* systemFile = nullptr;
  clientOptions* workingOptions = nullptr;
  clientOptions* refreshOptions = nullptr;
  clientOptions* currentOptions = nullptr;
  optCommonGuiData fileData{};
  int32_t editSystem = 0;
  int32_t clientType = 0;
  char optFileName[1280] = "";
  char serverName[65] = "";
  bool userWritable = false;
  bool systemWritable = false;
  optError* lastError = nullptr;  // the error record of the write in hand (not owned)
  std::vector<std::string> refusals;
  bool leftChanged = false;
};
