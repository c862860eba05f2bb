// Sign-in, sign-up and sign-out against the service, and the clients of service calls.
#include "account/service.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "json/json.h"
#include "json/record.h"
#include "model/identity.h"

namespace velmora::account {

// The reply readers live in the module's namespace, where read_text finds them. A service
// answers with objects: the array form that record readers also take is the page's, and
// is refused here, nested records included.
namespace {

Result<void> read_object(const json::Value& v, std::string_view description, std::span<const json::Field> fields) {
  if (!v.is_object()) return fail(json::type_error(v, description));
  return json::read_record(v, description, fields);
}

}  // namespace

Result<void> read_value(const json::Value& v, AuthOk& out) {
  const json::Field fields[] = {
      {"token", true, json::text(out.token)},
      {"user", true,
       [&out](const json::Value& u) -> Result<void> {
         if (!u.is_object()) return fail(json::type_error(u, "struct AccountUser"));
         return account::read_value(u, out.user);
       }},
  };
  return read_object(v, "struct AuthOk", fields);
}

struct ApiErr {
  std::string error;
};

Result<void> read_value(const json::Value& v, ApiErr& out) {
  const json::Field fields[] = {{"error", true, json::text(out.error)}};
  return read_object(v, "struct ApiErr", fields);
}

namespace {

// "host" or "host:port" with one of the loopback names as the host, and nothing else: no
// user part, no other spelling of the address that a URL parser might read otherwise.
bool loopback_authority(std::string_view authority) {
  size_t host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
  if (host_end == 0 || host_end > authority.size()) host_end = authority.size();
  std::string_view host = authority.substr(0, host_end), port = authority.substr(host_end);
  if (!port.empty()) {
    port.remove_prefix(1);
    if (authority[host_end] != ':' || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  return host == "127.0.0.1" || host == "[::1]" || (host.size() == 9 && net::starts_with_nocase(host, "localhost"));
}

std::string sign_in_user_agent() { return fmt::format("Velmora/{} (macOS)", model::kAppVersion); }

json::Value to_value(const LoginReq& r) {
  json::Value v = json::Value::object();
  v["email"] = r.email;
  v["password"] = r.password;
  v["device_name"] = r.device_name;
  return v;
}

json::Value to_value(const RegisterReq& r) {
  json::Value v = json::Value::object();
  v["email"] = r.email;
  v["password"] = r.password;
  v["full_name"] = r.full_name;
  v["handle"] = r.handle;
  v["device_name"] = r.device_name;
  return v;
}

// Sends the body to base + path, stores what the service answered under the base exactly
// as given, and answers the new status. Nothing is stored when any step fails.
Result<AccountStatus> authenticate(const Env& env, const std::string& base, const char* path, const json::Value& body) {
  auto reply = post_json(env, net::trim_trailing_slashes(base) + path, body);
  if (!reply) return fail(reply.error());
  auto auth = parse_auth(*reply);
  if (!auth) return fail(auth.error());
  if (auto r = save(env, StoredAccount{base, std::move(auth->token), std::move(auth->user)}); !r)
    return fail(r.error());
  return account_status(env);
}

}  // namespace

Result<void> require_secure(std::string_view url) {
  // Any text that a URL parser could read as plain http begins so; "https:" is the other
  // scheme the client speaks.
  if (!net::starts_with_nocase(url, "http:") || net::starts_with_nocase(url, "https:")) return {};
  if (net::starts_with_nocase(url, "http://")) {
    std::string_view rest = url.substr(7);
    if (loopback_authority(rest.substr(0, rest.find_first_of("/?#")))) return {};
  }
  return fail(kInsecureServer);
}

Result<std::unique_ptr<net::HttpClient>> make_service_client(const Env& env, std::chrono::milliseconds timeout,
                                                             std::optional<std::string> user_agent) {
  net::ClientOptions options;
  options.timeout = timeout;
  options.user_agent = std::move(user_agent);
  options.roots = net::Roots::Embedded;
  options.ca_pem = env.settings.service_ca_pem;
  return net::make_client(options);
}

Result<net::Response> post_json(const Env& env, const std::string& url, const json::Value& body) {
  if (auto r = require_secure(url); !r) return fail(r.error());
  auto client = make_service_client(env, std::chrono::seconds(20), sign_in_user_agent());
  if (!client) return fail(client.error());
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::compact(body);
  return (*client)->send(request);
}

Result<AuthOk> parse_auth(const net::Response& reply) {
  std::string text = net::body_text(reply);
  if (reply.status >= 200 && reply.status <= 299) {
    auto auth = read_text<AuthOk>(text);
    // The token goes into request headers later: nothing but visible ASCII may reach them.
    if (auth && !net::visible_ascii(auth->token)) return fail(kMalformedToken);
    return auth;
  }
  if (auto err = read_text<ApiErr>(text)) return fail(net::excerpt(err->error));
  return fail(fmt::format("HTTP {}", net::status_text(reply.status)));
}

Result<AccountStatus> sign_in(const Env& env, const std::string& email, const std::string& password,
                              const std::optional<std::string>& server) {
  std::string base = server ? *server : server_base(env);
  return authenticate(env, base, "/api/auth/login.php", to_value(LoginReq{email, password, device_name(env.tools)}));
}

Result<AccountStatus> sign_up(const Env& env, const RegisterReq& request, const std::optional<std::string>& server) {
  std::string base = server ? *server : server_base(env);
  RegisterReq body = request;
  body.device_name = device_name(env.tools);
  return authenticate(env, base, "/api/auth/register.php", to_value(body));
}

Result<AccountStatus> sign_out(const Env& env) {
  StoredAccount account = load(env);
  std::string url = account.server ? net::trim_trailing_slashes(*account.server) + "/api/auth/logout.php" : "";
  // A token is not sent in clear even to be revoked: it is only dropped here.
  if (account.server && account.token && require_secure(url)) {
    auto client = make_service_client(env, std::chrono::seconds(10), std::nullopt);
    if (!client) return fail(client.error());
    net::Request request;
    request.method = "POST";
    request.url = url;
    request.bearer = *account.token;
    (void)(*client)->send(request);  // the service's answer changes nothing here
  }
  if (auto r = save(env, StoredAccount{account.server, std::nullopt, std::nullopt}); !r) return fail(r.error());
  return account_status(env);
}

Result<AccountStatus> set_server(const Env& env, const std::string& server) {
  StoredAccount account = load(env);
  // A sign-in belongs to the server that issued its token. Moving to another server leaves it
  // behind, so that the token is never sent to a server that did not issue it.
  std::string issuer = account.server ? *account.server : env.settings.default_server;
  if (net::trim_trailing_slashes(issuer) != net::trim_trailing_slashes(server)) {
    account.token.reset();
    account.user.reset();
  }
  account.server = server;
  if (auto r = save(env, account); !r) return fail(r.error());
  return account_status(env);
}

}  // namespace velmora::account
