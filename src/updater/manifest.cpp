/*
 * Turns the update server's HTTP answer into nothing to do, an offer, or an error text for the
 * user. The checks go from status to JSON shape, then version order, then the entry for the
 * target, so a manifest naming the running version ends without its platforms being looked at. The
 * signature is decoded from base64 but not verified here, so an offer is still only the server's
 * claim.
 */
#include "updater/manifest.h"

#include "updater/minisign.h"
#include "updater/version.h"

namespace updater {

using nlohmann::json;

namespace {

Error malformed(const std::string& why) {
  return Error{"The update server's answer is not a valid release manifest: " + why};
}

// An optional text member: absent and null read as empty.
Result<std::string> optional_text(const json& object, const char* key) {
  // Null counts as absent, while a number, list or object is an error rather than being turned
  // into text.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return malformed(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<Offer>> read_manifest(long status, std::string_view body, std::string_view target,
                                           std::string_view current_version) {
  if (status == 204) return std::optional<Offer>{};
  if (status != 200) {
    return Error{"The update server answered with status " + std::to_string(status)};
  }
  // The last argument turns exceptions off: bad input gives a discarded value, tested next,
  // instead of a throw.
  json manifest = json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return malformed("it is not JSON");
  if (!manifest.is_object()) return malformed("it is not an object");

  auto version_it = manifest.find("version");
  if (version_it == manifest.end() || !version_it->is_string()) return malformed("\"version\" is missing");
  auto offered = parse_version(version_it->get<std::string>());
  if (!offered) return malformed(offered.error());
  auto current = parse_version(current_version);
  if (!current) return Error{"This program's own version cannot be read: " + current.error()};

  Offer offer;
  offer.current_version = std::string(current_version);
  offer.version = version_it->get<std::string>();
  // parse_version takes a leading "v" too, so this only evens out the stored text: "v1.0.5" is
  // kept as "1.0.5".
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  auto notes = optional_text(manifest, "notes");
  if (!notes) return Error{notes.error()};
  offer.notes = std::move(*notes);
  auto date = optional_text(manifest, "pub_date");
  if (!date) return Error{date.error()};
  offer.date = std::move(*date);

  // The running version needs nothing, whatever else the manifest holds.
  int order = compare(*offered, *current);
  // compare leaves build metadata out, so an offered "1.0.5+b" equals a running "1.0.5" and yields
  // no offer.
  if (order == 0) return std::optional<Offer>{};
  if (order < 0) {
    return Error{"The update server offers version " + offer.version + ", older than the installed " +
                 offer.current_version + "; it is not installed"};
  }

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return malformed("\"platforms\" is missing");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) {
    return Error{"The update server has no update for this system (" + std::string(target) + ")"};
  }
  if (!entry->is_object()) return malformed("the entry for " + std::string(target) + " is not an object");
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get<std::string>().empty()) {
    return malformed("the entry for " + std::string(target) + " has no \"url\"");
  }
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string()) {
    return malformed("the entry for " + std::string(target) + " has no \"signature\"");
  }
  auto minisig = minisign::decode_base64(signature->get<std::string>());
  if (!minisig) return malformed("the signature of " + std::string(target) + " is not base64 text");

  // url and signature are iterators into manifest, so what they point at must be read out before
  // manifest is moved into raw.
  offer.url = url->get<std::string>();
  offer.signature = std::move(*minisig);
  offer.raw = std::move(manifest);
  return std::optional<Offer>{std::move(offer)};
}

}  // namespace updater
