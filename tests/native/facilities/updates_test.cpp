// The updater facility as the page drives it (check, then download_and_install with a progress
// channel, then restart) against a loopback update server, with keys made for the test.
#include "facilities/updates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "facilities/facilities.h"
#include "platform/fake/fake_app.h"
#include "support/elf_image.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "updater/minisign.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::LoopbackServer;
using test_support::Received;
using test_support::Reply;
using test_support::SigningKey;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class UpdatesTest : public ::testing::Test {
 protected:
  UpdatesTest()
      : server([this](const Received& r) {
          std::lock_guard lock(mu);
          auto it = routes.find(r.target);
          return it != routes.end() ? it->second : Reply{404, "Not Found", {}, "no such thing"};
        }) {}

  void SetUp() override {
    char pattern[] = "/tmp/velmora-updates-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::permissions(dir, fs::perms(0755));
    program = dir / "velmora-dedi";
    std::ofstream(program, std::ios::binary) << old_bytes;
    fs::permissions(program, fs::perms(0755));
    char state_pattern[] = "/tmp/velmora-updates-state-XXXXXX";
    ASSERT_NE(mkdtemp(state_pattern), nullptr);
    state = state_pattern;
    serve_release("1.0.5", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5"));
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    fs::remove_all(state);
  }

  void route(const std::string& target, Reply reply) {
    std::lock_guard lock(mu);
    routes[target] = std::move(reply);
  }
  json manifest(const std::string& version, const std::string& minisig, const std::string& url) {
    return {{"version", version},
            {"notes", "Faster sync"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", url}, {"signature", updater::minisign::encode_base64(minisig)}}}}}};
  }
  void serve_release(const std::string& version, const std::string& archive, const std::string& minisig,
                     std::string url = "") {
    if (url.empty()) url = server.origin() + "/download/velmora-dedi";
    route("/corvane/latest.json",
          {200, "OK", {{"Content-Type", "application/json"}}, manifest(version, minisig, url).dump()});
    route("/download/velmora-dedi", {200, "OK", {{"Content-Type", "application/octet-stream"}}, archive});
  }

  facilities::Options options() {
    facilities::Options o;
    o.user_agent = "VelmoraDediDesktop/test";
    o.app_dir = "velmora-test";
    o.updater.endpoint = server.origin() + "/corvane/latest.json";
    o.updater.public_key = test_support::public_key_setting(key);
    o.updater.current_version = "1.0.4";
    o.updater.target = "linux-x86_64";
    o.updater.executable = program;
    o.updater.package_marker = dir / "packaged-by";
    o.updater.seen_file = state / "updates.json";
    o.updater.machine = updater::Machine{"x86_64", true, true, 62};
    o.updater.user_agent = "VelmoraDediDesktop/test";
    return o;
  }

  platform::CommandReply call(facilities::Facilities& f, std::string_view name,
                              const json& args = json::object()) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto future = promise->get_future();
    f.invoke(app, name, args.dump(),
             [promise](platform::CommandReply r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return Error{"never answered"};
    return future.get();
  }
  std::vector<json> channel(std::uint64_t id) {
    std::vector<json> out;
    for (const auto& e : fake->events_named("velmora://channel/" + std::to_string(id)))
      out.push_back(e.payload);
    return out;
  }
  std::size_t archive_requests() {
    std::size_t n = 0;
    for (const auto& r : server.received()) n += r.target == "/download/velmora-dedi";
    return n;
  }

  std::mutex mu;
  std::map<std::string, Reply> routes;
  LoopbackServer server;
  SigningKey key = test_support::generate_signing_key();
  fs::path dir;
  fs::path state;  // the data folder: the newest release seen
  fs::path program;
  const std::string old_bytes = std::string(
                                    "\x7f"
                                    "ELF old program",
                                    16) +
                                std::string(5000, 'o');
  const std::string new_bytes = test_support::elf_image({}, 300000);
  std::shared_ptr<platform::fake::FakeApp> fake = std::make_shared<platform::fake::FakeApp>();
  platform::App app = fake;
};

TEST_F(UpdatesTest, CheckDownloadInstallAndRestart) {
  facilities::Facilities f(options());
  auto offer = call(f, "plugin:updater|check");
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_EQ((*offer)["available"], true);
  EXPECT_EQ((*offer)["currentVersion"], "1.0.4");
  EXPECT_EQ((*offer)["version"], "1.0.5");
  EXPECT_EQ((*offer)["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ((*offer)["body"], "Faster sync");
  EXPECT_EQ((*offer)["rawJson"]["platforms"]["linux-x86_64"]["url"],
            server.origin() + "/download/velmora-dedi");
  ASSERT_TRUE((*offer)["rid"].is_number_unsigned());
  EXPECT_EQ((*offer)["canInstall"], true);
  EXPECT_EQ((*offer)["cannotInstall"], nullptr);
  EXPECT_EQ(read_file(program), old_bytes) << "a check changes nothing";
  EXPECT_EQ(read_file(state / "updates.json"), "{\"newestSeen\":\"1.0.5\"}\n")
      << "the signed version is kept";

  auto installed = call(f, "plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}, {"onEvent", 7}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(program), new_bytes);
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"});

  // Started with the length, the pieces adding up to it, Finished last.
  auto events = channel(7);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", new_bytes.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  std::size_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(sum, new_bytes.size());

  EXPECT_TRUE(call(f, "plugin:process|restart").ok());
  EXPECT_EQ(fake->restart_requests(), 1);
  // The offer can be released; afterwards it is gone.
  EXPECT_TRUE(call(f, "plugin:resources|close", {{"rid", (*offer)["rid"]}}).ok());
  EXPECT_EQ(call(f, "plugin:updater|install", {{"rid", (*offer)["rid"]}}).error(),
            "There is no update " + std::to_string((*offer)["rid"].get<int>()) + "; check for updates again");
}

TEST_F(UpdatesTest, NothingVerifiedNothingInstalled) {
  SigningKey other = test_support::generate_signing_key();
  std::string tampered = new_bytes;
  tampered[1234] ^= 0x20;
  std::string altered_comment = test_support::sign_release(key, new_bytes, "1.0.5");
  altered_comment.replace(altered_comment.find("file=velmora-dedi"), 17, "file=velmora-evil");
  const std::string refused = "The update was not installed: its signature is not valid (";
  const std::string foreign = "The update was not installed: it is not a program for this computer (";
  const std::string arm_program = test_support::elf_image({.machine = 183}, 300000);
  const std::string script = "#!/bin/sh\nrm -rf \"$HOME\"\n";
  const auto release_of = [&](const std::string& archive, const std::string& signature) {
    return [&, archive, signature] { serve_release("1.0.5", archive, signature); };
  };

  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string check_error;    // the start of check's error; "" when check offers the update
    std::string install_error;  // the start of download_and_install's error
    std::function<void(facilities::Options&)> adjust = nullptr;
  } cases[] = {
      // The archive against its signature.
      {"tampered archive", release_of(tampered, test_support::sign_release(key, new_bytes, "1.0.5")), "",
       refused + "the signature does not match the file)"},
      {"legacy signature of another file",
       release_of(new_bytes, test_support::sign_release(key, old_bytes, "1.0.5", "linux-x86_64", false)), "",
       refused + "the signature does not match the file)"},
      {"a checksum that is not the file's",
       release_of(new_bytes, test_support::sign(key, new_bytes, true,
                                                test_support::release_comment("1.0.5", old_bytes))),
       "", refused + "the file's checksum is not the signed one)"},
      // What the signature states, checked before anything is downloaded.
      {"signed with another key",
       release_of(new_bytes, test_support::sign_release(other, new_bytes, "1.0.5")),
       refused + "the signature was made with another key", ""},
      {"trusted comment altered", release_of(new_bytes, altered_comment),
       refused + "the signature's trusted comment has been altered)", ""},
      {"no signed statement", release_of(new_bytes, test_support::sign(key, new_bytes)),
       refused + "the signed statement has no version)", ""},
      {"an older release relabelled as new",
       release_of(old_bytes, test_support::sign_release(key, old_bytes, "1.0.3")),
       "The update server offers version 1.0.5, but its signature is for version 1.0.3; it is not installed",
       ""},
      {"another program relabelled as new",
       [&] { serve_release("99.0.0", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5")); },
       "The update server offers version 99.0.0, but its signature is for version 1.0.5; it is not installed",
       ""},
      {"a release for another system",
       release_of(arm_program, test_support::sign_release(key, arm_program, "1.0.5", "linux-aarch64")),
       "The update server offers a release for another system (linux-aarch64); it is not installed", ""},
      // Signed right, but no program for this computer.
      {"a program for another processor",
       release_of(arm_program, test_support::sign_release(key, arm_program, "1.0.5")), "",
       foreign + "it is a program for another processor (aarch64))"},
      {"no program at all", release_of(script, test_support::sign_release(key, script, "1.0.5")), "",
       foreign + "it is not an ELF file)"},
      // Transfers.
      {"download cut off",
       [&] {
         serve_release("1.0.5", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5"));
         Reply cut{200, "OK", {}, new_bytes};
         cut.cut_after = new_bytes.size() / 2;
         route("/download/velmora-dedi", cut);
       },
       "", "The update could not be downloaded: "},
      {"archive missing",
       [&] {
         serve_release("1.0.5", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5"));
         route("/download/velmora-dedi", {404, "Not Found", {}, ""});
       },
       "", "The update could not be downloaded: the server answered with status 404"},
      {"archive elsewhere",
       [&] {
         serve_release("1.0.5", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5"),
                       "http://127.0.0.2:9/x");
       },
       "", "The update's archive is not on the update server: http://127.0.0.2:9/x"},
      {"archive larger than the limit",
       release_of(new_bytes, test_support::sign_release(key, new_bytes, "1.0.5")), "",
       "The update is larger than this program accepts; it is not downloaded",
       [&](facilities::Options& o) { o.updater.max_archive_bytes = new_bytes.size() - 1; }},
      {"manifest larger than the limit",
       [&] {
         json m = manifest("1.0.5", test_support::sign_release(key, new_bytes, "1.0.5"),
                           server.origin() + "/download/velmora-dedi");
         m["notes"] = std::string(64 * 1024, 'n');
         route("/corvane/latest.json", {200, "OK", {}, m.dump()});
       },
       "The update server's answer is too large; it is not read", ""},
      // The manifest itself.
      {"no entry for this system",
       [&] {
         json m = manifest("1.0.5", test_support::sign_release(key, new_bytes, "1.0.5"), "x");
         m["platforms"] = {{"darwin-aarch64", m["platforms"]["linux-x86_64"]}};
         route("/corvane/latest.json", {200, "OK", {}, m.dump()});
       },
       "The update server has no update for this system (linux-x86_64)", ""},
      {"a downgrade",
       [&] { serve_release("1.0.3", old_bytes, test_support::sign_release(key, old_bytes, "1.0.3")); },
       "The update server offers version 1.0.3, older than the installed 1.0.4; it is not installed", ""},
      {"malformed manifest",
       [&] {
         route("/corvane/latest.json", {200, "OK", {}, "{\"version\":"});
       },
       "The update server's answer is not a valid release manifest: it is not JSON", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto o = options();
    if (c.adjust) c.adjust(o);
    facilities::Facilities f(o);
    auto offer = call(f, "plugin:updater|check");
    if (!c.check_error.empty()) {
      ASSERT_FALSE(offer.ok());
      EXPECT_TRUE(offer.error().starts_with(c.check_error)) << offer.error();
    } else {
      ASSERT_TRUE(offer.ok()) << offer.error();
      auto installed =
          call(f, "plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}, {"onEvent", 1}});
      ASSERT_FALSE(installed.ok());
      EXPECT_TRUE(installed.error().starts_with(c.install_error)) << installed.error();
    }
    EXPECT_EQ(read_file(program), old_bytes);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"}) << "nothing is left beside it";
  }
}

// Freeze protection: once a release was seen signed, an older one is refused, even when it is
// newer than the running program; the record survives the program's restart (a new facility).
TEST_F(UpdatesTest, ANewerReleaseOnceSeenKeepsOlderOnesOut) {
  {
    serve_release("1.0.7", new_bytes, test_support::sign_release(key, new_bytes, "1.0.7"));
    facilities::Facilities f(options());
    auto seen = call(f, "plugin:updater|check");
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ((*seen)["version"], "1.0.7");
  }
  serve_release("1.0.6", new_bytes, test_support::sign_release(key, new_bytes, "1.0.6"));
  facilities::Facilities f(options());
  auto frozen = call(f, "plugin:updater|check");
  ASSERT_FALSE(frozen.ok());
  EXPECT_EQ(frozen.error(),
            "The update server offers version 1.0.6, older than version 1.0.7 it offered before; it is not "
            "installed");
  // A relabelled manifest cannot move the record: only what the key signed counts.
  serve_release("9.0.0", new_bytes, test_support::sign_release(key, new_bytes, "1.0.5"));
  EXPECT_FALSE(call(f, "plugin:updater|check").ok());
  EXPECT_EQ(read_file(state / "updates.json"), "{\"newestSeen\":\"1.0.7\"}\n");
  // The newest itself, or a later one, is offered again.
  serve_release("1.0.7", new_bytes, test_support::sign_release(key, new_bytes, "1.0.7"));
  auto again = call(f, "plugin:updater|check");
  ASSERT_TRUE(again.ok()) << again.error();
  auto installed = call(f, "plugin:updater|download_and_install", {{"rid", (*again)["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(program), new_bytes);
  EXPECT_EQ(archive_requests(), 1u);
}

TEST_F(UpdatesTest, NoUpdateAndNoServer) {
  route("/corvane/latest.json", {204, "No Content", {}, ""});
  facilities::Facilities f(options());
  auto none = call(f, "plugin:updater|check");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, json(nullptr));

  auto o = options();
  o.updater.endpoint = "http://127.0.0.1:1/corvane/latest.json";  // nothing listens on port 1
  facilities::Facilities unreachable(o);
  auto failed = call(unreachable, "plugin:updater|check");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("The update server could not be reached: ")) << failed.error();
}

// A copy that this user cannot replace (installed for the whole system): the update is announced
// with how to get it, nothing is downloaded, and the file stays. Run as an ordinary user in a
// child process, since the tests may run as root; the parent's server answers it.
TEST_F(UpdatesTest, ACopyThisUserCannotReplaceSaysHowToUpdate) {
  fs::permissions(dir, fs::perms(0555));
  const std::string expected = "Version 1.0.5 is available, but " + program.string() +
                               " cannot be replaced by this user (it was installed for the whole system, for "
                               "example by the package manager). Update it the way it was installed.";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    facilities::Facilities f(options());
    auto offer = call(f, "plugin:updater|check");
    if (!offer.ok()) ::_exit(11);
    // Told before asked: the offer says so, and the page offers no install.
    if ((*offer)["canInstall"] != false ||
        (*offer)["cannotInstall"] != program.string() +
                                         " cannot be replaced by this user (it was installed for "
                                         "the whole system, for example by the package manager). "
                                         "Update it the way it was installed.") {
      ::_exit(14);
    }
    auto installed = call(f, "plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}});
    if (installed.ok()) ::_exit(12);
    ::_exit(installed.error() == expected ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become another user, 11: no offer, 12: installed, "
                                       "13: another error, 14: the offer did not say";
  EXPECT_EQ(archive_requests(), 0u);
  EXPECT_EQ(read_file(program), old_bytes);
}

// Copies that cannot update themselves are told with the offer, and nothing is downloaded for them.
TEST_F(UpdatesTest, CopiesThatCannotUpdateThemselvesAreToldWithTheOffer) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string told;
  } cases[] = {
      {"installed by the package manager", [&] { std::ofstream(dir / "packaged-by") << "dpkg\n"; },
       "This copy was installed by the package manager. Update it the way it was installed."},
      {"in a folder other users can write", [&] { fs::permissions(dir, fs::perms(0777)); },
       "Other users of this computer can change " + dir.string() +
           ", so updates are not installed there. Move the program to a folder only you can change."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    facilities::Facilities f(options());
    auto offer = call(f, "plugin:updater|check");
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_EQ((*offer)["version"], "1.0.5");
    EXPECT_EQ((*offer)["canInstall"], false);
    EXPECT_EQ((*offer)["cannotInstall"], c.told);
    auto installed = call(f, "plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.told);
    EXPECT_EQ(archive_requests(), 0u);
    EXPECT_EQ(read_file(program), old_bytes);
    fs::remove(dir / "packaged-by");
    fs::permissions(dir, fs::perms(0755));
  }
}

// A build whose updates are off (a development build without the switch) never asks anyone.
TEST_F(UpdatesTest, UpdatesTurnedOffAskNobody) {
  auto o = options();
  o.updater.enabled = false;
  o.updater.disabled_text = "Updates are off in this development build.";
  facilities::Facilities f(o);
  auto checked = call(f, "plugin:updater|check");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Updates are off in this development build.");
  EXPECT_TRUE(server.received().empty());
}

// What an interrupted install left beside the program is gone once the program starts again.
TEST_F(UpdatesTest, LeftoversGoAtTheNextStart) {
  std::ofstream(dir / ".velmora-update-Xy12Ab", std::ios::binary) << new_bytes.substr(0, 1000);
  std::ofstream(dir / "notes.txt") << "mine";
  facilities::Facilities f(options());
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"notes.txt", "velmora-dedi"}));
}

}  // namespace
