#include "facilities/updates.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "config/deployment.h"
#include "config/identity.h"
#include "facilities/http_client.h"
#include "facilities/scope.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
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

// One offer the page holds. `busy` is read and written under the offers' lock; whoever set it
// has the rest to itself until it is cleared.
struct Held {
  updater::Offer offer;
  bool busy = false;      // a download or install is under way
  bool verified = false;  // `archive` was downloaded and its signature verified
  std::string archive;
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

struct Fetched {
  long status = 0;
  std::string body;
};

Result<std::uint64_t> whole_number(const json& v) {
  if (!v.is_number_unsigned()) return json_read::invalid_type(v, "a whole number of at least 0");
  return v.get<std::uint64_t>();
}

}  // namespace

struct Updates::Core {
  explicit Core(UpdaterSettings s)
      : settings(std::move(s)),
        scope(scope_of(settings.endpoint)),
        http(scope, settings.user_agent, settings.max_archive_bytes) {}

  UpdaterSettings settings;
  std::vector<Origin> scope;
  http::Client http;

  // The offers the page holds, by rid.
  std::mutex mu;
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, std::shared_ptr<Held>> offers;

  // A GET through the facilities' HTTP client, waited for on the calling (worker) thread.
  Result<Fetched> get(const std::string& url, long timeout_ms, const std::shared_ptr<Progress>& progress) {
    http::Request request;
    request.url = url;
    request.timeout_ms = timeout_ms;
    request.connect_timeout_ms = 15000;
    // Shared with the request's thread, which could outlive this call if an answer never came.
    if (progress) request.on_chunk = [progress](std::size_t n) { progress->chunk(n); };
    auto started = wait_for([&](ReplyFn r) { http.fetch(std::move(request), std::move(r)); }, timeout_ms);
    if (!started) return Error{started.error()};
    auto id = (*started)["id"].get<std::uint64_t>();
    auto head = wait_for([&](ReplyFn r) { http.send(id, std::move(r)); }, timeout_ms);
    if (!head) return Error{head.error()};
    Fetched out;
    out.status = (*head)["status"].get<long>();
    if (progress && out.status == 200) progress->started(content_length(*head));
    auto body = wait_for([&](ReplyFn r) { http.read_body(id, std::move(r)); }, timeout_ms);
    if (!body) return Error{body.error()};
    auto bytes = updater::minisign::decode_base64(body->get<std::string>());
    if (!bytes) return Error{"the network client answered an unreadable body"};
    out.body = std::move(*bytes);
    return out;
  }

  Result<std::optional<updater::Offer>> check() {
    auto answer = get(settings.endpoint, settings.manifest_timeout_ms, nullptr);
    if (!answer) return Error{"The update server could not be reached: " + answer.error()};
    return updater::read_manifest(answer->status, answer->body, settings.target, settings.current_version);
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

  std::string cannot_replace_text(const updater::Offer& offer) const {
    return "Version " + offer.version + " is available, but " + settings.executable +
           " cannot be replaced by this user (it was installed for the whole system, for example by "
           "the package manager). Update it the way it was installed.";
  }

  // Downloads and verifies the offer's archive; on success it is kept with the offer.
  Status download(Held& held, const std::shared_ptr<Progress>& progress) {
    const updater::Offer& offer = held.offer;
    if (!check_http_scope(offer.url, scope)) {
      return Error{"The update's archive is not on the update server: " + offer.url};
    }
    auto answer = get(offer.url, settings.archive_timeout_ms, progress);
    if (!answer) return Error{"The update could not be downloaded: " + answer.error()};
    if (answer->status != 200) {
      return Error{"The update could not be downloaded: the server answered with status " +
                   std::to_string(answer->status)};
    }
    progress->finished();
    auto key = updater::minisign::public_key_from_base64_file(settings.public_key);
    if (!key) return Error{"The update cannot be checked: " + key.error()};
    auto signature = updater::minisign::parse_signature(offer.signature);
    Status verified = signature ? updater::minisign::verify(*key, *signature, answer->body)
                                : Status(Error{signature.error()});
    if (!verified) {
      diag::line("refused the update to " + offer.version + ": " + verified.error());
      return Error{"The update was not installed: its signature is not valid (" + verified.error() + ")"};
    }
    held.archive = std::move(answer->body);
    held.verified = true;
    return ok_status();
  }

  Status install(Held& held) {
    if (!held.verified) return Error{"The update has not been downloaded yet"};
    if (!updater::can_replace(settings.executable)) return Error{cannot_replace_text(held.offer)};
    Status replaced = updater::replace_executable(settings.executable, held.archive);
    if (!replaced) {
      diag::line("could not install the update to " + held.offer.version + ": " + replaced.error());
      return replaced;
    }
    diag::line("installed the update to " + held.offer.version + " in " + settings.executable);
    held.archive = std::string();
    held.verified = false;
    return ok_status();
  }
};

UpdaterSettings updater_settings() {
  UpdaterSettings s;
  s.endpoint = std::string(config::kUpdateEndpoint);
  s.public_key = std::string(config::kUpdatePublicKey);
  s.current_version = config::kVersion;
  s.target = std::string(updater::kTarget);
  s.executable = updater::running_executable();
  s.user_agent = std::string("VelmoraDediDesktop/") + config::kVersion;
  return s;
}

Updates::Updates(UpdaterSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {}

Updates::~Updates() = default;

namespace {

json offer_json(const updater::Offer& offer, std::uint64_t rid) {
  return {{"available", true},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", offer.date.empty() ? json(nullptr) : json(offer.date)},
          {"body", offer.notes},
          {"rawJson", offer.raw},
          {"rid", rid}};
}

// Runs `work` on a thread of its own and replies with its outcome.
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
        std::lock_guard lock(core->mu);
        std::uint64_t rid = core->next_rid++;
        json answer = offer_json(**found, rid);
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
        // Known before the download: a copy this user cannot replace is not downloaded for nothing.
        Status done = updater::can_replace(core->settings.executable)
                          ? Status(ok_status())
                          : Status(Error{core->cannot_replace_text((*held)->offer)});
        auto progress = std::make_shared<Progress>(app, target.channel);
        if (done) done = core->download(**held, progress);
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
