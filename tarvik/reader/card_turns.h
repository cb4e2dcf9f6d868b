// Turns with the card between the kit's processes. pcscd lets a process that
// waits for a card in only when it finds the card free at one of its polls
// (every 200 ms), so a process whose transactions follow each other with no
// gap keeps every other out for good. The kit's processes share one file
// per reader in the user's runtime folder and two locks on it:
// - the hold lock, held from a begin to its end, so that a kit process
//   waits for another kit process's hold in the kernel, which hands it the
//   card the moment it is let go, not at pcscd's next poll;
// - the wait lock, shared while a process waits for the card; before each
//   call on the card, a process that finds it taken leaves the card free
//   until those waiting have had it.
// A process alone on the card pays a few fcntl() calls per call. A process
// that is not the kit takes neither lock: it gets the card at a gap only.
// Called under the library's lock only, except hold_card and let_go_card.
#ifndef TARVIK_READER_CARD_TURNS_H
#define TARVIK_READER_CARD_TURNS_H

#include "tarvik/reader/card_thread.h"

namespace tarvik::reader {

// The reader's turn file, opened on first use; -1 when it cannot be had.
int turn_file(const char* reader_name) noexcept;

// Held around one call on the card thread that this process makes while it
// does not hold the card: its construction gives the kit's processes that
// wait for the card their turn (until deadline at most), then says that
// this process waits, until it is destroyed.
class CardTurn {
public:
    CardTurn(int turn_fd, CardClock::time_point deadline) noexcept;
    ~CardTurn();
    CardTurn(const CardTurn&) = delete;
    CardTurn& operator=(const CardTurn&) = delete;

private:
    int announced_ = -1;
};

// On the card thread, before a begin: waits while another kit process holds
// the card. let_go_card after the end, or after a begin that failed; both
// do nothing for a turn file of -1.
void hold_card(int turn_fd) noexcept;
void let_go_card(int turn_fd) noexcept;

// At an unload, and in a forked child before its first call (the inherited
// descriptor's locks are its parent's).
void close_turn_file() noexcept;

}  // namespace tarvik::reader

#endif
