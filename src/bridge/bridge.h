// The local plug-in bridge: a WebSocket server on 127.0.0.1 through which the Adobe
// plug-ins read the library while the application runs.
//
// The bridge only answers: one greeting per connection, then one reply (or none) per
// request, in request order. It never changes the library; the only side effect of any
// request is that "list-assets" makes sure the library folder tree exists.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "db/app_state.h"
#include "platform/paths.h"

namespace boost::asio {
class io_context;
}

namespace velmora::bridge {

inline constexpr uint16_t kPort = 31893;

// The bridge's caps. Connections count from their acceptance, handshake included, and a
// handshake must be done within kHandshakeDeadline of it. When kMaxConnections are open, a
// newcomer takes the slot of the connection idle the longest among those that have never
// sent a request or have been idle for kIdleBound; a connection with a request in flight
// keeps its slot, and served connections have no time-out while they wait for the peer or
// while a request is being answered. A send, though, must make progress: a write to a peer
// that takes none of its bytes for kSendStallDeadline ends the connection, as a failed
// send does, so a peer that never reads cannot hold its slot by leaving a reply
// unfinished. A peer that reads slowly but steadily is not cut off. A newcomer that
// finds no slot to take is answered "503 Service Unavailable" while at most kMaxRefusals
// are being answered so, and closed at once beyond that. A message longer than
// kMaxMessageBytes ends its connection ("message too big"). Each connection buffers
// kOwnBufferBytes of a message on its own; beyond that its buffer is taken from one budget
// of kMaxBufferedBytes shared by all, and a message that finds the budget spent ends its
// connection ("try again later").
inline constexpr size_t kMaxConnections = 64;
inline constexpr std::chrono::milliseconds kHandshakeDeadline = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kIdleBound = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kSendStallDeadline = std::chrono::seconds(20);
inline constexpr size_t kMaxRefusals = 16;
inline constexpr size_t kMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr size_t kOwnBufferBytes = 64 * 1024;
inline constexpr size_t kMaxBufferedBytes = 64 * 1024 * 1024;

// The caps above that tests choose smaller.
struct Limits {
  size_t max_connections = kMaxConnections;
  std::chrono::milliseconds handshake_deadline = kHandshakeDeadline;
  std::chrono::milliseconds idle_bound = kIdleBound;
  std::chrono::milliseconds send_stall_deadline = kSendStallDeadline;
};

// What the bridge reads: the shared state and the user's folders. Both outlive the
// runtime the bridge runs on.
struct Handle {
  AppState& state;
  const platform::Paths& paths;
};

// Binds 127.0.0.1:port now (0 picks a free port), writes "[bridge] listening on
// 127.0.0.1:{port}" and starts the listener task on `io`; each connection becomes a task
// of its own. When accepting fails the listener writes "[bridge] {error}" once and, unless
// the listening socket itself is broken, pauses (50 ms, doubling up to 1 s) and accepts
// again. Requests that read the library run on one strand of `io`, so the bridge never
// blocks more than one of its threads. Returns the bound port. When the port cannot be
// bound, writes the port-in-use line and returns none: the application runs on without a
// bridge.
std::optional<uint16_t> run(boost::asio::io_context& io, Handle handle, uint16_t port = kPort, Limits limits = {});

}  // namespace velmora::bridge
