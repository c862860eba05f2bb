// Loading and saving the stored account, the status, the device name and the start-up
// token check.
#include <sys/stat.h>

#include <fmt/format.h>

#include <mutex>

#include "account/account.h"
#include "account/service.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::account {
namespace {

constexpr const char* kFileName = "account.json";

// What the keychain holds now; without a keychain, nothing.
Result<std::optional<std::string>> stored_token(const Env& env) {
  if (!env.keychain) return std::optional<std::string>();
  return env.keychain->read();
}

Result<void> set_keychain(const Env& env, const std::optional<std::string>& token) {
  if (!env.keychain) {
    if (token) return fail("Schlüsselbund nicht verfügbar");
    return {};
  }
  return token ? env.keychain->store(*token) : env.keychain->remove();
}

// Replaces the file through a temporary one that is 0600 before its first byte, whatever
// the umask; a link standing at the name is replaced, never followed.
Result<void> write_account_file(const std::filesystem::path& path, const StoredAccount& account) {
  std::string text = account_file_text(account);
  return platform::replace_file_with(path, 0600, [&](int fd) -> Result<void> {
    if (::fchmod(fd, 0600) != 0) return fail(Error::os(errno));
    return platform::write_all(fd, text.data(), text.size());
  });
}

}  // namespace

StoredAccount load(const Env& env) {
  auto dir = storage::ensure_library_dir(env.paths);
  if (!dir) return {};
  auto text = platform::read_file(*dir / kFileName);
  if (!text || !unicode::valid_utf8(*text)) return {};
  auto parsed = read_text<StoredAccount>(*text);
  if (!parsed) return {};
  StoredAccount account = std::move(*parsed);
  if (account.token) {
    // A file of an earlier version: the token moves into the keychain and out of the file.
    // When the keychain refuses it, the file stays as it is rather than lose the sign-in.
    if (env.keychain) (void)save(env, account);
    return account;
  }
  auto token = stored_token(env);  // an unreadable keychain holds no token
  if (token) account.token = std::move(*token);
  return account;
}

Result<void> save(const Env& env, const StoredAccount& account) {
  auto dir = storage::ensure_library_dir(env.paths);
  if (!dir) return fail(dir.error());
  // Saves still replace each other whole, the last one winning; they only never interleave,
  // so that a failed one puts back what really stood before it.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  auto before = stored_token(env);
  if (!before) return fail(before.error());
  if (auto r = set_keychain(env, account.token); !r) return r;
  auto path = *dir / kFileName;
  if (auto written = write_account_file(path, account); !written) {
    // The file still names the server and user stored before, so the keychain must hold
    // their token again: a token beside another server's name would be sent there. When
    // even that fails, no token is safer than the wrong one.
    if (*before != account.token && !set_keychain(env, *before)) (void)set_keychain(env, std::nullopt);
    return fail(written.error().context(fmt::format("writing {}", path.string())));
  }
  return {};
}

std::string server_base(const Env& env) {
  auto account = load(env);
  return account.server ? *account.server : env.settings.default_server;
}

std::string device_name(platform::SystemTools& tools) {
  auto name = tools.computer_name();
  if (!name || !unicode::valid_utf8(*name)) return "Desktop";
  std::string trimmed(unicode::trim(*name));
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
  std::string url = net::trim_trailing_slashes(*account.server) + "/api/auth/me.php";
  if (!require_secure(url)) return;
  auto client = make_service_client(env, std::chrono::seconds(8), std::nullopt);
  if (!client) return;
  net::Request request;
  request.url = url;
  request.bearer = *account.token;
  auto reply = (*client)->send(request);
  if (!reply || reply->status != 401) return;
  (void)save(env, StoredAccount{account.server, std::nullopt, std::nullopt});
}

}  // namespace velmora::account
