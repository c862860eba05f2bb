// The account records' JSON forms and readers.
#include "account/account.h"

#include "json/json.h"
#include "json/record.h"

namespace velmora::account {
namespace {

// An absent value is written as null, so the key is always present rather than omitted.
json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

json::Value optional_user(const std::optional<AccountUser>& u) { return u ? to_value(*u) : json::Value(nullptr); }

}  // namespace

json::Value to_value(const AccountUser& u) {
  json::Value v = json::Value::object();
  v["id"] = u.id;
  v["email"] = u.email;
  v["handle"] = u.handle;
  v["full_name"] = u.full_name;
  v["avatar_url"] = optional_text(u.avatar_url);
  return v;
}

std::string to_json(const AccountStatus& s) {
  json::Value v = json::Value::object();
  v["signed_in"] = s.signed_in;
  v["user"] = optional_user(s.user);
  v["server"] = s.server;
  return json::compact(v);
}

// Only server and user are written; the record's token never reaches the file.
std::string account_file_text(const StoredAccount& a) {
  json::Value v = json::Value::object();
  v["server"] = optional_text(a.server);
  v["user"] = optional_user(a.user);
  // Indents with two spaces. The replace handler substitutes invalid UTF-8 instead of letting dump
  // throw.
  return v.dump(2, ' ', false, json::Value::error_handler_t::replace);
}

Result<void> read_value(const json::Value& v, AccountUser& out) {
  // The four text fields are required; avatar_url may be missing.
  const json::Field fields[] = {
      {"id", true, json::text(out.id)},
      {"email", true, json::text(out.email)},
      {"handle", true, json::text(out.handle)},
      {"full_name", true, json::text(out.full_name)},
      {"avatar_url", false, json::text(out.avatar_url)},
  };
  return json::read_record(v, "struct AccountUser", fields);
}

Result<void> read_value(const json::Value& v, StoredAccount& out) {
  // Every field is optional, so {} reads as nothing stored. out.user is set only when the nested
  // record reads completely; otherwise its error is returned.
  const json::Field fields[] = {
      {"server", false, json::text(out.server)},
      {"token", false, json::text(out.token)},
      {"user", false,
       [&out](const json::Value& u) -> Result<void> {
         AccountUser user;
         if (auto r = read_value(u, user); !r) return r;
         out.user = std::move(user);
         return {};
       }},
  };
  return json::read_record(v, "struct StoredAccount", fields);
}

std::string with_position(std::string_view problem, std::string_view text) {
  // For example, "{}\n  " ends non-blank at index 1, giving position 2. All-blank text gives
  // position 0.
  const size_t end = text.find_last_not_of(" \t\r\n");
  return json::at_position(problem, text, end == std::string_view::npos ? 0 : end + 1);
}

Result<void> read_text_with(std::string_view text, const json::FieldReader& read) {
  auto v = json::parse(text);
  if (!v) return fail(v.error());
  // Only record errors are rewritten with the end position; parse errors keep the position the
  // parser gave.
  if (auto r = read(*v); !r) return fail(r.error().context(with_position(r.error().text(), text)));
  return {};
}

}  // namespace velmora::account
