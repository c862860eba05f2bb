// Talking to the Velmora service's account endpoints: sign-in, sign-up and sign-out, and
// the HTTP clients every service call (sync included) is made with.
//
// Requests go to the base address with every trailing "/" removed; sign-in and sign-up
// send "Velmora/{version} (macOS)" as their user agent, sign-out none. The password goes
// to the service in the request body and is kept nowhere.
//
// Passwords and tokens travel over https only: a request that would carry one to a plain
// http address is not sent (require_secure), except to this computer's own loopback
// address, which tests and local development use.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "account/account.h"
#include "net/http_client.h"

namespace velmora::account {

struct LoginReq {
  std::string email;
  std::string password;
  std::string device_name;
};

struct RegisterReq {
  std::string email;
  std::string password;
  std::string full_name;
  std::string handle;
  std::string device_name;
};

struct AuthOk {
  std::string token;
  AccountUser user;
};

// Whether a request to `url` may carry a password or token: fails with kInsecureServer for
// an http address whose host is not 127.0.0.1, [::1] or localhost (with a port or none).
// Addresses of other schemes, and texts that are no address, pass: the HTTP client refuses
// them as "builder error" before it sends anything.
inline constexpr const char* kInsecureServer =
    "Unverschlüsselte Verbindung abgelehnt: Der Server muss eine https://-Adresse haben (http:// nur für localhost, "
    "127.0.0.1 und [::1]).";
Result<void> require_secure(std::string_view url);

// A client for one service call: the embedded roots (or the settings' own), this time-out
// and user agent, nothing else.
Result<std::unique_ptr<net::HttpClient>> make_service_client(const Env& env, std::chrono::milliseconds timeout,
                                                             std::optional<std::string> user_agent);

// POSTs the body as compact JSON (20 s, the sign-in user agent); any status is a reply.
Result<net::Response> post_json(const Env& env, const std::string& url, const json::Value& body);

// The token and user of a 2xx reply; otherwise the service's `error` text (an excerpt),
// else "HTTP {status}". A 2xx body that is no AuthOk object fails with the JSON reader's
// message, a token that is not visible ASCII with kMalformedToken.
inline constexpr const char* kMalformedToken =
    "malformed reply of the service: the token holds characters other than visible ASCII";
Result<AuthOk> parse_auth(const net::Response& reply);

// The commands' bodies; each answers the status read anew after its save.
Result<AccountStatus> sign_in(const Env& env, const std::string& email, const std::string& password,
                              const std::optional<std::string>& server);
Result<AccountStatus> sign_up(const Env& env, const RegisterReq& request, const std::optional<std::string>& server);
Result<AccountStatus> sign_out(const Env& env);
Result<AccountStatus> set_server(const Env& env, const std::string& server);

}  // namespace velmora::account
