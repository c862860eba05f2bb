// Cloud sync: one client's brand package uploaded to the Velmora service, answered with the
// client's id there and the link to its web view.
//
// Nothing is sent unless a service address and a token are stored; the upload changes
// neither the library nor the stored account. The reply body is held to the client's cap
// for service replies, and an error quotes at most an excerpt of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "account/account.h"
#include "base/error.h"

namespace velmora::account {

struct SyncResult {
  std::string client_id;
  std::string url;
};
std::string to_json(const SyncResult& r);

// POSTs the package as the multipart part "pkg" to {server}/api/sync.php with the stored
// token, 120 s, user agent "Velmora/{version}". `client_id` stands in for an id the reply
// does not give.
Result<SyncResult> upload_package(const Env& env, std::vector<uint8_t> package, const std::string& client_id);

}  // namespace velmora::account
