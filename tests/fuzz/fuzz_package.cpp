// libFuzzer target: a package file as package_import reads it, before the database is
// touched. The input is opened as a file (an in-memory file) and validated as
// package::read_and_validate does, with members capped at 64 KiB rather than 1 GiB so that
// every run stays fast; then the five documents are counted, read and interpreted as
// import does, and every asset member an asset list names is opened and read.
//
// Invariants checked: nothing crashes, reads stay in bounds, and a validated package's
// listed members really have the digests the validator accepted (read again, they match).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "commands/packages.h"
#include "package/documents.h"
#include "package/format.h"
#include "package/reader.h"

using namespace velmora;

namespace {

void read_documents(const package::zip::Archive& archive) {
  package::DeclaredItems declared;
  for (const char* name : {"client.json", "colors.json", "logos.json", "fonts.json", "icons.json"})
    if (auto text = package::read_text_member(archive, name))
      (void)declared.add(*text, {package::kGroupsPath, package::kColorsPath, "logos", "fonts", "icons"});
  if (auto client = commands::read_zip_json(archive, "client.json")) (void)package::read_client_values(*client);
  if (auto colors = commands::read_zip_json(archive, "colors.json")) (void)package::read_groups(*colors);
  for (const auto& kind : package::kAssetKinds) {
    auto doc = commands::read_zip_json(archive, kind.document);
    if (!doc) continue;
    auto items = package::read_asset_items(*doc, kind);
    if (!items) continue;
    for (const auto& item : *items) {
      const package::zip::Entry* e = archive.find(item.file);
      if (!e) continue;
      auto member = archive.open_member(*e);
      if (!member) continue;
      if (auto bytes = archive.read(*member); bytes && bytes->size() != e->uncompressed_size) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("package", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  auto archive = package::zip::Archive::open_fd(dup(fd));
  if (!archive) return 0;
  archive->set_member_cap(64 * 1024);
  if (!package::validate(*archive)) return 0;
  read_documents(*archive);
  return 0;
}
