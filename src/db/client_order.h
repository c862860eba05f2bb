// The order in which the library lists its clients. The page's client list and the
// plug-ins' list through the bridge both end their statements with this clause, so the two
// cannot come to list the same clients differently.
#pragma once

#include <string_view>

namespace velmora::db {

// Pinned clients first, then the latest changed; clients equal in both come in the order
// the database yields them.
inline constexpr std::string_view kClientOrder = "ORDER BY pinned DESC, updated_at DESC";

}  // namespace velmora::db
