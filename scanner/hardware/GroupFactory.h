// The library's entry point for the scanner program: the process-wide factory that lists
// the groups, makes the collector of a group, and loads the Hardware section of a
// configuration file (group selection, global and per-group attributes), and on request
// the Processors and QCMs sections.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/base/String.h"
#include "scanner/hardware/KelTable.h"

// One Processor element: its attributes of these names ("" when absent).
class ProcessorInfo {
 public:
  explicit ProcessorInfo(const Node* element);
  virtual ~ProcessorInfo();
  String Manufactor, BrandID, Signature, Type, Family, Model, PCX, Description, TypeEnum;
};

// One QCM element; CoresPerPackage through strtoul base 0 ("1" when absent or empty).
class QCMInfo {
 public:
  explicit QCMInfo(const Node* element);
  virtual ~QCMInfo();
  String Family, CC, NewFamily;
  unsigned long CoresPerPackage;
};

// Keeps the last Processors and QCMs elements of a tree.
class HWParseNodeSink : public NodeSink {
 public:
  HWParseNodeSink();
  HWParseNodeSink(const HWParseNodeSink&) = delete;
  HWParseNodeSink& operator=(const HWParseNodeSink&) = delete;
  int onNodeTree(Node* root) override;
  int onWarning(const String& message, int line) override;
  // -1009.
  int onError(const String& message, int line) override;
  int onCriticalError(const String& message, int line) override;
  ~HWParseNodeSink() override;
  // A copy of the Processors (5) or QCMs (6) element the caller deletes, or null.
  Node* getNode(int section) const;

 private:
  // The reader hands the whole tree to the sink, and the two elements lie inside it:
  // the tree is kept and deleted as one, since deleting the elements apart would free one
  // inside the other or leave the rest of the tree behind.
  Node* tree;
  Node* processorsNode;  // within tree
  Node* qcmsNode;
};

// Reads a file without schema validation.
class HWXmlVepParser {
 public:
  HWXmlVepParser(const String& path, HWParseNodeSink& sink);
  virtual ~HWXmlVepParser();
  String path;
  // 0 read, 1 not opened, else the reader's error count.
  int status;
};

// Orders names by String::compareTo (exact).
struct StringOrder {
  bool operator()(const String& a, const String& b) const { return a.compareTo(b, 0) < 0; }
};

// Section numbers of loadNodeFromFile.
enum { HW_SECTION_HARDWARE = 1, HW_SECTION_PROCESSORS = 5, HW_SECTION_QCMS = 6 };

class GroupFactory {
 public:
  static GroupFactory& getInstance();
  virtual ~GroupFactory();
  GroupFactory(const GroupFactory&) = delete;
  GroupFactory& operator=(const GroupFactory&) = delete;

  // Sets the hardware configuration file's path; true.
  bool initialise();
  // Appends the 19 group names in dictionary order; 0.
  int getAllGroups(std::list<String>& out);
  // A new collector for the exact dictionary name with the configuration's lists
  // attached, or null.  The caller deletes it.
  KelGroup* getGroup(const String& name);
  // A new collector of the group id, or null for an id without one.
  KelGroup* getKELGroup(unsigned long id);
  // Loads a section of a configuration file: 0, -1 without the section, 2 when the
  // parse failed, 5 when the file cannot be opened.  Loads accumulate.
  int loadNodeFromFile(String path, int section);
  void getHWGroupFromNode(const Node* element);
  void getProcessorFromNode(const Node* element);
  void getQCMFromNode(const Node* element);
  void setHWConfigFile();

  std::vector<ProcessorInfo*> m_processorInfos;
  std::vector<QCMInfo*> m_qcmInfos;
  String m_HWConfigFile;
  std::list<String> m_groupNames;
  KelAttrList m_globalAttributes;
  std::map<String, KelAttrList, StringOrder> m_groupAttributes;

  static GroupFactory* singleton;

  // Tests: a factory with empty lists again.
  static void resetForTests();

 private:
  GroupFactory();
};
