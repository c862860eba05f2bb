// The update download's memory: a signed 1 GiB update fetched over HTTPS from a loopback
// server, verified and installed by the updater, against the plain tools doing the same
// work in the same run (`curl -o` + `b2sum` + `tar -x`).
//
// usage: update_download_bench [SIZE_MIB]
// The server runs in a child process, so the peak resident memory measured (VmHWM, reset
// through clear_refs before the download) is the updater's alone. Target: the peak stays
// under 64 MiB above the resident memory before the download. Exits non-zero when missed.
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/settings.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace velmora;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kTargetAboveIdle = 64 * kMiB;
constexpr size_t kBlock = 512;

// Uses the steady clock, so a wall-clock change during a run cannot distort the timings.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Scans for the first line that starts with `key`; stoull skips the padding and stops at " kB".
// For example, "VmRSS:    2048 kB" gives 2048 * 1024 = 2097152 bytes, and a key that never appears
// gives 0.
uint64_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
  return 0;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A tar archive made on the fly: one regular file `velmora` (an ELF magic, then filler)
// filling the archive to exactly `total` bytes with its header and the two end blocks.
class Archive {
 public:
  // main passes a whole number of MiB, so member_ is a multiple of 512 and the data needs no
  // padding before the two zero end blocks. For example, 1024 MiB = 1073741824 gives a member of
  // 1073740288 bytes.
  explicit Archive(uint64_t total) : total_(total), member_(total - 3 * kBlock) {
    std::memset(header_, 0, sizeof header_);
    std::strcpy(header_, "velmora");
    std::snprintf(header_ + 100, 8, "%07o", 0755);
    std::snprintf(header_ + 108, 8, "%07o", 0);
    std::snprintf(header_ + 116, 8, "%07o", 0);
    // The size field holds 11 octal digits plus a NUL, which covers sizes below 8 GiB; 1 GiB needs
    // only 10 digits.
    std::snprintf(header_ + 124, 12, "%011llo", static_cast<unsigned long long>(member_));
    std::snprintf(header_ + 136, 12, "%011o", 0);
    // A type flag of '0' marks a regular file.
    header_[156] = '0';
    // The ustar magic "ustar\0" and version "00" sit at offset 257.
    std::memcpy(header_ + 257,
                "ustar\0"
                "00",
                8);
    // The tar checksum is summed with its own eight bytes counted as spaces. snprintf then writes
    // six octal digits and a NUL, which leaves the eighth byte a space.
    std::memset(header_ + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header_) sum += c;
    std::snprintf(header_ + 148, 8, "%06o", sum);
  }
  uint64_t size() const { return total_; }
  // The bytes at [offset, offset + n).
  void fill(uint64_t offset, char* out, size_t n) const {
    // Each byte depends only on its absolute offset. Bytes 0–511 are the header and 512–515 the
    // ELF magic, counted inside member_. The member is filled up to 512 + member_, and zeros
    // follow. So the signer's hashing and the server's ranges produce identical bytes. For
    // example, offset 516 gives 516*31 % 26 = 6, which is 'g'.
    for (size_t i = 0; i < n; ++i) {
      uint64_t at = offset + i;
      if (at < kBlock)
        out[i] = header_[at];
      else if (at - kBlock < 4)
        out[i] =
            "\x7f"
            "ELF"[at - kBlock];
      else if (at - kBlock < member_)
        out[i] = static_cast<char>('a' + (at * 31) % 26);
      else
        out[i] = 0;
    }
  }

 private:
  uint64_t total_, member_;
  char header_[kBlock];
};

// A minisign key made here, and the prehashed ("ED") signature of the archive.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // Eight bytes, the width minisign gives a key id.
  std::string key_id = "benchkey";

  // A fresh key pair is made each run, so only this run's signature verifies.
  Signer() { crypto_sign_keypair(pk, sk); }
  std::string public_key_base64() const {
    // The minisign public key is "Ed", then the key id, then the raw key. The whole file text is
    // base64-encoded once more for settings.update_public_key.
    std::string raw = "Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
  }
  std::string signature_base64(const Archive& a) const {
    crypto_generichash_state state;
    // Uses BLAKE2b with the 64-byte maximum digest, the prehash that the "ED" signature signs.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::string buf(kMiB, '\0');
    // Hashes in 1 MiB chunks, so the archive is never held whole. min() shortens the last chunk
    // when the size is not a multiple of 1 MiB.
    for (uint64_t at = 0; at < a.size(); at += buf.size()) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), a.size() - at));
      a.fill(at, buf.data(), n);
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), n);
    }
    unsigned char digest[crypto_generichash_BYTES_MAX], sig[crypto_sign_BYTES], global[crypto_sign_BYTES];
    crypto_generichash_final(&state, digest, sizeof digest);
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    // What the updater holds the offer to: the version offered and this platform.
    std::string trusted = "version:1.0.5 platform:" + updater::platform_name();
    std::string bound = std::string(reinterpret_cast<const char*>(sig), sizeof sig) + trusted;
    // The global signature covers the file signature followed by the trusted comment. Changing
    // either text breaks it.
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(bound.data()), bound.size(), sk);
    std::string file = "untrusted comment: signature\n" +
                       base64("ED" + key_id + std::string(reinterpret_cast<const char*>(sig), sizeof sig)) +
                       "\ntrusted comment: " + trusted + "\n" +
                       base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    // The signature file text is base64-encoded again so that it can sit inside the JSON offer.
    return base64(file);
  }
};

bool make_certificates(const fs::path& dir) {
  auto d = dir.string();
  // The temporary stream is closed at the end of this statement, before the last openssl command
  // reads san.ext through -extfile.
  std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  std::string cmd = "cd '" + d +
                    "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key"
                    " -out ca.crt -days 2 -subj '/CN=Bench CA' -addext basicConstraints=critical,CA:TRUE"
                    " -addext keyUsage=critical,keyCertSign,cRLSign"
                    " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
                    " -out server.csr -subj /CN=127.0.0.1"
                    " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
                    " -out server.crt -days 2 -extfile san.ext";
  return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves the offer and the archive from a child process; answers its port.
pid_t serve(const fs::path& certs, const Archive& archive, const std::string& signature, int& port) {
  // The pipe makes the parent wait until the child has bound its port and set up its routes.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  // The server runs in the child, so its memory never counts toward the parent's VmHWM.
  pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    // If the child dies before writing, the read is short or fails. port then becomes 0, which
    // main treats as failure.
    if (read(ready[0], &port, sizeof port) != sizeof port) port = 0;
    close(ready[0]);
    return pid;
  }
  close(ready[0]);
  httplib::SSLServer server((certs / "server.crt").c_str(), (certs / "server.key").c_str());
  // Binding picks a free loopback port, so concurrent runs do not collide.
  int p = server.bind_to_any_port("127.0.0.1");
  std::string base = fmt::format("https://127.0.0.1:{}", p);
  // The version must match "version:1.0.5" in the signed trusted comment. The doubled braces are
  // literal braces to fmt.
  std::string offer = fmt::format(R"({{"version":"1.0.5","url":"{}/update.tar","signature":"{}"}})", base, signature);
  server.Get("/api/updates.php",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(offer, "application/json"); });
  server.Get("/update.tar", [&](const httplib::Request&, httplib::Response& res) {
    // Each call serves at most 64 KiB from the requested offset, and httplib calls again until the
    // length is sent, so the server never holds the archive either.
    res.set_content_provider(archive.size(), "application/octet-stream",
                             [&archive](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               size_t n = std::min(length, sizeof buf);
                               archive.fill(offset, buf, n);
                               return sink.write(buf, n);
                             });
  });
  if (write(ready[1], &p, sizeof p) != sizeof p) _exit(1);
  close(ready[1]);
  server.listen_after_bind();
  // _exit skips the destructors and exit handlers of the state copied from the parent.
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The argument is in MiB; for example, "256" gives 268435456 bytes.
  uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 1024) * kMiB;
  if (sodium_init() < 0) return 1;
  std::string tmpl = (fs::temp_directory_path() / "velmora-update-bench-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place through the string's buffer.
  if (!mkdtemp(tmpl.data())) return 1;
  fs::path work = tmpl;
  fs::create_directories(work / "bin");
  if (!make_certificates(work)) {
    fmt::print(stderr, "update_download_bench: openssl could not make the certificates\n");
    return 1;
  }
  Archive archive(size);
  Signer signer;
  // Hashing the whole archive happens here, before any timing or memory measurement starts.
  std::string signature = signer.signature_base64(archive);
  int port = 0;
  pid_t server = serve(work, archive, signature, port);
  if (server < 0 || port == 0) return 1;

  net::Settings settings;
  settings.update_endpoint = fmt::format("https://127.0.0.1:{}/api/updates.php", port);
  settings.update_public_key = signer.public_key_base64();
  settings.update_ca_pem = read_all(work / "ca.crt");
  settings.install_target = work / "bin" / "velmora";

  int status = 0;
  // The current version 1.0.4 is below the offered 1.0.5, so check should return a release.
  auto updater = updater::Updater::obtain(settings, "1.0.4");
  // A failed obtain is folded into the release result, so the branch below reports both failures.
  auto release = updater ? updater->check() : Result<std::optional<updater::Release>>(fail(updater.error()));
  if (!release || !*release) {
    fmt::print(stderr, "update_download_bench: no offer: {}\n", release ? "none" : release.error().text());
    status = 1;
  } else {
    // Writing 5 to clear_refs resets VmHWM to the current RSS. The peak read afterwards therefore
    // belongs to the download alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    uint64_t idle = status_bytes("VmRSS:");
    uint64_t downloaded = 0;
    auto start = Clock::now();
    auto r = updater->download_and_install(
        **release,
        [&](uint64_t length, std::optional<uint64_t> total) {
          downloaded += length;
          (void)updater::progress_json(downloaded, total);  // what each chunk costs the command
        },
        [] {});
    double t_update = seconds_since(start);
    // The peak is read before the plain tools run; they are separate processes anyway.
    uint64_t peak = status_bytes("VmHWM:");
    if (!r) {
      fmt::print(stderr, "update_download_bench: {}\n", r.error().text());
      status = 1;
    }
    fs::remove(settings.install_target);

    std::string url = fmt::format("https://127.0.0.1:{}/update.tar", port);
    // Runs curl with the bench CA, then b2sum and tar in the work directory, and deletes the
    // results. Any failing step fails the run.
    std::string plain = fmt::format(
        "cd '{0}' && mkdir -p x && curl -sS --cacert ca.crt -o dl.tar '{1}' && b2sum dl.tar >/dev/null && tar -xf "
        "dl.tar -C x"
        " && rm -rf dl.tar x",
        work.string(), url);
    start = Clock::now();
    if (std::system(plain.c_str()) != 0) status = 1;
    double t_plain = seconds_since(start);

    // Guards against unsigned wraparound. For example, idle 40 MiB and peak 90 MiB give 50 MiB,
    // which is under the 64 MiB target.
    uint64_t above = peak > idle ? peak - idle : 0;
    fmt::print("update download of {} MiB: {:.2f}s; curl -o + b2sum + tar -x {:.2f}s; ratio {:.2f}\n", size / kMiB,
               t_update, t_plain, t_update / t_plain);
    bool ok = r && above < kTargetAboveIdle && downloaded == size;
    fmt::print("  peak RSS above idle: {:.1f} MiB (idle {:.1f} MiB, peak {:.1f} MiB; target < 64 MiB) {}\n",
               above / double(kMiB), idle / double(kMiB), peak / double(kMiB), ok ? "ok" : "MISSED");
    if (!ok) status = 1;
  }
  // SIGTERM ends the child's listen, and waitpid reaps it before the work directory is removed.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ec;
  // The error_code form keeps a failed cleanup from throwing.
  fs::remove_all(work, ec);
  return status;
}
