// The text answer the command handlers share.
#include "commands/common.h"

#include "json/json.h"

namespace velmora::commands {

std::string json_string(const std::string& text) { return json::compact(json::Value(text)); }

}  // namespace velmora::commands
