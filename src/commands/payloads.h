// The payload records that carry the user's input into the library commands, and their
// readers. A payload reaches its command as the argument `payload`; reading follows the
// record rules of json/record.h.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "json/fwd.h"

namespace velmora::commands {

struct CreateClient {
  std::string name;
  std::string short_name;
  std::optional<std::string> category;
  std::optional<std::string> brand_color;
};

struct UpdateClient {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<std::string> status;
  std::optional<std::string> brand_color;
  std::optional<std::string> notes;
  std::optional<bool> favorite;
  std::optional<bool> pinned;
};

struct CreateColor {
  std::string client_id;
  std::string name;
  std::string hex;
  std::optional<std::string> kind;
};

struct AddAssetFile {
  std::string client_id;
  std::string kind;
  std::optional<std::string> sub_kind;
  std::string source_path;
  std::optional<std::string> name;
};

// Each fails with the reader's message ("missing field `name`", ...).
Result<void> read_value(const json::Value& v, CreateClient& out);
Result<void> read_value(const json::Value& v, UpdateClient& out);
Result<void> read_value(const json::Value& v, CreateColor& out);
Result<void> read_value(const json::Value& v, AddAssetFile& out);

}  // namespace velmora::commands
