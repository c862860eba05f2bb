// Field tables of the payload records.
#include "commands/payloads.h"

#include "commands/args.h"
#include "json/record.h"

namespace velmora::commands {

using json::Field;

// Each row gives the JSON key, whether it must be present, and the binder that writes into `out`.
// The true column matches the plain string members and false the optional ones. The quoted type
// name is passed to read_record with the table.
Result<void> read_value(const json::Value& v, CreateClient& out) {
  const Field fields[] = {
      {"name", true, json::text(out.name)},
      {"short_name", true, json::text(out.short_name)},
      {"category", false, json::text(out.category)},
      {"brand_color", false, json::text(out.brand_color)},
  };
  return json::read_record(v, "struct CreateClient", fields);
}

// Only `id` is required. Every other key may be absent, which lets one record carry any subset of
// changes, such as only `pinned`. `favorite` and `pinned` are bound as booleans and the rest as
// text.
Result<void> read_value(const json::Value& v, UpdateClient& out) {
  const Field fields[] = {
      {"id", true, json::text(out.id)},
      {"name", false, json::text(out.name)},
      {"category", false, json::text(out.category)},
      {"status", false, json::text(out.status)},
      {"brand_color", false, json::text(out.brand_color)},
      {"notes", false, json::text(out.notes)},
      {"favorite", false, json::boolean(out.favorite)},
      {"pinned", false, json::boolean(out.pinned)},
  };
  return json::read_record(v, "struct UpdateClient", fields);
}

// `client_id`, `name` and `hex` are all required; only `kind` may be left out.
Result<void> read_value(const json::Value& v, CreateColor& out) {
  const Field fields[] = {
      {"client_id", true, json::text(out.client_id)},
      {"name", true, json::text(out.name)},
      {"hex", true, json::text(out.hex)},
      {"kind", false, json::text(out.kind)},
  };
  return json::read_record(v, "struct CreateColor", fields);
}

// `source_path` is bound through path_text from the argument readers, not json::text, and is given
// its own key for that binder's use. The other four fields are plain text.
Result<void> read_value(const json::Value& v, AddAssetFile& out) {
  const Field fields[] = {
      {"client_id", true, json::text(out.client_id)}, {"kind", true, json::text(out.kind)},
      {"sub_kind", false, json::text(out.sub_kind)},  {"source_path", true, path_text(out.source_path, "source_path")},
      {"name", false, json::text(out.name)},
  };
  return json::read_record(v, "struct AddAssetFile", fields);
}

}  // namespace velmora::commands
