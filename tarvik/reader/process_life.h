// A process's life with libtarvik.so, in one place: what a second thread, a
// second process, a fork, an exit and an unload each meet.
//
// - A second thread: every export holds the library's lock for the whole
//   call (platform/library_lock.h); the reader layer has no lock of its own.
// - A second process: pcsc-lite makes a call on a card another process holds
//   wait without end. Those calls run on the card thread (card_thread.h),
//   waited for 10 s at most; a call given up runs on there, and the library
//   then stays loaded (its code may still run). The kit's processes take
//   turns with a card through a file per reader (card_turns.h).
// - A fork: no fork handler takes a lock; the child gets a fresh library
//   lock, and its first call forgets (forget_inherited) what it inherited:
//   the reader's context and card handle (not released: they are its
//   parent's), the card thread and the turn file. Its next card call opens
//   the reader again by name. pcsc-lite's own process-wide lock may have
//   been held at the fork by a thread the child does not have, so the
//   child's first PC/SC use is tried on a thread of its own, and no PC/SC
//   call is made until it answers (pcsc_usable); the library stays loaded
//   once that thread runs.
// - exit(): exit_step waits, 10 s at most, for the calls in progress and
//   for the card thread, and then no call uses pcsc-lite or OpenSSL
//   (pcsc_exiting), whose own exit code comes after it.
// - An unload: release_at_unload (the library's destructor, and at exit
//   before pcsc-lite's exit code) releases the reader's connection and
//   frees what the library made, unless a thread of the kit is still inside
//   pcsc-lite.
// Called under the library's lock, but for exit_step, release_at_unload and
// pcsc_exiting.
#ifndef TARVIK_READER_PROCESS_LIFE_H
#define TARVIK_READER_PROCESS_LIFE_H

namespace tarvik::reader {

// In a forked child, at its first call.
void forget_inherited() noexcept;
// True unless this is a child whose PC/SC trial has not (yet) answered, or
// the process is exiting.
bool pcsc_usable();
// True once the exit step has run (PC/SC and OpenSSL are not used then);
// safe on any thread.
bool pcsc_exiting() noexcept;
// Runs once, from the atexit handler or the library's destructor, whichever
// comes first: a library linked with the program runs its destructors
// before the handlers it registered itself.
void exit_step() noexcept;
// From the library's destructor.
void release_at_unload() noexcept;

}  // namespace tarvik::reader

#endif
