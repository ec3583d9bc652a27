#include "scanner/frontends/api/VepHw.h"

#include <stdlib.h>

#include <new>

#include "scanner/frontends/api/ScannerRun.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepContext.h"
#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/XMLParser.h"
#include "scanner/frontends/api/XmlText.h"

const HwGroupRow HW_groupTable[] = {
    {1, "ComponentID", L"ComponentID"},
    {2, "Processor", L"Processor"},
    {3, "Memory", L"Memory"},
    {4, "Operating System", L"OperatingSystem"},
    {5, "Storage", L"Storage"},
    {6, "IP Address", L"IPAddress"},
    {7, "Network Adapter", L"NetworkAdapter"},
    {8, "Disk Partition", L"DiskPartition"},
    {9, "Pointing Device", L"PointingDevice"},
    {10, "Keyboard", L"Keyboard"},
    {11, "Logical Drive", L"LogicalDrive"},
    {12, "IPX Address", L"IPXAddress"},
    {13, "Video", L"Video"},
    {14, "Printer", L"Printer"},
    {15, "Regional", L"Regional"},
    {16, "System Enclosure", L"SystemEnclosure"},
    {19, "UNIX System Params", L"UNIXSystemParams"},
    {20, "Scan Info", L"ScanInfo"},
    {21, "PC System Params", L"PCSystemParams"},
    {22, "Serial Port", L"SerialPort"},
    {23, "Parallel Port", L"ParallelPort"},
    {24, "SMBIOS", L"SMBIOS"},
    {25, "Software Packages", L"SoftwarePackages"},
    {26, "Installed Patches", L"InstalledPatches"},
    {27, "Partition", L"Partition"},
    {28, "USB Device", L"USBDevice"},
    {29, "PCI Device", L"PCIDevice"},
    {30, "Modem", L"Modem"},
    {31, "Memory Modules", L"MemoryModules"},
    {32, "Monitor", L"Monitor"},
    {34, "Lpar", L"Lpar"},
    {35, "Service Info", L"ServiceInfo"},
    {36, "User Account Info", L"UserAccountInfo"},
    {37, "Last Logged User", L"LastLoggedUser"},
    {38, "Screen Saver Info", L"ScreenSaverInfo"},
    {39, "Operating System CSIDL", L"OperatingSystemCSIDL"},
    {40, "WinCluster", L"WinCluster"},
    {41, "WinClusterNode", L"WinClusterNode"},
    {42, "OXUCluster", L"OXUCluster"},
    {43, "OXUClusterNode", L"OXUClusterNode"},
    {44, "PhysicalProcessor", L"PhysicalProcessor"},
    {45, "HostComponentID", L"HostComponentID"},
    {46, "CpuMeter", L"CpuMeter"},
    {47, "UnixCpuMeter", L"UnixCpuMeter"},
    {48, "WinCpuMeter", L"WinCpuMeter"},
    {49, "VirtualMachine", L"VirtualMachine"},
    {50, "VirtualMachineGuest", L"VirtualMachineGuest"},
    {51, "IPv6 Address", L"IPv6Address"},
    {HW_GROUP_COUNT, nullptr, nullptr},
};

namespace {

const char kRun[] = "VEP_hw_run";

const HwGroupRow* RowOf(int id) {
  for (const HwGroupRow* r = HW_groupTable; r->id != HW_GROUP_COUNT; ++r)
    if (r->id == id) return r;
  return nullptr;
}

bool InRange(int id) { return id >= 1 && id <= 51; }

// Both maps with an empty entry for every id.
void EmptyResults(VEPHwCtx* ctx) {
  HW_cleanFields(ctx->groupFields);
  ctx->groupData.clear();
  ctx->groupFields.clear();
  for (int id = 0; id < HW_GROUP_COUNT; ++id) {
    ctx->groupData[id];
    ctx->groupFields[id];
  }
}

std::wstring Text(const String& s) { return std::wstring(s.getBuffer(), static_cast<size_t>(s.length())); }

}  // namespace

bool HW_writeData(VEPHwCtx*, FILE* stream, const std::string& text) {
  return stream && fwrite(text.data(), 1, text.size(), stream) == text.size();
}

int HW_generateHWConfigFile(VEPHwCtx* ctx, const std::wstring& path) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  FILE* f = path.empty() ? nullptr : fopen(TemporaryDir::WStringToString(path).c_str(), "w");
  if (!f) return VEP_HW_ERR_CONFIG;
  std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
      "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n",
      "    <VEP>\n",
      "\t\t<Hardware version=\"1.0\">\n",
  };
  for (const HwGroupRow* r = HW_groupTable; r->id != HW_GROUP_COUNT; ++r)
    if (ctx->groupEnabled[r->id] == 1)
      lines.push_back("\t\t<Group Name=\"" + Utf8(XmlEscaped(TemporaryDir::StringToWString(r->displayName))) +
                      "\"/>\n");
  lines.insert(lines.end(), {"\t\t</Hardware>\n", "    </VEP>\n", "</QRN>\n"});
  bool ok = true;
  for (const std::string& l : lines)
    if (!(ok = HW_writeData(ctx, f, l))) break;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    ctx->log->traceMIN("generateHWConfigFile()", "Error during write [%S]", path.c_str());
    return VEP_HW_ERR_CONFIG;
  }
  return VEP_OK;
}

int HW_getGroupId(const std::wstring& name) {
  for (const HwGroupRow* r = HW_groupTable; r->id != HW_GROUP_COUNT; ++r)
    if (name == r->elementName) return r->id;
  return -1;
}

void HW_cleanFields(std::map<int, std::vector<const wchar_t**>>& fields) {
  for (int id = 0; id < HW_GROUP_COUNT; ++id) {
    auto it = fields.find(id);
    if (it == fields.end()) continue;
    for (const wchar_t** names : it->second) free(names);
    it->second.clear();
  }
}

int HW_parseHWField(VEPHwCtx* ctx, const Node* field, std::wstring& value) {
  NodeList* children = nullptr;
  if (field->getChildren(&children) != 0 || !children) return VEP_OK;
  for (const Node* c : *children) {
    if (c->kind() != 1) {
      ctx->log->traceMIN("parseHWField()", "Error: unrecognized format of value in field [%S]",
                         field->m_Name.getBuffer());
      return VEP_HW_ERR_OUTPUT;
    }
    value += Text(c->m_Name);
  }
  return VEP_OK;
}

int HW_parseHWGroup(VEPHwCtx* ctx, HwInstance& instance, const Node* group) {
  NodeList* children = nullptr;
  if (group->getChildren(&children) != 0 || !children) return VEP_OK;
  for (const Node* c : *children) {
    if (c->kind() != 0) return VEP_HW_ERR_OUTPUT;
    std::wstring value;
    if (int rc = HW_parseHWField(ctx, c, value)) return rc;
    instance.emplace_back(Text(c->m_Name), value);
  }
  return VEP_OK;
}

int HW_parseHWData(VEPHwCtx* ctx, const Node* root) {
  NodeList* children = nullptr;
  if (!root || root->getChildren(&children) != 0) {
    ctx->log->traceMIN(kRun, "Error during a parse, no root data");
    return VEP_HW_ERR_OUTPUT;
  }
  int read = 0;
  static const NodeList kNone;
  for (const Node* c : children ? *children : kNone) {
    if (c->kind() != 0) return VEP_HW_ERR_OUTPUT;
    const std::wstring name = Text(c->m_Name);
    int id = HW_getGroupId(name);
    if (id < 0) {
      ctx->log->traceMIN(kRun, "Error: No such group [%S]", name.c_str());
      return VEP_HW_ERR_OUTPUT;
    }
    HwInstance instance;
    if (int rc = HW_parseHWGroup(ctx, instance, c)) return rc;
    // The field-name array first: an instance is kept only together with its array, so
    // that both sequences stay index for index.
    const wchar_t** names = nullptr;
    if (!instance.empty()) {
      names = static_cast<const wchar_t**>(malloc(instance.size() * sizeof *names));
      if (!names) {
        ctx->log->traceMIN(kRun, "Error: no memory for the fields of group [%S]", name.c_str());
        return VEP_HW_ERR_OUTPUT;
      }
    }
    std::deque<HwInstance>& kept = ctx->groupData[id];
    kept.push_back(std::move(instance));
    const HwInstance& stored = kept.back();
    for (size_t i = 0; i < stored.size(); ++i) names[i] = stored[i].first.c_str();
    ctx->groupFields[id].push_back(names);
    ++read;
  }
  ctx->log->traceMAX(kRun, "Parse finish. %d groups successfully retrieved", read);
  return VEP_OK;
}

extern "C" int VEP_hw_init(VEPCtx* parent, VEPlogCallback callback, void* userData, VEPHwCtx** hwHandle) {
  if (!parent) return VEP_ERR_NULL_CONTEXT;
  if (!hwHandle) return VEP_HW_ERR_NULL_ARGUMENT;
  VEPHwCtx* ctx = new (std::nothrow) VEPHwCtx();
  if (!ctx) {
    *hwHandle = nullptr;
    return VEP_ERR_ALLOCATION;
  }
  ctx->parent = parent;
  ctx->location = parent->location;
  ctx->log = new VEPlog(VEPLOG_HARDWARE, callback, userData);
  const wchar_t* base = parent->tempDir ? parent->tempDir->getBasePath() : nullptr;
  ctx->tempDir = new TemporaryDir(ctx->log, base);
  EmptyResults(ctx);
  ctx->lastReturnCode = -1;
  if (ctx->tempDir->init(L"hwsurvey") != 0)
    ctx->log->traceMAX("VEP_hw_init", "Can't create temporary DIR: %S", base ? base : L"(null)");
  *hwHandle = ctx;
  return VEP_OK;
}

extern "C" int VEP_hw_setopt(VEPHwCtx* ctx, int option, unsigned char enable) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (enable != 0 && enable != 1) return VEP_ERR_VALUE;
  if (InRange(option)) {
    ctx->log->traceMAX("VEP_hw_setopt", "Setting opt: [%d=%s]", option, enable ? "true" : "false");
    ctx->groupEnabled[option] = enable;
  } else if (option == 0) {
    ctx->log->traceMAX("VEP_hw_setopt", "Setting all opts: [%s]", enable ? "true" : "false");
    for (unsigned char& e : ctx->groupEnabled) e = enable;
  } else {
    return VEP_HW_ERR_GROUP;
  }
  ctx->lastReturnCode = -1;
  return VEP_OK;
}

extern "C" int VEP_hw_run(VEPHwCtx* ctx) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  std::wstring configPath;
  if (ctx->tempDir->getTmpFile(configPath, L"config", L".xml") != 0) configPath.clear();
  EmptyResults(ctx);
  ctx->log->traceMAX(kRun, "Generating config file: [%S]", configPath.c_str());
  ctx->lastReturnCode = -1;
  if (HW_generateHWConfigFile(ctx, configPath) != 0) {
    ctx->log->traceMIN(kRun, "Config file creation error");
    return VEP_HW_ERR_CONFIG;
  }
  std::wstring outPath;
  if (ctx->tempDir->getTmpFile(outPath, L"out_", L".xml") != 0) outPath.clear();
  // The command line is split at blanks outside double quotes: a program folder with a
  // blank, or a path with a quote, would make it name another program or other files.
  if (ctx->location.find(L' ') != std::wstring::npos ||
      (ctx->location + configPath + outPath).find(L'"') != std::wstring::npos) {
    ctx->log->traceMIN(kRun, "The scanner folder [%S] or a file name cannot be passed on a command line",
                       ctx->location.c_str());
    return VEP_HW_ERR_SCANNER;
  }
  const std::wstring command = ctx->location + L"/hwsurvey -c \"" + configPath + L"\" -o \"" + outPath + L"\"";
  const std::string environment = ScannerEnvironment(TemporaryDir::WStringToString(ctx->location));
  ctx->log->traceMAX(kRun, "Executing VEP [%S]", command.c_str());
  int code = -1;
  if (RunScanner(ctx->log, kRun, command, environment, code) == SCANNER_NOT_STARTED) {
    ctx->log->traceMIN(kRun, "Execution of command failed..");
    ctx->lastReturnCode = -1;
    return VEP_HW_ERR_SCANNER;
  }
  ctx->lastReturnCode = code;
  if (code != 0) {
    ctx->log->traceMIN(kRun, "Exit code: %d (ERROR)", code);
    return VEP_HW_ERR_SCANNER;
  }
  ctx->log->traceMAX(kRun, "Exit code: %d (OK)", code);
  ctx->log->traceMAX(kRun, "Parsing XML file");
  int rc;
  {
    XMLParser parser(ctx->log, outPath);
    rc = parser.result > 0 ? VEP_HW_ERR_OUTPUT : HW_parseHWData(ctx, parser.getRootNode());
  }
  // What was read before the error is still served.
  return rc;
}

extern "C" int VEP_hw_get_group_instances(VEPHwCtx* ctx, int groupId, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!count) return VEP_HW_ERR_NULL_ARGUMENT;
  if (ctx->lastReturnCode != 0) return VEP_HW_ERR_NO_RUN;
  ctx->log->traceMAX("VEP_hw_get_group_instances", "Retrieving data for group [%d]", groupId);
  if (!InRange(groupId)) {
    ctx->log->traceMAX("VEP_hw_get_group_instances", "Wrong group id [%d]", groupId);
    return VEP_HW_ERR_GROUP;
  }
  if (ctx->groupEnabled[groupId] != 1) {
    ctx->log->traceMIN("VEP_hw_get_group_instances", "Wrong group id [%d] - group not enabled", groupId);
    return VEP_HW_ERR_NOT_ENABLED;
  }
  *count = static_cast<int>(ctx->groupData[groupId].size());
  ctx->log->traceMAX("VEP_hw_get_group_instances", "Size of group [%d] = [%d]", groupId, *count);
  return VEP_OK;
}

extern "C" int VEP_hw_get_group_name(VEPHwCtx* ctx, int groupId, const wchar_t** name) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!InRange(groupId)) return VEP_HW_ERR_GROUP;
  ctx->log->traceMAX("VEP_hw_get_group_name", "Retrieving group id [%d]", groupId);
  const HwGroupRow* row = RowOf(groupId);
  if (!row) return VEP_HW_ERR_GROUP;
  if (!name) return VEP_HW_ERR_NULL_ARGUMENT;
  *name = row->elementName;
  return VEP_OK;
}

extern "C" int VEP_hw_get_fields(VEPHwCtx* ctx, int groupId, int instance, const wchar_t*** names, int* count) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  const char* label = "VEP_hw_get_fields";
  ctx->log->traceMAX(label, "Retrieving fields  from group [%d] instance [%d]", groupId, instance);
  if (!names || !count) return VEP_HW_ERR_NULL_ARGUMENT;
  if (ctx->lastReturnCode != 0) {
    ctx->log->traceMIN(label, "Wrong returncode of previous scan [%d]", ctx->lastReturnCode);
    return VEP_HW_ERR_NO_RUN;
  }
  if (!InRange(groupId)) {
    ctx->log->traceMIN(label, "Wrong group [%d]", groupId);
    return VEP_HW_ERR_GROUP;
  }
  if (ctx->groupEnabled[groupId] != 1) {
    ctx->log->traceMIN(label, "Wrong group [%d] - group not enabled", groupId);
    return VEP_HW_ERR_NOT_ENABLED;
  }
  const std::deque<HwInstance>& instances = ctx->groupData[groupId];
  if (instance < 0 || static_cast<size_t>(instance) >= instances.size()) {
    ctx->log->traceMIN(label, "Wrong instance [%d]", instance);
    return VEP_HW_ERR_INSTANCE;
  }
  *names = ctx->groupFields[groupId][static_cast<size_t>(instance)];
  *count = static_cast<int>(instances[static_cast<size_t>(instance)].size());
  ctx->log->traceMAX(label, "Retrieved %d fields", *count);
  return VEP_OK;
}

extern "C" int VEP_hw_get_value(VEPHwCtx* ctx, int groupId, int instance, const wchar_t* fieldName,
                                const wchar_t** value) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!fieldName || !value) return VEP_HW_ERR_NULL_ARGUMENT;
  const char* label = "VEP_hw_get_value";
  ctx->log->traceMAX(label, "Retrieving field [%S] from group [%d] instance [%d]", fieldName, groupId, instance);
  if (ctx->lastReturnCode != 0) return VEP_HW_ERR_NO_RUN;
  if (!InRange(groupId)) {
    ctx->log->traceMAX(label, "No such group [%d]", groupId);
    return VEP_HW_ERR_GROUP;
  }
  if (ctx->groupEnabled[groupId] != 1) {
    ctx->log->traceMAX(label, "Wrong group [%d] - group not enabled", groupId);
    return VEP_HW_ERR_NOT_ENABLED;
  }
  const std::deque<HwInstance>& instances = ctx->groupData[groupId];
  if (instance < 0 || static_cast<size_t>(instance) >= instances.size()) {
    ctx->log->traceMAX(label, "Wrong instance [%d] for group [%d]", instance, groupId);
    return VEP_HW_ERR_INSTANCE;
  }
  for (const auto& [name, text] : instances[static_cast<size_t>(instance)]) {
    if (name != fieldName) continue;
    ctx->log->traceMAX(label, "Filed [%S] found with value [%S]", name.c_str(), text.c_str());
    *value = text.c_str();
    return VEP_OK;
  }
  ctx->log->traceMID(label, "Field not found [%S]", fieldName);
  return VEP_HW_ERR_FIELD;
}

extern "C" int VEP_hw_get_returncode(VEPHwCtx* ctx, int* returnCode) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  if (!returnCode) return VEP_HW_ERR_NULL_ARGUMENT;
  *returnCode = ctx->lastReturnCode;
  return VEP_OK;
}

extern "C" int VEP_hw_free(VEPHwCtx* ctx) {
  if (!ctx) return VEP_ERR_NULL_CONTEXT;
  ctx->tempDir->deleteFiles();
  delete ctx->tempDir;
  HW_cleanFields(ctx->groupFields);
  ctx->log->traceMAX("VEP_hw_free", "Deleting logger 0, last call");
  delete ctx->log;
  delete ctx;
  return VEP_OK;
}
