// The manifest's record readers, nested records included.
#include "package/manifest.h"

#include <fmt/format.h>

#include "json/record.h"

namespace velmora::package {
namespace {

using json::Field;
using json::FieldReader;
using json::Value;

// Accepts a number only as a whole value that is not negative: one the JSON layer holds as
// unsigned is returned as is, and a signed integer is converted only when it is at least zero. So
// -1 fails with "invalid value: ..., expected u64", while a string or a fraction fails with the
// type error.
Result<uint64_t> as_uint64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return fail(fmt::format("invalid value: {}, expected u64", json::describe(v)));
  }
  return fail(json::type_error(v, "u64"));
}

// Writes `out` only when the value converts, so a failing value leaves the target as it was. The
// reader keeps `out` by reference, so the target must outlive the field table that holds the
// reader.
FieldReader uint64(uint64_t& out) {
  return [&out](const Value& v) -> Result<void> {
    auto r = as_uint64(v);
    if (!r) return fail(r.error());
    out = *r;
    return {};
  };
}

// Takes whatever value is there, null, object or array alike, with no check at all.
FieldReader any(Value& out) {
  return [&out](const Value& v) -> Result<void> {
    out = v;
    return {};
  };
}

Result<void> read_app(const Value& v, ManifestApp& out) {
  const Field fields[] = {
      {"app", true, json::text(out.app)},
      {"appVersion", true, json::text(out.app_version)},
      {"platform", true, json::text(out.platform)},
  };
  return json::read_record(v, "struct ManifestApp", fields);
}

Result<void> read_client(const Value& v, ManifestClientRef& out) {
  const Field fields[] = {
      {"id", true, json::text(out.id)},
      {"name", true, json::text(out.name)},
      {"shortName", true, json::text(out.short_name)},
  };
  return json::read_record(v, "struct ManifestClientRef", fields);
}

Result<void> read_file(const Value& v, ManifestFile& out) {
  const Field fields[] = {
      {"path", true, json::text(out.path)},
      {"sha256", true, json::text(out.sha256)},
      {"bytes", true, uint64(out.bytes)},
  };
  return json::read_record(v, "struct ManifestFile", fields);
}

Result<void> read_integrity(const Value& v, ManifestIntegrity& out) {
  const Field fields[] = {{"algorithm", true, json::text(out.algorithm)}};
  return json::read_record(v, "struct ManifestIntegrity", fields);
}

// Adapts a record reader such as read_app into a FieldReader for a nested record, keeping `out` by
// reference and the function pointer by value.
template <class T>
FieldReader nested(T& out, Result<void> (*read)(const Value&, T&)) {
  return [&out, read](const Value& v) { return read(v, out); };
}

// Reads into a fresh vector, one ManifestFile per element, and moves it into `out` only after
// every element has been read. A failure at any element leaves `out` untouched and returns that
// element's error. An empty array yields an empty list.
FieldReader file_list(std::vector<ManifestFile>& out) {
  return [&out](const Value& v) -> Result<void> {
    if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
    std::vector<ManifestFile> files(v.size());
    for (size_t i = 0; i < v.size(); ++i)
      if (auto r = read_file(v[i], files[i]); !r) return r;
    out = std::move(files);
    return {};
  };
}

}  // namespace

// Every reader in the table points into `m`. `m` lives in this frame, so the pointers stay valid
// while read_record runs.
Result<Manifest> read_manifest(const Value& v) {
  Manifest m;
  const Field fields[] = {
      {"format", true, json::text(m.format)},
      {"formatVersion", true, json::uint32(m.format_version)},
      {"sdk", true, json::text(m.sdk)},
      {"createdAt", true, json::text(m.created_at)},
      {"createdBy", true, nested(m.created_by, read_app)},
      {"client", true, nested(m.client, read_client)},
      {"counts", true, any(m.counts)},
      {"files", true, file_list(m.files)},
      {"integrity", true, nested(m.integrity, read_integrity)},
  };
  // On failure, only the record reader's error is passed on, and the partly filled `m` is dropped.
  if (auto r = json::read_record(v, "struct Manifest", fields); !r) return fail(r.error());
  return m;
}

}  // namespace velmora::package
