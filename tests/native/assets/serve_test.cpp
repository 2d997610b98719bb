/*
 * Checks how assets::serve turns a request path into a packed document, a content type and, for
 * HTML, a Content-Security-Policy header. Small helpers take the header and the document apart
 * again, so that the nonces in a body can be matched with those in the policy of the same answer.
 * The serve tests run against the packed fixture assets. The policy tests call policy_for_document
 * directly with a small base policy and a counter, which makes the nonces predictable.
 */
#include "assets/serve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "assets/policy.h"
#include "assets/store.h"
#include "config/deployment.h"

namespace {

// The header's directives by name, each with its sources in order.
std::map<std::string, std::vector<std::string>> directives_of(const std::string& header) {
  // A directive given twice would overwrite the earlier entry, so the map alone cannot show a
  // repeat.
  std::map<std::string, std::vector<std::string>> out;
  std::size_t start = 0;
  // At the last part, end is the header's size and start moves two past it, which ends the loop.
  // An empty header runs once, yields no words and leaves the map empty.
  while (start <= header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(start, end - start);
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < part.size()) {
      std::size_t q = part.find(' ', p);
      if (q == std::string::npos) q = part.size();
      words.push_back(part.substr(p, q - p));
      p = q + 1;
    }
    // For "font-src 'self' data:" the key is font-src and the value holds the two sources. The
    // check keeps words[0] from being read on an empty part.
    if (!words.empty()) out[words[0]] = std::vector<std::string>(words.begin() + 1, words.end());
    start = end + 2;
  }
  return out;
}

// The values of the document's nonce="…" attributes, in order.
std::vector<std::string> nonces_in(const std::string& document) {
  std::vector<std::string> out;
  const std::string attribute = "nonce=\"";
  // In `<script nonce="7">` the attribute is found at 8, its value starts at 15 and the closing
  // quote is at 16, giving "7". A value without a closing quote ends the scan.
  for (std::size_t at = document.find(attribute); at != std::string::npos;
       at = document.find(attribute, at + 1)) {
    std::size_t start = at + attribute.size();
    std::size_t end = document.find('"', start);
    if (end == std::string::npos) break;
    out.push_back(document.substr(start, end - start));
  }
  return out;
}

bool is_decimal(const std::string& text) {
  // The largest unsigned 64-bit number has 20 digits, hence the limit. The empty check is needed
  // because all_of is true for an empty range.
  return !text.empty() && text.size() <= 20 && std::all_of(text.begin(), text.end(), ::isdigit);
}

// Gives an empty string when the answer has no policy, so callers can test for its presence with
// empty().
std::string policy_header(const assets::Served& served) {
  for (const auto& [name, value] : served.headers) {
    if (name == "Content-Security-Policy") return value;
  }
  return "";
}

TEST(ServeTest, RoutesFallBackToTheirDocumentOrThePage) {
  // Each pair is the request and the stored path that must answer it. /about has its own document
  // and gets it, while /inbox has none and gets the page. `%61` decodes to "a" before the lookup,
  // so the escaped script name finds the same file.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/inbox", "/index.html"},
      {"/settings/advanced", "/index.html"},
      {"/settings/advanced/", "/index.html"},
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
  EXPECT_TRUE(js->headers.empty()) << "only HTML answers carry the policy";
  // The request has no extension, so the type must come from the document that answered and not
  // from the request path.
  EXPECT_EQ(assets::serve("/inbox")->content_type, "text/html");
  EXPECT_EQ(assets::content_type_for("/img/a.svg"), "image/svg+xml");
  EXPECT_EQ(assets::content_type_for("/x.unknown"), "application/octet-stream");
}

TEST(ServeTest, PathsThatTryToLeaveTheStoreFindNothing) {
  // Several of these would name a real file if they were normalized: `/assets%2fapp.js` with its
  // separator decoded, or `/./index.html` with the dot removed. Others hold an encoded NUL, a
  // malformed escape such as `%zz`, or one cut short, `%4`.
  for (const char* request :
       {"/../index.html", "/assets/../index.html", "/%2e%2e/index.html", "/assets/%2E%2E/index.html",
        "/assets%2fapp.js", "/assets%2Fapp.js", "/assets%5capp.js", "/index.html%00", "/%00", "/%zz", "/%4",
        "relative", "", "/./index.html", "/assets/./app.js", "/assets\\app.js"}) {
    auto answer = assets::serve(request);
    // Not finding a file is still a successful result with status 404 and an empty path; an error
    // result would fail here.
    ASSERT_TRUE(answer.ok()) << request << ": " << answer.error();
    EXPECT_EQ(answer->status, 404) << request;
    EXPECT_EQ(answer->path, "") << request;
  }
}

TEST(ServeTest, ThePageAnswersItsRoutesAndNothingElseThatIsNoFile) {
  // One trailing slash is accepted, and `%20` may stand inside a folder name. `/inbox//` in the
  // second list shows that a second slash is not.
  const char* routes[] = {"/",
                          "/inbox",
                          "/inbox/",
                          "/inbox/00000000-0000-4000-8000-000000000042",
                          "/drafts",
                          "/sent",
                          "/spam",
                          "/trash",
                          "/favorites",
                          "/dedi/Work",
                          "/dedi/Projects%20Q1",
                          "/email/00000000-0000-4000-8000-000000000042",
                          "/settings",
                          "/settings/advanced",
                          "/compose",
                          "/help",
                          "/login"};
  for (const char* route : routes) {
    auto answer = assets::serve(route);
    ASSERT_TRUE(answer.ok()) << route;
    EXPECT_EQ(answer->status, 200) << route;
    EXPECT_EQ(answer->path, "/index.html") << route;
    EXPECT_FALSE(policy_header(*answer).empty()) << route;
  }
  // What is neither a packed file nor a route: an attachment's path on the page's origin (which
  // would save the page under the attachment's name), missing files, and deeper or unknown paths.
  const char* others[] = {"/dedi/attachment/42/2",
                          "/dedi",
                          "/favicon.ico",
                          "/img/missing.png",
                          "/assets/missing.js",
                          "/inbox/a/b",
                          "/settings/advanced/more",
                          "/email",
                          "/compose/x",
                          "/help/topic",
                          "/unknown",
                          "/.git/config",
                          "//inbox",
                          "/inbox//"};
  for (const char* other : others) {
    auto answer = assets::serve(other);
    ASSERT_TRUE(answer.ok()) << other;
    EXPECT_EQ(answer->status, 404) << other;
    EXPECT_EQ(answer->content_type, "text/plain") << other;
    // The 404 answer is plain text and carries no policy header.
    EXPECT_TRUE(answer->headers.empty()) << other;
  }
}

TEST(ServeTest, PackingHashesInlineScriptsOnly) {
  auto hashes = assets::packed_script_hashes();
  // One inline boot script in the fixture page and the shell's own bridge script; scripts
  // loaded by URL have no hash.
  EXPECT_EQ(hashes.size(), 2u);
  // A SHA-256 digest has 32 bytes, and Base64 turns that into 44 characters ending in exactly one
  // "=", which the closing quote follows.
  for (auto h : hashes) EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
}

TEST(ServeTest, PageRoutesCarryThePolicyWithEveryDirectiveAndSource) {
  // The order of these pushes is part of the expectation, since the sources are later compared as
  // a sequence.
  std::vector<std::string> connect = {"ipc:", "http://ipc.localhost"};
  for (auto origin : config::kTenantOrigins) connect.emplace_back(origin);
  connect.emplace_back(config::kFontStyleOrigin);
  connect.emplace_back(config::kFontFileOrigin);
  connect.emplace_back(config::kAvatarOrigin);
  // Attachment thumbnails from a tenant served over loopback http, as avatars from theirs.
  std::vector<std::string> images = {
      "'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:", "data:", "https:"};
  for (auto origin : config::kTenantOrigins) {
    // Tenants on https are already covered by the `https:` source, so just the plain http ones are
    // listed by origin.
    if (origin.starts_with("http:")) images.emplace_back(origin);
  }
  images.emplace_back(config::kAvatarOrigin);
  const std::map<std::string, std::vector<std::string>> fixed = {
      {"default-src",
       {"'self'", "customprotocol:", "asset:", "http://asset.localhost", "https://asset.localhost"}},
      {"connect-src", connect},
      {"font-src", {"'self'", "data:", std::string(config::kFontFileOrigin)}},
      {"frame-src", {"'self'", "blob:", "data:"}},
      {"img-src", images},
      {"object-src", {"'none'"}},
      {"script-src",
       {"'self'", "'unsafe-inline'", "customprotocol:", "asset:", "http://asset.localhost",
        "https://asset.localhost", "velmora:", "http://velmora.localhost", "https://velmora.localhost",
        "http://localhost:1420"}},
      {"style-src", {"'self'", "'unsafe-inline'", std::string(config::kFontStyleOrigin)}},
  };
  for (const char* route : {"/inbox", "/settings/advanced"}) {
    auto answer = assets::serve(route);
    ASSERT_TRUE(answer.ok()) << route;
    EXPECT_EQ(answer->path, "/index.html");
    std::string header = policy_header(*answer);
    ASSERT_FALSE(header.empty()) << route;
    // Directives in the fixed order, joined by "; ".
    EXPECT_TRUE(header.starts_with("default-src 'self' customprotocol: asset:")) << header;
    EXPECT_NE(header.find("; connect-src ipc: "), std::string::npos) << header;
    EXPECT_EQ(header.find(";;"), std::string::npos);

    auto got = directives_of(header);
    // Equal sizes together with the name lookups below mean that a directive beyond the expected
    // ones fails the test too.
    ASSERT_EQ(got.size(), fixed.size()) << header;
    for (const auto& [name, sources] : fixed) {
      ASSERT_TRUE(got.contains(name)) << name;
      const auto& have = got[name];
      // The fixed sources first, in order; script-src then has the hashes and nonces.
      ASSERT_GE(have.size(), sources.size()) << name;
      // Just the leading part is compared, because nonces change with each answer and cannot be
      // written into a fixed list.
      EXPECT_EQ(std::vector<std::string>(have.begin(), have.begin() + sources.size()), sources) << name;
    }
    for (auto h : assets::packed_script_hashes()) {
      EXPECT_NE(std::find(got["script-src"].begin(), got["script-src"].end(), h), got["script-src"].end())
          << h;
    }
  }
}

TEST(ServeTest, EachPlaceholderGetsItsOwnFreshNonceListedInItsDirective) {
  // Kept outside the loop so that the second answer's nonces are compared with the first one's as
  // well.
  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    auto page = assets::serve("/inbox");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->body.find(assets::kScriptNonceMarker), std::string::npos);
    auto nonces = nonces_in(page->body);
    ASSERT_EQ(nonces.size(), 2u);
    EXPECT_NE(nonces[0], nonces[1]);
    auto got = directives_of(policy_header(*page));
    // The nonce in the body and the one in the header must agree, or a browser enforcing the
    // policy would not accept the script by its nonce.
    for (const auto& n : nonces) {
      EXPECT_TRUE(is_decimal(n)) << n;
      const auto& script = got["script-src"];
      EXPECT_NE(std::find(script.begin(), script.end(), "'nonce-" + n + "'"), script.end()) << n;
      EXPECT_TRUE(seen.insert(n).second) << "a nonce came back on another answer: " << n;
    }
    // No style placeholder in this document: style-src keeps its fixed sources only.
    EXPECT_EQ(got["style-src"].size(), 3u);
  }

  auto about = assets::serve("/about");
  ASSERT_TRUE(about.ok());
  auto style_nonces = nonces_in(about->body);
  ASSERT_EQ(style_nonces.size(), 1u) << about->body;
  auto got = directives_of(policy_header(*about));
  // The nonce comes after the fixed sources, so it is the last entry.
  EXPECT_EQ(got["style-src"].back(), "'nonce-" + style_nonces[0] + "'");
}

TEST(PolicyTest, AddsSelfWhereNoncesOrHashesGoAndLeavesOtherDirectivesAlone) {
  const assets::Policy base = {{"script-src", {"https:"}}, {"img-src", {"data:"}}};
  // A counter replaces random numbers so that the result can be spelled out. Markers are numbered
  // in document order: the script gets 7, the style 8 and the bare script marker at the end 9.
  std::uint64_t next = 7;
  auto counter = [&next] { return next++; };
  std::string doc = std::string("<script nonce=\"") + std::string(assets::kScriptNonceMarker) +
                    "\"></script><style nonce=\"" + std::string(assets::kStyleNonceMarker) + "\"></style>" +
                    std::string(assets::kScriptNonceMarker);
  const std::string_view hashes[] = {"'sha256-AAAA='"};
  auto policy = assets::policy_for_document(doc, base, hashes, counter);
  // The document is rewritten in place. script-src therefore lists 7 and 9, after the hash, while
  // style-src, absent from the base, is created with 'self' and 8.
  EXPECT_EQ(doc, "<script nonce=\"7\"></script><style nonce=\"8\"></style>9");
  EXPECT_EQ(assets::header_value(policy),
            "script-src 'self' https: 'sha256-AAAA=' 'nonce-7' 'nonce-9'; img-src data:; style-src 'self' "
            "'nonce-8'");

  std::string plain = "<p>no placeholders</p>";
  // With neither markers nor hashes nothing is added, not even 'self'.
  auto unchanged = assets::policy_for_document(plain, base, {}, counter);
  EXPECT_EQ(plain, "<p>no placeholders</p>");
  EXPECT_EQ(assets::header_value(unchanged), "script-src https:; img-src data:");
}

TEST(PolicyTest, RandomNoncesDiffer) {
  std::set<std::uint64_t> values;
  for (int i = 0; i < 64; ++i) values.insert(assets::random_nonce());
  // A set keeps one copy of equal values, so a single repeat would leave fewer than 64.
  EXPECT_EQ(values.size(), 64u);
}

}  // namespace
