/* The one call selvane makes into libtarvik.so beyond the plain exports:
 * tarvik_with_card, bound by name at run time (no host header declares it).
 * A C interface, so that selvane reads no C++ object of tarvik's: the task
 * gets a copy of what it needs of the reader, made under tarvik's lock.
 * Defined with the plain exports, in tarvik/faces/plain_reader_exports.cpp. */
#ifndef TARVIK_TARVIK_CARD_TASK_H
#define TARVIK_TARVIK_CARD_TASK_H

#include <PCSC/winscard.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TARVIK_CARD_VIEW_NAME_SIZE = 1024 };

/* The open reader as the task sees it: its PC/SC connection (card 0 when
 * none is held) and the name PC/SC gives it, zero-terminated. Valid during
 * the task only. */
struct tarvik_card_view {
    SCARDCONTEXT context;
    SCARDHANDLE card;
    char reader_name[TARVIK_CARD_VIEW_NAME_SIZE];
};

/* Runs under tarvik's lock: what the task reads of the view, and the calls
 * it makes into tarvik on its own thread, are not mixed with another
 * thread's. Nothing may be thrown out of it. */
typedef void (*tarvik_card_task)(void* context, const struct tarvik_card_view* reader);

/* Runs task(context, view) under tarvik's lock. With hold, the card's status
 * is read and the card held against other processes first (waiting as long
 * as an eID transaction does), and the PC/SC transaction is ended after the
 * task. 0 when the task ran; otherwise -100 (unknown handle), -1 (no task),
 * the status read's failure (1 card removed or reader unavailable, a PC/SC
 * error) or the begin's (2 not granted in time, -99 card removed), and
 * SCARD_E_NO_SERVICE (narrowed) while no PC/SC call may be made (once the
 * process exits). No lock is held once it has returned. */
int tarvik_with_card(int handle, int hold, tarvik_card_task task, void* context);
typedef int (*tarvik_with_card_fn)(int handle, int hold, tarvik_card_task task, void* context);

#ifdef __cplusplus
}
#endif

#endif
