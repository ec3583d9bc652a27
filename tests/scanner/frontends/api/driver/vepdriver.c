/* An application of our own that embeds the inventory API, in C: it prints every call's
 * result and what it read, and records every log message the library sends.
 *
 *   vepdriver hw INSTALL_DIR TEMP_DIR   hardware scan with the programs' folder given
 *   vepdriver ini ROOT TEMP_DIR         the same, the folder taken from ROOT/etc/vep/vep.ini
 *   vepdriver sw INSTALL_DIR TEMP_DIR   software evaluations through the scanner there
 *
 * Output lines: "rc CALL CODE", "count WHAT N", "field NAME=VALUE", "text WHAT=VALUE",
 * then "log MESSAGE_LEVEL LOGGER_LEVEL FUNCTION MESSAGE" for each message received.
 * Exit code 0 when every call answered as the scenario expects, else 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "vepapi.h"

/* Drives the inventory API from plain C and prints a transcript that a test can search line by
   line. main opens one context, runs either the hardware or the software scenario on it and frees
   it; each scenario frees its own scan context first. Expect prints return codes and counts the
   unexpected ones in failures, which decides the exit code. Log messages arrive through Record
   while the calls run, are gathered in a static buffer and are written after the results, so the
   two kinds of line never mix. */
void vepIniSetRoot(const char* root);

/* One MiB (1 << 20 = 1048576 bytes). logLength counts the bytes in use and stays below that size,
   so Record has room for at least a terminator on every call. */
static char logs[1 << 20];
static size_t logLength;
static int failures;

static void Record(int messageLevel, int loggerLevel, void* userData, const char* function, const char* message) {
  /* snprintf returns the length the whole line needs, even when it had to cut it: "log 2 1 f hi"
     with its newline gives 13. */
  int n = snprintf(logs + logLength, sizeof logs - logLength, "log %d %d %s %s\n", messageLevel, loggerLevel,
                   function, message);
  (void)userData;
  /* A line counts if it fitted together with its terminator. Otherwise logLength stays put, the
     cut line is not part of the output and the next message overwrites it. */
  if (n > 0 && logLength + (size_t)n < sizeof logs) logLength += (size_t)n;
}

/* Wide text as UTF-8 on standard output. */
static void PutWide(const wchar_t* w) {
  /* A null text prints nothing, just like an empty one, so callers can pass a value that was never
     set. */
  for (; w && *w; ++w) {
    unsigned long c = (unsigned long)*w;
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      /* Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. */
      putchar((int)(0xC0 | (c >> 6)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      /* Three bytes: U+20AC gives E2 82 AC, with 4, 6 and 6 bits of the character in them. */
      putchar((int)(0xE0 | (c >> 12)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      /* Four bytes: U+1F600 gives F0 9F 98 80. */
      putchar((int)(0xF0 | (c >> 18)));
      putchar((int)(0x80 | ((c >> 12) & 0x3F)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
}

static void Expect(const char* call, int rc, int expected) {
  printf("rc %s %d\n", call, rc);
  /* A wrong code is counted and the scenario goes on, so the transcript also shows what the later
     calls answered. */
  if (rc != expected) ++failures;
}

/* A wide copy of an ASCII text (malloc). */
static wchar_t* Wide(const char* s) {
  size_t n = strlen(s), i;
  wchar_t* w = malloc((n + 1) * sizeof *w);
  /* Running to i <= n copies the terminator as well. If malloc failed the loop is skipped and NULL
     is returned. The cast keeps a byte above 0x7F from turning into a negative character. */
  for (i = 0; w && i <= n; ++i) w[i] = (unsigned char)s[i];
  return w;
}

/* Reads every field of every processor (group 2) through the public calls. The order matters:
   switches are set before the run, and results can be asked for after it. Nothing here frees the
   names or values it is handed. */
static void Hardware(VEPCtx* ctx) {
  VEPHwCtx* hw = NULL;
  int count = 0, i, k, rc = 0;
  Expect("hw_init", VEP_hw_init(ctx, Record, NULL, &hw), 0);
  /* Option 0 stands for all groups at once. */
  Expect("hw_setopt", VEP_hw_setopt(hw, 0, 1), 0);
  Expect("hw_run", VEP_hw_run(hw), 0);
  Expect("hw_get_returncode", VEP_hw_get_returncode(hw, &rc), 0);
  printf("count returncode %d\n", rc);
  Expect("hw_get_group_instances", VEP_hw_get_group_instances(hw, 2, &count), 0);
  printf("count processors %d\n", count);
  for (i = 0; i < count; ++i) {
    const wchar_t** names = NULL;
    int fields = 0;
    Expect("hw_get_fields", VEP_hw_get_fields(hw, 2, i, &names, &fields), 0);
    printf("count instance %d\n", fields);
    for (k = 0; k < fields; ++k) {
      const wchar_t* value = NULL;
      Expect("hw_get_value", VEP_hw_get_value(hw, 2, i, names[k], &value), 0);
      printf("field ");
      PutWide(names[k]);
      putchar('=');
      PutWide(value);
      putchar('\n');
    }
  }
  /* The instance number is one past the last, but the missing names argument is reported first:
     109, not the code for a bad instance. */
  Expect("hw_get_fields_without_names", VEP_hw_get_fields(hw, 2, count, NULL, &count), 109);
  Expect("hw_free", VEP_hw_free(hw), 0);
}

static void Software(VEPCtx* ctx) {
  VEPSwCtx* sw = NULL;
  const wchar_t* sigs[3];
  VEPSwResult** results = NULL;
  const wchar_t** warnings = NULL;
  int count = 0, i, rc = 0;
  const char* guids[] = {"G1", "G2", "G3"};
  /* Two signatures share the guid G1 and one has G2, so a search by guid must find two results,
     one result and, for G3, none. */
  sigs[0] = L"<Signature guid=\"G1\" name=\"first\"><Variable name=\"v\" value=\"1\"/></Signature>";
  sigs[1] = L"<Signature guid=\"G2\" name=\"second\" warn=\"look out\"/>";
  sigs[2] = L"<Signature guid=\"G1\" name=\"third\"><Metadata>m</Metadata></Signature>";
  Expect("sw_init", VEP_sw_init(ctx, Record, NULL, &sw), 0);
  /* Presets a variable for G1 alone; it should then appear in both results of G1 and not in that
     of G2. */
  Expect("sw_setopt_variable", VEP_sw_setopt_variable(sw, L"Preset", L"fromApp", L"G1"), 0);
  Expect("sw_evaluate_multi", VEP_sw_evaluate_multi(sw, sigs, 3), 0);
  Expect("sw_get_results", VEP_sw_get_results(sw, &results, &count), 0);
  printf("count results %d\n", count);
  for (i = 0; i < 3; ++i) {
    wchar_t* guid = Wide(guids[i]);
    VEPSwResult** found = NULL;
    int n = 0, k;
    /* The code is printed without Expect because the three guids do not share one answer: G3 is
       not found. The test that reads the transcript checks these lines. With n starting at 0, a
       failed search skips the loop below. */
    rc = VEP_sw_find_results_by_guid(sw, guid, &found, &n);
    printf("rc sw_find_results_by_guid_%s %d\ncount %s %d\n", guids[i], rc, guids[i], n);
    for (k = 0; k < n; ++k) {
      const wchar_t** names = NULL;
      const wchar_t* value = NULL;
      int variables = 0, v;
      Expect("sw_get_variables", VEP_sw_get_variables(sw, found[k], &names, &variables), 0);
      for (v = 0; v < variables; ++v) {
        Expect("sw_get_value", VEP_sw_get_value(sw, found[k], names[v], &value), 0);
        printf("field %s.", guids[i]);
        PutWide(names[v]);
        putchar('=');
        PutWide(value);
        putchar('\n');
      }
    }
    free(guid);
  }
  count = 0;
  Expect("sw_get_warnings", VEP_sw_get_warnings(sw, &warnings, &count), 0);
  printf("count warnings %d\n", count);
  for (i = 0; i < count; ++i) {
    printf("text warning=");
    PutWide(warnings[i]);
    putchar('\n');
  }
  /* Makes the next evaluation end with exit code 3. That evaluation answers 202, the return code
     can still be read, and the results are no longer available (206). */
  Expect("sw_setopt_config", VEP_sw_setopt_config(sw, L"standin", L"exit", L"3"), 0);
  Expect("sw_evaluate_exit_3", VEP_sw_evaluate(sw, sigs[0]), 202);
  Expect("sw_get_returncode", VEP_sw_get_returncode(sw, &rc), 0);
  printf("count returncode %d\n", rc);
  Expect("sw_get_results_after_exit_3", VEP_sw_get_results(sw, &results, &count), 206);
  Expect("sw_free", VEP_sw_free(sw), 0);
}

int main(int argc, char** argv) {
  VEPCtx* ctx = NULL;
  wchar_t *install = NULL, *temp = NULL;
  if (argc != 4) {
    fprintf(stderr, "usage: vepdriver hw|ini|sw DIR TEMP_DIR\n");
    return 2;
  }
  temp = Wide(argv[3]);
  /* In ini mode install stays NULL, so VEP_init has to take the folder from the ini below the
     given root. Any other mode passes the folder directly. */
  if (strcmp(argv[1], "ini") == 0)
    vepIniSetRoot(argv[2]);
  else
    install = Wide(argv[2]);
  Expect("init", VEP_init("vepdriver", Record, NULL, temp, install, &ctx), 0);
  /* If VEP_init failed, ctx is still NULL: the scenario is skipped, but the transcript and the log
     are printed all the same. */
  if (ctx) {
    if (strcmp(argv[1], "sw") == 0)
      Software(ctx);
    else
      Hardware(ctx);
    Expect("free", VEP_free(ctx), 0);
  }
  Expect("free_null", VEP_free(NULL), 3);
  /* In ini mode this frees NULL, which does nothing. */
  free(install);
  free(temp);
  /* Written after the last API call, so messages sent while freeing are included. */
  fwrite(logs, 1, logLength, stdout);
  return failures ? 1 : 0;
}
