/*
 * Reads, writes and removes passwords in the desktop's Secret Service through libsecret's blocking
 * calls. lookup, store and clear each build the schema afresh from schema_name_ and pick the item
 * by its one attribute, "name"; no connection or secret is kept in the object between calls. A
 * failed call comes back as an Error with libsecret's message, while a lookup that finds nothing
 * is a success with an empty optional.
 */
#include "platform/gtk/dbus_secret_service.h"

#include <libsecret/secret.h>

#include <memory>

namespace platform::gtk {

namespace {

// The schema points into `name` instead of copying it, so the string must outlive the schema; the
// callers pass schema_name_. The zeroed rest of `attributes` marks the end of the list.
SecretSchema schema_for(const std::string& name) {
  SecretSchema s{};
  s.name = name.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

std::string message_of(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// A password as the Secret Service hands it over, wiped from memory when it goes.
using Password = std::unique_ptr<gchar, decltype(&secret_password_free)>;

}  // namespace

DbusSecretService::DbusSecretService(std::string schema_name) : schema_name_(std::move(schema_name)) {}

Status DbusSecretService::open() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return Error{message_of(error)};
  return ok_status();
}

Result<std::optional<std::string>> DbusSecretService::lookup(const std::string& name) {
  const SecretSchema schema = schema_for(schema_name_);
  g_autoptr(GError) error = nullptr;
  Password found(secret_password_lookup_sync(&schema, nullptr, &error, "name", name.c_str(), nullptr),
                 &secret_password_free);
  if (error != nullptr) return Error{message_of(error)};
  if (found == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(found.get())};
}

Status DbusSecretService::store(const std::string& name, const std::string& label, const std::string& value) {
  const SecretSchema schema = schema_for(schema_name_);
  g_autoptr(GError) error = nullptr;
  gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
  if (!stored || error != nullptr) return Error{message_of(error)};
  return ok_status();
}

Status DbusSecretService::clear(const std::string& name) {
  const SecretSchema schema = schema_for(schema_name_);
  g_autoptr(GError) error = nullptr;
  // The result is dropped because FALSE without an error only means that nothing matched, so
  // clearing an absent name succeeds.
  secret_password_clear_sync(&schema, nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) return Error{message_of(error)};
  return ok_status();
}

}  // namespace platform::gtk
