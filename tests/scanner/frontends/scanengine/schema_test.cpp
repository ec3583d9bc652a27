// The hardware document's schema: the dictionary's names are the element names of the
// format's table, the installed schema is the one the dictionary gives, and xmllint with
// it accepts what the writer writes and refuses broken documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_util.h"
#include "scanner/frontends/scanengine/xmlUtil.h"

namespace enginetest {
namespace {

// Holds three descriptions of the hardware document against one another: a hand-written table of
// the format, the inventory dictionary in GROUPS_DEF and the installed hwsurvey.xsd. The
// dictionary is the middle term: its names, passed through Name, must equal the table's, and the
// schema text built from it must equal the installed file byte for byte. The remaining tests go
// through the writer: FullDocument prints rows for the dictionary's groups with printXML, and Lint
// gives the text to xmllint with the installed schema. An added group or attribute therefore has
// to reach the dictionary, the table and the xsd together.
struct GroupNames {
  unsigned long id;
  const char* element;
  // Compared in the order of the group's own key array, which need not be the order of the
  // attributes; empty for a group without keys.
  std::vector<std::string> keys;
  std::vector<std::string> attributes;  // in dictionary order
};

// The groups, their keys and attribute elements as the format defines them.
const GroupNames kFormat[] = {
    {1, "ComponentID", {},
     {"Manufacturer", "Product", "Version", "SerialNumber", "Installation", "Verify", "Type", "ModelClass", "UUID", "Plant", "SequenceCode", "Model", "HWSerial", "Platform"}},
    {2, "Processor", {"Index", "ID"},
     {"Index", "ID", "Family", "MaxClockSpeed", "CurrentClockSpeed", "ExternalClockSpeed", "Manufacturer", "SerialNumber", "Interface", "ChipFamily", "ChipModel", "ChipStepping", "ChipFeatures", "FloatingPointUnitPresent", "VirtualModeExtensions", "DebugExtensionPresent", "PageSizeExtensions", "TimeStampCounter", "ModelSpecificRegisters", "PhysicalAddressExtensions", "MachineCheckExceptions", "CMPXCHG8BInstructionSupport", "OnchipAPIC", "FastSystemCall", "MemoryTypeRangeRegisters", "PageGlobalEnable", "MachineCheckArchitecture", "ConditionalMoveInstruction", "PageAttributeTable", "_36-bitPageSizeExtension", "ProcessSerialNumberEnabled", "MMXtmTechonlogy", "FastFloatingPointSaveRestore", "StreamingSIMDExtensions", "AMD3DNowtmTechnology", "Board", "CPUNumber", "Module", "EcacheMB", "CPUImpl", "CPUMask", "CPUEnabled", "PhysicalPackageCount", "CorePerPackageCount", "LogicalProcPerCoreCount"}},
    {3, "Memory", {},
     {"TotalPhysical", "FreePhysical", "TotalVirtual", "FreeVirtual", "TotalPage", "FreePage", "PageSize", "MaxMemoryMB", "NumSlotsSupported"}},
    {4, "OperatingSystem", {},
     {"Name", "Type", "MajorVersion", "MinorVersion", "SubVersion", "InstallDate", "RegisteredOrganization", "RegisteredOwner", "ProductID", "OSArch", "OSKernelMode", "DescriptionString", "OSLanguageVersion", "OSLocaleID", "OSMessagesLocale", "LastBootUpTime", "CurrentUserLocaleID", "OSName", "OSVersion", "ServicePackVersionMajor", "ServicePackVersionMinor"}},
    {5, "Storage", {"Index", "ID"},
     {"Index", "ID", "Type", "Model", "Manufacturer", "SerialNumber", "Cylinders", "Sectors", "Heads", "TotalSize", "SecurityEnabled"}},
    {6, "IPAddress", {"Address"},
     {"Index", "Address", "DHCPEnabled", "Hostname", "Domain", "Subnet", "Gateway", "PrimaryDNS", "SecondaryDNS", "PermanentMacAddress", "IPV6Address"}},
    {51, "IPv6Address", {"Address"},
     {"Index", "Address", "Hostname", "Domain", "Subnet", "Gateway", "PrimaryDNS", "SecondaryDNS", "PermanentMacAddress", "Scope", "AdapterName"}},
    {10, "Keyboard", {},
     {"Type", "SubType", "CodePage", "NumberofFunctionKeys", "CharactersperSecond", "RepeatDelay"}},
    {15, "Regional", {},
     {"Local", "TimeZoneSeconds", "TimeZonePlusMinus", "Daylight", "TimeZoneName", "TimeZoneDaylightName"}},
    {19, "UNIXSystemParams", {},
     {"BootTime", "RunLevel", "Hostname", "ComputerAlias"}},
    {20, "ScanInfo", {},
     {"Manufacturer", "MajorVersion", "MinorVersion", "MaintenanceVersion", "PatchLevel", "ScanDate", "Build", "Uptime", "MobilityFlag"}},
    {27, "Partition", {"Index", "FSAccessPoint", "FSMountPoint"},
     {"Index", "Type", "MediaType", "DeviceName", "PhysicalSize", "FSType", "FSAccessPoint", "FSMountPoint", "FSTotalSize", "FSFreeSize", "ServerHostname", "ServerPath"}},
    {7, "NetworkAdapter", {"ID"},
     {"Index", "ID", "PermanentAddress", "CurrentAddress", "Type", "Model", "Manufacturer", "InstallDate", "ConnectorType", "PhysicalType", "EtherChanneldevices", "DriverPath", "DriverVersion", "DriverName", "DriverManufacturer"}},
    {29, "PCIDevice", {"Index", "Name"},
     {"Index", "Name", "Revision"}},
    {44, "PhysicalProcessor", {"Id"},
     {"Id", "Manufacturer", "Family", "Type", "CorePerPackageCount", "LogicalProcPerCore", "CpuFreq", "L2CacheSize", "L3CacheSize", "Brandname", "Signature", "Is64BitSupported", "ActiveProcessorCount", "ActiveCoreCount"}},
    {34, "Lpar", {},
     {"LparID", "SharedPoolID", "NodeCapacity", "NodeCapacityInCores", "LparCapacity", "LparCapacityInCores", "SharedPoolCapacity", "SharedPoolCapacityInCores", "PhysicalSharedPoolCapacity", "PhysicalSharedPoolCapacityInCores", "LparOnlineVPCount", "LparOnlineProcessorCount", "LparOnlineCoreCount", "LparOnlinePackageCount", "SerialNumber", "LparIsSharedType", "LparIsCapped", "LparEntitlement", "LparMinVPCount", "LparMaxVPCount", "LparMinCapacity", "LparMaxCapacity", "LparIdleCapacityWeight", "SmtIsEnabled", "NodeActiveProcessorsCount", "NodeActiveCoreCount", "NodeActivePackageCount", "NodeTotalProcessorsCount", "NodeTotalCoreCount", "NodeTotalPackageCount", "LparType", "ProcessorSetName", "ProcessorFeatureCode", "ProcessorCoreCount", "LdomIsPresent", "LdomIsControl"}},
    {46, "CpuMeter", {},
     {"IdleTime", "UserTime", "WaitTime", "SysTime", "SystemUpTime"}},
    {47, "UnixCpuMeter", {},
     {"LoadAvg1", "LoadAvg5", "LoadAvg15"}},
    {49, "VirtualMachine", {"VirtualMachineID"},
     {"Name", "Number", "VirtualMachineID", "OSType", "VirtualCPUs", "Entitlement", "MaxEntitlement", "ReservedMemoryMB", "TotalMemoryMB", "State", "Startup", "CpuPercentage", "Type", "MountPoint", "CpusConfigured"}},
};

// The buffer from spaceOut belongs to the caller and is released with free, so the text is copied
// into a std::string first. A dictionary name such as "Operating System" comes back as
// "OperatingSystem".
std::string Name(const char* dictionary) {
  char* n = spaceOut(dictionary);
  std::string out = n;
  free(n);
  return out;
}

// The ids in kFormat are distinct, so equal counts together with a successful lookup of each id
// prove that neither side has a group the other lacks. Lookup is by id, so the two lists of groups
// may be ordered differently.
TEST(HardwareSchema, DictionaryNamesAreTheFormatsElements) {
  size_t groups = 0;
  // GROUPS_DEF carries no length; an entry with the id KEL_END_ID closes it, and the same mark
  // closes each group's attribute list.
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g) ++groups;
  ASSERT_EQ(groups, sizeof kFormat / sizeof kFormat[0]);
  for (const GroupNames& f : kFormat) {
    const kelGroupDef* g = getGroupDefinitionFromId(f.id);
    // An assertion rather than an expectation, because the lines below dereference g.
    ASSERT_NE(g, nullptr) << f.element;
    EXPECT_EQ(Name(g->name), f.element);
    std::vector<std::string> attributes, keys;
    for (const kelAttribDef* a = g->attributes; a->id != KEL_END_ID; ++a) attributes.push_back(Name(a->name));
    // Keys are stored as attribute ids with an explicit keyCount instead of an end mark, so each
    // id is first turned into its attribute's name.
    for (unsigned long k = 0; k < g->keyCount; ++k) keys.push_back(Name(getAttribNameFromId(g, g->keys[k])));
    // Vector equality checks count and order as well as spelling: two swapped attributes in the
    // dictionary fail here.
    EXPECT_EQ(attributes, f.attributes) << f.element;
    EXPECT_EQ(keys, f.keys) << f.element;
  }
}

// The schema as the dictionary gives it.
std::string SchemaOfTheDictionary() {
  // This text is compared byte for byte with the installed file, its XML comment and indentation
  // included, so a change of wording or spacing here needs the same change in hwsurvey.xsd. The
  // two shared definitions come first: keyField is a string that must carry IsKey="1", and row
  // holds the required version and the optional timestamp that the group elements refer to.
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- The hardware scanner's document: the root Hardware holds one element per written\n"
      "     row of a group, each with the group's version and, unless suppressed, its time\n"
      "     stamp; its children are the group's attribute elements, text only, any of them in\n"
      "     any order; IsKey=\"1\" marks exactly the key attributes of a group with keys.\n"
      "     Made from the inventory dictionary (the scanner's tests compare the two). -->\n"
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
      "\n"
      "  <xs:complexType name=\"keyField\">\n"
      "    <xs:simpleContent>\n"
      "      <xs:extension base=\"xs:string\">\n"
      "        <xs:attribute name=\"IsKey\" type=\"xs:string\" fixed=\"1\" use=\"required\"/>\n"
      "      </xs:extension>\n"
      "    </xs:simpleContent>\n"
      "  </xs:complexType>\n"
      "\n"
      "  <xs:attributeGroup name=\"row\">\n"
      "    <xs:attribute name=\"version\" type=\"xs:unsignedInt\" use=\"required\"/>\n"
      "    <xs:attribute name=\"timestamp\" type=\"xs:unsignedInt\"/>\n"
      "  </xs:attributeGroup>\n"
      "\n"
      "  <xs:element name=\"Hardware\">\n"
      "    <xs:complexType>\n"
      "      <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
  // Groups and attributes are emitted in dictionary order. Reordering the dictionary changes the
  // text, although the documents the schema accepts stay the same.
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g) {
    s += "        <xs:element name=\"" + Name(g->name) + "\">\n";
    s += "          <xs:complexType>\n";
    // An unbounded choice lets the children be absent, repeated or in any order, so the schema
    // checks names and content but not completeness.
    s += "            <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
    for (const kelAttribDef* a = g->attributes; a->id != KEL_END_ID; ++a) {
      bool key = false;
      // A linear search of the group's key ids. For Processor, Index and ID are found and get
      // keyField, while Family is not and gets xs:string; with a keyCount of 0 the loop does not
      // run and every attribute stays a plain string.
      for (unsigned long k = 0; k < g->keyCount; ++k) key = key || g->keys[k] == a->id;
      s += "              <xs:element name=\"" + Name(a->name) + "\" type=\"" + (key ? "keyField" : "xs:string") +
           "\"/>\n";
    }
    s += "            </xs:choice>\n";
    // XML Schema wants attribute declarations after the content model, so this reference has to
    // follow the closing of the choice.
    s += "            <xs:attributeGroup ref=\"row\"/>\n";
    s += "          </xs:complexType>\n";
    s += "        </xs:element>\n";
  }
  s += "      </xs:choice>\n    </xs:complexType>\n  </xs:element>\n</xs:schema>\n";
  return s;
}

// On a mismatch the expected text is written to the test's binary directory and the installed file
// is left as it is, so the two can be compared with a diff tool.
TEST(HardwareSchema, InstalledSchemaIsTheDictionarys) {
  const std::string expected = SchemaOfTheDictionary();
  const std::string installed = scannertest::ReadFile(std::string(HWSURVEY_DATA_DIR) + "/hwsurvey.xsd");
  if (installed != expected) {
    scannertest::WriteFile(std::string(ZOR_TEST_BIN_DIR) + "/hwsurvey.xsd.expected", expected);
    ADD_FAILURE() << "hwsurvey.xsd differs from the dictionary; the expected text is in " << ZOR_TEST_BIN_DIR
                  << "/hwsurvey.xsd.expected";
  }
}

// xmllint's verdict on a document: 0 valid.
int Lint(const std::string& document) {
  // The document is written to a temporary directory of its own for this call, and xmllint has to
  // finish before dir goes out of scope.
  scannertest::TempDir dir("schema");
  scannertest::WriteFile(dir / "doc.xml", document);
  // Starts at a value that is not 0, so a status that was never filled in cannot read as valid.
  int status = -1;
  // Messages are discarded and only the exit status counts. Malformed XML gives a nonzero status
  // just as a breach of the schema does.
  scannertest::Shell(std::string(XMLLINT_PATH) + " --noout --schema " +
                         scannertest::ShellQuote(std::string(HWSURVEY_DATA_DIR) + "/hwsurvey.xsd") + " " +
                         scannertest::ShellQuote(dir / "doc.xml") + " 2>/dev/null",
                     &status);
  return status;
}

// A document of a row of every group, every attribute set, as the writer writes it.
std::string FullDocument(bool stamps) {
  // Printed collects what the callback writes to the FILE. Header, groups and footer must come in
  // this order, since the first and last open and close the root element around the rest.
  return Printed([&](FILE* f) {
    printXMLHeader(f, "Hardware");
    for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g) {
      KelTable* t = new KelTable(g->id, 1);
      // Two rows per group, so each group element occurs more than once in the document. The plain
      // numbers are 1 in the first row and 2 in the second, and BrokenDocumentsFail relies on that
      // first 1.
      for (int rows = 0; rows < 2; ++rows) {
        KelTableRow* row = new KelTableRow;
        for (const kelAttribDef* a = g->attributes; a->id != KEL_END_ID; ++a) {
          // The C++ type of the second argument selects the KelTableAttrib constructor, so each
          // branch passes a value of the type its dictionary entry calls for. The string contains
          // & and < because the document is well-formed only if the writer escapes them; 1ULL <<
          // 40 does not fit in 32 bits.
          if (a->type == KEL_STRING)
            row->addAttrib(new KelTableAttrib(a->id, "v & <w>"));
          else if (a->type == KEL_ULONGLONG)
            row->addAttrib(new KelTableAttrib(a->id, 1ULL << 40));
          else if (a->type == KEL_DATETIME)
            row->addAttrib(new KelTableAttrib(a->id, 1700000000L));
          else if (a->type == KEL_FLOAT)
            row->addAttrib(new KelTableAttrib(a->id, 0.5f));
          else
            row->addAttrib(new KelTableAttrib(a->id, static_cast<unsigned long>(rows + 1)));
        }
        t->addRow(row);
      }
      FixedGroup group(g->id);
      // The noTimeStamp setting reaches the writer through the group object, so it must be in
      // place before printXML. It yields rows without the timestamp attribute, which the schema
      // leaves optional.
      if (!stamps) group.global.push_back({String(L"noTimeStamp"), String(L"yes")});
      printXML(f, t, &group);
      delete t;
    }
    printXMLFooter(f, "Hardware");
  });
}

// Covers output with time stamps, without them, and a root holding nothing but blank lines, which
// passes because the outer choice may occur zero times.
TEST(HardwareSchema, WrittenDocumentsPass) {
  EXPECT_EQ(Lint(FullDocument(true)), 0);
  EXPECT_EQ(Lint(FullDocument(false)), 0);
  EXPECT_EQ(Lint("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n\n\n</Hardware>\n"), 0);
}

TEST(HardwareSchema, BrokenDocumentsFail) {
  // Printed with stamps, as one of the cases edits a timestamp attribute.
  const std::string good = FullDocument(true);
  struct Case {
    const char* name;
    // Text that must occur in the writer's output exactly as given; only its first occurrence is
    // replaced. "<TotalPhysical>1" matches the first Memory row, whose plain numbers are 1.
    const char* from;
    const char* to;
  } const cases[] = {
      {"misspelt_attribute", "<TotalPhysical>", "<TotalPhysycal>"},
      {"child_element_in_a_value", "<TotalPhysical>1", "<TotalPhysical><b>1</b>"},
      {"group_outside_the_list", "<Memory version", "<Memories version"},
      {"no_version", "<Memory version=\"1\"", "<Memory"},
      {"version_not_a_number", "<Memory version=\"1\"", "<Memory version=\"one\""},
      {"timestamp_not_a_number", "<Memory version=\"1\" timestamp=\"", "<Memory version=\"1\" timestamp=\"x"},
      {"key_mark_of_two", "<Index IsKey=\"1\">", "<Index IsKey=\"2\">"},
      {"key_without_its_mark", "<Index IsKey=\"1\">", "<Index>"},
      {"key_mark_on_another", "<MaxClockSpeed>", "<MaxClockSpeed IsKey=\"1\">"},
      {"other_attribute", "<TotalPhysical>", "<TotalPhysical unit=\"kB\">"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so a document holds one fault and a refusal can be put
    // down to it.
    std::string doc = good;
    size_t at = doc.find(c.from);
    // Catches a pattern that the writer no longer produces; std::string::replace would throw on
    // npos.
    ASSERT_NE(at, std::string::npos) << c.name;
    doc.replace(at, strlen(c.from), c.to);
    EXPECT_NE(Lint(doc), 0) << c.name;
  }
}

}  // namespace
}  // namespace enginetest
