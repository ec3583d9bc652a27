#include "scanner/frontends/scanengine/EntryBuilder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <sstream>

#include "scanner/hardware/GroupFactory.h"
#include "scanner/hardware/KelTable.h"

namespace {

EntryBuilder::GroupSource groupSource = nullptr;

KelGroup* MakeGroup(const String& name) {
  return groupSource ? groupSource(name) : GroupFactory::getInstance().getGroup(name);
}

// The first value of the pairs named name; false when there is none.
bool First(const std::vector<NVPair>& pairs, const char* name, std::string& out) {
  for (const NVPair& p : pairs)
    if (p.name == name) {
      out = p.value;
      return true;
    }
  return false;
}

std::string All(const std::vector<NVPair>& pairs, const char* name) {
  std::string out;
  for (const NVPair& p : pairs)
    if (p.name == name) out += p.value;
  return out;
}

IEntry* Simple(const char* id, const std::string& value) {
  IEntry* e = new SimpleEntry;
  e->setEntryID(id);
  e->addEntryAttribute(value);
  return e;
}

std::string Decimal(long long value) {
  char text[32];
  // A total past the range of an int is written whole rather than wrapped (disks of 2 TiB
  // and more would read negative).
  if (value >= INT_MIN && value <= INT_MAX)
    snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    snprintf(text, sizeof text, "%lld", value);
  return text;
}

}  // namespace

long long ReadEntryInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long value = 0;
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  if (!negative) return static_cast<long long>(value);
  return value == limit ? LLONG_MIN : -static_cast<long long>(value);
}

int SimpleEntry::addEntryAttribute(const std::string& value) {
  values.push_back(value);
  return static_cast<int>(values.size());
}

int AttributeReplacingEntry::addEntryAttribute(const std::string& value) {
  values.push_back(value);
  return static_cast<int>(values.size());
}

std::string AttributeReplacingEntry::getEntryAttribute(int i) {
  const std::string& value = values[static_cast<size_t>(i)];
  for (const auto& [pattern, replacement] : replacements)
    if (value.find(pattern) != std::string::npos) return replacement;
  return defaultReplacement.empty() ? value : defaultReplacement;
}

void EntryBuilder::setGroupSource(GroupSource source) { groupSource = source; }

EntryBuilder::~EntryBuilder() {
  for (IEntry* e : entries) delete e;
}

std::string EntryBuilder::GetKELAttributeAsString(const _kel_attrib_value* v) {
  if (!v) return std::string();
  std::ostringstream out;
  switch (v->kel_type) {
    case KEL_UCHAR: return std::string(1, static_cast<char>(v->value.uc));
    case KEL_ULONG: out << v->value.ul; break;
    case KEL_ULONGLONG: out << v->value.ull; break;
    case KEL_LONGLONG: out << v->value.ll; break;
    case KEL_FLOAT: out << static_cast<double>(v->value.f); break;
    case KEL_DOUBLE: out << v->value.d; break;
    case KEL_STRING: {
      const wchar_t* c = KelStringChars(&v->value.str);
      char bytes[MB_LEN_MAX];
      for (unsigned long i = 0; i < v->value.str.count && c[i]; ++i) {
        mbstate_t state;
        memset(&state, 0, sizeof state);
        size_t n = wcrtomb(bytes, c[i], &state);
        if (n == static_cast<size_t>(-1)) out << '?';
        else out.write(bytes, static_cast<std::streamsize>(n));
      }
      break;
    }
    case KEL_DATETIME: return std::string(v->value.datetime, KEL_DATETIME_LENGTH);
    default: break;
  }
  return out.str();
}

int EntryBuilder::RetrieveAttributeValue(const String& group, const std::vector<std::string>* names,
                                         std::vector<NVPair>* pairs) {
  if (!names || !pairs) return 0;
  pairs->clear();
  KelGroup* g = MakeGroup(group);
  if (!g) return 0;
  KelTable* table = g->getTable();
  const kelGroupDef* def = table ? table->getGroupDefinitionFromId() : nullptr;
  if (def) {
    table->reset();
    while (KelTableRow* row = table->getNext()) {
      row->reset();
      while (KelTableAttrib* a = row->getNext()) {
        const char* name = getAttribNameFromId(def, a->getId());
        if (!name) continue;
        for (const std::string& asked : *names)
          if (asked == name) {
            pairs->push_back(NVPair(name, GetKELAttributeAsString(a->getAttribPtr())));
            break;
          }
      }
    }
  }
  delete table;
  delete g;
  return static_cast<int>(pairs->size());
}

int EntryBuilder::BuildAllEntries(int) {
  GroupFactory::getInstance().initialise();
  std::vector<NVPair> pairs;
  std::string a, b;

  std::vector<std::string> names{"MaxClockSpeed"};
  RetrieveAttributeValue(String(L"Processor"), &names, &pairs);
  if (First(pairs, "MaxClockSpeed", a)) add(Simple("cpu_mhertz", a));

  names = {"Scan Date"};
  RetrieveAttributeValue(String(L"Scan Info"), &names, &pairs);
  if (First(pairs, "Scan Date", a)) add(Simple("scandate", a));

  names = {"Permanent Mac Address", "Hostname"};
  RetrieveAttributeValue(String(L"IP Address"), &names, &pairs);
  if (First(pairs, "Permanent Mac Address", a)) add(Simple("guid", a));
  if (First(pairs, "Hostname", a)) add(Simple("hostname", a));

  names = {"Name", "Major Version", "Minor Version", "OS Arch", "OS Kernel Mode"};
  RetrieveAttributeValue(String(L"Operating System"), &names, &pairs);
  if (First(pairs, "Name", a)) {
    AttributeReplacingEntry* os = new AttributeReplacingEntry;
    os->setEntryID("osType");
    static const char* const kOs[][2] = {
        {"HP", "HPUX"},           {"Linux", "LINUX"},         {"Oxu", "OXU"},
        {"SLES", "LINUX"},        {"Solaris", "SOLARIS"},     {"SunOS", "SOLARIS"},
        {"Windows 2000", "WINDOWS2000"}, {"Windows 2003", "WINDOWS2003"},
        {"Windows Server 2003", "WINDOWS2003"}, {"Windows XP", "WINDOWSXP"},
    };
    for (const auto& r : kOs) os->SetReplacement(r[0], r[1]);
    os->addEntryAttribute(a);
    add(os);
  }
  if (First(pairs, "Major Version", a) && First(pairs, "Minor Version", b)) add(Simple("osVersion", a + "." + b));
  const std::string arch = All(pairs, "OS Arch"), kernel = All(pairs, "OS Kernel Mode");
  if (!arch.empty() || !kernel.empty()) {
    AttributeReplacingEntry* platform = new AttributeReplacingEntry;
    platform->setEntryID("hwPlatform");
    platform->SetReplacement("64", "IA64");
    platform->SetReplacement("RISC", "PARISC");
    platform->SetReplacement("Sparc", "SPARC");
    platform->SetDefaultReplacement("IA32");
    platform->addEntryAttribute(arch.find("86") != std::string::npos ? kernel : arch);
    add(platform);
  }

  names = {"Total Physical"};
  RetrieveAttributeValue(String(L"Memory"), &names, &pairs);
  if (First(pairs, "Total Physical", a)) add(Simple("ram_mbytes", Decimal(ReadEntryInteger(a) / 1024)));

  // A partition's Media Type and Physical Size stand in one row, the type first; a name met
  // a second time begins the next partition, so each size is counted with its own row's
  // media type.  Kept across rows, the last size seen would be added under the next row's
  // local-disk type: a removable medium's size counted and the local disk's left out.
  names = {"Media Type", "Physical Size"};
  RetrieveAttributeValue(String(L"Partition"), &names, &pairs);
  long long total = 0;
  bool counted = false, haveMedia = false, local = false, haveSize = false;
  long long size = 0;
  auto close = [&] {
    if (local && haveSize) {
      total += size;
      counted = true;
    }
    haveMedia = local = haveSize = false;
  };
  for (const NVPair& p : pairs) {
    const bool media = p.name == "Media Type";
    if ((media && haveMedia) || (!media && haveSize)) close();
    if (media) {
      haveMedia = true;
      local = ReadEntryInteger(p.value) == 3;
    } else {
      haveSize = true;
      size = ReadEntryInteger(p.value) / 1024 / 1024;
    }
  }
  close();
  if (counted) add(Simple("hdd_gbytes", Decimal(total)));
  return 0;
}

std::string PlainFormatter::format(IEntry* entry) {
  if (!entry) return std::string();
  std::string out = entry->getEntryID() + ":\t";
  for (int i = 0; i < entry->getAttributeNumber(); ++i) out += entry->getEntryAttribute(i) + " ";
  return out;
}

bool PlainPrinter::Print(const char* target) {
  if (!target) return false;
  PlainFormatter formatter;
  std::string text;
  if (entries)
    for (IEntry* e : *entries)
      if (e) text += formatter.format(e) + "\n";
  // A write that fails is reported, never answered as a written summary.
  if (strcmp(target, "stdout") == 0) {
    fwrite(text.data(), 1, text.size(), stdout);
    return fflush(stdout) == 0;
  }
  // Never through a link, as the program's other outputs: run as root with an output name
  // in a shared folder such as /tmp, a link planted under that name would have it
  // overwrite the file the link points at.
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && ok;
}

bool EntryBuilder::PrintEntries(const char* target) {
  PlainPrinter printer;
  printer.SetEntries(&entries);
  return printer.Print(target);
}
