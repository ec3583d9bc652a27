// The second writer of the multi-process file handler test: opens the toolkit from the
// properties file given, writes COUNT records "TAG NNNNN" (padded to a fixed length)
// through the logger named, and closes the toolkit.
//
// Usage: ccg_mpwriter PROPERTIES LOGGER TAG COUNT
#include <stdio.h>
#include <stdlib.h>

#include "scanner/logging/kivo/src/CCg.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: ccg_mpwriter PROPERTIES LOGGER TAG COUNT\n");
    return 2;
  }
  if (!CCgOpenToolkit(argv[1])) return 3;
  CCgObject* logger = CCgGetObject(argv[2], nullptr);
  if (!logger) return 4;
  long count = strtol(argv[4], nullptr, 10);
  for (long i = 0; i < count; ++i)
    CCgLogText(logger, "%s %05ld ..........................................................", argv[3], i);
  CCgReleaseObject(logger);
  CCgCloseToolkit();
  return 0;
}
