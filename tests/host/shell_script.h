// The shell object the test host injects into the page: the page's side of the
// page <-> shell contract, carried over HTTP to this host.
#pragma once

#include <string>

namespace velmora::testhost {

std::string shell_script(const std::string& token);

}  // namespace velmora::testhost
