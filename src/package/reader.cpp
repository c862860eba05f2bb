// The package validator. Listed members are streamed through SHA-256 by the caller's
// DigestMember; only the documents are read whole, and never more than kMaxDocumentSize.
#include "package/reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <string_view>

#include "package/identity.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::package {
namespace {

// The member of exactly that name, opened. Callers put their own message on the failure.
Result<zip::Member> open_named(const zip::Archive& archive, std::string_view name) {
  // Looks the name up exactly. A missing name gives the bare "absent", which each caller wraps
  // with its own context.
  const zip::Entry* e = archive.find(name);
  if (!e) return fail("absent");
  return archive.open_member(*e);
}

// A substring test, so a name such as "a..b.png" is refused as well as "../b". Only a leading "/"
// counts as absolute.
bool unsafe(std::string_view path) { return path.find("..") != std::string_view::npos || path.starts_with('/'); }

// The checks run in a fixed order: path, presence, digest, hash, then length. A member whose bytes
// differ is therefore reported as a hash mismatch, even when its length is also wrong. Errors from
// `digest` pass through unchanged.
Result<void> verify_file(const zip::Archive& archive, const ManifestFile& f, const DigestMember& digest) {
  if (unsafe(f.path)) return fail(fmt::format("Unsafe path in manifest: {}", f.path));
  auto member = open_named(archive, f.path);
  if (!member) return fail(member.error().context(fmt::format("Manifest references missing file: {}", f.path)));
  auto d = digest(*member);
  if (!d) return fail(d.error());
  if (d->sha256 != f.sha256) return fail(fmt::format("Hash mismatch on {}", f.path));
  if (d->size != f.bytes) return fail(fmt::format("Length mismatch on {}", f.path));
  return {};
}

}  // namespace

// Feeds each decoded piece to SHA-256 and adds its length to a running count. read_to has already
// checked the total against the declared size and the CRC-32, so the count matches the entry
// whenever this succeeds.
Result<MemberDigest> hash_member(const zip::Archive& archive, const zip::Member& member) {
  storage::Sha256 hash;
  uint64_t size = 0;
  auto r = archive.read_to(member, [&](std::span<const uint8_t> piece) -> Result<void> {
    hash.update(piece.data(), piece.size());
    size += piece.size();
    return {};
  });
  if (!r) return fail(r.error());
  return MemberDigest{hash.hex(), size};
}

// The file type is checked before any archive read, so a FIFO or device is refused without being
// read. release() hands the descriptor to open_fd, which takes ownership at once.
Result<zip::Archive> open_package(const std::filesystem::path& path) {
  struct stat st {};
  auto fd = platform::open_for_reading(path, st);
  if (!fd) return fail(fd.error().context(fmt::format("open {}", path.string())));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("not a regular file: {}", path.string()));
  auto archive = zip::Archive::open_fd(fd->release());  // owns the descriptor, on failure too
  if (!archive) return fail(archive.error());
  return std::move(*archive);
}

// archive.read also applies the archive's member cap, and refuses a member declaring more than the
// limit before any byte is decoded.
Result<std::string> read_manifest_text(const zip::Archive& archive) {
  auto member = open_named(archive, "manifest.json");
  if (!member) return fail(member.error().context("manifest.json missing — not a Velmora package"));
  auto bytes = archive.read(*member, kMaxDocumentSize);
  if (!bytes) return fail(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// Only an upper bound is placed on the format version, so version 0 passes. The SDK id only needs
// to start with kSdkFamily, so anything may follow it.
Result<Manifest> check_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return fail(value.error().context("manifest.json malformed"));
  auto manifest = read_manifest(*value);
  if (!manifest) return fail(manifest.error().context("manifest.json malformed"));

  if (manifest->format != kFormat) return fail("Not a velmora package");
  if (manifest->format_version > kFormatVersion)
    return fail(fmt::format("Unsupported formatVersion {}", manifest->format_version));
  if (!manifest->sdk.starts_with(kSdkFamily)) return fail("Malformed SDK id");
  return std::move(*manifest);
}

Result<Manifest> read_checked_manifest(const zip::Archive& archive) {
  auto text = read_manifest_text(archive);
  if (!text) return fail(text.error());
  return check_manifest(*text);
}

// Repeats the first two steps of verify_file without reading any data, so the list ends at the
// same entry where verify_files would fail before reading. For example, files [a, ../b, c] yield
// only [a]. A file listed twice appears twice.
std::vector<zip::Member> members_to_verify(const zip::Archive& archive, const Manifest& manifest) {
  std::vector<zip::Member> out;
  for (const ManifestFile& f : manifest.files) {
    auto member = unsafe(f.path) ? Result<zip::Member>(fail("unsafe")) : open_named(archive, f.path);
    if (!member) break;
    out.push_back(*member);
  }
  return out;
}

// Stops at the first failing file. Later files are neither opened nor read.
Result<void> verify_files(const zip::Archive& archive, const Manifest& manifest, const DigestMember& digest) {
  for (const ManifestFile& f : manifest.files)
    if (auto r = verify_file(archive, f, digest); !r) return r;
  return {};
}

// The plain validator's digest only hashes each member. An import's DigestMember may also store
// it.
Result<void> validate(const zip::Archive& archive) {
  auto manifest = read_checked_manifest(archive);
  if (!manifest) return fail(manifest.error());
  return verify_files(archive, *manifest, [&](const zip::Member& m) { return hash_member(archive, m); });
}

// An open failure is passed on as is. On success the same open archive is returned to the caller.
Result<zip::Archive> read_and_validate(const std::filesystem::path& path) {
  auto archive = open_package(path);
  if (!archive) return archive;
  if (auto r = validate(*archive); !r) return fail(r.error());
  return archive;
}

// Every failure, whether absent, refused by open_member, over the size limit or damaged, collapses
// into the same empty result.
std::optional<std::string> read_text_member(const zip::Archive& archive, std::string_view name) {
  auto member = open_named(archive, name);
  if (!member) return std::nullopt;
  auto bytes = archive.read(*member, kMaxDocumentSize);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<json::Value> parse_document(std::string_view text) {
  // The parser refuses ill-formed UTF-8, so "not UTF-8" and "not JSON" are one check.
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Any failure gives none, with no message saying which step refused the member.
std::optional<json::Value> read_json_member(const zip::Archive& archive, std::string_view name) {
  auto text = read_text_member(archive, name);
  if (!text) return std::nullopt;
  return parse_document(*text);
}

}  // namespace velmora::package
