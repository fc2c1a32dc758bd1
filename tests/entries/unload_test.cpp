// The plug-in module loaded, driven through an operation and unloaded: it
// must leave the process with nothing of its own allocated.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "entries_fixture.h"
#include "tessaro/driver/module_loader.h"
#include "tessaro/driver/plugin_driver.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace entries_test {
namespace {

using UnloadTest = HostTest;

TEST_F(UnloadTest, AnUnloadedPluginIsGoneAndLeavesNoAllocations) {
    const std::string path = tessaro::DefaultPluginPath();
    {
        tessaro::PluginDriver driver;
        std::string error;
        ASSERT_TRUE(driver.Load(path, error)) << error;
        driver.Start();
        tessaro::Document& doc = Score("measures 2\nstaves 2\nstaff 1 layer 0: q C4 E4 q D4 h r | w C4\n"
                                       "staff 2 layer 0: q C4 q F4 h r | w E4");
        doc.Select(1, 1, 1, 2);
        driver.Invoke(0);  // SET SOURCE
        doc.Select(2, 2, 1, 2);
        driver.Invoke(2);  // MERGE
        driver.Terminate();
        EXPECT_EQ(Layer(2, 0), "q C4 E4 q D4 F4 h r | w C4 E4");
    }
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed mapped";
#if defined(__SANITIZE_ADDRESS__)
    // What the module allocated and never freed is unreachable now that its statics are unmapped.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace entries_test
