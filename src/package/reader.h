// Opening a brand package and deciding whether it may be imported.
//
// read_and_validate only reads the file. On success the manifest was present and well
// formed, named the format "velmora", a format version of at most 1 and an SDK id of the
// "VLMSDK_v" family, and every member that its `files` list names exists under that exact
// name, with that SHA-256 digest and that length. Members the list does not name are not
// looked at; the caller reads the documents it needs from the returned archive.
//
// Each failure yields one message, that of the first failing check:
//   "open {path}"                       the file cannot be opened
//   "not a regular file: {path}"        a folder, FIFO or device (refused unread)
//   the archive layer's text            no readable central directory, or members that
//                                       overlap or are named otherwise in their headers
//   "manifest.json missing — not a Velmora package"
//   the archive layer's read error      manifest.json damaged or over kMaxDocumentSize
//   "manifest.json malformed"           not JSON, or not a Manifest
//   "Not a velmora package"  "Unsupported formatVersion {n}"  "Malformed SDK id"
//   "Unsafe path in manifest: {p}"      ".." anywhere in the path, or a leading "/"
//   "Manifest references missing file: {p}"
//   the archive layer's read error      a listed member is damaged
//   "Hash mismatch on {p}"  "Length mismatch on {p}"   (the digest is compared first)
//
// Members are streamed through the digest, never held whole, so what validation costs in
// memory does not depend on their size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/json.h"
#include "package/manifest.h"
#include "package/zip/archive.h"

namespace velmora::package {

// The most a package document (the manifest, client.json, colors.json, the asset lists)
// may hold; documents are read whole.
inline constexpr uint64_t kMaxDocumentSize = uint64_t{64} << 20;

// A member's bytes as verification sees them.
struct MemberDigest {
  std::string sha256;  // 64 lower-case hex digits
  uint64_t size = 0;
};
// Streams a member and answers its digest; the import's version also stores it.
using DigestMember = std::function<Result<MemberDigest>(const zip::Member&)>;

// The digest of a member, streamed: the archive layer's read error on failure.
Result<MemberDigest> hash_member(const zip::Archive& archive, const zip::Member& member);

// The file opened as an archive: "open {path}", "not a regular file: {path}" or the
// archive layer's text.
Result<zip::Archive> open_package(const std::filesystem::path& path);

// manifest.json's text: "manifest.json missing — not a Velmora package" or the archive
// layer's read error.
Result<std::string> read_manifest_text(const zip::Archive& archive);

// The manifest in `text`, well formed and of our format: "manifest.json malformed", "Not a
// velmora package", "Unsupported formatVersion {n}" or "Malformed SDK id".
Result<Manifest> check_manifest(std::string_view text);

// Both of the above: the checks before the files.
Result<Manifest> read_checked_manifest(const zip::Archive& archive);

// The members verify_files reads, in list order, up to the first listed file it refuses
// without reading it (an unsafe path, a member that cannot be opened).
std::vector<zip::Member> members_to_verify(const zip::Archive& archive, const Manifest& manifest);

// The checks of the listed files, in list order; `digest` reads each member.
Result<void> verify_files(const zip::Archive& archive, const Manifest& manifest, const DigestMember& digest);

Result<zip::Archive> read_and_validate(const std::filesystem::path& path);

// The same checks on an archive already open (the fuzz target's entry).
Result<void> validate(const zip::Archive& archive);

// The member of exactly that name parsed as one JSON value; none when it is absent,
// encrypted, of an unsupported method, unreadable, larger than kMaxDocumentSize, not
// UTF-8 or not JSON. Never fails.
std::optional<json::Value> read_json_member(const zip::Archive& archive, std::string_view name);

// The steps of read_json_member: the member's bytes as text (none on the same grounds but
// the last two), and the text parsed.
std::optional<std::string> read_text_member(const zip::Archive& archive, std::string_view name);
std::optional<json::Value> parse_document(std::string_view text);

}  // namespace velmora::package
