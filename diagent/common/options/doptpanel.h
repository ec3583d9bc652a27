// The panels of the options XML document: each panel class binds one page of the GUI
// option record and writes it as one element of the document, or reads the element of a
// parsed document back over the page.  DOptPanelBase holds the typed saves and reads that
// write and read one value as one element; DOptCommonGuiData holds every panel.
//
// Writing: DOptCommonGuiData(record).WriteToXML(document) on a write-mode document.
// Reading: DOptCommonGuiData(record, document) on a parsed document positioned on its
// root; only values the document marks available="yes" replace the record's, lists are
// replaced by what the document holds.  A panel element the document lacks is skipped.
// Errors of the document object (cTextException) pass through.
#pragma once

#include <cstdint>
#include <string>

#include "diagent/common/options/optgui.h"
#include "shared/xml/xmlutil/xmlutil.h"

struct LinkedList_t;

// Element and attribute names.
#define DOPT_NAME(id, text) extern const std::string coStr##id;
#include "diagent/common/options/doptnames.def"
#undef DOPT_NAME

class DOptPanelBase {
 public:
  // Typed saves: one element named name under the current node.  bare: no available,
  // type or maxlength attribute (list items).  mask 0: available="no" only.
  void SaveString(cXML_Utility& xml, const std::string& name, const char* value, unsigned int maxLength,
                  unsigned short mask, int bare, int base64);
  void SaveBool(cXML_Utility& xml, const std::string& name, int value, unsigned short mask, int bare);
  void SaveUInt(cXML_Utility& xml, const std::string& name, unsigned int value, unsigned int min, unsigned int max,
                unsigned short mask);
  void SaveInt(cXML_Utility& xml, const std::string& name, int value, int min, int max, unsigned short mask);
  void SaveDomainEntry(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                       DomainEntryList* list, unsigned short mask, int base64);
  void SaveOsListElement(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                         osListElement_t* list, unsigned short mask, unsigned int maxLength, int base64);
  void SaveListElement(cXML_Utility& xml, const std::string& name, const std::string& itemName,
                       listElement_t* list, unsigned short mask, unsigned int maxLength, int base64);
  void SaveLinkedList(cXML_Utility& xml, const std::string& name, const std::string& itemName, LinkedList_t* list,
                      unsigned short mask, unsigned int maxLength, int base64);
  void SaveStringList(cXML_Utility& xml, const std::string& name, const std::string& itemName, const char* list,
                      unsigned short mask, unsigned int maxLength, int base64);

  // Typed reads of the named child of the current node.  A string read into a field of
  // capacity bytes refuses a longer text (the field keeps its value, the refusal is
  // logged).  A string or number replaces its field only when the element is available.
  void ReadString(const cXML_Utility& xml, const std::string& name, char* dest, size_t capacity);
  template <size_t N>
  void ReadString(const cXML_Utility& xml, const std::string& name, char (&dest)[N]) {
    ReadString(xml, name, dest, N);
  }
  void ReadBool(const cXML_Utility& xml, const std::string& name, int& dest);
  // A number element: a missing or unavailable one leaves dest as it is; an empty one, or
  // one whose text begins with no number, stores dflt; otherwise the number the text
  // begins with.  A number dest cannot hold (a negative one for unsigned dest too) refuses
  // the document (cTextException naming the field and the value): cut or wrapped it would
  // be written as another number.
  void ReadUInt(const cXML_Utility& xml, const std::string& name, unsigned short& dest, unsigned short dflt = 0);
  void ReadUInt(const cXML_Utility& xml, const std::string& name, unsigned int& dest, unsigned int dflt = 0);
  void ReadInt(const cXML_Utility& xml, const std::string& name, int& dest, int dflt = 0);
  void ReadInt(const cXML_Utility& xml, const std::string& name, short& dest, short dflt = 0);
  // A number for its caller's range check, read in 64 bits: true when the element is
  // available (text: its text).  Empty, or beginning with no number: dflt.  A number below
  // 0 or past 64 bits reads as the largest value, which no range holds.
  static bool ReadWide(const cXML_Utility& xml, const std::string& name, uint64_t& dest, std::string* text,
                       uint64_t dflt = 0);
  void ReadDomainEntry(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                       DomainEntryList*& list);
  void ReadOsListElement(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                         osListElement_t*& list);
  void ReadListElement(const cXML_Utility& xml, const std::string& name, const std::string& itemName,
                       listElement_t*& list);
  void ReadStringList(const cXML_Utility& xml, const std::string& name, const std::string& itemName, char*& list);

 protected:
  // A choice among count alternatives: the list of count "true" items and the selection.
  void SaveChoice(cXML_Utility& xml, const std::string& listName, const std::string& selName, unsigned int count,
                  int selected, unsigned short mask, bool signedSelection);

 public:
  // True when the named child exists and says available="yes"; enters it then.
  static bool EnterAvailable(const cXML_Utility& xml, const std::string& name);
  // The current node's text, decoded when it says encoding="base64"; a Base64 text that
  // optDecodeGuiBase64 refuses throws cTextException.
  static std::string ItemText(const cXML_Utility& item);
};

// Decodes a Base64 text of the GUI in place.  False, the text unchanged, when it cannot be
// decoded or its bytes hold a zero byte before their last other byte (the text would end
// there); zero bytes after the last other byte only end the text.
bool optDecodeGuiBase64(std::string& text);

// Texts of the values that go through ReadNodeData: false with dflt when the text is
// missing or does not begin with a number of the type.
template <class T, class U>
bool ReadNodeData(const cXML_Utility& xml, T& dest, U dflt);
template <class T, class U>
bool ReadNodeData(const cXML_Utility& xml, const std::string& name, T& dest, U dflt);
template <class T>
void SaveNodeAttribute(cXML_Utility& xml, const std::string& name, T value);
template <class T>
void SaveDataToNode(cXML_Utility& xml, T value);

class DOptLogFrame : public DOptPanelBase {
 public:
  explicit DOptLogFrame(optLogFrame& part) : p(part) {}
  DOptLogFrame(optLogFrame& part, const cXML_Utility& element);
  virtual ~DOptLogFrame() = default;
  virtual void WriteToXML(cXML_Utility& xml, const std::string& name);

 private:
  optLogFrame& p;
};

#define DOPT_PANEL_CLASS(Class, Part)                  \
  class Class : public DOptPanelBase {                 \
   public:                                             \
    explicit Class(Part& part);                        \
    Class(Part& part, const cXML_Utility& element);    \
    virtual ~Class() = default;                        \
    virtual void WriteToXML(cXML_Utility& xml);        \
                                                       \
   private:                                            \
    Part& p;                                           \
    DOPT_PANEL_EXTRA_##Class                           \
  };

#define DOPT_PANEL_EXTRA_DOptGeneralPanel                                                                       \
  DOptLogFrame errorLog;                                                                                        \
                                                                                                                \
 public:                                                                                                        \
  void SaveAutoFsRename(cXML_Utility& xml, const std::string& listName, const std::string& selName, int count, \
                        int selected, unsigned short mask);                                                     \
  void ReadAutoFsRename(const cXML_Utility& xml);
#define DOPT_PANEL_EXTRA_DOptCmdLinePanel
#define DOPT_PANEL_EXTRA_DOptWebClientPanel
#define DOPT_PANEL_EXTRA_DOptBackupPanel
#define DOPT_PANEL_EXTRA_DOptRestorePanel
#define DOPT_PANEL_EXTRA_DOptSchedModeFrame                                                                    \
 public:                                                                                                       \
  void SaveSessionInit(cXML_Utility& xml, const std::string& listName, const std::string& selName,            \
                       unsigned int count, unsigned int selected, unsigned short mask);                        \
  void ReadSessionInit(const cXML_Utility& xml);
#define DOPT_PANEL_EXTRA_DOptSchedulerPanel \
  DOptSchedModeFrame modeFrame;             \
  DOptLogFrame schedLog;
#define DOPT_PANEL_EXTRA_DOptImageSnapshotPanel
#define DOPT_PANEL_EXTRA_DOptCommPanel              \
 public:                                            \
  void SaveCommMethod(cXML_Utility& xml);           \
  void ReadCommMethod(const cXML_Utility& xml);     \
  void SaveActiveDirectoryInfo(cXML_Utility& xml);
#define DOPT_PANEL_EXTRA_DOptTcpipPanel                                                                        \
 public:                                                                                                       \
  void SaveSSLRequired(cXML_Utility& xml, const std::string& listName, const std::string& selName,            \
                       unsigned int count, unsigned int selected, unsigned short mask);                        \
  void ReadSSLRequired(const cXML_Utility& xml);
#define DOPT_PANEL_EXTRA_DOptNlsPanel                                                                           \
  char* languages = nullptr;                                                                                    \
                                                                                                                \
 public:                                                                                                        \
  void SaveNlsRadio(cXML_Utility& xml, const std::string& listName, const std::string& selName,                \
                    unsigned int count, unsigned int selected, unsigned short mask);                            \
  void ReadNlsRadio(const cXML_Utility& xml, const std::string& listName, const std::string& selName,          \
                    unsigned int count, unsigned int& dest);                                                    \
  void SaveLangList(cXML_Utility& xml, const std::string& listName, const std::string& selName, char* language, \
                    unsigned short mask);                                                                       \
  void ReadLangList(const cXML_Utility& xml, const std::string& listName, const std::string& selName,          \
                    char* language);
#define DOPT_PANEL_EXTRA_DOptInclExclPanel                                                            \
 public:                                                                                              \
  void ReadListElement(const cXML_Utility& xml, const std::string& name, const std::string& itemName, \
                       listElement_t*& list);
#define DOPT_PANEL_EXTRA_DOptDiagnosticPanel
#define DOPT_PANEL_EXTRA_DOptAuthPanel
#define DOPT_PANEL_EXTRA_DOptHsmPanel
#define DOPT_PANEL_EXTRA_DOptPerformanceTuningPanel
#define DOPT_PANEL_EXTRA_DOptVmBackupPanel
#define DOPT_PANEL_EXTRA_DOptDedupPanel

DOPT_PANEL_CLASS(DOptGeneralPanel, optGeneralPanel)
DOPT_PANEL_CLASS(DOptCmdLinePanel, optCmdLinePanel)
DOPT_PANEL_CLASS(DOptWebClientPanel, optWebClientPanel)
DOPT_PANEL_CLASS(DOptBackupPanel, optBackupPanel)
DOPT_PANEL_CLASS(DOptRestorePanel, optRestorePanel)
DOPT_PANEL_CLASS(DOptSchedModeFrame, optSchedModeFrame)
DOPT_PANEL_CLASS(DOptSchedulerPanel, optSchedulerPanel)
DOPT_PANEL_CLASS(DOptImageSnapshotPanel, optImageSnapshotPanel)
DOPT_PANEL_CLASS(DOptCommPanel, optCommPanel)
DOPT_PANEL_CLASS(DOptTcpipPanel, optTcpipPanel)
DOPT_PANEL_CLASS(DOptNlsPanel, optNlsPanel)
DOPT_PANEL_CLASS(DOptInclExclPanel, optInclExclPanel)
DOPT_PANEL_CLASS(DOptDiagnosticPanel, optDiagnosticPanel)
DOPT_PANEL_CLASS(DOptAuthPanel, optAuthPanel)
DOPT_PANEL_CLASS(DOptHsmPanel, optHsmPanel)
DOPT_PANEL_CLASS(DOptPerformanceTuningPanel, optPerformanceTuningPanel)
DOPT_PANEL_CLASS(DOptVmBackupPanel, optVmBackupPanel)
DOPT_PANEL_CLASS(DOptDedupPanel, optDedupPanel)

class DOptCommonGuiData : public DOptPanelBase {
 public:
  explicit DOptCommonGuiData(optCommonGuiData& record);
  // document: positioned on the root "Options".
  DOptCommonGuiData(optCommonGuiData& record, const cXML_Utility& document);
  virtual ~DOptCommonGuiData() = default;
  virtual void WriteToXML(cXML_Utility& document);
  // The choices of the document outside their lists (each refused, its field unchanged).
  unsigned refusedChoices() const { return refusedChoices_; }

 private:
  optCommonGuiData& record;
  unsigned refusedChoices_ = 0;
};

// A new list of copies of the texts in reverse order (null for an empty list).
listElement_t* getReversedList(listElement_t* list);
