// The stored account with the Velmora service: the service address and the signed-in user
// in account.json in the library folder, the sign-in token in the keychain.
//
// Invariants:
// * account.json never holds a token once `save` has written it; a token found in a file
//   of an earlier version is moved into the keychain by `load`;
// * the file is written whole through a temporary file that is 0600 before its first byte,
//   flushed and renamed into place (a link at the name is replaced, never followed), so it
//   is never seen half written nor readable by others;
// * a save that fails leaves keychain and file as they were: the token stored never sits
//   beside a server that did not issue it;
// * nothing is cached: every function reads the file and the keychain anew, and every save
//   replaces both (the last writer wins; saves of one process never interleave);
// * the token never reaches a command result, a log line or an error text.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "json/fwd.h"
#include "json/record.h"
#include "net/settings.h"
#include "platform/keychain.h"
#include "platform/paths.h"
#include "platform/system_tools.h"

namespace velmora::account {

struct AccountUser {
  std::string id;
  std::string email;
  std::string handle;
  std::string full_name;
  std::optional<std::string> avatar_url;
};

struct StoredAccount {
  std::optional<std::string> server;  // exactly as stored, a trailing "/" included
  std::optional<std::string> token;
  std::optional<AccountUser> user;
};

struct AccountStatus {
  bool signed_in = false;  // a token and a user are both stored
  std::optional<AccountUser> user;
  std::string server;  // the stored server, else the default service address
};

// What the account functions work with; built per call from the application.
struct Env {
  const platform::Paths& paths;
  platform::Keychain* keychain;  // none: no token can be kept
  platform::SystemTools& tools;
  const net::Settings& settings;
};

// Never fails: a missing, unreadable or corrupt file and an unreadable keychain count as
// nothing stored. A file that cannot be read or parsed is left untouched.
StoredAccount load(const Env& env);

// Keychain first (a token stored, or the item removed), then the file; when the file cannot
// be written the keychain is put back as it was. Errors: the library folder's text, the
// keychain's text (the file is then not touched), "writing {path}".
Result<void> save(const Env& env, const StoredAccount& account);

// The stored server exactly as stored, else the default service address.
std::string server_base(const Env& env);

// This computer's name as sent to the service: the tool's output trimmed at both ends
// (every line kept), "Desktop" when there is none, it is empty or not UTF-8.
std::string device_name(platform::SystemTools& tools);

AccountStatus account_status(const Env& env);

// The start-up check: with a stored server and token, asks "{server}/api/auth/me.php"
// (8 s, no user agent); a 401 removes token and user and keeps the server. Reports nothing.
void refresh(const Env& env);

// JSON forms: records compact in declaration order; the file two-space indented.
json::Value to_value(const AccountUser& u);
std::string to_json(const AccountStatus& s);
std::string account_file_text(const StoredAccount& a);  // "server" and "user" only
Result<void> read_value(const json::Value& v, AccountUser& out);
Result<void> read_value(const json::Value& v, StoredAccount& out);

// The problem placed at the text's last byte that is not white space (a record error has
// no position of its own: the whole text was read).
std::string with_position(std::string_view problem, std::string_view text);

// Parses `text` and hands its value to `read`, with the positions read_text gives.
Result<void> read_text_with(std::string_view text, const json::FieldReader& read);

// Reads a whole JSON text as a record; a record error gets the position of the text's end
// ("missing field `user` at line 1 column 13"), a parse error keeps its own.
template <class T>
Result<T> read_text(std::string_view text) {
  T out{};
  if (auto r = read_text_with(text, [&out](const json::Value& v) { return read_value(v, out); }); !r)
    return fail(r.error());
  return out;
}

}  // namespace velmora::account
