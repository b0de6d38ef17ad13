/*
 * Checks the image builtin group: images made from raw RGBA pixels, from encoded bytes and from
 * resource files, and the errors for bad arguments, sizes and paths. The fixture builds a
 * temporary tree with a resource folder, a file outside it and a symlink pointing out, and serves
 * each call with Sources holding the decoder and the folders to search, while one ResourceTable
 * keeps the made images across calls of a test.
 */
#include "builtins/image.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fairwind::images {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Stands in for the PNG decoder: every file is a 1 x 1 picture of its first byte.
std::expected<Image, std::string> fake_decode(std::span<const std::uint8_t> bytes, const Admit&) {
  // Empty input is the only failure, which gives from_bytes with no bytes its "damaged" error.
  if (bytes.empty()) return std::unexpected("the image is damaged");
  return Image(1, 1, {bytes[0], bytes[0], bytes[0], 255});
}

class ImageGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs from sharing a folder; TearDown removes the whole tree.
    root_ = fs::temp_directory_path() / ("fairwind-image-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "resources" / "icons");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "resources" / "icons" / "tray.png") << "A";
    std::ofstream(root_ / "outside" / "secret.png") << "S";
    // A link inside the resource folder that points outside it, used to show that from_path
    // refuses it.
    fs::create_symlink(root_ / "outside" / "secret.png", root_ / "resources" / "link.png");
    // The first folder does not exist, so lookups have to get past a missing folder to find files
    // in the second.
    sources_ = {&fake_decode, {root_ / "missing", root_ / "resources"}};
  }
  void TearDown() override { fs::remove_all(root_); }

  Answer call(std::string_view command, json args) {
    const PageCaller caller{"main", "main", "http://127.0.0.1:1/", true};
    const std::string key = "plugin:image|" + std::string(command);
    return serve(BuiltinCall{caller, key, command, args}, table_, sources_);
  }

  fs::path root_;
  Sources sources_;
  ResourceTable table_;
};

TEST_F(ImageGroupTest, PixelsBytesAndResourceFilesBecomeImages) {
  // Pixels answer as bytes, which the shell hands the page as a list.
  const auto pixels = call("new", {{"rgba", json::array({1, 2, 3, 4, 5, 6, 7, 8})}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(call("size", {{"rid", *pixels}}), json({{"width", 2}, {"height", 1}}));
  // rgba answers binary JSON, not a list, holding the pixels in the order given.
  EXPECT_EQ(call("rgba", {{"rid", *pixels}}), json::binary({1, 2, 3, 4, 5, 6, 7, 8}));
  // Bytes arrive as a list or, from the shell's bridge, as bytes.
  const auto carried = call("new", {{"rgba", json::binary({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(carried) << carried.error();
  EXPECT_EQ(call("rgba", {{"rid", *carried}}), json::binary({1, 2, 3, 4}));

  const auto bytes = call("from_bytes", {{"bytes", json::array({9, 0})}});
  ASSERT_TRUE(bytes) << bytes.error();
  // The decoder makes one pixel from the first byte, so 9 becomes 9, 9, 9 with alpha 255.
  EXPECT_EQ(call("rgba", {{"rid", *bytes}}), json::binary({9, 9, 9, 255}));

  // A relative path is looked up in the resource folders; an absolute path that reaches a resource
  // file through '..' is accepted too.
  for (const std::string& path :
       std::vector<std::string>{"icons/tray.png", (root_ / "resources/icons/../icons/tray.png").string()}) {
    const auto file = call("from_path", {{"path", path}});
    ASSERT_TRUE(file) << path << ": " << file.error();
    EXPECT_EQ(call("rgba", {{"rid", *file}}), json::binary({'A', 'A', 'A', 255})) << path;
  }
}

TEST_F(ImageGroupTest, FilesOutsideTheResourceFoldersAreRefused) {
  const std::string refused =
      "command plugin:image|from_path: argument \"path\" is invalid: the path is not a file in the program's "
      "resource folders";
  // Climbing out with '..', an absolute path outside, the outward link, a folder, a missing file,
  // a system file and the empty path all get the same message.
  for (const std::string& path :
       std::vector<std::string>{"../outside/secret.png", (root_ / "outside/secret.png").string(), "link.png", "icons",
                                "icons/none.png", "/etc/passwd", ""}) {
    const auto answer = call("from_path", {{"path", path}});
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error(), refused) << path;
  }
}

TEST_F(ImageGroupTest, BadArgumentsAndSizesAreClearErrors) {
  const std::string r = "command plugin:image|";
  const struct {
    std::string_view command;
    json args;
    std::string error;
  } cases[] = {
      {"from_bytes", json::object(), r + "from_bytes: argument \"bytes\" is missing"},
      {"from_bytes",
       {{"bytes", json::array({1, 256})}},
       r + "from_bytes: argument \"bytes\" is invalid: expected a list of whole numbers from 0 to 255"},
      {"from_bytes",
       {{"bytes", "iVBOR"}},
       r + "from_bytes: argument \"bytes\" is invalid: expected a list of whole numbers from 0 to 255"},
      {"from_bytes", {{"bytes", json::array()}}, r + "from_bytes failed: the image is damaged"},
      {"new",
       {{"rgba", json::array({1, 2, 3})}, {"width", 1}, {"height", 1}},
       r + "new: argument \"rgba\" is invalid: expected width x height x 4 = 4 bytes, got 3"},
      {"new", {{"rgba", json::array()}, {"width", 0}, {"height", 1}}, r + "new failed: the image is empty"},
      {"new",
       {{"rgba", json::array()}, {"width", 9000}, {"height", 1}},
       r + "new failed: the image is 9000 x 1 pixels; at most 8192 pixels a side and 16777216 in all are read"},
      {"new",
       {{"rgba", json::array()}, {"width", 1.0}, {"height", 1}},
       r + "new: argument \"width\" is invalid: expected a whole number from 0 to 4294967295"},
      {"size", {{"rid", 77}}, r + "size failed: no resource with id 77"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args.dump();
  }
}

// A side may be at most 8192 and the count at most 16777216: 8192 x 2048 and 4096 x 4096 reach the
// count exactly, 4097 x 4096 passes it, 8193 passes a side and a zero side is refused.
TEST(ImageSizeTest, BoundsOfSidesAndOfThePixelCount) {
  EXPECT_TRUE(check_size(8192, 2048));
  EXPECT_TRUE(check_size(4096, 4096));
  EXPECT_FALSE(check_size(4097, 4096));
  EXPECT_FALSE(check_size(8193, 1));
  EXPECT_FALSE(check_size(1, 0));
}

}  // namespace
}  // namespace fairwind::images
