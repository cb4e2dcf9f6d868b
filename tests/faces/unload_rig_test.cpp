// A host that loads libtarvik.so, opens the reader and unloads the library,
// over and over: what the library opened goes with it. In a process of its
// own, where no other test keeps the library loaded. Reader: "Kit Plain".
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <PCSC/winscard.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/fresh_process.h"
#include "tests/rig/rig_support.h"

namespace {

using OpenDevice = int (*)(const char*);

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(Unload, OpenedReadersLeaveNoDescriptorBehind) {
    kit::test::in_fresh_process([] {
        const std::string reader = kit::rig::slot_name(kit::rig::reader_entries().at(0));
        kit::rig::VirtualCard card(kit::rig::port_of(0));
        ASSERT_TRUE(kit::rig::wait_for_card(reader, true));
        const std::size_t before = open_descriptors();
        for (int cycle = 0; cycle < 50; ++cycle) {
            void* library = dlopen(TARVIK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << dlerror();
            const auto open_device = reinterpret_cast<OpenDevice>(dlsym(library, "openDevice"));
            ASSERT_NE(open_device, nullptr);
            EXPECT_GT(open_device(reader.c_str()), 0) << cycle;
            EXPECT_EQ(dlclose(library), 0);
        }
        EXPECT_EQ(open_descriptors(), before);
    });
}

// A call gives up waiting for a card another process holds, and the host
// unloads the library: the library's thread still waits inside pcsc-lite,
// so its code stays, and the process goes on and exits normally once the
// holder lets go.
TEST(Unload, ALibraryUnloadedAfterACallGaveUpWaitingStaysForItsThread) {
    kit::test::in_fresh_process([] {
        const std::string reader = kit::rig::slot_name(kit::rig::reader_entries().at(0));
        kit::rig::VirtualCard card(kit::rig::port_of(0));
        ASSERT_TRUE(kit::rig::wait_for_card(reader, true));
        int release[2], held[2];
        ASSERT_EQ(pipe(release), 0);
        ASSERT_EQ(pipe(held), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            SCARDCONTEXT context = 0;
            SCARDHANDLE handle = 0;
            DWORD protocol = 0;
            if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
                SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                             &handle, &protocol) != SCARD_S_SUCCESS ||
                SCardBeginTransaction(handle) != SCARD_S_SUCCESS || write(held[1], "h", 1) != 1)
                _exit(1);
            pollfd told{release[0], POLLIN, 0};
            poll(&told, 1, 60000);
            SCardEndTransaction(handle, SCARD_LEAVE_CARD);
            _exit(0);
        }
        char said = 0;
        ASSERT_EQ(read(held[0], &said, 1), 1);

        void* library = dlopen(TARVIK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto open_device = reinterpret_cast<OpenDevice>(dlsym(library, "openDevice"));
        ASSERT_NE(open_device, nullptr);
        EXPECT_EQ(open_device(reader.c_str()), -1);  // its connect gave up waiting
        EXPECT_EQ(dlclose(library), 0);

        EXPECT_EQ(write(release[1], "g", 1), 1);
        int ended = 0;
        EXPECT_EQ(waitpid(holder, &ended, 0), holder);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the thread's connect answers meanwhile
        for (int fd : {release[0], release[1], held[0], held[1]}) close(fd);
    });
}

}  // namespace
