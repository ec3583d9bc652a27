/* The usage-callback rule: an application proves it was built for the kit's
 * libraries by answering the process id's check value, the process id combined by
 * exclusive or with one fixed word.  It is a handshake between a library and its
 * applications, no security gate: any program that knows the word can answer.
 * Beside the stash mask (ntxstashmask.h); plain C, so C applications include it. */
#ifndef NTXUSAGERULE_H
#define NTXUSAGERULE_H

#define NTX_USAGE_CALLBACK_WORD 0x5A3C96E1u

static inline unsigned ntx_usage_answer(unsigned pid) { return pid ^ NTX_USAGE_CALLBACK_WORD; }

#endif
