// Turns with the card between the kit's processes. pcscd lets a process that
// waits for a card in only when it finds the card free at one of its polls
// (every 200 ms), so a process whose transactions follow each other with no
// gap keeps every other out for good. A kit process that waits for a card
// says so with a shared lock on one file per reader in the user's runtime
// folder; before it begins, a process asks whether any other says so, and
// if one does, leaves the card free until they all have had it. A process
// alone on the card pays one flock() per begin. A process that is not the
// kit says nothing: it gets the card at a gap only. Called under the
// library's lock only.
#ifndef TARVIK_READER_CARD_TURNS_H
#define TARVIK_READER_CARD_TURNS_H

#include "tarvik/reader/card_thread.h"

namespace tarvik::reader {

// Held around one begin: its construction gives the kit's processes that
// wait for this reader's card their turn (until deadline at most), then
// says that this process waits, until it is destroyed.
class CardTurn {
public:
    CardTurn(const char* reader_name, CardClock::time_point deadline) noexcept;
    ~CardTurn();
    CardTurn(const CardTurn&) = delete;
    CardTurn& operator=(const CardTurn&) = delete;

private:
    int announced_ = -1;
};

// In a forked child, before its first call: the inherited descriptor's
// locks are its parent's.
void forget_inherited_turns() noexcept;

}  // namespace tarvik::reader

#endif
