// The program hook the common start-up calls between the options file and the system
// options file; the command-line client's is in clbetween.cpp.
#pragma once

int clBetweenFiles(int argc, char** argv);
