// A host linked with libtarvik.so that exits while its other threads call
// the reader exports: READER THREADS CALLS. Each thread loops on getIccList
// (even ones) or getCardStatus (odd ones); once THREADS + CALLS calls have
// returned, the main thread calls exit(0). Exit status 0, 2 when the reader
// would not open.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tarvik.h"

namespace {

std::atomic<unsigned> g_calls{0};

void call_for_ever(int index, int handle) {
    for (;;) {
        if (index % 2 == 0) {
            char text[PLAIN_READER_LIST_SIZE] = "";
            getIccList(text);
        } else {
            int powered = 0, absent = 0;
            unsigned char atr[PLAIN_ATR_SIZE];
            unsigned int atr_len = 0;
            getCardStatus(handle, &powered, &absent, atr, &atr_len);
        }
        g_calls.fetch_add(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 1;
    const int handle = openDevice(argv[1]);
    if (handle <= 0) return 2;
    const int threads = std::atoi(argv[2]);
    for (int t = 0; t < threads; ++t) std::thread(call_for_ever, t, handle).detach();
    const auto calls = static_cast<unsigned>(threads + std::atoi(argv[3]));
    while (g_calls.load() < calls) std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::exit(0);
}
