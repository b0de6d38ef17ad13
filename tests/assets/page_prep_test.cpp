/*
 * Table-driven checks of prepare_page and is_page_path. prepare_page must insert the style nonce
 * attribute right after the name of each style start tag, keeping any attributes after it. It must
 * copy out the text of each inline script in document order while leaving the HTML otherwise
 * unchanged byte for byte. The cases pin how tag names are matched: without case, only as whole
 * names, not inside comments or script text, and past a quoted '>' in an attribute. is_page_path
 * accepts .html and .htm paths in any case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "assets/page_prep.hpp"

namespace fairwind {
namespace {

// The exact text prepare_page inserts into each style tag, leading blank included.
const std::string kNonce = " nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";

// The cases also cover these rules. Scripts with a src attribute yield no text, even with
// upper-case unquoted src. An empty script yields nothing. A script whose end tag never comes
// yields its text to the end of input. A style start tag that never closes is left unmarked. A
// lone '<' in text does not stop later tags from being found.
TEST(PreparePage, MarksStyleElementsAndTakesOutInlineScripts) {
  struct Case {
    const char* name;
    std::string html;
    std::string prepared;
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"no style, no script", "<p>Loading</p>", "<p>Loading</p>", {}},
      {"plain style element", "<style>p{}</style>", "<style" + kNonce + ">p{}</style>", {}},
      {"style with attributes keeps them after the nonce",
       "<style media=\"screen\">a{}</style>",
       "<style" + kNonce + " media=\"screen\">a{}</style>",
       {}},
      {"upper-case tag names",
       "<STYLE>a{}</STYLE><SCRIPT>go()</SCRIPT>",
       "<STYLE" + kNonce + ">a{}</STYLE><SCRIPT>go()</SCRIPT>",
       {"go()"}},
      {"two style elements",
       "<style>a{}</style><style>b{}</style>",
       "<style" + kNonce + ">a{}</style><style" + kNonce + ">b{}</style>",
       {}},
      {"script text is taken exactly, blanks included",
       "<script>\n  run();\n</script>",
       "<script>\n  run();\n</script>",
       {"\n  run();\n"}},
      {"two scripts in document order",
       "<script>one()</script><p></p><script type=\"module\">two()</script>",
       "<script>one()</script><p></p><script type=\"module\">two()</script>",
       {"one()", "two()"}},
      {"external script has no inline text", "<script src=\"/a.js\"></script>", "<script src=\"/a.js\"></script>", {}},
      {"src in upper case, unquoted",
       "<script SRC=/a.js>ignored()</script>",
       "<script SRC=/a.js>ignored()</script>",
       {}},
      {"an attribute value naming src is not src",
       "<script data-x=\"src\">go()</script>",
       "<script data-x=\"src\">go()</script>",
       {"go()"}},
      {"empty script", "<script></script>", "<script></script>", {}},
      {"markup inside a script is text",
       "<script>document.write('<style>x{}</style>')</script>",
       "<script>document.write('<style>x{}</style>')</script>",
       {"document.write('<style>x{}</style>')"}},
      {"'>' inside a quoted attribute",
       "<style title=\"a>b\">c{}</style>",
       "<style" + kNonce + " title=\"a>b\">c{}</style>",
       {}},
      {"elements in a comment are left alone",
       "<!-- <style>x{}</style><script>y()</script> -->",
       "<!-- <style>x{}</style><script>y()</script> -->",
       {}},
      {"names that only begin like style or script",
       "<styles></styles><scripts>z</scripts>",
       "<styles></styles><scripts>z</scripts>",
       {}},
      {"end tag never comes", "<script>open(", "<script>open(", {"open("}},
      {"start tag never closes", "<p>x</p><style media=\"a", "<p>x</p><style media=\"a", {}},
      {"text after a lone '<'", "a < b <style>c{}</style>", "a < b <style" + kNonce + ">c{}</style>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the rewritten HTML and the list of extracted scripts must match.
    const PreparedPage page = prepare_page(c.html);
    EXPECT_EQ(page.html, c.prepared);
    EXPECT_EQ(page.inline_scripts, c.scripts);
  }
}

// Only the final extension counts, compared without case, so /notes.html.txt and /html are not
// pages.
TEST(PreparePage, PagePathsByExtension) {
  struct Case {
    const char* path;
    bool page;
  };
  const Case cases[] = {{"/index.html", true}, {"/public/OFFLINE.HTML", true},
                        {"/old.htm", true},    {"/server.js", false},
                        {"/html", false},      {"/notes.html.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(is_page_path(c.path), c.page) << c.path;
}

}  // namespace
}  // namespace fairwind
