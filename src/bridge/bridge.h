// The local plug-in bridge: a WebSocket server on 127.0.0.1 through which the Adobe
// plug-ins read the library while the application runs.
//
// The bridge only answers: one greeting per connection, then one reply (or none) per
// request, in request order. It never changes the library; the only side effect of any
// request is that "list-assets" makes sure the library folder tree exists.
#pragma once

#include <cstdint>
#include <optional>

#include "db/app_state.h"
#include "platform/paths.h"

namespace boost::asio {
class io_context;
}

namespace velmora::bridge {

inline constexpr uint16_t kPort = 31893;

// What the bridge reads: the shared state and the user's folders. Both outlive the
// runtime the bridge runs on.
struct Handle {
  AppState& state;
  const platform::Paths& paths;
};

// Binds 127.0.0.1:port now (0 picks a free port), writes "[bridge] listening on
// 127.0.0.1:{port}" and starts the listener task on `io`, which accepts until accepting
// fails; each connection becomes a task of its own. Returns the bound port. When the port
// cannot be bound, writes the port-in-use line and returns none: the application runs on
// without a bridge.
std::optional<uint16_t> run(boost::asio::io_context& io, Handle handle, uint16_t port = kPort);

}  // namespace velmora::bridge
