// A host that loads libtarvik.so, opens the reader and unloads the library,
// over and over: what the library opened goes with it. In a process of its
// own, where no other test keeps the library loaded. Reader: "Kit Plain".
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <filesystem>
#include <string>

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

}  // namespace
