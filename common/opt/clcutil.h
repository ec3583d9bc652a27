// Console services of the command-line client: prompts checked against the response
// letters of their catalogue message, answers, the screen size, passwords read without
// echo from the terminal, and the terminal modes saved
// for the run.
#pragma once

#include <cstdint>

// Set to 1 by the password reader's interrupt handler.
extern volatile int intrupt;
// 1 when the terminal modes were saved at console set-up.
extern int clUtConsoleSuccess;

// Reads answers until one matches: the 1-based index of the response letter, minus the
// number for "#", the first byte + 256 for "*" (text copied to freeText when given), 0
// when the message has no response letters.
int CheckResp(unsigned msgNum, char* freeText);
// 1 when standard input can give no further answer (its end, or a read error).
int clUtInputEnded();
// Message 11166; 1 for yes.
int PromptYN();
// One answer line (at most 79 characters read, leading blanks skipped), at most len kept.
void ReadAnswer(char* buf, unsigned len);
// 0 and the value for a whole non-negative decimal text, else 1.
int Num2Int(const char* text, int* value);
void ClearScrn();
void clUtGetScreenSize(int* rows, int* cols);
void clcGetScreenSize(int* rows, int* cols);
int clUtIsStdoutRedirected();
int clUtIsStdinRedirected();
// 1 when console lines are read plainly instead of through the line editor: the EDITOR
// option is off, or standard input is not a terminal.
int clUtUseFget();
// 0 and the password (at most maxLen characters, the rest of the line dropped), or -1.
int clUtReadPassword(char* buf, uint16_t maxLen, int upperCase);
void doBackSpace(uint8_t count, int erase);
uint8_t putString(const char* text);
void clUtConsoleInit();
void clUtConsoleTerm();
void clUtCleanUp();
void clUtExit(int code);
int clUtExitingNotification(int code);
int clUtCanPrintInCleanUp();

