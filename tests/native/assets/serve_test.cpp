#include "assets/serve.h"

#include <gtest/gtest.h>

#include "assets/store.h"

namespace {

TEST(ServeTest, RoutesFallBackToTheirDocumentOrThePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/inbox", "/index.html"},
      {"/settings/advanced", "/index.html"},
      {"/about", "/about.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/%61pp.js", "/assets/app.js"},
  };
  for (auto [request, served] : cases) {
    auto answer = assets::serve(request);
    ASSERT_TRUE(answer.ok()) << request << ": " << answer.error();
    EXPECT_EQ(answer->path, served) << request;
  }
}

TEST(ServeTest, AnswersDecompressedBytesWithTheirContentType) {
  auto js = assets::serve("/assets/app.js");
  ASSERT_TRUE(js.ok());
  EXPECT_EQ(js->body, "export const ok = true;\n");
  EXPECT_EQ(js->content_type, "text/javascript");
  EXPECT_EQ(assets::serve("/inbox")->content_type, "text/html");
  EXPECT_EQ(assets::content_type_for("/img/a.svg"), "image/svg+xml");
  EXPECT_EQ(assets::content_type_for("/x.unknown"), "application/octet-stream");
}

TEST(ServeTest, PathsThatTryToLeaveTheStoreFindNothing) {
  for (const char* request :
       {"/../index.html", "/assets/../index.html", "/%2e%2e/index.html", "/assets%2fapp.js",
        "/assets%5capp.js", "/index.html%00", "/%zz", "/%4", "relative", "/./index.html"}) {
    EXPECT_FALSE(assets::serve(request).ok()) << request;
  }
}

TEST(ServeTest, PackingHashesInlineScriptsOnly) {
  auto hashes = assets::packed_script_hashes();
  // One inline boot script in the fixture page and the shell's own bridge script; the script
  // loaded by URL has no hash.
  EXPECT_EQ(hashes.size(), 2u);
  for (auto h : hashes) EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
}

}  // namespace
