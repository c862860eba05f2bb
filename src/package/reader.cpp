// The package validator. Members are read whole, one at a time, each buffer released
// before the next is read; the archive layer bounds what one member may take.
#include "package/reader.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <string_view>

#include "json/json.h"
#include "package/identity.h"
#include "package/manifest.h"
#include "storage/storage.h"

namespace velmora::package {
namespace {

// The member of exactly that name, opened. Callers replace the failure text by their own.
Result<zip::Member> open_named(const zip::Archive& archive, std::string_view name) {
  const zip::Entry* e = archive.find(name);
  if (!e) return fail("absent");
  return archive.open_member(*e);
}

bool unsafe(std::string_view path) { return path.find("..") != std::string_view::npos || path.starts_with('/'); }

Result<void> verify_file(const zip::Archive& archive, const ManifestFile& f) {
  if (unsafe(f.path)) return fail(fmt::format("Unsafe path in manifest: {}", f.path));
  auto member = open_named(archive, f.path);
  if (!member) return fail(fmt::format("Manifest references missing file: {}", f.path));
  auto bytes = archive.read(*member);
  if (!bytes) return fail(bytes.error());
  if (storage::sha256_hex(bytes->data(), bytes->size()) != f.sha256)
    return fail(fmt::format("Hash mismatch on {}", f.path));
  if (bytes->size() != f.bytes) return fail(fmt::format("Length mismatch on {}", f.path));
  return {};
}

}  // namespace

Result<void> validate(const zip::Archive& archive) {
  auto member = open_named(archive, "manifest.json");
  if (!member) return fail("manifest.json missing — not a Velmora package");
  auto bytes = archive.read(*member);
  if (!bytes) return fail(bytes.error());

  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value) return fail("manifest.json malformed");
  auto manifest = read_manifest(*value);
  if (!manifest) return fail("manifest.json malformed");
  bytes->clear();
  bytes->shrink_to_fit();

  if (manifest->format != kFormat) return fail("Not a velmora package");
  if (manifest->format_version > kFormatVersion)
    return fail(fmt::format("Unsupported formatVersion {}", manifest->format_version));
  if (!manifest->sdk.starts_with(kSdkFamily)) return fail("Malformed SDK id");

  for (const ManifestFile& f : manifest->files)
    if (auto r = verify_file(archive, f); !r) return r;
  return {};
}

Result<zip::Archive> read_and_validate(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("open {}", path.string()));
  auto archive = zip::Archive::open_fd(fd);  // owns fd from here, on failure too
  if (!archive) return fail(archive.error());
  if (auto r = validate(*archive); !r) return fail(r.error());
  return std::move(*archive);
}

}  // namespace velmora::package
