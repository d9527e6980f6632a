// The AT-SPI set-up changes the process environment only once, on the main thread: a change on the
// focus watch would race with every other thread that reads the environment.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_automation.h"

namespace mirla {
namespace {

struct EnvironmentChange {
    std::string name;
    std::thread::id thread;
};

// Static initialisation runs on the main thread.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

std::mutex& changes_mutex() {
    static std::mutex m;
    return m;
}
std::vector<EnvironmentChange>& changes() {
    static std::vector<EnvironmentChange> all;
    return all;
}
void record(const char* name) {
    std::lock_guard lock(changes_mutex());
    changes().push_back({name ? name : "", std::this_thread::get_id()});
}
std::vector<EnvironmentChange> changes_of(const std::string& name) {
    std::lock_guard lock(changes_mutex());
    std::vector<EnvironmentChange> found;
    for (const auto& change : changes())
        if (change.name == name) found.push_back(change);
    return found;
}

}  // namespace
}  // namespace mirla

// Every change of the environment in this program passes here on its way to the C library, so the test
// sees which thread made it.
extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept {
    mirla::record(name);
    using Real = int (*)(const char*, const char*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setenv"));
    return real(name, value, overwrite);
}
extern "C" int unsetenv(const char* name) noexcept {
    mirla::record(name);
    using Real = int (*)(const char*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unsetenv"));
    return real(name);
}

namespace mirla {
namespace {

TEST(AtspiEnvironment, OnlyTheFirstProbeOnTheMainThreadChangesTheEnvironment) {
    // As main does before the client starts its threads; the other tests of this program may have
    // probed and created clients before.
    ASSERT_TRUE(probe_ui_automation()) << "no accessibility bus";
    ASSERT_TRUE(probe_ui_automation());
    const auto client_on_main = make_ui_automation_client();
    ASSERT_TRUE(client_on_main);

    // The focus watch creates its client on a thread of its own while the others run.
    bool created = false;
    std::thread watch([&] {
        const auto client = make_ui_automation_client();
        created = client != nullptr;
    });
    watch.join();
    EXPECT_TRUE(created);

    const auto made = changes_of("AT_SPI_BUS_ADDRESS");
    // One change for the call of atspi_init and one that puts the variable back as it was.
    EXPECT_EQ(made.size(), 2u);
    for (const auto& change : made) EXPECT_EQ(change.thread, MAIN_THREAD) << "changed off the main thread";
}

}  // namespace
}  // namespace mirla
