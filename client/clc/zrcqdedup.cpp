// SHOW DEDUPDB and TEST DEDUPDB over the process's dedup cache, SHOW BACKUPSETVERBS, and
// the rule comparison of the access listing.
#include "client/clc/zrcqdedup.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/zrcaccess.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/dedup/dedupdb.h"
#include "common/opt/optstore.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kChoiceLen = 9;
constexpr size_t kDumpPathLen = 1278;

// One numbered choice from standard input; 0 when none could be read.
int readChoice() {
  char line[kChoiceLen + 1] = {};
  if (!fgets(line, sizeof line, stdin)) line[0] = '\0';
  // Left unread, the rest of a longer line would be taken as the next command or as the
  // dump file's name.
  if (!strchr(line, '\n') && !feof(stdin)) {
    int ch;
    while ((ch = getchar()) != EOF && ch != '\n') {
    }
  }
  printf("\n");
  int n = 0;
  if (sscanf(line, "%d", &n) != 1) n = 0;
  return n;
}

void menu(const char* const* items, size_t count) {
  printf("DedupDB test driver DedupDBP %p.\n\n", static_cast<void*>(DedupDBP));
  printf("Please select one of the following:\n");
  for (size_t i = 0; i < count; ++i) printf("%s", items[i]);
  printf("Choice : ");
  fflush(stdout);
}

}  // namespace

void InitDedupDBP(Sess_o* sess) {
  clientOptions* o = optGetThreadOptionP();
  if (DedupDBP || !o || !o->enableDedupCache) return;
  DedupDB* db = new (std::nothrow) DedupDB();
  if (!db) return;
  const char* dir = o->dedupCachePath[0] ? o->dedupCachePath : o->clientDir;
  const char* server = sess ? sess->sessGetString(SESS_ATTR_HOME_SERVER) : nullptr;
  const char* asNode = sess ? sess->sessGetString(SESS_ATTR_ASNODE) : nullptr;
  const char* node = asNode && *asNode ? asNode : sess ? sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  int rc = db->Initialize(dir, server ? server : "", node ? node : "", o->dedupCacheSize);
  if (rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "InitDedupDBP Initialization failed rc = %d\n", rc);
    delete db;
    return;
  }
  DedupDBP = db;
}

int DedupDBShowCallback(const char* key, void* data, void* context) {
  if (!key || !data || !context) {
    printf("DedupDBShowCallback null key pKey 0x%p data 0x%p pcbDataP 0x%p\n", static_cast<const void*>(key), data,
           context);
    return -1;
  }
  DedupDBEntryRecord_s e;
  memcpy(&e, data, sizeof e);
  std::string text;
  DedupDB::EntryToString(&text, &e);
  fputs(text.c_str(), stdout);
  return 0;
}

int ShowDedupDB(Sess_o* sess, FILE* out) {
  clientOptions* o = optGetThreadOptionP();
  if (!o || !o->deduplication || !o->enableDedupCache) {
    fprintf(out, "Deduplication cache is not enabled.");
    return 0;
  }
  InitDedupDBP(sess);
  static const char* const kItems[] = {"  1 - Show DedupDB Attributes \n", "  2 - Show DedupDB Detail \n",
                                       "  3 - Show DedupDB Lock State \n"};
  menu(kItems, 3);
  const int choice = readChoice();
  if (choice == 1 && DedupDBP) {
    DedupDBAttributes_s a{};
    int rc = DedupDBP->GetAttributes(&a);
    if (rc != 0) return rc;
    std::string text;
    DedupDB::AttributesToString(&text, &a);
    fputs(text.c_str(), out);
  } else if (choice == 2 && DedupDBP) {
    char count[32];
    snprintf(count, sizeof count, "%" PRIu64, DedupDBP->controlRecord().ulNextItem);
    fprintf(out, "DedupDB total number of Entries %s \n", count);
    DedupDBP->Iterate([](const char* key, void* record, void*) {
      static int context = 1;
      return DedupDBShowCallback(key, record, &context);
    });
  } else if (choice == 3) {
    if (DedupDBP) fprintf(out, "DedupDB Cache %s \n", DedupDBP->GetLock() ? "have lock" : "do not have lock");
    else fprintf(out, "DedupDB Cache do not have lock\n");
  }
  return 0;
}

int TestDedupDB(Sess_o* sess, FILE*) {
  InitDedupDBP(sess);
  static const char* const kItems[] = {"  1 - Reset the DedupdB Cache \n", "  2 - Dump the DedupdB Cache \n",
                                       "  3 - Trace DedupdB Cache Records\n"};
  menu(kItems, 3);
  const int choice = readChoice();
  if (!DedupDBP) return 0;
  switch (choice) {
    case 1: return DedupDBP->Reset();
    case 2: {
      printf("Dump PathFileName : ");
      fflush(stdout);
      char path[kDumpPathLen + 1] = {};
      if (!fgets(path, sizeof path, stdin)) return 0;
      size_t n = strlen(path);
      for (int i = 0; i < 2 && n > 0 && (path[n - 1] == '\n' || path[n - 1] == '\r'); ++i) path[--n] = '\0';
      return DedupDBP->Dump(path);
    }
    case 3: return DedupDBP->TraceEntries();
    default: return 0;
  }
}

void ShowBackupsetVerbs() { printf("Work in progress...\n\n"); }

accessRule* compareRule(const accessRule* rule, accessRule* rules, unsigned count) {
  for (unsigned i = 0; rule && rules && i < count; ++i) {
    accessRule& r = rules[i];
    if (r.type == rule->type && strcmp(r.node, rule->node) == 0 && strcmp(r.owner, rule->owner) == 0 &&
        strcmp(r.path, rule->path) == 0)
      return &r;
  }
  return nullptr;
}
