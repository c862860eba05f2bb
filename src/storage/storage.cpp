// Folder tree, hashing and the content store's one writer.
//
// A write goes to this instance's content/.temp/{id}/.entry.{ulid}.tmp while its bytes are
// hashed (those handed over as they are written, a file's as read back from the temporary
// file after the kernel copied them); only when the last byte is written is its address
// known, and only then is the file renamed to content/{ab}/{address}. Temporary files live where only their instance
// writes (storage/instance.h), so set-up can remove what an ended instance left without
// touching another's writes, and the size walk passes them over.
#include "storage/storage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "storage/instance.h"

namespace velmora::storage {
namespace {

constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kCopyChunk = size_t{8} << 20;  // one copy in the kernel, then its bytes are hashed
constexpr uint64_t kWriteBack = uint64_t{8} << 20;
// An entry larger than this is hashed on a helper thread beside its reading and writing.
constexpr uint64_t kHashAlongsideAfter = uint64_t{4} << 20;

std::string to_hex(const unsigned char* d, unsigned n) {
  static const char* hex = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = hex[d[i] >> 4];
    out[2 * i + 1] = hex[d[i] & 15];
  }
  return out;
}

fs::path content_dir(const fs::path& library_dir) { return library_dir / "content"; }

// Whether the entry at `target` counts as holding `size` bytes: a regular file of that
// length. Nothing else is looked at.
bool holds_at(const fs::path& target, uint64_t size) {
  auto st = platform::lstat_of(target);
  return st && S_ISREG(st->st_mode) && static_cast<uint64_t>(st->st_size) == size;
}

// The helper thread of a hasher, which runs beside its owner until stop() ends it: the
// state the two share is guarded by mu_, and changed_ wakes either side. Owners call stop()
// in their destructors, before the state goes.
class HashHelper {
 protected:
  HashHelper() = default;
  ~HashHelper() = default;

  void stop() {
    if (!helper_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }

  std::thread helper_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool done_ = false;
};

// Hashes the pieces of one entry in order. Once the entry is large, the hashing moves to a
// helper thread, so that hashing one piece runs beside reading and writing the next: the
// piece is copied into one of two buffers, and add() waits only when both are still being
// hashed. Small entries never start the thread.
class PieceHasher : HashHelper {
 public:
  PieceHasher() = default;
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;
  ~PieceHasher() { stop(); }

  void add(std::span<const uint8_t> piece) {
    seen_ += piece.size();
    if (!helper_.joinable() && seen_ <= kHashAlongsideAfter) return hash_.update(piece.data(), piece.size());
    if (!helper_.joinable()) helper_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !full_[next_]; });
    buf_[next_].assign(piece.begin(), piece.end());
    full_[next_] = true;
    next_ ^= 1;
    changed_.notify_all();
  }

  std::string hex() {
    stop();
    return hash_.hex();
  }

 private:
  void run() {
    for (int at = 0;; at ^= 1) {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return full_[at] || done_; });
      if (!full_[at]) return;  // done, and nothing left
      lock.unlock();
      hash_.update(buf_[at].data(), buf_[at].size());
      lock.lock();
      full_[at] = false;
      changed_.notify_all();
    }
  }

  Sha256 hash_;
  uint64_t seen_ = 0;
  std::vector<uint8_t> buf_[2];
  bool full_[2] = {false, false};
  int next_ = 0;
};

// Hashes a file that the caller is filling from its start, reading back what has landed in
// it, so that the digest is of the bytes the file holds. With `alongside`, a helper thread
// hashes what has landed while the caller copies the next bytes; else all is hashed in
// finish().
class TrailingHasher : HashHelper {
 public:
  TrailingHasher(int fd, bool alongside) : fd_(fd), buf_(kChunk) {
    if (!alongside) return;
    helper_used_ = true;
    helper_ = std::thread([this] { run(); });
  }
  TrailingHasher(const TrailingHasher&) = delete;
  TrailingHasher& operator=(const TrailingHasher&) = delete;
  ~TrailingHasher() { stop(); }

  // The file holds `end` bytes from its start.
  void landed(uint64_t end) {
    std::lock_guard lock(mu_);
    end_ = end;
    changed_.notify_all();
  }

  // The digest of everything landed, or the system's text of a failed read back.
  Result<std::string> finish() {
    stop();
    if (!helper_used_ && !failed_) hash_up_to(end_);
    if (failed_) return fail(*failed_);
    return hash_.hex();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return hashed_ < end_ || done_; });
      if (hashed_ >= end_ || failed_) return;  // done, and nothing left
      const uint64_t upto = end_;
      lock.unlock();
      hash_up_to(upto);
      lock.lock();
    }
  }

  // Only the thread that hashes (the helper, or the caller once it has stopped) is here.
  void hash_up_to(uint64_t upto) {
    while (hashed_ < upto) {
      auto n = platform::read_at(fd_, buf_.data(), std::min<uint64_t>(buf_.size(), upto - hashed_), hashed_);
      if (!n || *n == 0) {
        failed_ = n ? Error::os(EIO) : n.error();  // no bytes where bytes landed: the file was cut
        return;
      }
      hash_.update(buf_.data(), *n);
      hashed_ += *n;
    }
  }

  const int fd_;
  std::vector<uint8_t> buf_;
  Sha256 hash_;
  uint64_t hashed_ = 0;
  std::optional<Error> failed_;
  bool helper_used_ = false;  // hashed by the helper thread, not in finish()
  uint64_t end_ = 0;          // under mu_
};

}  // namespace

// A temporary file of this instance for one entry, open for writing (and reading back),
// with the Staged object that removes it unless it is committed.
struct StagingFile {
  Staged staged;
  platform::Fd out;

  // Error: "creating {folder}" when the instance's temporary folder cannot be made, or the
  // system's text.
  static Result<StagingFile> open(const fs::path& library_dir, std::optional<mode_t> mode) {
    auto folders = temp_folders(library_dir);
    if (!folders) return fail(folders.error());
    fs::path temp = platform::temp_beside(folders->content / "entry");
    auto out = platform::open_file(temp, O_RDWR | O_CREAT | O_EXCL, mode ? 0600 : 0666);
    if (!out) return fail(out.error());
    // From here the temporary file goes on every path out, unless it is handed over.
    StagingFile file{Staged(temp, {}), std::move(*out)};
    if (mode && ::fchmod(file.out.get(), *mode) != 0) return fail(Error::os(errno));
    return file;
  }
};

Result<fs::path> ensure_library_dir(const platform::Paths& paths) {
  auto home = paths.home();
  if (!home) return fail("HOME dir not available");
  fs::path library = *home / "Velmora" / "Library";
  for (const fs::path& dir :
       {library, library / "content", library / "thumbs", library / "previews", library / "packages"}) {
    if (auto r = platform::make_folders(dir); !r)
      return fail(r.error().context(fmt::format("creating {}", dir.string())));
  }
  if (auto temp = temp_folders(library); !temp) return fail(temp.error());
  if (auto r = platform::make_folders(*home / "Velmora" / "Inbox"); !r) return fail(r.error());
  return library;
}

fs::path content_path(const fs::path& library_dir, std::string_view address) {
  // Two characters, not two bytes: an address is expected to be ASCII, but a UTF-8 lead
  // byte must not be split from its continuation bytes.
  size_t cut = 0;
  for (int chars = 0; chars < 2 && cut < address.size(); ++chars) {
    ++cut;
    while (cut < address.size() && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) ++cut;
  }
  return content_dir(library_dir) / std::string(address.substr(0, cut)) / std::string(address);
}

void Sha256::FreeContext::operator()(void* ctx) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_.get()), EVP_sha256(), nullptr);
}

void Sha256::update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_.get()), data, size);
}

std::string Sha256::hex() {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_.get()), d, &n);
  return to_hex(d, n);
}

std::string sha256_hex(const void* data, size_t size) {
  Sha256 h;
  h.update(data, size);
  return h.hex();
}

Staged::Staged(Staged&& o) noexcept : temp_(std::move(o.temp_)), stored_(std::move(o.stored_)), created_(o.created_) {
  o.temp_.clear();
}

Staged& Staged::operator=(Staged&& o) noexcept {
  if (this != &o) {
    if (!temp_.empty()) platform::discard_file(temp_);
    temp_ = std::move(o.temp_);
    o.temp_.clear();
    stored_ = std::move(o.stored_);
    created_ = o.created_;
  }
  return *this;
}

Staged::~Staged() {
  if (!temp_.empty()) platform::discard_file(temp_);
}

Result<Staged> stage(const fs::path& library_dir, const Producer& produce, const StageOptions& options) {
  auto file = StagingFile::open(library_dir, options.mode);
  if (!file) return fail(file.error());
  Staged& staged = file->staged;
  platform::Fd* out = &file->out;

  PieceHasher hash;
  uint64_t size = 0, started_back = 0;
  std::optional<Error> write_error;
  auto r = produce([&](std::span<const uint8_t> piece) -> Result<void> {
    if (!write_error) {
      if (auto w = platform::write_all(out->get(), piece.data(), piece.size()); !w) write_error = w.error();
    }
    // After a failed write the bytes are still hashed when the failure is to name the
    // entry the source would have become; else the write ends here.
    if (write_error && !options.name_the_entry) return fail(*write_error);
    hash.add(piece);
    size += piece.size();
    // Start writing back what is written so far, without waiting: the flush before the
    // rename then finds little left to do, and a large entry never piles up dirty pages.
    if (size - started_back >= kWriteBack) {
      ::sync_file_range(out->get(), static_cast<off_t>(started_back), static_cast<off_t>(size - started_back),
                        SYNC_FILE_RANGE_WRITE);
      started_back = size;
    }
    return {};
  });
  if (!r) return fail(r.error());
  std::string address = hash.hex();
  if (!write_error) {
    if (auto c = out->close(); !c) write_error = c.error();
  }
  if (write_error && options.name_the_entry)
    return fail(write_error->context(fmt::format("copying to {}", content_path(library_dir, address).string())));
  if (write_error) return fail(*write_error);
  staged.stored_ = Stored{std::move(address), size};
  return std::move(staged);
}

Result<Staged> stage_file(const fs::path& library_dir, int source, mode_t mode, std::string_view name_as) {
  struct stat st {};
  if (::fstat(source, &st) != 0) return fail(Error::os(errno));
  auto file = StagingFile::open(library_dir, mode);
  if (!file) return fail(file.error());
  const auto copy_failed = [&](const Error& e) {
    return fail(e.context(fmt::format("copying to {}", content_path(library_dir, name_as).string())));
  };
  std::vector<char> bounce(kChunk);  // for sources the kernel cannot copy from
  TrailingHasher hash(file->out.get(), static_cast<uint64_t>(st.st_size) > kHashAlongsideAfter);
  uint64_t size = 0, started_back = 0;
  for (;;) {
    auto n = platform::copy_some(source, file->out.get(), kCopyChunk, bounce);
    if (!n) return copy_failed(n.error());
    if (*n == 0) break;
    size += *n;
    hash.landed(size);
    if (size - started_back >= kWriteBack) {  // as in stage()
      ::sync_file_range(file->out.get(), static_cast<off_t>(started_back), static_cast<off_t>(size - started_back),
                        SYNC_FILE_RANGE_WRITE);
      started_back = size;
    }
  }
  auto digest = hash.finish();
  if (!digest) return fail(digest.error());
  if (auto c = file->out.close(); !c) return copy_failed(c.error());
  file->staged.stored_ = Stored{std::move(*digest), size};
  return std::move(file->staged);
}

Result<void> commit_staged(const fs::path& library_dir, std::span<Staged> batch) {
  if (batch.empty()) return {};
  const fs::path content = content_dir(library_dir);
  // Folders are flushed also for entries already there: another writer may have renamed
  // one a moment ago and not yet flushed its folder.
  std::set<fs::path> folders;
  std::vector<Staged*> fresh;
  for (Staged& s : batch) {
    fs::path target = content_path(library_dir, s.stored_.address);
    if (holds_at(target, s.stored_.size)) {
      // Its bytes never need to reach the disk: dropping the file drops them unwritten.
      platform::discard_file(s.temp_);
      s.temp_.clear();
      folders.insert(target.parent_path());
    } else {
      fresh.push_back(&s);
    }
  }
  // Data first: nothing may appear under its address before its bytes are on disk.
  if (fresh.size() == 1) {
    auto fd = platform::open_file(fresh[0]->temp_, O_RDONLY);
    if (!fd) return fail(fd.error());
    if (auto r = platform::flush_data(fd->get()); !r) return r;
  } else if (fresh.size() > 1) {
    if (auto r = platform::flush_file_system(content); !r) return r;
  }
  bool created = false;
  for (Staged* s : fresh) {
    fs::path target = content_path(library_dir, s->stored_.address);
    bool made = false;
    if (auto r = platform::make_folders(target.parent_path(), &made); !r) return r;
    created = created || made;
    auto renamed = platform::rename_unless_present(s->temp_, target);
    if (!renamed) return fail(renamed.error());
    if (!*renamed && holds_at(target, s->stored_.size)) {
      // Another writer put the entry there since it was looked for: it stays theirs.
      platform::discard_file(s->temp_);
    } else if (!*renamed) {
      // What stands there does not count as the entry (a truncated file, a folder, a link).
      if (auto r = platform::rename_replacing(s->temp_, target, s->temp_.parent_path()); !r) return r;
      s->created_ = true;
    } else {
      s->created_ = true;
    }
    s->temp_.clear();
    folders.insert(target.parent_path());
  }
  // Names last: one folder gets its own flush, several one flush of the file system, which
  // holds them all (a flush per folder would cost a journal commit each).
  if (folders.size() > 1 || (created && !folders.empty())) return platform::flush_file_system(content);
  for (const fs::path& dir : folders)
    if (auto r = platform::flush_folder(dir); !r) return r;
  if (created) return platform::flush_folder(content);
  return {};
}

Result<Stored> store(const fs::path& library_dir, const Producer& produce, const StageOptions& options) {
  auto staged = stage(library_dir, produce, options);
  if (!staged) return fail(staged.error());
  if (auto r = commit_staged(library_dir, std::span<Staged>(&*staged, 1)); !r) return fail(r.error());
  return staged->stored();
}

Result<Stored> store_bytes(const fs::path& library_dir, std::span<const uint8_t> bytes) {
  return store(library_dir, [&](const Sink& sink) {
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      if (auto r = sink(bytes.subspan(at, std::min(kChunk, bytes.size() - at))); !r) return r;
    }
    return Result<void>();
  });
}

Result<Stored> intern_file(const fs::path& library_dir, const fs::path& source) {
  struct stat st {};
  auto in = platform::open_for_reading(source, st);
  if (!in) return fail(in.error().context(fmt::format("opening {}", source.string())));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("not a regular file: {}", source.string()));
  ::posix_fadvise(in->get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // Hash first: a file the store already holds costs this one read and no write.
  std::vector<uint8_t> buf(kChunk);
  PieceHasher hash;
  Stored seen;
  for (;;) {
    auto n = platform::read_some(in->get(), buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    hash.add(std::span<const uint8_t>(buf.data(), *n));
    seen.size += *n;
  }
  seen.address = hash.hex();
  const fs::path target = content_path(library_dir, seen.address);
  if (holds_at(target, seen.size)) {
    // Another writer may have renamed it into place a moment ago and not yet flushed its
    // folder; the caller is about to name it in a row.
    if (auto r = platform::flush_folder(target.parent_path()); !r) return fail(r.error());
    return seen;
  }

  // Not yet stored: the copy is hashed again as it lands and committed under that digest,
  // so the entry holds the bytes its name says even if the source changed since.
  if (::lseek(in->get(), 0, SEEK_SET) != 0) return fail(Error::os(errno));
  auto staged = stage_file(library_dir, in->get(), st.st_mode & 07777, seen.address);
  if (!staged) return fail(staged.error());
  if (auto r = commit_staged(library_dir, std::span<Staged>(&*staged, 1)); !r) return fail(r.error());
  return staged->stored();
}

bool holds(const fs::path& library_dir, const Stored& stored) {
  return holds_at(content_path(library_dir, stored.address), stored.size);
}

void remove_entry(const fs::path& library_dir, std::string_view address) {
  platform::discard_file(content_path(library_dir, address));
}

Result<uint64_t> library_bytes(const fs::path& folder) {
  return platform::regular_file_bytes(
      folder, [](std::string_view name) { return name == kTempFolder || platform::is_temp_name(name); });
}

}  // namespace velmora::storage
