// Loading and saving the stored account, the status, the device name and the start-up
// token check.
#include <sys/stat.h>

#include <fmt/format.h>

#include "account/account.h"
#include "account/service.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::account {
namespace {

constexpr const char* kFileName = "account.json";

std::optional<std::string> keychain_token(const Env& env) {
  if (!env.keychain) return std::nullopt;
  auto t = env.keychain->read();
  return t ? *t : std::nullopt;
}

Result<void> update_keychain(const Env& env, const std::optional<std::string>& token) {
  if (!env.keychain) {
    if (token) return fail("Schlüsselbund nicht verfügbar");
    return {};
  }
  return token ? env.keychain->store(*token) : env.keychain->remove();
}

}  // namespace

StoredAccount load(const Env& env) {
  auto dir = storage::ensure_library_dir(env.paths);
  if (!dir) return {};
  auto path = *dir / kFileName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  auto text = platform::read_file(path);
  if (!text || !unicode::valid_utf8(*text)) return {};
  auto parsed = read_text<StoredAccount>(*text);
  if (!parsed) return {};
  StoredAccount account = std::move(*parsed);
  if (account.token) {
    // A file of an earlier version: the token moves into the keychain and out of the file.
    // When the keychain refuses it, the file stays as it is rather than lose the sign-in.
    if (env.keychain && env.keychain->store(*account.token)) (void)save(env, account);
    return account;
  }
  account.token = keychain_token(env);
  return account;
}

Result<void> save(const Env& env, const StoredAccount& account) {
  auto dir = storage::ensure_library_dir(env.paths);
  if (!dir) return fail(dir.error());
  if (auto r = update_keychain(env, account.token); !r) return r;
  auto path = *dir / kFileName;
  // The temporary file takes the target's mode: narrow it first, so that no byte is ever
  // written to a file others may read.
  ::chmod(path.c_str(), 0600);
  if (!platform::replace_file(path, account_file_text(account), {.mode = 0600, .keep_mode = false})) return fail(fmt::format("writing {}", path.string()));
  ::chmod(path.c_str(), 0600);
  return {};
}

std::string server_base(const Env& env) {
  auto account = load(env);
  return account.server ? *account.server : env.settings.default_server;
}

std::string device_name(platform::SystemTools& tools) {
  std::string name = tools.computer_name();
  if (!unicode::valid_utf8(name)) return "Desktop";
  std::string trimmed(unicode::trim(name));
  return trimmed.empty() ? "Desktop" : trimmed;
}

AccountStatus account_status(const Env& env) {
  auto account = load(env);
  AccountStatus status;
  status.signed_in = account.token.has_value() && account.user.has_value();
  status.user = std::move(account.user);
  status.server = account.server ? *account.server : env.settings.default_server;
  return status;
}

void refresh(const Env& env) {
  auto account = load(env);
  if (!account.token || !account.server) return;
  auto client = make_service_client(env, std::chrono::seconds(8), std::nullopt);
  if (!client) return;
  net::Request request;
  request.url = net::trim_trailing_slashes(*account.server) + "/api/auth/me.php";
  request.bearer = *account.token;
  auto reply = (*client)->send(request);
  if (!reply || reply->status != 401) return;
  (void)save(env, StoredAccount{account.server, std::nullopt, std::nullopt});
}

}  // namespace velmora::account
