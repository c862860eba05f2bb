// The Secret Service keychain (libsecret) and its in-memory double.
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <memory>

namespace velmora::platform {
namespace {

// Built once on first call, as a function-local static. The attribute list ends at the entry with
// a null name. With SECRET_SCHEMA_NONE, lookups also match the schema name, so only items stored
// under this schema are found.
const SecretSchema* schema() {
  static const SecretSchema s = {"cloud.velmora.app.SignInToken",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Every call (read, store, remove) uses this same attribute pair, so they all reach one item, and
// store overwrites the item stored under it.
constexpr const char* kService = "cloud.velmora.app";
constexpr const char* kAccount = "sign-in-token";

// Owners of what libsecret hands out: an error and a looked-up secret.
using OwnedError = std::unique_ptr<GError, void (*)(GError*)>;
using OwnedSecret = std::unique_ptr<gchar, void (*)(gchar*)>;

// Takes the error; the text never holds the secret (libsecret's messages do not quote it).
Error keychain_error(GError* e) {
  // The error is taken into ownership, so it is freed on every way out. The message is formatted
  // before `owned` is destroyed at the end of scope. A null `e` gives the fallback text.
  OwnedError owned(e, g_error_free);
  return Error(fmt::format("Schlüsselbund nicht verfügbar: {}", e && e->message ? e->message : "unbekannter Fehler"));
}

}  // namespace

Result<std::optional<std::string>> SecretServiceKeychain::read() {
  GError* error = nullptr;
  // libsecret allocates the returned password, and the owner releases it with
  // secret_password_free. A null result means no item was found.
  OwnedSecret secret(
      secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr),
      secret_password_free);
  // The error is checked first, so a failed lookup is never reported as a missing item.
  if (error) return fail(keychain_error(error));
  // A null result with no error means no item, which is returned as an empty optional rather than
  // as a failure.
  if (!secret) return std::optional<std::string>();
  return std::optional<std::string>(secret.get());
}

Result<void> SecretServiceKeychain::store(std::string_view secret) {
  GError* error = nullptr;
  // The view is copied because libsecret takes a NUL-terminated C string.
  std::string text(secret);
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Velmora sign-in token", text.c_str(),
                                           nullptr, &error, "service", kService, "account", kAccount, nullptr);
  // A FALSE result with no GError still fails; keychain_error(nullptr) then reports the
  // "unbekannter Fehler" text.
  if (!ok || error) return fail(keychain_error(error));
  return {};
}

Result<void> SecretServiceKeychain::remove() {
  GError* error = nullptr;
  // The boolean result is ignored, because only a set error counts as a failure.
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
  if (error) return fail(keychain_error(error));
  return {};  // FALSE without an error: there was no item
}

}  // namespace velmora::platform
