// The updater against a loopback update server: the check, the download with its progress
// events, signature verification with keys made by the minisign tool, and installing into
// a scratch folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "net/settings.h"
#include "support/fake_service.h"
#include "support/library_helpers.h"
#include "support/signing.h"
#include "updater/minisign.h"
#include "updater/trusted_comment.h"
#include "updater/updater.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::read_file;
using testing::run_tool;
using testing::SigningKey;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;

// A .tar.gz holding `velmora` with these bytes.
std::string make_archive(const TempDir& work, const std::string& name, const std::string& program) {
  // Tests the updater with a TestApp whose net settings point at an https FakeService using test
  // certificates: updater_check asks the endpoint for an offer, and updater_install_and_restart
  // downloads the offered archive, verifies its minisign signature and trusted comment, unpacks
  // the program, replaces install_target and asks the shell to restart. The Updates fixture builds
  // a .tar.gz holding a copy of /bin/true, signs it with a fresh SigningKey, and serves the offer
  // and the archive from fields that tests change between calls; check_handler and
  // download_handler, when set, answer instead of those fields. Free tests cover the menu click
  // path, the progress payload, version ordering and trusted comment parsing on their own.
  fs::path dir = work / (name + ".d");
  write_file(dir / "velmora", program);
  fs::path out = work / (name + ".tar.gz");
  // -C makes the member a bare velmora at the top of the archive, the name the installer looks
  // for.
  EXPECT_TRUE(run_tool("tar -czf '" + out.string() + "' -C '" + dir.string() + "' velmora"));
  return read_file(out);
}

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    // /bin/true is a real Linux executable, so installing it passes the executable check that a
    // shell script fails.
    program = read_file("/bin/true");
    archive = make_archive(work, "update", program);
    // served is what the download route sends; tests replace it to serve bytes other than those
    // signed.
    served = archive;
    signature = sign(archive);
    // The target starts with this text, so each test can tell whether it was replaced.
    write_file(target, "old program");
    service.get("/api/updates.php", [this](auto&, httplib::Response& res) {
      // A set handler answers alone; otherwise check_status and check_body are read at request
      // time.
      if (check_handler) return check_handler(res);
      res.status = check_status;
      res.set_content(check_body, "application/json");
    });
    service.get("/download/update.tar.gz", [this](auto&, httplib::Response& res) {
      if (download_handler) return download_handler(res);
      res.status = download_status;
      // With announce_length the reply carries a Content-Length; otherwise it is chunked and the
      // client sees no total.
      if (announce_length) {
        res.set_content(served, "application/octet-stream");
        return;
      }
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // Each call writes up to 4096 bytes from offset and signals done on the call whose chunk
        // reaches the end: 20003 bytes go out as four full chunks and a last one of 3619 bytes at
        // offset 16384.
        if (offset < served.size()) sink.write(served.data() + offset, std::min<size_t>(4096, served.size() - offset));
        if (offset + 4096 >= served.size()) sink.done();
        return true;
      });
    });
    service.start();
    auto& net = t.app().net;
    // The updater trusts the test CA, so the FakeService's https certificate verifies.
    net.update_ca_pem = certs.ca_pem();
    // The updater fills the three placeholders; the check test sees them become linux, x86_64 and
    // 1.0.4.
    net.update_endpoint =
        service.base() + "/api/updates.php?platform={{target}}-{{arch}}&current_version={{current_version}}";
    net.update_public_key = key.public_key_base64();
    net.install_target = target;
    // offer sets check_status to 200, so every test starts with a valid 1.0.5 offer on hand.
    offer("1.0.5");
  }

  // The base64 .minisig of the bytes, made by the minisign tool with the trusted comment
  // a release of `version` for this platform carries (or with `comment` instead).
  std::string sign(const std::string& bytes, const std::string& version = "1.0.5", const SigningKey* with = nullptr,
                   std::optional<std::string> comment = std::nullopt) {
    write_file(work / "signed", bytes);
    // Without an explicit comment the trusted comment reads version:<version> platform:<this
    // platform>, the form the updater requires.
    std::string trusted = comment ? *comment : "version:" + version + " platform:" + platform_name();
    // The whole signature file is base64-encoded, as the offer's signature field carries it.
    return testing::base64((with ? *with : key).sign_with_comment(work / "signed", trusted));
  }
  void offer(const std::string& version) {
    check_status = 200;
    // The offer uses the signature member as it stands, so a test sets signature before calling
    // offer.
    check_body = json::compact(json::Value{{"version", version},
                                           {"notes", "Neu: Farben"},
                                           {"url", service.base() + "/download/update.tar.gz"},
                                           {"signature", signature}});
  }
  Env env() { return Env{t.shell(), t.app().net, nullptr}; }
  // What the download and the installation leave beside the program besides it.
  std::vector<std::string> scratch_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(target.parent_path()))
      if (e.path() != target) out.push_back(e.path().string());
    return out;
  }
  std::vector<json::Value> progress_events() {
    std::vector<json::Value> out;
    for (const auto& e : t.shell().events())
      if (e.name == "update-progress") out.push_back(*json::parse(e.payload));
    return out;
  }

  TestApp t;
  TempDir work;
  fs::path target = work / "bin" / "velmora";
  SigningKey key;
  testing::TestCertificates certs;
  FakeService service{certs};
  std::function<void(httplib::Response&)> check_handler, download_handler;  // set: answers instead
  std::string program, archive, served, signature;
  int check_status = 204, download_status = 200;
  std::string check_body;
  bool announce_length = true;
};

TEST_F(Updates, CheckReportsWhatTheEndpointOffers) {
  // A newer version, a prerelease included, is available; the current version and a prerelease of
  // it are not; 204 means nothing is offered. Versioned cases re-sign the archive for that version
  // so the trusted comment agrees with the offer.
  struct Case {
    int status;
    std::string version;  // empty: the body is `raw`
    std::string raw, answer;
  } cases[] = {
      {200, "1.0.5", "", R"({"available":true,"version":"1.0.5","notes":"Neu: Farben","current":"1.0.4"})"},
      {200, "1.1.0-beta.1", "",
       R"({"available":true,"version":"1.1.0-beta.1","notes":"Neu: Farben","current":"1.0.4"})"},
      {200, "1.0.4", "", R"({"available":false,"version":null,"notes":null,"current":"1.0.4"})"},
      {200, "1.0.4-rc.1", "", R"({"available":false,"version":null,"notes":null,"current":"1.0.4"})"},
      {204, "", "", R"({"available":false,"version":null,"notes":null,"current":"1.0.4"})"},
  };
  for (const auto& c : cases) {
    if (c.version.empty()) {
      check_status = c.status;
      check_body = c.raw;
    } else {
      // Without re-signing, the offered version would disagree with the signed 1.0.5 and the check
      // would fail.
      signature = sign(archive, c.version);
      offer(c.version);
    }
    auto r = t.invoke("updater_check");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.answer) << c.version;
  }
  auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  // The first request shows the endpoint template filled from this build's platform and version.
  EXPECT_EQ(requests[0].query, "platform=linux-x86_64&current_version=1.0.4");
  EXPECT_EQ(requests[0].header("User-Agent"), "velmora-updater/1.0.4");
}

TEST_F(Updates, CheckFailuresAnswerTheirText) {
  // Unparsable or incomplete replies report the parser's message; a version needs exactly three
  // numeric parts and no prefix; an array is refused as the wrong type; and an http download
  // address is refused at check time, before any download.
  struct Case {
    int status;
    std::string body, error;
  } cases[] = {
      {500, "oops", "the update endpoint answered HTTP 500 Internal Server Error"},
      {200, "{", "invalid update reply: EOF while parsing an object at line 1 column 1"},
      {200, R"({"version":"1.0.5"})", "invalid update reply: missing field `url`"},
      {200, R"({"version":"soon","url":"u","signature":"s"})", "invalid update reply: `soon` is no version"},
      {200, R"({"version":"1.0.4.1","url":"https://x.test/u","signature":"s"})",
       "invalid update reply: `1.0.4.1` is no version"},
      {200, R"({"version":"V1.0.5","url":"https://x.test/u","signature":"s"})",
       "invalid update reply: `V1.0.5` is no version"},
      {200, R"(["1.0.5",null,"https://x.test/u","s"])",
       "invalid update reply: invalid type: sequence, expected struct UpdateRelease"},
      {200, R"({"version":"1.0.5","url":"http://x.test/u","signature":"s"})",
       "invalid update reply: the download address is not https: http://x.test/u"},
  };
  for (const auto& c : cases) {
    check_status = c.status;
    check_body = c.body;
    EXPECT_EQ(t.invoke("updater_check").error().text(), c.error) << c.body;
  }
  // An empty endpoint means the updater is not set up, which updater_check reports as an error.
  t.app().net.update_endpoint.clear();
  EXPECT_EQ(t.invoke("updater_check").error().text(), "the updater is not set up: no update endpoint");
}

// An offer is what its signature says it is: the trusted comment names the version and
// the platform, and an offer that claims anything else is refused before any download.
TEST_F(Updates, AnOfferCountsOnlyAsItWasSigned) {
  const std::string platform = platform_name();
  std::string old_release = sign(archive, "1.0.3");  // genuinely signed, long ago
  std::string forged_comment = old_release;
  {
    // Decodes the whole .minisig and swaps the 13 characters of version:1.0.3 for version:9.0.0
    // without signing again, so the comment's own signature no longer matches.
    std::string file = *minisign::base64_decode(old_release);
    file.replace(file.find("version:1.0.3"), 13, "version:9.0.0");
    forged_comment = testing::base64(file);
  }
  struct Case {
    const char* what;
    std::string offered, signature, error;
  } cases[] = {
      {"an old release replayed as a newer one", "99.0.0", old_release,
       "the update offers version 99.0.0 but is signed as version 1.0.3"},
      {"a release for another platform", "2.0.0", sign(archive, "", nullptr, "version:2.0.0 platform:windows-x86_64"),
       "the update is signed for windows-x86_64, not for " + platform},
      {"a comment that names no version", "2.0.0", sign(archive, "", nullptr, "velmora test release"),
       "the update's signature names no version"},
      {"a comment that names no platform", "2.0.0", sign(archive, "", nullptr, "version:2.0.0"),
       "the update's signature names no platform"},
      {"a comment that names two versions", "2.0.0",
       sign(archive, "", nullptr, "version:2.0.0 version:1.0.3 platform:" + platform),
       "the update's signature names its version more than once"},
      {"a version changed in the comment", "9.0.0", forged_comment,
       "the update signature's trusted comment does not verify"},
  };
  // Each case fails the check and the install with the same text.
  for (const auto& c : cases) {
    signature = c.signature;
    offer(c.offered);
    EXPECT_EQ(t.invoke("updater_check").error().text(), c.error) << c.what;
    ::testing::internal::CaptureStderr();
    auto r = t.invoke("updater_install_and_restart");
    // Empty stderr shows no download happened, since a finished download prints a line there.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
  // Every request went to the check endpoint; none reached the download path.
  for (const auto& r : service.requests()) EXPECT_EQ(r.path, "/api/updates.php") << "downloaded";
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_EQ(t.shell().restarts, 0);

  // The old release under its own version is simply no update; the same archive signed for
  // what it is offered as, with minisign's own fields beside ours, installs.
  offer("1.0.3");
  // An old version signed for what it is is simply no update, not an error.
  EXPECT_EQ(*t.invoke("updater_check"), R"({"available":false,"version":null,"notes":null,"current":"1.0.4"})");
  // Tab-separated fields around version and platform are accepted, and fields that are neither are
  // ignored.
  signature = sign(archive, "", nullptr, "timestamp:1700000000\tversion:2.0.0\tplatform:" + platform + "\thashed");
  offer("2.0.0");
  ::testing::internal::CaptureStderr();
  auto r = t.invoke("updater_install_and_restart");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(read_file(target), program);
  // One restart follows the successful install.
  EXPECT_EQ(t.shell().restarts, 1);
}

TEST_F(Updates, InstallsAVerifiedUpdateAndRestarts) {
  ::testing::internal::CaptureStderr();
  auto r = t.invoke("updater_install_and_restart");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().text();
  // The only stderr output is this line, printed once the download has finished.
  EXPECT_EQ(err, "[updater] downloaded, installing\u2026\n");
  EXPECT_EQ(read_file(target), program);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The installed program gets mode 0755, whatever mode the archive member had.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(scratch_files().empty());
  EXPECT_EQ(t.shell().restarts, 1);

  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  uint64_t last = 0;
  for (const auto& e : events) {
    // downloaded grows strictly with each event, and each carries the announced total.
    EXPECT_GT(e["downloaded"].get<uint64_t>(), last);
    last = e["downloaded"].get<uint64_t>();
    EXPECT_EQ(e["total"], archive.size());
  }
  EXPECT_EQ(last, archive.size());
  // The last shell event is the final progress: all bytes at 100.0 percent.
  EXPECT_EQ(t.shell().events().back().payload,
            fmt::format(R"({{"downloaded":{0},"percent":100.0,"total":{0}}})", archive.size()));
  auto downloads = service.requests();
  // The download request asks for application/octet-stream.
  EXPECT_EQ(downloads.back().header("Accept"), "application/octet-stream");
}

TEST_F(Updates, ADownloadWithoutLengthReportsNoPercentage) {
  // The download goes out chunked with no Content-Length, so the updater has no total.
  announce_length = false;
  served = archive = std::string(3, '\0') + std::string(20000, 'x');  // several chunks; unsigned garbage is refused
  signature = sign(served);
  offer("1.0.5");
  // The bytes were signed, yet they are no archive, so the install fails after the download.
  EXPECT_EQ(t.invoke("updater_install_and_restart").error().text(),
            "the update archive cannot be read: Unrecognized archive format");
  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], nullptr);
    // Without a total, percent stays 0.0 on every event.
    EXPECT_EQ(e["percent"], 0.0);
  }
  EXPECT_EQ(events.back()["downloaded"], served.size());
}

TEST_F(Updates, NothingUnverifiedOrUnusableIsInstalled) {
  SigningKey other;
  std::string tampered = archive;
  // Flips one bit, 0x20, in the middle byte of the archive.
  tampered[tampered.size() / 2] ^= 0x20;
  std::string no_program;
  {
    fs::path dir = work / "other.d";
    write_file(dir / "readme.txt", "hello");
    ASSERT_TRUE(run_tool("tar -czf '" + (work / "other.tar.gz").string() + "' -C '" + dir.string() + "' readme.txt"));
    no_program = read_file(work / "other.tar.gz");
  }
  // A well-formed archive whose velmora is a shell script, so a correct signature carries it as
  // far as the executable check.
  std::string script = make_archive(work, "script", "#!/bin/sh\necho hi\n");

  // downloaded says whether stderr shows the download line: a signature from another key and a 404
  // stop before that line, while every other case downloads first and fails after.
  struct Case {
    const char* what;
    std::string served, signature;
    int status;
    bool downloaded;
    std::string error;
  } cases[] = {
      {"tampered archive", tampered, sign(archive, "2.0.0"), 200, true, "the update's signature does not verify"},
      {"signed by another key", archive, sign(archive, "2.0.0", &other), 200, false,
       "the update is signed with another key than the update public key"},
      {"signature of another file", archive, sign(script, "2.0.0"), 200, true,
       "the update's signature does not verify"},
      {"no program inside", no_program, sign(no_program, "2.0.0"), 200, true,
       "the update archive holds no program `velmora`"},
      {"not an executable", script, sign(script, "2.0.0"), 200, true,
       "the update's program `velmora` is not a Linux executable"},
      {"download refused", archive, sign(archive, "2.0.0"), 404, false,
       "Download request failed with status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    served = c.served;
    signature = c.signature;
    download_status = c.status;
    offer("2.0.0");
    ::testing::internal::CaptureStderr();
    auto r = t.invoke("updater_install_and_restart");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
    EXPECT_EQ(err.empty(), !c.downloaded) << c.what;
    EXPECT_EQ(read_file(target), "old program") << c.what;
    // A failed case leaves nothing beside the target.
    EXPECT_TRUE(scratch_files().empty()) << c.what;
  }
  EXPECT_EQ(t.shell().restarts, 0);
}

// An offer read over plain http could be anyone's: an http endpoint is not asked, and a
// redirect to plain http is not followed, for the check and for the download.
TEST_F(Updates, OffersAndDownloadsComeOverHttpsOnly) {
  // A plain http service serving the same offer and archive; it must receive no request at all.
  FakeService plain;
  plain.get("/api/updates.php",
            [&](auto&, httplib::Response& res) { res.set_content(check_body, "application/json"); });
  plain.get("/download/update.tar.gz",
            [&](auto&, httplib::Response& res) { res.set_content(archive, "application/octet-stream"); });
  plain.start();
  std::string endpoint = t.app().net.update_endpoint;

  t.app().net.update_endpoint = plain.base() + "/api/updates.php";
  EXPECT_EQ(t.invoke("updater_check").error().text(),
            "the update endpoint is not an https address: " + plain.base() + "/api/updates.php");
  t.app().net.update_endpoint = endpoint;

  // The https endpoint redirects to the http one, and the redirect is refused rather than
  // followed.
  check_handler = [&](httplib::Response& res) { res.set_redirect(plain.base() + "/api/updates.php"); };
  EXPECT_EQ(t.invoke("updater_check").error().text(),
            "refused a redirect to " + plain.base() + "/api/updates.php: only https is followed");
  check_handler = nullptr;

  download_handler = [&](httplib::Response& res) { res.set_redirect(plain.base() + "/download/update.tar.gz"); };
  EXPECT_EQ(t.invoke("updater_install_and_restart").error().text(),
            "refused a redirect to " + plain.base() + "/download/update.tar.gz: only https is followed");
  // Neither refused redirect reached the plain service.
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_TRUE(scratch_files().empty());
}

// A download that is too large, endless, trickling or overlong ends within its limits and
// leaves the program and its folder as they were.
TEST_F(Updates, DownloadsEndAtTheirLimits) {
  using std::chrono::milliseconds;
  // Each case sets update_download limits for one download: max_bytes caps the body whether its
  // length is unknown or announced too large, low_speed fails a reply slower than the given bytes
  // per second over the window, and deadline bounds the whole download.
  struct Case {
    const char* what;
    net::DownloadLimits limits;
    std::function<void(httplib::Response&)> send;
    std::string error;
  } cases[] = {
      {"endless",
       {.max_bytes = 64 * 1024},
       [](auto& res) { testing::send_endless(res); },
       "the reply is larger than 65536 bytes"},
      {"announced too large",
       {.max_bytes = 64 * 1024},
       [](auto& res) { testing::send_huge(res, 10 << 20); },
       "the reply is larger than 65536 bytes"},
      {"trickling",
       {.low_speed = {2000, std::chrono::seconds(1)}},
       [](auto& res) { testing::send_trickle(res, 10, milliseconds(100)); },
       "the reply came slower than 2000 bytes per second for 1 s"},
      {"overlong",
       {.deadline = milliseconds(1500), .low_speed = {1000, std::chrono::seconds(1)}},
       [](auto& res) { testing::send_trickle(res, 4096, milliseconds(20)); },
       "the reply took longer than 1.5 s"},
  };
  for (const auto& c : cases) {
    t.app().net.update_download = c.limits;
    download_handler = c.send;
    auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    auto r = t.invoke("updater_install_and_restart");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
    // Each case must end well within 5 s, so a limit that did not fire would show here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(read_file(target), "old program") << c.what;
    EXPECT_TRUE(scratch_files().empty()) << c.what;
  }
  EXPECT_EQ(t.shell().restarts, 0);
}

// A large download goes to disk, not into memory, and is verified from there.
TEST_F(Updates, ALargeDownloadStreamsToDisk) {
  // Sanitizers change memory use, which would throw off the peak check.
  VELMORA_SKIP_UNDER_SANITIZER("peak memory");
  constexpr uint64_t kSize = uint64_t{256} << 20;
  // 256 MiB of unsigned bytes, so the signature fails only after the whole body has been streamed.
  download_handler = [](httplib::Response& res) { testing::send_huge(res, kSize, "application/octet-stream"); };
  testing::reset_peak_memory();
  uint64_t before = testing::resident_memory_bytes();
  ::testing::internal::CaptureStderr();
  auto r = t.invoke("updater_install_and_restart");
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the update's signature does not verify");
  // Peak resident memory may grow by under 48 MiB, far below the 256 MiB body, so the body was not
  // held in memory.
  EXPECT_LT(testing::peak_memory_bytes(), before + (uint64_t{48} << 20));
  // All bytes were downloaded before verification refused them.
  EXPECT_EQ(progress_events().back()["downloaded"], kSize);
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Updates, InstallWithNothingOfferedSaysSo) {
  // 204 means no offer, so the install stops before downloading: no stderr line and no events.
  check_status = 204;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t.invoke("updater_install_and_restart").error().text(), "No update available");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(t.shell().events().empty());
  EXPECT_EQ(read_file(target), "old program");
}

TEST_F(Updates, TheMenuCheckAnnouncesOrExplains) {
  // With the 1.0.5 offer from SetUp, the interactive check emits update-available and shows no
  // message.
  check_interactive(env());
  ASSERT_EQ(t.shell().events().size(), 1u);
  EXPECT_EQ(t.shell().events()[0].name, "update-available");
  EXPECT_EQ(t.shell().events()[0].payload,
            R"({"available":true,"version":"1.0.5","notes":"Neu: Farben","current":"1.0.4"})");
  EXPECT_TRUE(t.shell().messages().empty());

  check_status = 204;
  // No offer and a 503 each produce a message, and neither adds an event.
  check_interactive(env());
  check_status = 503;
  check_interactive(env());
  EXPECT_EQ(t.shell().messages(),
            (std::vector<std::string>{
                "Keine Updates verfügbar: Du nutzt bereits die neueste Version von Velmora.",
                "Update fehlgeschlagen: Update-Server nicht erreichbar: the update endpoint answered HTTP 503 Service "
                "Unavailable"}));
  EXPECT_EQ(t.shell().events().size(), 1u);

  // Not set up: silent.
  t.app().net.update_endpoint.clear();
  // With the endpoint unset, the interactive check adds no message.
  check_interactive(env());
  EXPECT_EQ(t.shell().messages().size(), 2u);
}

// The silent check's wait is the one it is handed: nothing is asked before it has passed.
TEST_F(Updates, TheSilentCheckWaitsThenAnnouncesOnlyAnUpdate) {
  struct Wait {
    std::chrono::milliseconds delay;
    std::function<void()> then;
  };
  std::vector<Wait> waits;
  // The fake Delay records each wait and its callback instead of sleeping, so the test runs the
  // check itself by calling then.
  Delay clock = [&](std::chrono::milliseconds delay, std::function<void()> then) {
    waits.push_back({delay, std::move(then)});
  };
  check_silent(clock, env());
  ASSERT_EQ(waits.size(), 1u);
  // The silent check asks for a 10 s wait before its request.
  EXPECT_EQ(waits[0].delay, std::chrono::seconds(10));
  EXPECT_TRUE(service.requests().empty()) << "checked before the delay";
  waits[0].then();
  EXPECT_EQ(service.requests().size(), 1u);
  ASSERT_EQ(t.shell().events().size(), 1u);
  EXPECT_EQ(t.shell().events()[0].name, "update-available");

  // A failed check and a refused offer are silent.
  check_status = 500;
  check_silent(clock, env());
  ASSERT_EQ(waits.size(), 2u);
  waits[1].then();
  // An old release offered as newer is refused as in the signing test, here without any message.
  signature = sign(archive, "1.0.3");
  offer("99.0.0");
  check_silent(clock, env());
  ASSERT_EQ(waits.size(), 3u);
  waits[2].then();
  // Three waits ran three checks, and only the first announced an update.
  EXPECT_EQ(service.requests().size(), 3u);
  EXPECT_EQ(t.shell().events().size(), 1u);
  EXPECT_TRUE(t.shell().messages().empty());
}

TEST(UpdateMenu, EachClickStartsItsOwnCheck) {
  testing::TestCertificates certs;
  FakeService service(certs);
  service.get("/api/updates.php", [](auto&, httplib::Response& res) { res.status = 204; });
  service.start();
  SigningKey key;
  std::function<void(std::string)> click;
  // The menu installer hands over its item callback, which the test keeps to simulate clicks.
  TestApp t([&](testing::App& app) {
    app.net.update_endpoint = service.base() + "/api/updates.php";
    app.net.update_ca_pem = certs.ca_pem();
    app.net.update_public_key = key.public_key_base64();
    app.menu_installer = [&](const auto&, std::function<void(std::string)> on_item) {
      click = std::move(on_item);
      return Result<void>();
    };
  });
  ASSERT_TRUE(click);
  click("check-updates");
  click("check-updates");
  // An about click starts no check.
  click("about");
  // The checks finish off the calling thread, so this polls for up to 5 s (500 times 10 ms) for
  // both messages.
  for (int i = 0; i < 500 && t.shell().messages().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(t.shell().messages(),
            std::vector<std::string>(2, "Keine Updates verfügbar: Du nutzt bereits die neueste Version von Velmora."));
  // Two check clicks made two requests.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(UpdateProgress, Payload) {
  // percent is downloaded over total times 100, capped at 100; a zero total counts as done and an
  // unknown total gives 0.0. For example 1 of 3 gives 33.333333333333336, the nearest double to a
  // third.
  struct Case {
    uint64_t downloaded;
    std::optional<uint64_t> total;
    std::string json;
  } cases[] = {
      {1000, 4000, R"({"downloaded":1000,"percent":25.0,"total":4000})"},
      {1, 3, R"({"downloaded":1,"percent":33.333333333333336,"total":3})"},
      {5000, 4000, R"({"downloaded":5000,"percent":100.0,"total":4000})"},
      {7, 0, R"({"downloaded":7,"percent":100.0,"total":0})"},
      {10, std::nullopt, R"({"downloaded":10,"percent":0.0,"total":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_json(c.downloaded, c.total), c.json);
}

// Offers count only as semantic versions, ordered by semver precedence.
TEST(UpdateVersions, NewerThan) {
  // newer is nullopt when the offered side is no semantic version. Build metadata after + is
  // ignored, so 1.0.4+build.7 is not newer than 1.0.4; a prerelease ranks below its release but
  // above earlier releases; numeric prerelease parts compare as numbers (rc.10 above rc.9),
  // alphanumeric parts above numeric ones, and a longer list of equal parts wins. Parts beyond 64
  // bits still compare, as the 20-digit case shows.
  struct Case {
    const char *offered, *current;
    std::optional<bool> newer;
  } cases[] = {
      {"1.0.5", "1.0.4", true},
      {"1.0.10", "1.0.9", true},
      {"2.0.0", "1.99.99", true},
      {"1.0.4", "1.0.4", false},
      {"1.0.3", "1.0.4", false},
      {"1.0.4+build.7", "1.0.4", false},
      {"1.0.5+001", "1.0.4", true},
      {"1.0.5-alpha", "1.0.4", true},
      {"1.0.4-rc.2", "1.0.4", false},
      {"1.0.5-rc.10", "1.0.5-rc.9", true},
      {"1.0.5-rc.1", "1.0.5-beta", true},
      {"1.0.5-alpha.beta", "1.0.5-alpha.1", true},
      {"1.0.5-alpha.1", "1.0.5-alpha", true},
      {"1.0.5-x-y.0", "1.0.5-x-y", true},
      {"99999999999999999999.0.0", "18446744073709551615.0.0", true},
      // Not semantic versions.
      {"1.0.4.1", "1.0.4", std::nullopt},
      {"01.0.5", "1.0.4", std::nullopt},
      {"1.00.5", "1.0.4", std::nullopt},
      {"2", "1.0.4", std::nullopt},
      {"2.0", "1.0.4", std::nullopt},
      {"V1.0.5", "1.0.4", std::nullopt},
      {"v1.0.5", "1.0.4", std::nullopt},
      {"1.0.5-", "1.0.4", std::nullopt},
      {"1.0.5-01", "1.0.4", std::nullopt},
      {"1.0.5-a..b", "1.0.4", std::nullopt},
      {"1.0.5+", "1.0.4", std::nullopt},
      {"1.0.5+a_b", "1.0.4", std::nullopt},
      {" 1.0.5", "1.0.4", std::nullopt},
      {"1.0.-5", "1.0.4", std::nullopt},
      {"", "1.0.4", std::nullopt},
      {"latest", "1.0.4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
}

// What a trusted comment names, however its fields are spelled or ordered, and whether an
// offer agrees with it; the signatures around the comments are tried above.
TEST(UpdateTrustedComment, NamesAndAgreement) {
  // Fields are split on runs of spaces and tabs, and only one starting with exactly version: or
  // platform: counts, its value running to the field's end with further colons kept;
  // file:version:9.0.0 is therefore ignored. A key in other letter case, with a space after the
  // colon or with extra letters counts as absent, and a key given twice is an error.
  struct Read {
    const char* comment;
    const char *version, *platform;  // null: `error` instead
    const char* error;
  } reads[] = {
      {"platform:linux-x86_64 version:2.0.0", "2.0.0", "linux-x86_64", nullptr},
      {"\tversion:2.0.0-rc.1+b.7  \t platform:linux-x86_64 file:velmora.tar.gz prehashed", "2.0.0-rc.1+b.7",
       "linux-x86_64", nullptr},
      {"version:2.0.0:3 platform:linux-x86_64", "2.0.0:3", "linux-x86_64", nullptr},
      {"file:version:9.0.0 version:2.0.0 platform:linux-x86_64", "2.0.0", "linux-x86_64", nullptr},
      {"version: 2.0.0 platform:linux-x86_64", nullptr, nullptr, "the update's signature names no version"},
      {"Version:2.0.0 platform:linux-x86_64", nullptr, nullptr, "the update's signature names no version"},
      {"versions:2.0.0 platform:linux-x86_64", nullptr, nullptr, "the update's signature names no version"},
      {"timestamp:1700000000\tfile:velmora-2.0.0.tar.gz\thashed", nullptr, nullptr,
       "the update's signature names no version"},
      {"", nullptr, nullptr, "the update's signature names no version"},
      {"version:2.0.0 PLATFORM:linux-x86_64", nullptr, nullptr, "the update's signature names no platform"},
      {"version:2.0.0 platform:linux-x86_64 platform:windows-x86_64", nullptr, nullptr,
       "the update's signature names its platform more than once"},
  };
  for (const auto& c : reads) {
    auto facts = read_trusted_comment(c.comment);
    if (!c.version) {
      ASSERT_FALSE(facts) << c.comment;
      EXPECT_EQ(facts.error().text(), c.error) << c.comment;
      continue;
    }
    ASSERT_TRUE(facts) << c.comment << ": " << facts.error().text();
    EXPECT_EQ(facts->version, c.version) << c.comment;
    EXPECT_EQ(facts->platform, c.platform) << c.comment;
  }

  struct Offer {
    const char *signed_version, *offered, *platform, *current;
    const char* error;  // null: the offer counts
  } offers[] = {
      {"2.0.0", "2.0.0", "linux-x86_64", "1.0.4", nullptr},
      {"1.0.5-rc.1", "1.0.5-rc.1", "linux-x86_64", "1.0.4", nullptr},
      {"2.0.0", "2.0.0+build.9", "linux-x86_64", "1.0.4",
       "the update offers version 2.0.0+build.9 but is signed as version 2.0.0"},
      {"2.0.0", "02.0.0", "linux-x86_64", "1.0.4", "the update offers version 02.0.0 but is signed as version 2.0.0"},
      {"2.0.0", "2.0.0", "linux-X86_64", "1.0.4", "the update is signed for linux-x86_64, not for linux-X86_64"},
      {"1.0.4", "1.0.4", "linux-x86_64", "1.0.4",
       "the update is signed as version 1.0.4, which is not newer than 1.0.4"},
      {"1.0.4-rc.9", "1.0.4-rc.9", "linux-x86_64", "1.0.4",
       "the update is signed as version 1.0.4-rc.9, which is not newer than 1.0.4"},
      {"1.0.4+build.2", "1.0.4+build.2", "linux-x86_64", "1.0.4",
       "the update is signed as version 1.0.4+build.2, which is not newer than 1.0.4"},
      {"soon", "soon", "linux-x86_64", "1.0.4", "the update is signed as version soon, which is not newer than 1.0.4"},
  };
  for (const auto& c : offers) {
    // The offered string must equal the signed version exactly, the platform must equal the signed
    // one exactly, and the signed version must be newer than current; a signed version that is no
    // semantic version counts as not newer.
    auto r = offer_agrees(SignedFacts{c.signed_version, "linux-x86_64"}, c.offered, c.platform, c.current);
    if (!c.error) {
      EXPECT_TRUE(r) << c.offered << ": " << r.error().text();
      continue;
    }
    ASSERT_FALSE(r) << c.offered;
    EXPECT_EQ(r.error().text(), c.error) << c.offered;
  }
}

}  // namespace
}  // namespace velmora::updater
