// pcsc-lite makes a connect, a status read, a reconnect and a begin wait,
// with no time-out, while another process holds the card in a transaction.
// The reader object hands those calls to one thread, kept for the process's
// life, and waits for an answer at most kHolderWait: a wait for a holder is
// not a failure, and never lasts longer than the engine's own 10 s. A call
// given up runs on, and what it got (a transaction, a connection) is undone
// on that thread once it answers; the library then stays loaded whatever
// the host unloads, since the thread may still run its code. Called under
// the library's lock only.
#ifndef TARVIK_READER_CARD_THREAD_H
#define TARVIK_READER_CARD_THREAD_H

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tarvik::reader {

using CardClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kHolderWait{10};

inline CardClock::time_point holder_deadline() { return CardClock::now() + kHolderWait; }

// One call for the card thread. Whatever it needs it owns: a call given up
// outlives the frame that made it.
class CardCall {
public:
    virtual ~CardCall() = default;
    virtual void run() = 0;
    // Only once run() has answered, for a call nobody waits for any more.
    virtual void undo() = 0;
};

// True when call ran and answered before deadline.
bool run_on_card_thread(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline);

// work()'s result, or nothing when it did not answer before deadline; then
// undo(result) runs once it has. Both must capture by value only.
template <typename Result, typename Work, typename Undo>
std::optional<Result> on_card_thread(CardClock::time_point deadline, Work work, Undo undo) {
    struct Call final : CardCall {
        Call(Work w, Undo u) : work(std::move(w)), undo_work(std::move(u)) {}
        void run() override { result = work(); }
        void undo() override { undo_work(result); }
        Work work;
        Undo undo_work;
        Result result{};
    };
    auto call = std::make_shared<Call>(std::move(work), std::move(undo));
    if (!run_on_card_thread(call, deadline)) return std::nullopt;
    return std::move(call->result);
}

// A release of a context or card handle: on the card thread, after the
// calls queued before it (a call given up may still wait there, and
// pcsc-lite makes a release wait for it), waited for until deadline and
// run later when it is not done by then; on this thread when the card
// thread has stopped.
void release_on_card_thread(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline);

// At exit or unload: the thread runs no further call; waits until deadline
// for the one it is in, so that pcsc-lite's exit code finds no kit thread
// inside, and then ends it. True when the thread is in no call (or was
// never started).
bool stop_card_thread(CardClock::time_point deadline) noexcept;
// In a forked child, before its first call: the parent's thread is not
// here, and its state may have been mid-change at the fork.
void forget_inherited_card_thread() noexcept;

}  // namespace tarvik::reader

#endif
