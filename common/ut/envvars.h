// The environment helpers: the variables read once at start-up, and reading and
// setting one variable.
#pragma once

// Rows of environment variables read once at start-up; ends with an empty name.
struct envVarListEntry {
  char varName[41];
  char** varValue;
};

extern char* envZOR_LOG;
extern char* envZOR_DIR;
extern char* envZOR_CONFIG;
extern char* envLANG;
extern char* envZORI_LOG;
extern char* envZORI_DIR;
extern char* envZORI_CONFIG;
extern char* envODBC_CONFIG;
extern char* envODBC_DIR;
extern char* envODBC_LOG;
extern char* envSAGUI;
extern char* envZOR_CDP;
extern envVarListEntry envVarList[];

// Reads (frees) every variable of the table, the process's table when null.
void euGetEnvironment(envVarListEntry* table);
void euFreeEnvironment(envVarListEntry* table);
// 1 and the value when set and shorter than size; else 0 and an empty buffer.
int psGetEnvVariable(const char* name, char* buffer, unsigned size);
// 1 when the variable was set (an empty value gives "NAME=").
int psPutEnvVariable(const char* name, const char* value);
