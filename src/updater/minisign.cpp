// minisign public keys and signatures.
//
// Key line:       base64("Ed" || key id (8) || Ed25519 public key (32))
// Signature line: base64(algorithm "Ed" or "ED" || key id (8) || signature (64))
// Global line:    base64(Ed25519 signature over signature (64) || trusted comment text)
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace velmora::updater::minisign {
namespace {

// sodium_init runs once per process through the function-local static, whose initialisation C++
// makes thread-safe. A negative result is kept, so every later call fails with "libsodium cannot
// be initialised".
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text parses like LF text. A final
// newline adds no empty line: "a\nb\n" gives ["a", "b"] because the loop stops once the rest is
// empty. Inner blank lines stay: "a\n\nb" gives ["a", "", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium cannot be initialised");
  // Every 4 characters decode to at most 3 bytes, and 3 more are spare, so 12 characters get 12
  // bytes of room. Requiring `end` to reach the end of the text refuses anything left over after
  // the base64.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  out.resize(len);
  return out;
}

// The configured value is base64 of a whole key file. The key line is the first line that is
// neither empty nor an untrusted comment. If there is none, key_line stays empty and the length
// check below refuses it.
Result<PublicKey> parse_public_key(std::string_view configured) {
  auto file = base64_decode(configured);
  if (!file) return fail(file.error().context("invalid update public key: not base64"));
  std::string_view key_line;
  for (auto line : lines_of(*file)) {
    if (line.empty() || starts_with(line, kUntrusted)) continue;
    key_line = line;
    break;
  }
  auto raw = base64_decode(key_line);
  if (!raw) return fail(raw.error().context("invalid update public key"));
  // 42 = "Ed" (2) + key id (8) + Ed25519 key (32). That is why the id is copied from offset 2 and
  // the key from offset 10.
  if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return fail("invalid update public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

namespace {

// A .minisig file taken apart: the signature line's algorithm and signature, the trusted
// comment and the global signature that binds it.
struct Signature {
  bool prehashed = false;
  std::string sig;     // algorithm (2) || key id (8) || signature (64)
  std::string global;  // signature over signature (64) || trusted comment
  std::string trusted;
  // Skips the algorithm (2) and the key id (8): offset 10 of a 74-byte sig leaves exactly the 64
  // signature bytes.
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(sig.data() + 10); }
};

// Lines are taken by position: 0 is the untrusted comment, 1 the signature, 2 the trusted comment,
// 3 the global signature. Lines after the fourth are ignored. Nothing is verified here; the key id
// is compared first, so a file signed by another key gets its own message.
Result<Signature> parse_signature(const PublicKey& key, std::string_view signature_file) {
  if (!sodium_ready()) return fail("libsodium cannot be initialised");
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return fail("invalid update signature");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig) return fail(sig.error().context("invalid update signature"));
  if (!global) return fail(global.error().context("invalid update signature"));
  // 74 = algorithm (2) + key id (8) + signature (64). The global part must be exactly one Ed25519
  // signature.
  if (sig->size() != 74 || global->size() != crypto_sign_BYTES) return fail("invalid update signature");
  Signature out;
  out.prehashed = sig->compare(0, 2, "ED") == 0;
  if (!out.prehashed && sig->compare(0, 2, "Ed") != 0) return fail("unsupported update signature algorithm");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("the update is signed with another key than the update public key");
  out.sig = std::move(*sig);
  out.global = std::move(*global);
  out.trusted = std::string(lines[2].substr(kTrusted.size()));
  return out;
}

// Checks the global signature, which binds the trusted comment to the file's signature.
Result<void> check_comment(const PublicKey& key, const Signature& s) {
  // The global signature covers the 64 file-signature bytes followed directly by the trusted
  // comment text, with no separator.
  std::string bound(reinterpret_cast<const char*>(s.bytes()), crypto_sign_BYTES);
  bound.append(s.trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.global.data()),
                                  reinterpret_cast<const unsigned char*>(bound.data()), bound.size(),
                                  key.key.data()) != 0)
    return fail("the update signature's trusted comment does not verify");
  return {};
}

// Checks the signature over `signed_bytes` (the message, or its digest when prehashed) and
// the trusted comment's binding to it.
Result<void> check(const PublicKey& key, const Signature& s, std::string_view signed_bytes) {
  // The file signature is checked before the comment binding, so each failure reports its own
  // text.
  if (crypto_sign_verify_detached(s.bytes(), reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                                  signed_bytes.size(), key.key.data()) != 0)
    return fail("the update's signature does not verify");
  return check_comment(key, s);
}

}  // namespace

// Only the global signature is verified here. The comment is bound to a file signature, but not
// yet to any file bytes.
Result<std::string> trusted_comment(const PublicKey& key, std::string_view signature_file) {
  auto s = parse_signature(key, signature_file);
  if (!s) return fail(s.error());
  if (auto r = check_comment(key, *s); !r) return fail(r.error());
  return std::move(s->trusted);
}

Result<void> verify_file(const PublicKey& key, std::string_view signature_file, int fd) {
  auto s = parse_signature(key, signature_file);
  if (!s) return fail(s.error());
  crypto_generichash_state state;
  // BLAKE2b with no key and a 64-byte digest, as the prehashed form signs. It is initialised even
  // when the legacy branch never feeds it.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::string message;  // the legacy form signs the bytes themselves
  std::vector<char> buf(64 * 1024);
  for (;;) {
    // Reads from the descriptor's current offset until read_some returns 0. Any read error ends
    // verification.
    auto n = platform::read_some(fd, buf.data(), buf.size());
    if (!n) return fail(n.error().prefixed("reading the update"));
    if (*n == 0) break;
    if (s->prehashed) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), *n);
      continue;
    }
    // The cap is tested before appending, so the message never exceeds kLegacyCap. With 16 MiB, a
    // file of exactly 16 MiB passes; one byte more fails with "larger than 16 MiB".
    if (message.size() + *n > kLegacyCap)
      return fail(
          fmt::format("the update is larger than {} MiB and signed in the legacy form, which is verified in memory",
                      kLegacyCap >> 20));
    message.append(buf.data(), *n);
  }
  if (!s->prehashed) return check(key, *s, message);
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return check(key, *s, digest);
}

}  // namespace velmora::updater::minisign
