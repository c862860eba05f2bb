// The bridge's messages: the greeting, the handshake's origin rule and the reply to one
// request, as plain functions of the request text and the library (no sockets, no tasks).
//
// Replies are objects put together on the spot: compact, keys of every object in ascending
// byte order. A request that is not a JSON object with a text "type", a "type" that names
// no request, or a request whose database work fails gets no reply; none of these changes
// anything or ends the connection. Handlers that read the database hold the connection
// lock for all of their statements and release it before the reply becomes text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "json/json.h"

namespace velmora::bridge {

inline constexpr int64_t kAssetListLimit = 300;
inline constexpr int64_t kClientListLimit = 200;

// {"formatVersion":1,"sdk":"VLMSDK_v1","type":"welcome"}
std::string welcome_text();

// Whether a handshake with this Origin header (none: the header is absent) is served.
// Refused: every origin a web page can have, that is http(s) and ws(s) origins and the
// opaque origin "null" (which any page can take on through a sandboxed frame), and values
// that are no origin at all. Served: no header (native clients, UXP) and the origins of
// local documents such as the CEP panels' file:// pages.
bool origin_allowed(std::optional<std::string_view> origin);

// A request: a JSON object with a text "type"; its other members stay in `body`.
struct Request {
  std::string type;
  json::Value body;
};

// The request a text holds, or none: the text is no JSON object with a text "type".
std::optional<Request> read_request(std::string_view text);

// Whether answering takes the connection lock. The other requests ("ping", "hello", and
// types that name no request) are answered at once, whatever the lock's state.
bool reads_library(const Request& request);

// The reply text to one request, or none.
std::optional<std::string> reply_to(const Handle& app, const Request& request);

// The reply text to one request text, or none: read_request, then reply_to.
std::optional<std::string> handle_message(const Handle& app, std::string_view text);

// The four database requests; none means nothing is sent.
std::optional<json::Sorted> search_msg(const Handle& app, const json::Value& request);
std::optional<json::Sorted> assets_msg(const Handle& app, const json::Value& request);
std::optional<json::Sorted> library_info_msg(const Handle& app);
std::optional<json::Sorted> clients_msg(const Handle& app);

}  // namespace velmora::bridge
