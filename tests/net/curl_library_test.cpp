#include "net/curl_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "net/http_library.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file of the libcurl this process opened, and of a library without
// libcurl's functions.
fs::path file_of(const void* function) {
  Dl_info info{};
  if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return {};
  return fs::canonical(info.dli_fname);
}

// A library that is not there says so, and is tried again after the pause,
// not on every call: installed meanwhile, it is opened then, and for good.
TEST(CurlLibrary, AMissingLibraryIsNamedAndTriedAgainAfterAPause) {
  const auto real = curl::open();
  ASSERT_TRUE(real) << real.error();
  const fs::path libcurl = file_of(reinterpret_cast<const void*>((*real)->easy_init));
  ASSERT_FALSE(libcurl.empty());

  test::TempDir temp;
  const fs::path file = temp.path() / "libcurl.so.4";
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  curl::Loader loader(file.string(), 10s, [&] { return now; });
  const auto missing = loader.open();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("the HTTP library is missing: " + file.string() + " cannot be loaded ("))
      << missing.error();

  fs::create_symlink(libcurl, file);
  now += 9s;
  const auto still = loader.open();
  ASSERT_FALSE(still) << "tried again before the pause was over";
  EXPECT_EQ(still.error(), missing.error());
  now += 1s;
  const auto opened = loader.open();
  ASSERT_TRUE(opened) << opened.error();
  fs::remove(file);
  now += 1h;
  EXPECT_EQ(loader.open(), opened);
  EXPECT_FALSE(loader.point_at("elsewhere"));
}

TEST(CurlLibrary, ALibraryWithoutLibcurlsFunctionsCannotBeUsed) {
  test::TempDir temp;
  const fs::path file = temp.path() / "libcurl.so.4";
  fs::create_symlink(file_of(reinterpret_cast<const void*>(&dladdr)), file);
  curl::Loader loader(file.string(), 10s);
  const auto opened = loader.open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "the HTTP library cannot be used: " + file.string() +
                                " has no curl_global_init (libcurl 7.83 or later is needed)");
  EXPECT_EQ(http_library_missing(), std::nullopt);
}

}  // namespace
}  // namespace fairwind
