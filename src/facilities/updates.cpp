#include "facilities/updates.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "config/deployment.h"
#include "config/identity.h"
#include "facilities/http_client.h"
#include "facilities/paths.h"
#include "facilities/scope.h"
#include "http/easy.h"
#include "updater/elf.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/seen.h"
#include "updater/statement.h"
#include "util/call_args.h"
#include "util/diag.h"

namespace facilities {

using nlohmann::json;
using platform::App;
using platform::CommandReply;
using platform::ReplyFn;

namespace {

// Offers kept at once; an older one beyond this is forgotten (the page checks again).
constexpr std::size_t kMaxOffers = 8;

// The environment switch that lets a development deployment update (tests, make run).
constexpr const char* kDevUpdatesVariable = "VELMORA_DEV_UPDATES";

constexpr const char* kTooLargeManifest = "The update server's answer is too large; it is not read";
constexpr const char* kTooLargeArchive =
    "The update is larger than this program accepts; it is not downloaded";
constexpr const char* kDevelopmentOff = "Updates are off in this development build.";
constexpr const char* kNoTarget = "Updates are not available for this system.";

// One offer the page holds. `busy` is read and written under the offers' lock; whoever set it
// has the rest to itself until it is cleared.
// nlohmann::json's destructor is noexcept; the check sees the allocation inside it and cannot
// know it never throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Held {
  updater::Offer offer;
  bool busy = false;      // a download or install is under way
  bool verified = false;  // `staged` was downloaded and verified
  updater::Staged staged;
};

// The origin of the configured endpoint: the only place the updater's requests may go.
std::vector<Origin> scope_of(const std::string& endpoint) {
  auto origin = origin_of(endpoint);
  if (!origin) return {};
  return {*origin};
}

CommandReply wait_for(const std::function<void(ReplyFn)>& op, long timeout_ms) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  op([promise](CommandReply r) { promise->set_value(std::move(r)); });
  // The request's own time limit answers first; this only guards against an answer never coming.
  if (future.wait_for(std::chrono::milliseconds(timeout_ms + 60000)) != std::future_status::ready) {
    return Error{"no answer from the network client"};
  }
  return future.get();
}

std::optional<std::uint64_t> content_length(const json& head) {
  for (const auto& pair : head.value("headers", json::array())) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
    std::string name = pair[0].get<std::string>();
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "content-length") continue;
    try {
      return std::stoull(pair[1].get<std::string>());
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The page's progress channel for one download: Started once, then Progress for every piece.
// Pieces that arrive before the head has been handled are summed and sent right after Started.
class Progress {
 public:
  Progress(App app, std::optional<std::uint64_t> channel) : app_(std::move(app)), channel_(channel) {}

  void started(std::optional<std::uint64_t> length) {
    send({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    std::size_t early = 0;
    {
      std::lock_guard lock(mu_);
      started_ = true;
      early = std::exchange(early_, 0);
    }
    if (early > 0) chunk_now(early);
  }
  void chunk(std::size_t length) {
    {
      std::lock_guard lock(mu_);
      if (!started_) {
        early_ += length;
        return;
      }
    }
    chunk_now(length);
  }
  void finished() { send({{"event", "Finished"}}); }

 private:
  void chunk_now(std::size_t length) { send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); }
  void send(const json& message) {
    if (channel_ && app_)
      (void)app_->emit(std::string(kChannelEventPrefix) + std::to_string(*channel_), message);
  }

  App app_;
  std::optional<std::uint64_t> channel_;
  std::mutex mu_;
  bool started_ = false;
  std::size_t early_ = 0;
};

Result<std::uint64_t> whole_number(const json& v) {
  if (!v.is_number_unsigned()) return json_read::invalid_type(v, "a whole number of at least 0");
  return v.get<std::uint64_t>();
}

// A staged file's bytes, mapped read-only for as long as this lives (no copy in memory).
class Mapped {
 public:
  Mapped(int fd, std::size_t size) : size_(size) {
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) data_ = p;
  }
  ~Mapped() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  bool ok() const { return size_ == 0 || data_ != nullptr; }
  std::string_view bytes() const {
    return data_ == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Error not_valid(const std::string& why) {
  return Error{"The update was not installed: its signature is not valid (" + why + ")"};
}

Error not_a_program(const std::string& why) {
  return Error{"The update was not installed: it is not a program for this computer (" + why + ")"};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Why the copy cannot update itself, for the page; empty when it can.
std::string cannot_install_text(const UpdaterSettings& settings, updater::SelfUpdate how) {
  switch (how) {
    case updater::SelfUpdate::kPossible:
      return {};
    case updater::SelfUpdate::kNoProgramFile:
      return "This program's own file cannot be found, so it cannot update itself.";
    case updater::SelfUpdate::kPackageManaged:
      return "This copy was installed by the package manager. Update it the way it was installed.";
    case updater::SelfUpdate::kFolderNotWritable:
      return settings.executable +
             " cannot be replaced by this user (it was installed for the whole system, for example by the "
             "package manager). Update it the way it was installed.";
    case updater::SelfUpdate::kOthersCanWrite:
      return "Other users of this computer can change " + updater::folder_of(settings.executable) +
             ", so updates are not installed there. Move the program to a folder only you can change.";
  }
  return {};
}

}  // namespace

struct Updates::Core {
  explicit Core(UpdaterSettings s)
      : settings(std::move(s)),
        scope(scope_of(settings.endpoint)),
        http(scope, settings.user_agent, std::max(settings.max_manifest_bytes, settings.max_archive_bytes)) {}

  UpdaterSettings settings;
  std::vector<Origin> scope;
  http::Client http;

  // Two checks at once must not each keep their own newest release over the other's.
  std::mutex seen_mu;

  // The offers the page holds, by rid.
  std::mutex mu;
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, std::shared_ptr<Held>> offers;

  // A GET through the facilities' HTTP client, waited for on the calling (worker) thread. The
  // body goes to `sink` piece by piece; more than `max_bytes` ends the request.
  Result<long> get(const std::string& url, long timeout_ms, std::size_t max_bytes,
                   std::function<bool(std::string_view)> sink, const std::shared_ptr<Progress>& progress) {
    http::Request request;
    request.url = url;
    request.timeout_ms = timeout_ms;
    request.connect_timeout_ms = 15000;
    request.max_body_bytes = max_bytes;
    // The request's thread could outlive this call if an answer never came: it reaches the sink
    // (which writes into this caller's things) only through a gate that closes when this returns.
    struct Gate {
      std::mutex mu;
      std::function<bool(std::string_view)> to;
    };
    auto gate = std::make_shared<Gate>();
    gate->to = std::move(sink);
    struct Closer {
      std::shared_ptr<Gate> gate;
      ~Closer() {
        std::lock_guard lock(gate->mu);
        gate->to = nullptr;
      }
    } closer{gate};
    request.sink = [gate](std::string_view piece) {
      std::lock_guard lock(gate->mu);
      return gate->to ? gate->to(piece) : false;
    };
    // Shared with the request's thread, which could outlive this call if an answer never came.
    if (progress) request.on_chunk = [progress](std::size_t n) { progress->chunk(n); };
    auto started = wait_for([&](const ReplyFn& r) { http.fetch(std::move(request), r); }, timeout_ms);
    if (!started) return Error{started.error()};
    auto id = (*started)["id"].get<std::uint64_t>();
    auto head = wait_for([&](ReplyFn r) { http.send(id, std::move(r)); }, timeout_ms);
    if (!head) return Error{head.error()};
    long status = (*head)["status"].get<long>();
    if (progress && status == 200) progress->started(content_length(*head));
    auto body = wait_for([&](ReplyFn r) { http.read_body(id, std::move(r)); }, timeout_ms);
    if (!body) return Error{body.error()};
    return status;
  }

  updater::SelfUpdate self_update() const {
    return updater::self_update(settings.executable, settings.package_marker);
  }

  // The refusal of a download or install on a copy that cannot update itself.
  std::string refusal(const updater::Offer& offer, updater::SelfUpdate how) const {
    if (how == updater::SelfUpdate::kFolderNotWritable) {
      return "Version " + offer.version + " is available, but " + cannot_install_text(settings, how);
    }
    return cannot_install_text(settings, how);
  }

  std::optional<std::string> newest_seen() const {
    if (settings.seen_file.empty()) return std::nullopt;
    return updater::read_newest_seen(settings.seen_file);
  }

  // What the offer's signature states, checked against the key, the manifest, this program and
  // the newest release seen so far. `file` (the downloaded archive) is checked too when given.
  Result<updater::Statement> verified_statement(const updater::Offer& offer,
                                                std::optional<std::string_view> file) const {
    auto key = updater::minisign::public_key_from_base64_file(settings.public_key);
    if (!key) return Error{"The update cannot be checked: " + key.error()};
    auto signature = updater::minisign::parse_signature(offer.signature);
    if (!signature) return not_valid(signature.error());
    Status signed_ok = file ? updater::minisign::verify(*key, *signature, *file)
                            : updater::minisign::verify_trusted_comment(*key, *signature);
    if (!signed_ok) return not_valid(signed_ok.error());
    auto statement = updater::read_statement(signature->trusted_comment);
    if (!statement) return Error{statement.error()};
    Status accepted = updater::accept_statement(
        *statement, {offer.version, settings.target, settings.current_version, newest_seen()});
    if (!accepted) return Error{accepted.error()};
    if (file && sha256_hex(*file) != statement->sha256) {
      return not_valid("the file's checksum is not the signed one");
    }
    return statement;
  }

  Result<std::optional<updater::Offer>> check() {
    if (!settings.enabled) return Error{settings.disabled_text};
    std::string body;
    auto status = get(
        settings.endpoint, settings.manifest_timeout_ms, settings.max_manifest_bytes,
        [&body](std::string_view piece) {
          body.append(piece);
          return true;
        },
        nullptr);
    if (!status) {
      if (status.error() == ::http::too_large_text(settings.max_manifest_bytes)) {
        diag::line("refused the update server's answer: it is larger than " +
                   std::to_string(settings.max_manifest_bytes) + " bytes");
        return Error{kTooLargeManifest};
      }
      return Error{"The update server could not be reached: " + status.error()};
    }
    auto offer = updater::read_manifest(*status, body, settings.target, settings.current_version);
    if (!offer || !*offer) return offer;
    auto statement = verified_statement(**offer, std::nullopt);
    if (!statement) {
      diag::line("refused the update to " + (*offer)->version + ": " + statement.error());
      return Error{statement.error()};
    }
    if (!settings.seen_file.empty()) {
      std::lock_guard lock(seen_mu);
      Status kept = updater::remember_seen(settings.seen_file, statement->version);
      if (!kept) diag::line("could not remember the newest update seen: " + kept.error());
    }
    return offer;
  }

  // Takes the offer for a download or install; an error when it is unknown or already busy.
  Result<std::shared_ptr<Held>> take(std::uint64_t rid) {
    std::lock_guard lock(mu);
    auto it = offers.find(rid);
    if (it == offers.end())
      return Error{"There is no update " + std::to_string(rid) + "; check for updates again"};
    if (it->second->busy) return Error{"The update is already being downloaded or installed"};
    it->second->busy = true;
    return it->second;
  }
  void release(const std::shared_ptr<Held>& held) {
    std::lock_guard lock(mu);
    held->busy = false;
  }

  // Downloads the offer's archive into a file beside the program and verifies it there; on
  // success the file is kept with the offer.
  Status download(Held& held, const std::shared_ptr<Progress>& progress) {
    const updater::Offer& offer = held.offer;
    held.verified = false;
    held.staged.drop();
    if (auto how = self_update(); how != updater::SelfUpdate::kPossible) return Error{refusal(offer, how)};
    if (!check_http_scope(offer.url, scope)) {
      return Error{"The update's archive is not on the update server: " + offer.url};
    }
    auto staged = updater::Staged::beside(settings.executable);
    if (!staged) return Error{staged.error()};
    auto status = get(
        offer.url, settings.archive_timeout_ms, settings.max_archive_bytes,
        [&staged](std::string_view piece) { return staged->append(piece); }, progress);
    if (!status) {
      if (status.error() == ::http::too_large_text(settings.max_archive_bytes)) {
        diag::line("refused the update to " + offer.version + ": it is larger than " +
                   std::to_string(settings.max_archive_bytes) + " bytes");
        return Error{kTooLargeArchive};
      }
      return Error{"The update could not be downloaded: " + status.error()};
    }
    if (*status != 200) {
      return Error{"The update could not be downloaded: the server answered with status " +
                   std::to_string(*status)};
    }
    progress->finished();
    Mapped file(staged->fd(), staged->size());
    if (!file.ok()) return Error{"The update could not be downloaded: its file cannot be read back"};
    auto statement = verified_statement(offer, file.bytes());
    if (!statement) {
      diag::line("refused the update to " + offer.version + ": " + statement.error());
      return Error{statement.error()};
    }
    if (Status program = updater::check_program(file.bytes(), settings.machine); !program) {
      diag::line("refused the update to " + offer.version + ": " + program.error());
      return not_a_program(program.error());
    }
    held.staged = std::move(*staged);
    held.verified = true;
    return ok_status();
  }

  Status install(Held& held) {
    if (!held.verified || !held.staged.open()) return Error{"The update has not been downloaded yet"};
    if (auto how = self_update(); how != updater::SelfUpdate::kPossible)
      return Error{refusal(held.offer, how)};
    {
      // Read again from the file that takes the program's place, right before it does.
      Mapped file(held.staged.fd(), held.staged.size());
      Status program = file.ok() ? updater::check_program(file.bytes(), settings.machine)
                                 : Status(Error{"it cannot be read back"});
      if (!program) {
        held.verified = false;
        held.staged.drop();
        return not_a_program(program.error());
      }
    }
    held.verified = false;
    Status replaced = held.staged.put_in_place(settings.executable);
    if (!replaced) {
      diag::line("could not install the update to " + held.offer.version + ": " + replaced.error());
      return replaced;
    }
    diag::line("installed the update to " + held.offer.version + " in " + settings.executable);
    return ok_status();
  }
};

bool in_installed_layout(const std::string& executable) {
  if (executable.empty()) return false;
  const std::string prefix = updater::folder_of(updater::folder_of(executable));
  return exists(prefix + "/share/applications/" + config::kIdentifier + ".desktop");
}

UpdaterSettings updater_settings() {
  UpdaterSettings s;
  s.endpoint = std::string(config::kUpdateEndpoint);
  s.public_key = std::string(config::kUpdatePublicKey);
  s.current_version = config::kVersion;
  s.target = std::string(updater::build_target());
  s.executable = updater::running_executable();
  s.user_agent = std::string("VelmoraDediDesktop/") + config::kVersion;
  if (!s.executable.empty()) {
    s.package_marker = updater::folder_of(updater::folder_of(s.executable)) + "/share/" +
                       config::kDataDirName + "/packaged-by";
  }
  if (auto data = paths::directory("appData", config::kDataDirName)) s.seen_file = *data + "/updates.json";
  // The committed development key and a plain-HTTP endpoint are for tests and `make run` only.
  const bool development =
      std::string_view(config::kDeployment) != "production" || !s.endpoint.starts_with("https://");
  if (development) {
    const char* wanted = std::getenv(kDevUpdatesVariable);
    s.enabled = wanted != nullptr && std::string_view(wanted) == "1" && !in_installed_layout(s.executable);
    s.disabled_text = kDevelopmentOff;
  }
  if (s.enabled && s.target.empty()) {
    s.enabled = false;
    s.disabled_text = kNoTarget;
  }
  return s;
}

std::string describe_updates(const UpdaterSettings& s) {
  auto how = updater::self_update(s.executable, s.package_marker);
  // Whatever the updater's settings, a packaged copy is the package manager's to update.
  if (how == updater::SelfUpdate::kPackageManaged)
    return "updates: by the package manager that installed this copy";
  if (!s.enabled) return "updates: off (" + s.disabled_text + ")";
  if (how == updater::SelfUpdate::kPossible) {
    return "updates: this copy updates itself from " + s.endpoint + " (" + s.target + ")";
  }
  return "updates: this copy cannot update itself (" + cannot_install_text(s, how) + ")";
}

Updates::Updates(UpdaterSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {
  // What an interrupted install left beside the program goes; one under way elsewhere is locked.
  if (core_->settings.enabled && core_->self_update() == updater::SelfUpdate::kPossible) {
    const std::string folder = updater::folder_of(core_->settings.executable);
    if (std::size_t n = updater::remove_leftovers(folder); n > 0) {
      diag::line("removed " + std::to_string(n) + " unfinished update file(s) from " + folder);
    }
  }
}

Updates::~Updates() = default;

namespace {

json offer_json(const updater::Offer& offer, std::uint64_t rid, const std::string& cannot_install) {
  return {{"available", true},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", offer.date.empty() ? json(nullptr) : json(offer.date)},
          {"body", offer.notes},
          {"rawJson", offer.raw},
          {"rid", rid},
          {"canInstall", cannot_install.empty()},
          {"cannotInstall", cannot_install.empty() ? json(nullptr) : json(cannot_install)}};
}

// Runs `work` on a thread of its own and replies with its outcome.
// `reply` is still needed when the thread cannot start, so the thread gets a copy of it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void off_thread(std::function<CommandReply()> work, ReplyFn reply) {
  try {
    std::thread([work = std::move(work), reply]() { reply(work()); }).detach();
  } catch (const std::system_error& e) {
    reply(Error{std::string("could not start the updater: ") + e.what()});
  }
}

struct Target {
  std::uint64_t rid = 0;
  std::optional<std::uint64_t> channel;
};

Result<Target> read_target(std::string_view command, const json& args, bool with_channel) {
  call_args::Reader reader(command, args);
  auto rid = reader.required<std::uint64_t>("rid", whole_number);
  if (!rid) return Error{rid.error()};
  Target t{*rid, std::nullopt};
  if (with_channel) {
    auto channel = reader.optional<std::uint64_t>("onEvent", whole_number);
    if (!channel) return Error{channel.error()};
    t.channel = *channel;
  }
  return t;
}

}  // namespace

void Updates::check(ReplyFn reply) {
  off_thread(
      [core = core_]() -> CommandReply {
        auto found = core->check();
        if (!found) return Error{found.error()};
        if (!*found) return json(nullptr);
        // Told before asked: a copy that cannot update itself is never offered an install.
        const std::string cannot = cannot_install_text(core->settings, core->self_update());
        std::lock_guard lock(core->mu);
        std::uint64_t rid = core->next_rid++;
        json answer = offer_json(**found, rid, cannot);
        auto held = std::make_shared<Held>();
        held->offer = std::move(**found);
        core->offers[rid] = std::move(held);
        while (core->offers.size() > kMaxOffers) core->offers.erase(core->offers.begin());
        return answer;
      },
      std::move(reply));
}

void Updates::download(const App& app, const json& args, ReplyFn reply) {
  auto target = read_target("plugin:updater|download", args, true);
  if (!target) return reply(Error{target.error()});
  off_thread(
      [core = core_, app, target = *target]() -> CommandReply {
        auto held = core->take(target.rid);
        if (!held) return Error{held.error()};
        auto progress = std::make_shared<Progress>(app, target.channel);
        Status done = core->download(**held, progress);
        core->release(*held);
        if (!done) return Error{done.error()};
        return json(nullptr);
      },
      std::move(reply));
}

void Updates::install(const json& args, ReplyFn reply) {
  auto target = read_target("plugin:updater|install", args, false);
  if (!target) return reply(Error{target.error()});
  off_thread(
      [core = core_, target = *target]() -> CommandReply {
        auto held = core->take(target.rid);
        if (!held) return Error{held.error()};
        Status done = core->install(**held);
        core->release(*held);
        if (!done) return Error{done.error()};
        return json(nullptr);
      },
      std::move(reply));
}

void Updates::download_and_install(const App& app, const json& args, ReplyFn reply) {
  auto target = read_target("plugin:updater|download_and_install", args, true);
  if (!target) return reply(Error{target.error()});
  off_thread(
      [core = core_, app, target = *target]() -> CommandReply {
        auto held = core->take(target.rid);
        if (!held) return Error{held.error()};
        auto progress = std::make_shared<Progress>(app, target.channel);
        Status done = core->download(**held, progress);
        if (done) done = core->install(**held);
        core->release(*held);
        if (!done) return Error{done.error()};
        return json(nullptr);
      },
      std::move(reply));
}

bool Updates::close(std::uint64_t rid) {
  std::lock_guard lock(core_->mu);
  return core_->offers.erase(rid) > 0;
}

}  // namespace facilities
