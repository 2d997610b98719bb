// The token store's three commands: their arguments and replies in this process (memory store),
// and the store itself in fresh processes against a private session bus, once with a real
// Secret Service (gnome-keyring-daemon started by the test) and once with none.
#include "secrets/secrets.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "config/identity.h"
#include "platform/fake/fake_services.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// In this process, with the memory store.

class SecretCommandsTest : public ::testing::Test {
 protected:
  // Fixing the memory backend keeps these tests off the session bus, and the reset gives each of
  // them an empty store.
  void SetUp() override { secrets::reset_for_testing(secrets::Backend::Memory); }
  // Without an argument no backend is fixed; the store chooses again at its next use.
  void TearDown() override { secrets::reset_for_testing(); }
};

TEST_F(SecretCommandsTest, ArgumentsAreReadInOrderAndCheckedForType) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The name is checked before the value, so {"value":"x"} is refused for its missing name. A
  // missing value is an error as well, although an explicit null is allowed: a delete has to be
  // asked for. An empty name passes the type check and is refused afterwards with a message of its
  // own.
  const Case cases[] = {
      {"secret_store_get", "{}",
       "invalid args `name` for command `secret_store_get`: command secret_store_get missing required key "
       "name"},
      {"secret_store_get", R"({"name":3})",
       "invalid args `name` for command `secret_store_get`: invalid type: integer `3`, expected a string"},
      {"secret_store_set", R"({"value":"x"})",
       "invalid args `name` for command `secret_store_set`: command secret_store_set missing required key "
       "name"},
      {"secret_store_set", R"({"name":"tokens"})",
       "invalid args `value` for command `secret_store_set`: command secret_store_set missing required key "
       "value"},
      {"secret_store_set", R"({"name":"tokens","value":5})",
       "invalid args `value` for command `secret_store_set`: invalid type: integer `5`, expected a string or "
       "null"},
      {"secret_store_get", R"({"name":""})", "a secret needs a name"},
      {"secret_store_set", R"({"name":"","value":"x"})", "a secret needs a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto reply = app::dispatch(c.command, c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
  }
  // Several of the refused calls were for "tokens" or carried a value, so a null here shows that
  // none of them wrote before failing.
  EXPECT_EQ(app::dispatch("secret_store_get", R"({"name":"tokens"})").value(), json(nullptr))
      << "a refused call stored nothing";
}

TEST_F(SecretCommandsTest, StoresReplacesAndDeletesEachNameOnItsOwn) {
  auto get = [](const char* name) { return app::dispatch("secret_store_get", json{{"name", name}}.dump()); };
  // The value is stored as text. R"({"a":"one"})" turns into a JSON string with escaped quotes,
  // not an object, and has to come back as the same string.
  auto set = [](const char* name, json value) {
    return app::dispatch("secret_store_set", json{{"name", name}, {"value", value}}.dump());
  };
  EXPECT_EQ(get("tokens").value(), json(nullptr));
  EXPECT_EQ(set("tokens", R"({"a":"one"})").value(), json(nullptr));
  EXPECT_EQ(set("other", "two").value(), json(nullptr));
  EXPECT_EQ(set("tokens", R"({"a":"three"})").value(), json(nullptr));
  EXPECT_EQ(get("tokens").value(), json(R"({"a":"three"})"));
  // Null deletes the name; "other" must keep its value, as checked two lines below.
  EXPECT_EQ(set("tokens", nullptr).value(), json(nullptr));
  EXPECT_EQ(get("tokens").value(), json(nullptr));
  EXPECT_EQ(get("other").value(), json("two"));
  EXPECT_EQ(set("tokens", nullptr).value(), json(nullptr)) << "deleting what is not there is no failure";
}

TEST_F(SecretCommandsTest, StatusSaysWhetherTheValuesOutliveTheRun) {
  EXPECT_EQ(app::dispatch("secret_store_status", "{}").value(), json({{"persistent", false}}));
  secrets::reset_for_testing(secrets::Backend::SecretService);
  // An empty argument text is accepted here like the empty object above.
  EXPECT_EQ(app::dispatch("secret_store_status", "").value(), json({{"persistent", true}}));
}

// ---------------------------------------------------------------------------------------------
// In this process, against a stand-in for the desktop's store.

class SecretStoreOnAServiceTest : public ::testing::Test {
 protected:
  // The service is set before the reset, so the choice of backend that follows is made with the
  // fake in place.
  void SetUp() override {
    secrets::set_service(service);
    secrets::reset_for_testing();
  }
  void TearDown() override {
    // The store would otherwise keep the fake, with its values and failures, for the tests that
    // come after.
    secrets::set_service(nullptr);
    secrets::reset_for_testing();
  }
  std::shared_ptr<platform::fake::FakeSecretService> service =
      std::make_shared<platform::fake::FakeSecretService>();
};

TEST_F(SecretStoreOnAServiceTest, ValuesGoToTheServiceUnderTheirNameAndLabel) {
  // Captures from before the first use, because that is when a notice about a missing store would
  // be printed. The last line of the test expects none.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(secrets::persistent());
  ASSERT_TRUE(secrets::set("tokens", std::string("v1")).ok());
  EXPECT_EQ(service->value("tokens"), "v1");
  EXPECT_EQ(service->label("tokens"), std::string(config::kProductName) + " tokens");
  EXPECT_EQ(secrets::get("tokens").value(), std::optional<std::string>("v1"));
  ASSERT_TRUE(secrets::set("tokens", std::nullopt).ok());
  // A nullopt removes the item from the service instead of storing an empty value.
  EXPECT_EQ(service->value("tokens"), std::nullopt);
  EXPECT_EQ(secrets::get("tokens").value(), std::nullopt);
  EXPECT_EQ(secrets::backend(), secrets::Backend::SecretService);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SecretStoreOnAServiceTest, EachRefusalHasItsOwnOutcome) {
  // No store answers: memory for the run, said once.
  service->fail_open_with("no owner");
  testing::internal::CaptureStderr();
  // This first question makes the store try the service and fall back to memory. The calls after
  // it add no second notice, as the exact text below shows.
  EXPECT_FALSE(secrets::persistent());
  ASSERT_TRUE(secrets::set("tokens", std::string("secret-marker")).ok());
  EXPECT_EQ(secrets::get("tokens").value(), std::optional<std::string>("secret-marker"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velmora: no Secret Service on the session bus (no owner); sign-in tokens are kept in memory for "
            "this run only\n");
  // The value was held in memory only; the fake never received it.
  EXPECT_EQ(service->value("tokens"), std::nullopt);

  // A read the store refuses is the call's error; nothing changes hands.
  secrets::reset_for_testing();
  // Opening works again while lookups fail, which separates a store that is absent from one that
  // refuses a read.
  service->fail_open_with("");
  service->fail_lookup_with("locked");
  auto read = secrets::get("tokens");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "could not read from the Secret Service: locked");
  // A failed read does not switch the backend. Falling back to memory here would make stored
  // tokens look as if they were gone.
  EXPECT_TRUE(secrets::persistent());

  // A write it refuses hands the value, and those after it, to memory for the run.
  service->fail_store_with("no default collection");
  testing::internal::CaptureStderr();
  // The call succeeds although the service refused, because the value is kept in memory instead.
  // Only the notice and `persistent()` tell of the change.
  ASSERT_TRUE(secrets::set("tokens", std::string("secret-marker")).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velmora: the Secret Service could not store a value (no default collection); sign-in tokens are "
            "kept in memory for this run only\n");
  EXPECT_FALSE(secrets::persistent());
  service->fail_lookup_with("");
  service->fail_store_with("");
  // The faults are cleared first, so the service would answer if asked. An unchanged count
  // therefore proves that the hand-over lasts for the run.
  const int calls = service->calls();
  EXPECT_EQ(secrets::get("tokens").value(), std::optional<std::string>("secret-marker"));
  EXPECT_TRUE(secrets::set("other", std::string("x")).ok());
  EXPECT_EQ(service->calls(), calls) << "the store was asked after the hand-over";
}

// ---------------------------------------------------------------------------------------------
// Fresh processes on a private session bus.

struct ProbeRun {
  // Stays -1 when the process could not be started or was ended by a signal, so a check for 0
  // fails in both cases.
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Read as raw bytes, since the keyring files searched with it are not text. A file that cannot be
// opened gives an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A throwaway desktop: a folder, a bus and, if wanted, a keyring daemon. The order is `start_bus`,
// then `start_keyring`, then any number of `probe` calls, since the later steps need the bus
// address read in the first. The object owns the daemons and ends them when it is destroyed.
class PrivateDesktop {
 public:
  PrivateDesktop() {
    gchar* dir = g_dir_make_tmp("velmora-secrets-XXXXXX", nullptr);
    if (dir != nullptr) root_ = dir;
    g_free(dir);
    for (auto sub : {"data", "home", "run"}) fs::create_directories(root_ / sub);
    // A runtime directory has to belong to its user alone, so the permissions are replaced and not
    // added to.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~PrivateDesktop() {
    // Last started, first stopped: the keyring goes before the bus it is connected to. Waiting for
    // each one means that no daemon is still writing when the folder is removed.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      g_subprocess_force_exit(*it);
      g_subprocess_wait(*it, nullptr, nullptr);
      g_object_unref(*it);
    }
    // With an error code `remove_all` reports failure without throwing, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A bus with no service directories: nothing on it unless a test starts it.
  bool start_bus() {
    GSubprocessLauncher* launcher = launcher_for();
    GError* error = nullptr;
    const std::string config = std::string("--config-file=") + VELMORA_SECRETS_FIXTURES + "/session-bus.conf";
    // `--nofork` keeps the daemon as the direct child, so the destructor's forced exit reaches it.
    // The address is printed to descriptor 1, the pipe that `launcher_for` sets up.
    GSubprocess* daemon = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", config.c_str(),
                                                      "--nofork", "--print-address=1", nullptr);
    g_object_unref(launcher);
    if (daemon == nullptr) {
      g_clear_error(&error);
      return false;
    }
    // Recorded before the address is read, so the daemon is cleaned up even if that step fails.
    children_.push_back(daemon);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon));
    // Blocks until the daemon prints a line or closes its output. A daemon that exits early gives
    // no line, the address stays empty, and the result is false.
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    if (line != nullptr) bus_address_ = line;
    g_free(line);
    g_object_unref(out);
    return !bus_address_.empty();
  }

  // gnome-keyring-daemon with its "login" keyring created and unlocked from standard input, the
  // way a desktop login does it; ready once it owns the Secret Service's name.
  // Without `unlocked`, the daemon starts with no keyring at all, as when a session starts it on
  // demand: it answers, but has nowhere to store values.
  bool start_keyring(bool unlocked = true) {
    GSubprocessLauncher* launcher = launcher_for();
    // This replaces the launcher's flags: standard input becomes a pipe and standard output no
    // longer is one, so no unread pipe can fill up behind the daemon.
    g_subprocess_launcher_set_flags(launcher, G_SUBPROCESS_FLAGS_STDIN_PIPE);
    GError* error = nullptr;
    GSubprocess* daemon =
        unlocked ? g_subprocess_launcher_spawn(launcher, &error, "gnome-keyring-daemon", "--foreground",
                                               "--unlock", "--components=secrets", nullptr)
                 : g_subprocess_launcher_spawn(launcher, &error, "gnome-keyring-daemon", "--foreground",
                                               "--components=secrets", nullptr);
    g_object_unref(launcher);
    if (daemon == nullptr) {
      g_clear_error(&error);
      return false;
    }
    children_.push_back(daemon);
    GOutputStream* in = g_subprocess_get_stdin_pipe(daemon);
    // 19 is the password's length without its terminating zero. Closing the pipe afterwards marks
    // the end of the input.
    if (unlocked) g_output_stream_write_all(in, "test-login-password", 19, nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
    // Without this wait a probe could start before the daemon has its name, and would fall back to
    // memory.
    return wait_for_name("org.freedesktop.secrets");
  }

  // Runs one fresh process to its end and collects what it printed. The address is a parameter so
  // that a test can also point the process at a bus that does not exist.
  ProbeRun probe(const std::vector<std::string>& args, const std::string& bus_address) const {
    GSubprocessLauncher* launcher = launcher_for(bus_address);
    // Replies and notices are captured apart, because the tests compare the first exactly and
    // search the second.
    g_subprocess_launcher_set_flags(launcher, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                            G_SUBPROCESS_FLAGS_STDERR_PIPE));
    // The array only borrows the strings in `args`, which outlive the call, and it must end with a
    // null pointer.
    std::vector<const gchar*> argv{VELMORA_SECRETS_PROBE};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    ProbeRun run;
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (child == nullptr) {
      // A failed start is reported through `err` with the status left at -1, so the caller's
      // assertion prints the reason.
      run.err = error->message;
      g_clear_error(&error);
      return run;
    }
    gchar* out = nullptr;
    gchar* err = nullptr;
    // Reads both pipes together until they close. Reading one after the other could hang once the
    // child had filled the other.
    g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, &err, nullptr);
    g_subprocess_wait(child, nullptr, nullptr);
    // GLib allows the exit status to be read only after a normal exit, so that is asked first.
    run.status = g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
    run.out = out != nullptr ? out : "";
    run.err = err != nullptr ? err : "";
    g_free(out);
    g_free(err);
    g_object_unref(child);
    return run;
  }
  ProbeRun probe(const std::vector<std::string>& args) const { return probe(args, bus_address_); }

  const fs::path& root() const { return root_; }
  const std::string& bus_address() const { return bus_address_; }

 private:
  // Builds the environment shared by the daemons and the probes; the caller unrefs the result. An
  // empty argument means this desktop's own bus. While `start_bus` runs there is no address yet,
  // and the variable is left as it is.
  GSubprocessLauncher* launcher_for(const std::string& bus_address = "") const {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    const std::string address = bus_address.empty() ? bus_address_ : bus_address;
    if (!address.empty())
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "HOME", (root_ / "home").c_str(), TRUE);
    // The keyring daemon keeps its files below this folder, which is where the last test looks for
    // them.
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", (root_ / "run").c_str(), TRUE);
    g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
    // libsecret takes another bus name for the service from this variable, so an inherited value
    // could lead a child away from the name the tests wait for.
    g_subprocess_launcher_unsetenv(launcher, "SECRET_SERVICE_BUS_NAME");
    return launcher;
  }

  bool wait_for_name(const char* name) const {
    // The bus has a private address, so GLib's shared session connection would not reach it. The
    // message bus flag makes GLib register with the daemon, which must come before other calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool owned = false;
    // Up to 500 rounds with 20 ms between them, about ten seconds plus the time of the calls
    // themselves.
    for (int i = 0; i < 500 && !owned; ++i) {
      // The question goes to the bus, not to the service, so it is answered whether or not the
      // service is there yet.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply != nullptr) {
        // `g_variant_get` writes a gboolean, which is as wide as an int; a C++ bool would be too
        // small for it.
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        owned = has;
        g_variant_unref(reply);
      }
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
  }

  fs::path root_;
  std::string bus_address_;
  std::vector<GSubprocess*> children_;
};

// The text holds a marker that is easy to search for in logs and on disk. It is JSON, but it
// travels as one string value.
const std::string kTokens = R"({"acc-1":"tok-5f1c9e0b-clear-text-marker"})";

// Like the helpers below, gives one command and its arguments, the pair the probe expects. `dump`
// escapes the quotes inside the value.
std::vector<std::string> set_args(const std::string& value) {
  return {"secret_store_set", json{{"name", "tokens"}, {"value", value}}.dump()};
}
std::vector<std::string> get_args() {
  return {"secret_store_get", R"({"name":"tokens"})"};
}
std::vector<std::string> status_args() {
  return {"secret_store_status", "{}"};
}
std::vector<std::string> delete_args() {
  return {"secret_store_set", R"({"name":"tokens","value":null})"};
}
// Joins the pairs in order, so a single process runs them one after another and shares its memory
// store between them.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Libraries may write to standard error too; only the program's own lines count when the notices
// are counted.
std::vector<std::string> velmora_lines(const std::string& err) {
  std::vector<std::string> out;
  for (auto& line : lines_of(err)) {
    if (line.starts_with("velmora: ")) out.push_back(line);
  }
  return out;
}

TEST(SecretStoreWithoutSecretService, KeepsValuesInMemoryForTheRunAndSaysSoOnce) {
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.start_bus()) << "dbus-daemon did not start";
  struct Case {
    const char* what;
    std::string bus_address;
  };
  const Case cases[] = {
      {"a session bus without a Secret Service", desktop.bus_address()},
      {"no session bus at all", "unix:path=" + (desktop.root() / "no-such-bus").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All six commands go to one process. The first get finds nothing, the set answers null, and
    // both later gets return the value, so it must be held in memory between commands.
    ProbeRun first = desktop.probe(
        concat({status_args(), get_args(), set_args(kTokens), get_args(), get_args(), status_args()}),
        c.bus_address);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(lines_of(first.out), (std::vector<std::string>{
                                       R"({"ok":{"persistent":false}})",
                                       R"({"ok":null})",
                                       R"({"ok":null})",
                                       json{{"ok", kTokens}}.dump(),
                                       json{{"ok", kTokens}}.dump(),
                                       R"({"ok":{"persistent":false}})",
                                   }));
    // Six commands, one notice. The reason in parentheses differs between the two cases, so only
    // the text around it is compared.
    auto said = velmora_lines(first.err);
    ASSERT_EQ(said.size(), 1u) << first.err;
    EXPECT_TRUE(said[0].starts_with("velmora: no Secret Service on the session bus ("));
    EXPECT_TRUE(said[0].ends_with("); sign-in tokens are kept in memory for this run only"));
    // Searches for part of the token and not for `kTokens`, whose quotes would be escaped if it
    // were logged as JSON.
    EXPECT_EQ(first.err.find("tok-5f1c9e0b"), std::string::npos) << "a token reached the log";

    // A second process with the same bus must start empty.
    ProbeRun next_run = desktop.probe(get_args(), c.bus_address);
    ASSERT_EQ(next_run.status, 0) << next_run.err;
    EXPECT_EQ(lines_of(next_run.out), std::vector<std::string>{R"({"ok":null})"})
        << "memory outlived the run";
  }
}

TEST(SecretStoreWithSecretService, AServiceWithNowhereToStoreHandsOverToMemoryForTheRun) {
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.start_bus()) << "dbus-daemon did not start";
  ASSERT_TRUE(desktop.start_keyring(/*unlocked=*/false)) << "gnome-keyring-daemon did not start";

  // The status is true at first because the service answers. The set is refused and moves the
  // store to memory, so the next status is false, the get still finds the value, and the delete
  // and last get work on memory as well.
  ProbeRun run = desktop.probe(concat(
      {status_args(), get_args(), set_args(kTokens), status_args(), get_args(), delete_args(), get_args()}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{
                                   R"({"ok":{"persistent":true}})",
                                   R"({"ok":null})",
                                   R"({"ok":null})",
                                   R"({"ok":{"persistent":false}})",
                                   json{{"ok", kTokens}}.dump(),
                                   R"({"ok":null})",
                                   R"({"ok":null})",
                               }));
  auto said = velmora_lines(run.err);
  ASSERT_EQ(said.size(), 1u) << run.err;
  EXPECT_TRUE(said[0].starts_with("velmora: the Secret Service could not store a value ("));
  EXPECT_TRUE(said[0].ends_with("); sign-in tokens are kept in memory for this run only"));
  EXPECT_EQ(run.err.find("tok-5f1c9e0b"), std::string::npos) << "a token reached the log";
}

TEST(SecretStoreWithSecretService, ValuesOutliveTheProcessAndAreNotClearTextOnDisk) {
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.start_bus()) << "dbus-daemon did not start";
  ASSERT_TRUE(desktop.start_keyring()) << "gnome-keyring-daemon did not take the Secret Service's name";

  ProbeRun stored = desktop.probe(concat({get_args(), set_args(kTokens), status_args()}));
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(lines_of(stored.out),
            (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})", R"({"ok":{"persistent":true}})"}));
  EXPECT_TRUE(velmora_lines(stored.err).empty()) << stored.err;

  // A new process on the same bus, with the keyring daemon still running. What is shown is that
  // the value outlives the program that stored it.
  ProbeRun restarted = desktop.probe(get_args());
  ASSERT_EQ(restarted.status, 0) << restarted.err;
  EXPECT_EQ(lines_of(restarted.out), (std::vector<std::string>{json{{"ok", kTokens}}.dump()}));

  // The keyring keeps its items encrypted under the login password.
  bool saw_keyring = false;
  for (const auto& entry : fs::recursive_directory_iterator(desktop.root() / "data")) {
    if (!entry.is_regular_file()) continue;
    // Without this flag the loop would also pass on an empty folder and prove nothing about the
    // disk.
    saw_keyring = saw_keyring || entry.path().extension() == ".keyring";
    EXPECT_EQ(read_all(entry.path()).find("tok-5f1c9e0b"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(saw_keyring);

  // Set replaces the whole value and merges nothing: the entry for "acc-1" must be gone from the
  // reply.
  const std::string replaced = R"({"acc-2":"tok-second"})";
  ProbeRun changed = desktop.probe(concat({set_args(replaced), get_args()}));
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(lines_of(changed.out),
            (std::vector<std::string>{R"({"ok":null})", json{{"ok", replaced}}.dump()}));

  ProbeRun deleted = desktop.probe(delete_args());
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  // Read in another process, so the null comes from the keyring and not from what the deleting
  // process remembered.
  ProbeRun after = desktop.probe(get_args());
  EXPECT_EQ(lines_of(after.out), (std::vector<std::string>{R"({"ok":null})"}));
}

}  // namespace
