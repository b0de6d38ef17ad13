/*
 * Tests reading minisign public keys and signatures and verifying packages against them.
 * TestKeyPair makes keys and signature files in the test, and the hand-made cases cut and alter
 * its lines and bytes to reach each rejection. MinisignToolTest checks the same formats against
 * the minisign program itself, in both directions, and is skipped when the program is absent.
 * Error texts are compared by substring.
 */
#include "update/minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "text/base64.hpp"
#include "update/signing.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

using test::SignOptions;
using test::TestKeyPair;
using ::testing::HasSubstr;

using namespace std::literals;

// The sv suffix keeps the embedded zero byte in the view, and the literal is split because E is a
// hex digit and would otherwise join the \x7f escape.
constexpr std::string_view kPackage =
    "\x7f"
    "ELF pretend AppImage payload\n\0with a zero byte"sv;

// Bytes are held in file order and printed from the last to the first: 0x56 … 0xDA reads as DA E9
// 7C BB EC 49 A1 56.
TEST(MinisignKeyTest, KeyIdReadsAsLittleEndianHex) {
  const MinisignKeyId id{0x56, 0xA1, 0x49, 0xEC, 0xBB, 0x7C, 0xE9, 0xDA};
  EXPECT_EQ(key_id_text(id), "DAE97CBBEC49A156");
}

// The file is Base64-encoded whole and read through from_base64, which takes the complete key file
// as Base64 text.
TEST(MinisignKeyTest, ReadsTheCompiledInKeyFile) {
  // The repository's key file, as the build embeds it.
  const std::string text = test::read_file(std::filesystem::path(FAIRWIND_SOURCE_DIR) / "config" / "updater.pub");
  auto key = MinisignPublicKey::from_base64(base64_encode(text));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "DAE97CBBEC49A156");
}

TEST(MinisignKeyTest, PublicKeyFileForms) {
  const TestKeyPair pair;
  const std::string file = pair.public_key_file();
  // key_line is the text between the first and the last newline, the second line of the two-line
  // file.
  const std::string key_line = file.substr(file.find('\n') + 1, file.rfind('\n') - file.find('\n') - 1);
  std::string wrong_alg_raw = *base64_decode(key_line);
  // Changing byte 1 of the decoded key makes its algorithm field name something other than
  // Ed25519.
  wrong_alg_raw[1] = 'X';
  // Cutting the decoded key to 41 bytes gives a line one byte short of the 42 expected.
  const std::string short_line = base64_encode(base64_decode(key_line)->substr(0, 41));

  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: accepted
  };
  // A lone key line, CRLF line ends and a missing final newline are all accepted, and each
  // accepted form must give the pair's key id; a third line is rejected.
  const Case cases[] = {
      {"file with comment", file, ""},
      {"key line alone", key_line + "\n", ""},
      {"windows line endings", "untrusted comment: k\r\n" + key_line + "\r\n", ""},
      {"no final line end", "untrusted comment: k\n" + key_line, ""},
      {"empty", "", "not a minisign public key file"},
      {"comment only", "untrusted comment: k\n", "is not Base64"},
      {"extra line", file + "more\n", "not a minisign public key file"},
      {"not Base64", "untrusted comment: k\nRW**not base64**\n", "is not Base64"},
      {"too short", "untrusted comment: k\n" + short_line + "\n", "has 41 bytes instead of 42"},
      {"other algorithm", "untrusted comment: k\n" + base64_encode(wrong_alg_raw) + "\n", "not an Ed25519"},
  };
  for (const auto& c : cases) {
    auto key = MinisignPublicKey::parse(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(key) << c.name << ": " << key.error();
      EXPECT_EQ(key->key_id, pair.key_id()) << c.name;
    } else {
      ASSERT_FALSE(key) << c.name;
      EXPECT_THAT(key.error(), HasSubstr(c.error)) << c.name;
    }
  }
  EXPECT_THAT(MinisignPublicKey::from_base64("%%%").error(), HasSubstr("not Base64"));
}

TEST(MinisignSignatureTest, MalformedSignatureFiles) {
  const TestKeyPair pair;
  const std::string good = pair.signature_file(kPackage);
  // line(n) skips n newlines and returns the next line: 0 is the untrusted comment, 1 the
  // signature, 2 the trusted comment with its prefix and 3 the global signature.
  auto line = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(at, good.find('\n', at) - at);
  };
  // Byte 1 of the decoded signature line is changed so its algorithm is no longer Ed25519.
  std::string other_alg = *base64_decode(line(1));
  other_alg[1] = 'x';

  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // Each case breaks one rule: exactly four lines, both comment prefixes, Ed25519, a 64-byte
  // global signature, Base64 signature lines and a bounded size, which a 20000-character comment
  // exceeds.
  const Case cases[] = {
      {"three lines", "untrusted comment: a\n" + line(1) + "\ntrusted comment: b\n", "not a minisign signature"},
      {"no trusted comment prefix", "untrusted comment: a\n" + line(1) + "\ncomment: b\n" + line(3) + "\n",
       "not a minisign signature"},
      {"no untrusted comment prefix", "comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",
       "not a minisign signature"},
      {"other algorithm", "untrusted comment: a\n" + base64_encode(other_alg) + "\n" + line(2) + "\n" + line(3) + "\n",
       "algorithm other than Ed25519"},
      {"short global signature",
       "untrusted comment: a\n" + line(1) + "\n" + line(2) + "\n" + base64_encode("short") + "\n",
       "global signature has 5 bytes instead of 64"},
      {"signature line not Base64", "untrusted comment: a\n!!\n" + line(2) + "\n" + line(3) + "\n", "not Base64"},
      {"far too long",
       "untrusted comment: " + std::string(20000, 'a') + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",
       "too long"},
  };
  for (const auto& c : cases) {
    auto parsed = MinisignSignature::parse(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_THAT(parsed.error(), HasSubstr(c.error)) << c.name;
  }
  EXPECT_THAT(MinisignSignature::from_base64("not base64!").error(), HasSubstr("not Base64"));
}

TEST(MinisignVerifyTest, AcceptsOnlyTheConfiguredKeysSignatureOverTheExactBytes) {
  // stranger is a second key pair whose signatures must not verify with signer's key.
  const TestKeyPair signer;
  const TestKeyPair stranger;
  const MinisignKeyId unknown_id{1, 2, 3, 4, 5, 6, 7, 8};
  const auto key = MinisignPublicKey::parse(signer.public_key_file());
  ASSERT_TRUE(key);

  // The trusted comment is changed after signing, as an attacker would to
  // relabel a genuine older package.
  std::string relabelled = signer.signature_file(kPackage);
  // Upper-cases four letters of the file name inside the trusted comment; the signature file must
  // contain "fairwind.AppImage", or find gives npos and replace throws std::out_of_range.
  relabelled.replace(relabelled.find("fairwind.AppImage"), 4, "FAIR");

  struct Case {
    std::string name;
    std::string signature_file;
    std::string_view data;
    std::string error;  // empty: accepted
  };
  // Prehashed and legacy signatures both verify, even over an empty package. A signature by
  // another key is refused by its key id; if it claims our id, the signature check itself fails.
  // Our own key under a foreign id is refused by id, printed in reversed byte order: 1…8 reads
  // 0807060504030201.
  const Case cases[] = {
      {"prehashed", signer.signature_file(kPackage), kPackage, ""},
      {"legacy", signer.signature_file(kPackage, SignOptions::legacy()), kPackage, ""},
      {"empty package", signer.signature_file(""), "", ""},
      {"tampered package", signer.signature_file(kPackage),
       "\x7f"
       "ELF pretend AppImage payload\n",
       "does not match"},
      {"legacy, tampered package", signer.signature_file(kPackage, SignOptions::legacy()), kPackage.substr(1),
       "does not match"},
      {"another key", stranger.signature_file(kPackage), kPackage,
       "signed with key " + key_id_text(stranger.key_id()) + ", not with the configured key " +
           key_id_text(signer.key_id())},
      {"another key claiming ours", stranger.signature_file(kPackage, SignOptions::claiming(signer.key_id())), kPackage,
       "does not match its signature"},
      {"our key, wrong key id", signer.signature_file(kPackage, SignOptions::claiming(unknown_id)), kPackage,
       "signed with key 0807060504030201"},
      {"tampered trusted comment", relabelled, kPackage, "trusted comment does not match its global signature"},
  };
  // Every signature file must parse, so each failure here comes from verify_minisign and not from
  // reading.
  for (const auto& c : cases) {
    auto signature = MinisignSignature::parse(c.signature_file);
    ASSERT_TRUE(signature) << c.name << ": " << signature.error();
    auto verified = verify_minisign(*key, *signature, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.name;
    }
  }
}

// The signing tool the release process uses must agree with our reading of
// its files, both ways.
class MinisignToolTest : public ::testing::Test {
 protected:
  // GTEST_SKIP marks the test skipped, not failed, where the minisign program is not on the path.
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  }
  // Output is discarded; the result is std::system's status, 0 when the shell command succeeds.
  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  test::TempDir dir;
};

TEST_F(MinisignToolTest, ToolSignaturesVerify) {
  const auto pub = dir / "key.pub";
  const auto sec = dir / "key.sec";
  const auto package = dir / "package";
  test::write_file(package, kPackage);
  // Makes a fresh key pair in the temporary directory; every path is single-quoted for the shell.
  ASSERT_EQ(run("minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "'"), 0);
  const auto key = MinisignPublicKey::parse(test::read_file(pub));
  ASSERT_TRUE(key) << key.error();

  // Signs with the tool twice, with -l for the legacy form and without it for the prehashed one,
  // and checks the parsed mode and the -t trusted comment before verifying the package and
  // rejecting other bytes.
  for (const bool legacy : {false, true}) {
    const auto sig = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
    ASSERT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" +
                  package.string() + "' -x '" + sig.string() + "' -t 'release 1.7.0'"),
              0);
    auto signature = MinisignSignature::from_base64(base64_encode(test::read_file(sig)));
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "release 1.7.0");
    EXPECT_TRUE(verify_minisign(*key, *signature, kPackage)) << "legacy " << legacy;
    EXPECT_FALSE(verify_minisign(*key, *signature, "something else")) << "legacy " << legacy;
  }
}

TEST_F(MinisignToolTest, TestSignaturesVerifyWithTheTool) {
  const TestKeyPair pair;
  const auto pub = dir / "key.pub";
  const auto package = dir / "package";
  test::write_file(pub, pair.public_key_file());
  test::write_file(package, kPackage);
  // The other direction: signatures made by TestKeyPair, in prehashed and legacy form, must pass
  // the tool's -V check. SignOptions::legacy(!prehashed) picks the form, and each pass overwrites
  // the same signature file.
  for (const bool prehashed : {true, false}) {
    const auto sig = dir / "package.minisig";
    test::write_file(sig, pair.signature_file(kPackage, SignOptions::legacy(!prehashed)));
    EXPECT_EQ(run("minisign -V -p '" + pub.string() + "' -m '" + package.string() + "' -x '" + sig.string() + "'"), 0)
        << "prehashed " << prehashed;
  }
}

}  // namespace
}  // namespace fairwind
