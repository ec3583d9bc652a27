#include "scanner/frontends/scanengine/hwsurvey.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>

#include "scanner/base/File.h"
#include "scanner/base/Process.h"
#include "scanner/base/ZipFile.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/frontends/scanengine/EntryBuilder.h"
#include "scanner/frontends/scanengine/mifUtil.h"
#include "scanner/frontends/scanengine/xmlUtil.h"
#include "scanner/hardware/GroupFactory.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hwsurvey";
const char kMethod[] = "hwsurvey()";
const char kComponentName[] = "Vantor Hardware Inventory UNIX MIF Generator";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

int BuildSummary(void* builder) { return static_cast<EntryBuilder*>(builder)->BuildAllEntries(1); }

// Takes the value of "-c" or "-o".
int TakeName(int argc, char** argv, int& i, bool& seen, std::string& out) {
  if (seen || i + 1 >= argc) return HW_EXIT_USAGE;
  const char* value = argv[++i];
  // The name would not fit its 256-byte buffer: refused rather than cut.
  if (strlen(value) > HW_NAME_MAX) return HW_EXIT_USAGE;
  seen = true;
  out = value;
  return 0;
}

// A descriptor of the file opened for reading, to tell a file that is there from one
// that is not (never blocks, never follows a link).
bool Readable(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// One attempt of openLockedOutput. Never through a link and only a regular file: the file is
// truncated with root's rights, so a link planted under its name would empty another file.
FILE* TryOutput(const char* name) {
  TraceWrap* t = Hw();
  int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0) {
    t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! open() failed error=%d", errno);
    return nullptr;
  }
  t->traceMID(__LINE__, kUnit, kMethod, "hardware open() handle=%d", fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! %s is not a regular file", name);
    close(fd);
    return nullptr;
  }
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! locking failed error=%d", errno);
    close(fd);
    return nullptr;
  }
  // Only the holder of the lock empties the file: a scanner that finds it held leaves
  // the other's document as it is.
  if (ftruncate(fd, 0) != 0) {
    t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! ftruncate() failed fd=%d error=%d", fd, errno);
    close(fd);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "w");
  if (!stream) {
    t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! fdopen() failed fd=%d error=%d", fd, errno);
    close(fd);
  }
  return stream;
}

// The exit of the run: the exit trace line and the tracers deleted.
int Finish(int rc) {
  Hw()->traceMidExit(__LINE__, kUnit, kMethod, "hardware return=%d", rc);
  TraceWrap::cleanupInstances();
  CCgCloseToolkit();
  return rc;
}

bool Compress(const std::string& name) {
  if (ZipFile::CompressFile(name.c_str(), name.c_str(), true)) return true;
  Hw()->traceMIN(__LINE__, kUnit, kMethod, "unable to compress output file");
  return false;
}

}  // namespace

int parseHwOptions(int argc, char** argv, HwOptions& o, int (*onPlain)(void*), void* context) {
  bool seenConfig = false, seenOutput = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || a[0] != '-' || a[1] == 0) return HW_EXIT_USAGE;
    // The option is its second character; a third one may only be 'i'.
    if (a[2] != 0 && a[2] != 'i') return HW_EXIT_USAGE;
    switch (a[1]) {
      case 'c':
        if (TakeName(argc, argv, i, seenConfig, o.config)) return HW_EXIT_USAGE;
        break;
      case 'o':
        if (TakeName(argc, argv, i, seenOutput, o.output)) return HW_EXIT_USAGE;
        break;
      case 'h': o.help = true; return 0;
      case 'l':
        if (o.plain) return HW_EXIT_USAGE;
        o.plain = true;
        if (onPlain && onPlain(context) < 0) return HW_EXIT_SUMMARY_BUILD;
        break;
      case 'm':
        if (o.mif) return HW_EXIT_USAGE;
        o.mif = true;
        break;
      case 'w':
        if (o.wide) return HW_EXIT_USAGE;
        o.wide = true;
        o.wideBeforePlain = !o.plain;
        break;
      case 'z':
        if (a[2] != 'i' || a[3] != 'p') return HW_EXIT_USAGE;
        o.zip = true;
        break;
      default: return HW_EXIT_USAGE;
    }
  }
  return 0;
}

void printHwUsage(FILE* stream) {
  fputs("Usage:  hwsurvey", stream);
  fputs(" [-c <config_file>] [-o <output_file>] [-m]", stream);
  fputs(" [-zip]", stream);
  fputs("\nwhere:\n", stream);
  fputs("  -c <config_file> Specifies the configuration file that lists the components\n", stream);
  fputs("                   to scan for.\n", stream);
  fputs("  -o              Specifies the output file name (default stdout).\n", stream);
  fputs("  -m              Generate the MIF output for hardware scan.\n", stream);
  fputs("  -zip            Compress output file.\n", stream);
  fflush(stream);
}

int printHwHeader(int isXml, FILE* stream) {
  return isXml ? printXMLHeader(stream, "Hardware") : printMifHeader(stream, kComponentName);
}

int printHwFooter(int isXml, FILE* stream) {
  return isXml ? printXMLFooter(stream, "Hardware") : printMifFooter(stream);
}

char* getMobilityHostname() { return nullptr; }

void lowerCase(char* text) {
  for (char* c = text; c && *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

FILE* openLockedOutput(const char* name, int* exitCode) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FILE* stream = TryOutput(name)) return stream;
    sleep(1);
  }
  if (exitCode) *exitCode = Readable(name) ? HW_EXIT_OUTPUT_LOCKED : HW_EXIT_OUTPUT_UNUSABLE;
  return nullptr;
}

int hwsurveyRun(int argc, char** argv) {
  setlocale(LC_ALL, "");
  VepCfg::initialize(argc > 0 ? argv[0] : "");
  if (int e = VepCfg::getError()) return e;
  Process::setCurrentProcessPriority(VepCfg::getPriorityChange("hwscanner.changepriority"));

  String properties = VepCfg::getKey(String(L"config_dir"));
  properties.concat(File::pathSeparator);
  properties.concat(L"VepTrace.properties");
  TraceWrap::initialize(properties);
  TraceWrap* t = Hw();
  t->traceMidEntry(__LINE__, kUnit, kMethod, "hardware");

  EntryBuilder summary;
  HwOptions o;
  int rc = parseHwOptions(argc, argv, o, BuildSummary, &summary);
  if (o.help) {
    printHwUsage(stdout);
    return Finish(HW_EXIT_OK);
  }
  if (rc == HW_EXIT_SUMMARY_BUILD) return Finish(rc);
  if (rc == 0 && o.zip && o.output == "stdout") {
    t->traceMIN(__LINE__, kUnit, kMethod, "zip mode works only if output file is defined!");
    rc = HW_EXIT_USAGE;
  }
  // "-w" belongs to "-l" and may only follow it.
  if (rc == 0 && o.wideBeforePlain) rc = HW_EXIT_USAGE;
  if (rc != 0) {
    printHwUsage(stderr);
    return Finish(rc);
  }

  if (o.plain) {
    if (!summary.PrintEntries(o.output.c_str())) return Finish(HW_EXIT_SUMMARY_WRITE);
    if (o.zip && !Compress(o.output)) return Finish(HW_EXIT_COMPRESS);
    return Finish(HW_EXIT_OK);
  }

  GroupFactory& factory = GroupFactory::getInstance();
  factory.initialise();
  t->traceMID(__LINE__, kUnit, kMethod, "hardware After getIstance");
  std::list<String> groups;
  if (o.config.empty()) {
    t->traceMID(__LINE__, kUnit, kMethod, "hardware No config filename entered");
    t->traceMID(__LINE__, kUnit, kMethod, "hardware Get all supported groups");
    rc = factory.getAllGroups(groups);
  } else {
    rc = factory.loadNodeFromFile(String(o.config.c_str()), 1);
    if (rc == -1) {
      t->traceMID(__LINE__, kUnit, kMethod,
                  "hardware HW_TAG_TYPE section not present in the config file, taking the default hw group");
      rc = factory.getAllGroups(groups);
    } else {
      groups = factory.m_groupNames;
    }
  }

  const bool xml = !o.mif;
  const bool toFile = o.output != "stdout";
  bool cut = false;
  if (rc == 0) {
    FILE* stream = stdout;
    if (toFile) {
      int code = 0;
      stream = openLockedOutput(o.output.c_str(), &code);
      if (!stream) return Finish(code);
    }
    t->traceMID(__LINE__, kUnit, kMethod, "hardware outputFile=%d", fileno(stream));
    rc = printHwHeader(xml, stream);
    if (rc != 0) return Finish(rc);

    int changes = 0;
    char* startHost = getMobilityHostname();
    for (const String& name : groups) {
      if (rc != 0 || ferror(stream)) break;
      KelGroup* group = factory.getGroup(name);
      if (!group) continue;
      char* before = getMobilityHostname();
      if (startHost && (!before || strcmp(startHost, before) != 0)) ++changes;
      group->setMobilityFlag(changes > 0);
      t->traceMID(__LINE__, kUnit, kMethod, "hardware setmobilityFlag");
      KelTable* table = group->getTable();
      t->traceMID(__LINE__, kUnit, kMethod, "hardware getTable()");
      char* after = getMobilityHostname();
      t->traceMID(__LINE__, kUnit, kMethod, "hardware getTable() - endMobilityHostname");
      if (before && (!after || strcmp(before, after) != 0)) ++changes;
      t->traceMID(__LINE__, kUnit, kMethod, "hardware getTable() - endMobilityHostname finished");
      int number = 0;
      if (table) {
        t->traceMID(__LINE__, kUnit, kMethod, "printing table #%d", 0);
        rc = xml ? printXML(stream, table, group) : printMif(stream, table);
        t->traceMID(__LINE__, kUnit, kMethod, xml ? "hardware printXML()" : "hardware printMif()");
      }
      ++number;
      for (int i = 0; i < group->getExtraTableCount() && rc == 0; ++i, ++number) {
        KelTable* extra = group->getExtraTable(i);
        if (!extra) continue;
        t->traceMID(__LINE__, kUnit, kMethod, "printing table #%d", number);
        rc = xml ? printXML(stream, extra, group) : printMif(stream, extra);
        delete extra;
        t->traceMID(__LINE__, kUnit, kMethod, "deleted table #%d", number);
      }
      delete table;
      t->traceMID(__LINE__, kUnit, kMethod, "deleted table #0");
      delete group;
      t->traceMID(__LINE__, kUnit, kMethod, "deleted group");
      free(before);
      free(after);
    }
    free(startHost);
    if (rc == 0) {
      rc = printHwFooter(xml, stream);
      if (rc != 0) return Finish(rc);
    }
    // The writers do not look at the stream's state: a write or the close that failed (a
    // full file system) leaves a cut document, which is no success.
    const bool flushed = fflush(stream) == 0 && !ferror(stream);
    const bool closed = fclose(stream) == 0;
    if (!flushed || !closed) {
      cut = true;
      t->traceMIN(__LINE__, kUnit, kMethod, "hardware WARNING! the output could not be written whole");
      if (rc == 0) rc = HW_EXIT_OUTPUT_WRITE;
    }
  }
  groups.clear();
  // A cut document is not compressed: its error stands.
  if (!cut && o.zip && toFile && !Compress(o.output)) return Finish(HW_EXIT_COMPRESS);
  return Finish(rc);
}
