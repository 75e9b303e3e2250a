/*
 * Checks the generated application context and the web page embedded in it. The asset table and
 * the policy text from the context go into an EmbeddedPage, which answers a path with a status, a
 * content type and the unpacked body. One test uses a small table of its own instead, to tell an
 * unknown path (404) from an entry that cannot be unpacked (500).
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/page_assets.h"

namespace qv {
namespace {

// Compared as one exact string, so the order of the directives, the single spaces and the missing
// final semicolon all count.
const std::string kPolicy =
    "default-src 'self'; base-uri 'none'; connect-src 'none'; font-src 'self'; form-action 'none'; "
    "frame-ancestors 'none'; frame-src 'none'; img-src 'self'; manifest-src 'none'; media-src 'none'; "
    "object-src 'none'; script-src 'self'; style-src 'self'; worker-src 'none'";

TEST(AppContextTest, FixedIdentityWindowAndPolicy) {
  AppContext context = generate_app_context();
  EXPECT_EQ(context.identifier, "com.quorvik.app");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Quorvik");
  EXPECT_EQ(context.window.width, 800);
  EXPECT_EQ(context.window.height, 600);
  EXPECT_EQ(context.window.background.red, 10);
  EXPECT_EQ(context.window.background.alpha, 255);
  EXPECT_EQ(context.default_icon.width, 16u);
  // 16 x 16 pixels at four bytes each make 1024.
  EXPECT_EQ(context.default_icon.pixels.size(), 1024u);
  EXPECT_EQ(content_security_policy(context), kPolicy);
}

TEST(PageAssetsTest, ServesEveryEmbeddedFileWithPolicyOnHtmlOnly) {
  AppContext context = generate_app_context();
  EmbeddedPage page(context.assets, content_security_policy(context));
  bool saw_html = false, saw_script = false, saw_sheet = false, saw_icon = false;
  for (const EmbeddedAsset& asset : context.assets) {
    SCOPED_TRACE(asset.path);
    AssetResponse response = page.answer(asset.path);
    ASSERT_EQ(response.status, 200);
    // asset.size is the unpacked length, while asset.brotli holds the packed bytes.
    EXPECT_EQ(response.body.size(), asset.size);
    // Packing can make a file that is tiny or already compressed, such as a PNG, slightly longer,
    // hence the allowance of 16 bytes.
    EXPECT_LT(asset.brotli.size(), asset.size + 16);
    const bool html = asset.path.ends_with(".html");
    EXPECT_EQ(response.content_security_policy, html ? kPolicy : "");
    if (html) {
      saw_html = true;
      EXPECT_EQ(response.content_type, "text/html");
    } else if (asset.path.ends_with(".js")) {
      saw_script = true;
      EXPECT_EQ(response.content_type, "text/javascript");
    } else if (asset.path.ends_with(".css")) {
      saw_sheet = true;
      EXPECT_EQ(response.content_type, "text/css");
    } else if (asset.path == "/favicon.png") {
      saw_icon = true;
      EXPECT_EQ(response.content_type, "image/png");
      // A PNG begins with the byte 0x89 and then these three letters, so the comparison starts at
      // offset 1.
      EXPECT_EQ(response.body.substr(1, 3), "PNG");
    }
  }
  // Without these flags the loop would also pass on an empty table or one that lacks a kind of
  // file.
  EXPECT_TRUE(saw_html && saw_script && saw_sheet && saw_icon);
  EXPECT_NE(page.answer("/index.html").body.find("<div id=\"root\">"), std::string::npos);
}

// The program carries the page that web/ builds: the document names the one
// script and sheet in the table, and the script is the panel, which lists the
// history and follows captures; not some stand-in that only says it is missing.
TEST(PageAssetsTest, EmbedsTheBuiltPanelPage) {
  AppContext context = generate_app_context();
  EmbeddedPage page(context.assets, content_security_policy(context));
  std::vector<std::string> scripts, sheets;
  for (const EmbeddedAsset& asset : context.assets) {
    // The middle part of the file name is left open, so the match uses only the prefix and the
    // extension.
    if (asset.path.starts_with("/assets/index-") && asset.path.ends_with(".js")) scripts.emplace_back(asset.path);
    if (asset.path.starts_with("/assets/index-") && asset.path.ends_with(".css")) sheets.emplace_back(asset.path);
  }
  // These must stop the test on failure, because scripts[0] and sheets[0] are read below.
  ASSERT_EQ(scripts.size(), 1u);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(context.assets.size(), 4u);
  const std::string document = page.answer("/index.html").body;
  EXPECT_NE(document.find("src=\"" + scripts[0] + "\""), std::string::npos) << document;
  EXPECT_NE(document.find("href=\"" + sheets[0] + "\""), std::string::npos) << document;
  const std::string script = page.answer(scripts[0]).body;
  for (std::string_view needed : {"list_history", "history://entry-added", "history://entries-removed"}) {
    EXPECT_NE(script.find(needed), std::string::npos) << needed;
  }
}

TEST(PageAssetsTest, UnknownPathsAndDamagedStreams) {
  // Four bytes that do not unpack to the ten the entry declares.
  const std::array<std::uint8_t, 4> garbage{0xff, 0x00, 0x12, 0x34};
  const EmbeddedAsset assets[] = {{"/index.html", garbage, 10}};
  EmbeddedPage page(assets, "default-src 'self'");
  // Paths match exactly: "/" does not stand for the index page, the leading slash is required and
  // ".." is not resolved.
  for (std::string_view path : {"/", "/index.htm", "index.html", "/../index.html", "/assets/x.js"}) {
    SCOPED_TRACE(path);
    AssetResponse response = page.answer(path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.content_security_policy.empty());
  }
  EXPECT_EQ(page.answer("/index.html").status, 500);
}

}  // namespace
}  // namespace qv
