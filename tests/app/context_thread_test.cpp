/*
 * Checks that the application context is built on its own thread, named gen-app-context and given
 * an 8 MiB stack, and that the context the builder returns is the one handed back by the join. It
 * also checks that a shared slot is destroyed only when its last holder releases it. The death
 * test expects bad compiled-in version or address data to end the whole process with code 101 and
 * a single line naming the thread.
 */
#include "app/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace fairwind {
namespace {

struct SeenInside {
  std::size_t stack_size = 0;
  std::string name;
  bool on_other_thread = false;
};

TEST(ContextThreadTest, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  SeenInside seen;
  const pthread_t starter = pthread_self();
  auto thread = spawn_context_thread(embedded_assets(), [&](EmbeddedAssets assets) {
    pthread_attr_t attr;
    // These reads run inside the builder, so they describe the spawned thread and not the test's
    // own thread.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen.stack_size);
    pthread_attr_destroy(&attr);
    // Linux thread names hold at most 15 characters plus the terminator, so a 16-byte buffer fits
    // any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    seen.on_other_thread = !pthread_equal(starter, pthread_self());
    AppContext context = build_app_context(std::move(assets));
    context.config.identifier = "built-inside";
    return context;
  });
  // The slot is still alive before the join, so exactly one exists here.
  EXPECT_EQ(ContextSlot::live_count(), 1u);
  const AppContext context = join_context_thread(std::move(thread));

  EXPECT_TRUE(seen.on_other_thread);
  EXPECT_EQ(seen.stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(seen.name, "gen-app-context");
  EXPECT_LE(std::string(kContextThreadName).size(), 15u);
  // Start-up goes on with the very context the builder returned.
  EXPECT_EQ(context.config.identifier, "built-inside");
  // The start-up's release destroyed the slot; nothing is left behind.
  EXPECT_EQ(ContextSlot::live_count(), 0u);
}

// Two shares of one slot: `holders` counts both, and the slot survives until the second release.
TEST(ContextThreadTest, SlotSharesDestroyTheSlotWithTheLastRelease) {
  auto first = SlotShare::create();
  auto second = first.share();
  EXPECT_EQ(first->holders.load(), 2u);
  second.release();
  EXPECT_EQ(ContextSlot::live_count(), 1u);
  first.release();
  EXPECT_EQ(ContextSlot::live_count(), 0u);
}

using ContextThreadDeathTest = ::testing::Test;

TEST(ContextThreadDeathTest, BadCompiledInDataEndsTheProcessFromTheContextThread) {
  // The threadsafe style re-runs the test binary for each death check, so the child does not
  // inherit this process's other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<ContextSources, const char*> cases[] = {
      {{"http://localhost:3000/", "1.6"}, "invalid package version"},
      {{"localhost:3000", "1.6.10"}, "invalid development address"},
  };
  for (const auto& [sources, why] : cases) {
    EXPECT_EXIT(
        {
          auto thread = spawn_context_thread(embedded_assets(), [sources = sources](EmbeddedAssets assets) {
            return build_app_context_from(std::move(assets), sources);
          });
          join_context_thread(std::move(thread));
          std::_Exit(0);  // never reached: the context thread ends the process
        },
        ::testing::ExitedWithCode(101),
        std::string("^thread 'gen-app-context' failed: the generated application context failed during "
                    "creation: ") +
            why + "[^\n]*\n$");
  }
}

}  // namespace
}  // namespace fairwind
