// Start of the scanner base library and its console trace helpers.
#pragma once

// Runs once per process (the first Object constructed, or ErrorManager::setError): the
// thread-name key and the error manager.  A failure stops the process ("err == BASE_OK").
void InitLibrary();
bool InitLibraryDone();

void TraceEntry(const char* name);
void TraceEntry(const char* name, int a, int b);
void TraceExit(const char* name);
