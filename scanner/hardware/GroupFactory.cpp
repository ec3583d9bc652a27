#include "scanner/hardware/GroupFactory.h"

#include <stdio.h>
#include <stdlib.h>

#include "scanner/base/File.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/frontends/config/XmlVepParser.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/logging/wrapper/Tracer.h"

namespace {

const char kUnit[] = "com/GroupFactory";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

bool Named(const Node* n, const wchar_t* name) { return n && n->kind() == 0 && n->m_Name.compareTo(name) == 0; }

// The element's children (none for a text node or a childless element).
const NodeList* ChildrenOf(const Node* n) {
  NodeList* children = nullptr;
  if (!n || n->getChildren(&children) != 0) return nullptr;
  return children;
}

String Attribute(const Node* n, const wchar_t* name) {
  String value;
  n->m_Attributes->getEntry(String(name), value);
  return value;
}

int Report(const char* method, Tracer::Level level, const String& message, int line, int result) {
  Trace t(Tracer::getInstance(Tracer::COMMON), method);
  t.setLevel(level);
  t << "Message is " << message << " at line " << line << Trace::endm;
  return result;
}

}  // namespace

// ---- configuration records

ProcessorInfo::ProcessorInfo(const Node* element) {
  if (!Named(element, L"Processor")) return;
  Manufactor = Attribute(element, L"Manufactor");
  BrandID = Attribute(element, L"BrandID");
  Signature = Attribute(element, L"Signature");
  Type = Attribute(element, L"Type");
  Family = Attribute(element, L"Family");
  Model = Attribute(element, L"Model");
  PCX = Attribute(element, L"PCX");
  Description = Attribute(element, L"Description");
  TypeEnum = Attribute(element, L"TypeEnum");
}

ProcessorInfo::~ProcessorInfo() {}

QCMInfo::QCMInfo(const Node* element) : CoresPerPackage(0) {
  if (!Named(element, L"QCM")) return;
  Family = Attribute(element, L"Family");
  CC = Attribute(element, L"CC");
  NewFamily = Attribute(element, L"NewFamily");
  String cores = Attribute(element, L"CoresPerPackage");
  if (cores.length() == 0) cores = String(L"1");
  CoresPerPackage = strtoul(cores, nullptr, 0);
}

QCMInfo::~QCMInfo() {}

// ---- the non-validating parser

HWParseNodeSink::HWParseNodeSink() : tree(nullptr), processorsNode(nullptr), qcmsNode(nullptr) {}

HWParseNodeSink::~HWParseNodeSink() { delete tree; }

// Every element, parent before children: the last Processors and QCMs elements are kept.
int HWParseNodeSink::onNodeTree(Node* root) {
  if (!root) return 0;
  if (root != tree) delete tree;
  tree = root;
  processorsNode = qcmsNode = nullptr;
  Trace t(Tracer::getInstance(Tracer::COMMON), "HWParseNodeSink::onNodeTree");
  NodeList pending;
  pending.push_back(root);
  while (!pending.empty()) {
    Node* node = pending.front();
    pending.pop_front();
    t << "Node name is " << node->m_Name << Trace::endm;
    if (Named(node, L"QCMs")) {
      qcmsNode = node;
      t << "QCM node stored" << Trace::endm;
    }
    if (Named(node, L"Processors")) {
      processorsNode = node;
      t << "Processor node stored" << Trace::endm;
    }
    const NodeList* children = ChildrenOf(node);
    if (children && !children->empty()) {
      pending.insert(pending.begin(), children->begin(), children->end());
    } else if (node->kind() == 0) {
      t << "no children" << Trace::endm;
    }
  }
  return 0;
}

int HWParseNodeSink::onWarning(const String& message, int line) {
  return Report("HWParseNodeSink::onWarning", Tracer::LEVEL_WARNING, message, line, 0);
}
int HWParseNodeSink::onError(const String& message, int line) {
  return Report("HWParseNodeSink::onError", Tracer::LEVEL_ERROR, message, line, -1009);
}
int HWParseNodeSink::onCriticalError(const String& message, int line) {
  return Report("HWParseNodeSink::onCriticalError", Tracer::LEVEL_FATAL, message, line, -1009);
}

Node* HWParseNodeSink::getNode(int section) const {
  const Node* n = section == HW_SECTION_PROCESSORS ? processorsNode : section == HW_SECTION_QCMS ? qcmsNode : nullptr;
  return n ? n->copy() : nullptr;
}

HWXmlVepParser::HWXmlVepParser(const String& p, HWParseNodeSink& sink) : path(p), status(0) {
  Trace t(Tracer::getInstance(Tracer::COMMON), "HWXmlVepParser::HWXmlVepParser");
  FILE* f = fopen(path, "rb");
  if (!f) {
    status = 1;
    t.setLevel(Tracer::LEVEL_ERROR);
    t << "Error opening the configuration file " << path << Trace::endm;
    return;
  }
  fclose(f);
  // The reader's settings of the validating parse with validation off and no schema.
  NodeReader reader(sink);
  reader.m_ValidationMode = 2;
  reader.m_Switch1 = true;
  reader.m_Switch2 = false;
  reader.m_Switch3 = true;
  status = reader.process(path, 2);
}

HWXmlVepParser::~HWXmlVepParser() {}

// ---- the factory

GroupFactory* GroupFactory::singleton = nullptr;

GroupFactory::GroupFactory() {}

GroupFactory::~GroupFactory() {
  for (ProcessorInfo* p : m_processorInfos) delete p;
  for (QCMInfo* q : m_qcmInfos) delete q;
}

GroupFactory& GroupFactory::getInstance() {
  if (!singleton) singleton = new GroupFactory();
  return *singleton;
}

void GroupFactory::resetForTests() {
  delete singleton;
  singleton = nullptr;
}

bool GroupFactory::initialise() {
  Hw()->traceMidEntry(__LINE__, kUnit, "initialise", "hardware ");
  setHWConfigFile();
  Hw()->traceMidExit(__LINE__, kUnit, "initialise", "hardware");
  return true;
}

void GroupFactory::setHWConfigFile() {
  Hw()->traceMidEntry(__LINE__, kUnit, "setHWConfigFile()", "hardware");
  String file = VepCfg::getKey(String(L"hwscanner.config_file"));
  String dir = VepCfg::getKey(String(L"config_dir"));
  m_HWConfigFile = dir;
  m_HWConfigFile.concat(File::pathSeparator);
  m_HWConfigFile.concat(file.length() == 0 ? String(L"VepHWConfig.xml") : file);
  Hw()->traceMidExit(__LINE__, kUnit, "setHWConfigFile()", "hardware m_HWConfigFile = %s",
                     (const char*)m_HWConfigFile);
}

int GroupFactory::getAllGroups(std::list<String>& out) {
  Hw()->traceMidEntry(__LINE__, kUnit, "getAllGroups", "hardware ");
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g) {
    out.push_back(String(g->name));
    Hw()->traceMAX(__LINE__, kUnit, "getAllGroups", "hardware group = %s", g->name);
  }
  Hw()->traceMidExit(__LINE__, kUnit, "getAllGroups", "hardware result=%d", 0);
  return 0;
}

KelGroup* GroupFactory::getGroup(const String& name) {
  Hw()->traceMidEntry(__LINE__, kUnit, "getGroup", "hardware groupName=%s", (const char*)name);
  unsigned long id = getGroupIdFromName(name);
  KelGroup* group = id ? getKELGroup(id) : nullptr;
  if (group) group->setAttributeLists(&m_globalAttributes, &m_groupAttributes[name]);
  Hw()->traceMidExit(__LINE__, kUnit, "getGroup", "hardware groupId=%ld", static_cast<long>(id));
  return group;
}

KelGroup* GroupFactory::getKELGroup(unsigned long id) {
  Hw()->traceMidEntry(__LINE__, kUnit, "getKELGroup()", "hardware %s %d", "Table id =", static_cast<int>(id));
  KelGroup* group = nullptr;
  switch (id) {
    case KEL_GROUP_PROCESSOR: group = new ProcessorGroup(); break;
    case KEL_GROUP_PHYSICAL_PROCESSOR: group = new PhysicalProcessorGroup(); break;
    case KEL_GROUP_OPERATING_SYSTEM: group = new OperatingSystemGroup(); break;
    case KEL_GROUP_LPAR: group = new LParGroup(); break;
    case KEL_GROUP_COMPONENTID: group = new ComponentIDGroup(); break;
    case KEL_GROUP_MEMORY: group = new MemoryGroup(); break;
    case KEL_GROUP_KEYBOARD: group = new KeyboardGroup(); break;
    case KEL_GROUP_REGIONAL: group = new RegionalGroup(); break;
    case KEL_GROUP_UNIX_SYSTEM_PARAMS: group = new UnixSystemParamsGroup(); break;
    case KEL_GROUP_SCAN_INFO: group = new ScanInfoGroup(); break;
    case KEL_GROUP_CPU_METER: group = new CpuMeterGroup(); break;
    case KEL_GROUP_UNIX_CPU_METER: group = new UnixCpuMeterGroup(); break;
    case KEL_GROUP_VIRTUAL_MACHINE: group = new VirtualMachineGroup(); break;
    case KEL_GROUP_PARTITION: group = new PartitionGroup(); break;
    case KEL_GROUP_PCI_DEVICE: group = new PCIDeviceGroup(); break;
    case KEL_GROUP_IP_ADDRESS: group = new IpAddressGroup(); break;
    case KEL_GROUP_NETWORK_ADAPTER: group = new NetworkAdapterGroup(); break;
    case KEL_GROUP_IPV6_ADDRESS: group = new Ipv6AddressGroup(); break;
    case KEL_GROUP_STORAGE: group = new StorageGroup(); break;
    default: break;
  }
  Hw()->traceMidExit(__LINE__, kUnit, "getKELGroup()", "hardware %s %d", "Finished group =", static_cast<int>(id));
  return group;
}

int GroupFactory::loadNodeFromFile(String path, int section) {
  const char* m = "loadNodeFromFile()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware Open config file %s for read", (const char*)path);
  int result = 0;
  FILE* f = fopen(path, "r");
  if (!f) {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware ERROR! Failed to open file %s for reading", (const char*)path);
    result = 5;
  } else {
    fclose(f);
  }
  if (result == 0 && section == HW_SECTION_HARDWARE) {
    ParseNodeSink sink;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After ParseNodeSink()");
    XmlVepParser parser(path, sink);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After new XmlVepParser()");
    Node* node = sink.getNode(VEP_SECTION_HARDWARE);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After sink->getNode()");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s is %d", "vepparser status", parser.m_Status);
    if (parser.m_Status != 0) {
      Hw()->traceMIN(__LINE__, kUnit, m, "hardware ERROR! Failed to parse the xmlfile %s", (const char*)path);
      result = 2;
    } else if (!node) {
      result = -1;
    } else {
      getHWGroupFromNode(node);
    }
    delete node;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After parsing config file %s", (const char*)path);
  } else if (result == 0 && (section == HW_SECTION_PROCESSORS || section == HW_SECTION_QCMS)) {
    HWParseNodeSink sink;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After HWParseNodeSink()");
    HWXmlVepParser parser(path, sink);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After new HWXmlVepParser()");
    Node* node = sink.getNode(section);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After sink->getNode()");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s is %d", "vepparser status", parser.status);
    if (parser.status != 0) {
      Hw()->traceMIN(__LINE__, kUnit, m, "hardware ERROR! Failed to parse the xmlfile %s", (const char*)path);
      result = 2;
    } else if (!node) {
      result = -1;
    } else if (section == HW_SECTION_QCMS) {
      getQCMFromNode(node);
    } else {
      getProcessorFromNode(node);
    }
    delete node;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After parsing config file %s", (const char*)path);
  } else if (result == 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware After parsing config file %s", (const char*)path);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware return =%d", result);
  return result;
}

void GroupFactory::getHWGroupFromNode(const Node* element) {
  if (!element) return;
  const char* m = "getHWGroupFromNode()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  // Hardware elements nest: their walk keeps its own stack, children in document order.
  std::list<const Node*> pending{element};
  while (!pending.empty()) {
    const Node* n = pending.front();
    pending.pop_front();
    if (Named(n, L"Hardware")) {
      String key, value;
      for (int i = 0; n->m_Attributes->getEntry(i, key, value) == 0; ++i) {
        m_globalAttributes.push_back(std::make_pair(key, value));
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware get global attribute %s=%s", (const char*)key,
                       (const char*)value);
      }
      if (const NodeList* children = ChildrenOf(n)) pending.insert(pending.begin(), children->begin(), children->end());
    } else if (Named(n, L"Group")) {
      String name, key, value;
      KelAttrList attributes;
      for (int i = 0; n->m_Attributes->getEntry(i, key, value) == 0; ++i) {
        if (key.compareTo(L"Name") == 0) {
          name = value;
          m_groupNames.push_back(name);
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "add a new element to the group...");
        } else {
          attributes.push_back(std::make_pair(key, value));
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware get group attribute %s=%s", (const char*)key,
                         (const char*)value);
        }
      }
      if (name.length() > 0) m_groupAttributes[name] = attributes;
    }
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware");
}

namespace {

// One record per child named item of an element named list, appended to out.
template <class Info>
void AddChildren(const Node* element, const wchar_t* list, const wchar_t* item, std::vector<Info*>& out,
                 const char* method) {
  Hw()->traceMidEntry(__LINE__, kUnit, method, "hardware");
  const NodeList* children = Named(element, list) ? ChildrenOf(element) : nullptr;
  if (children) {
    for (const Node* c : *children) {
      if (!Named(c, item)) continue;
      out.push_back(new Info(c));
      Hw()->traceMAX(__LINE__, kUnit, method, "hardware add a new element");
    }
  }
  Hw()->traceMidExit(__LINE__, kUnit, method, "hardware");
}

}  // namespace

void GroupFactory::getProcessorFromNode(const Node* element) {
  AddChildren(element, L"Processors", L"Processor", m_processorInfos, "getProcessorFromNode()");
}

void GroupFactory::getQCMFromNode(const Node* element) {
  AddChildren(element, L"QCMs", L"QCM", m_qcmInfos, "getQCMFromNode()");
}
