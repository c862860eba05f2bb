// The ZIP reader on archives built byte by byte: name lookup, the refusals (encryption,
// methods, sizes, CRC-32) and damaged or truncated archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "package/zip/archive.h"
#include "package/zip/writer.h"
#include "support/zip_helpers.h"

namespace velmora::package::zip {
namespace {

using testing::bytes_of;
using testing::deflated_member;
using testing::local_record;
using testing::random_bytes;
using testing::raw_deflate;
using testing::raw_zip;
using testing::RawMember;
using testing::stored_member;

// Opens an in-memory archive, marks the test failed with the error text if opening is refused, and
// hands the archive back by move.
Archive open_ok(std::vector<uint8_t> bytes) {
  auto a = Archive::open_memory(std::move(bytes));
  EXPECT_TRUE(a.has_value()) << a.error().text();
  return std::move(*a);
}

// Opens the member and reads it whole; the error text of whichever step failed.
Result<std::vector<uint8_t>> read_member(const Archive& a, const Entry& e) {
  auto m = a.open_member(e);
  if (!m) return fail(m.error());
  return a.read(*m);
}

// Opens the archive and reads only its first entry; the texts "no entries" and "read succeeded"
// let each case compare one string, whether or not reading fails.
std::string read_error(const std::vector<uint8_t>& zip) {
  Archive a = open_ok(zip);
  if (a.entries().empty()) return "no entries";
  auto r = read_member(a, a.entries()[0]);
  return r ? "read succeeded" : r.error().text();
}

// Builds an archive of stored members from name and text pairs, keeping their order.
std::vector<uint8_t> stored_archive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<RawMember> raw;
  for (const auto& [name, text] : members) raw.push_back(stored_member(name, bytes_of(text)));
  return raw_zip(raw);
}

TEST(ZipLookup, NamesMatchByteForByte) {
  // "é" precomposed and decomposed, a case pair, a trailing blank, a backslash.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Logo.svg", "upper"},  {"logo.svg", "lower"},   {"assets/x", "plain"},           {"assets/x ", "blank"},
      {"caf\xc3\xa9", "nfc"}, {"cafe\xcc\x81", "nfd"}, {"assets\\win.txt", "backslash"}};
  Archive a = open_ok(stored_archive(members));
  ASSERT_EQ(a.entries().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(a.entries()[i].name, members[i].first);  // central-directory order
    const Entry* e = a.find(members[i].first);
    ASSERT_NE(e, nullptr) << members[i].first;
    auto bytes = read_member(a, *e);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), members[i].second);
  }
  // Near misses of present names: another case, path prefixes, a directory form, a forward-slash
  // form of the backslash name, two trailing blanks and the empty name; find normalises none of
  // them.
  for (const char* absent : {"LOGO.SVG", "./logo.svg", "/logo.svg", "assets/", "assets/win.txt", "assets/x  ", ""}) {
    EXPECT_EQ(a.find(absent), nullptr) << absent;
  }
  // Nine bytes ending in a NUL: the lookup compares the full length, so stopping at the NUL would
  // match logo.svg.
  EXPECT_EQ(a.find(std::string_view("logo.svg\0", 9)), nullptr);
}

// The writer names members only with relative paths that stay inside the folder they are
// unpacked into, on any system.
TEST(ZipWriter, RefusesNamesThatCanActAsPaths) {
  // Accepted: dots inside or ending a component, non-ASCII and zero-width characters, and a
  // 255-byte name.
  const std::string safe[] = {"client.json",     "assets/logos/01HX.svg",        "assets/logos/a..b.svg",
                              "assets/logos/x.", "caf\xc3\xa9/\xe2\x80\x8b.txt", std::string(255, 'n')};
  // Each is refused for one trait: empty, absolute, an empty component, a trailing slash, dot or
  // dot-dot components, backslashes, a drive letter or a colon, a tab, DEL, the C1 control U+0085,
  // an embedded NUL, or 256 bytes.
  const std::string unsafe[] = {"",
                                "/etc/passwd",
                                "assets//x.svg",
                                "assets/logos/",
                                "../x",
                                "assets/./x",
                                "assets/logos/..",
                                "assets\\..\\evil.svg",
                                "C:/x.svg",
                                "assets/c:x.svg",
                                "a/b\tc",
                                "a/b\x7f",
                                "a/b\xc2\x85",
                                std::string("a/b\0c", 5),
                                std::string(256, 'n')};
  Writer w(std::chrono::system_clock::now());
  for (const auto& name : safe) EXPECT_TRUE(w.add(name, bytes_of("x")).has_value()) << name;
  for (const auto& name : unsafe) {
    auto r = w.add(name, bytes_of("x"));
    ASSERT_FALSE(r.has_value()) << name;
    // The message appends the rejected name as it is, so the NUL case compares all five bytes
    // after the prefix.
    EXPECT_EQ(r.error().text(), "zip: unsafe member name " + name);
  }
  // Refused adds leave nothing behind: the finished archive reopens with exactly the six accepted
  // names.
  auto out = w.finish();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(open_ok(*out).entries().size(), std::size(safe));
}

TEST(ZipLookup, FirstOfTwoEqualNamesWins) {
  Archive a = open_ok(raw_zip({stored_member("twice", bytes_of("first")), stored_member("twice", bytes_of("second"))}));
  const Entry* e = a.find("twice");
  // Both entries stay in the directory; find returns a pointer into entries(), at the earlier one.
  ASSERT_EQ(e, &a.entries()[0]);
}

TEST(ZipRefusal, EncryptedUnsupportedAndOversizedMembers) {
  auto content = bytes_of("secret text");
  RawMember encrypted = stored_member("enc.txt", content);
  // Bit 0 of the general-purpose flags marks encryption.
  encrypted.flags = 0x0001;
  RawMember aes = stored_member("aes.txt", content);
  // Method 99 with the encryption flag is reported as encryption, not as an unknown method, so the
  // encryption check takes precedence.
  aes.method = 99;
  aes.flags = 0x0001;
  RawMember implode = stored_member("old.txt", content);
  implode.method = 6;
  RawMember huge = stored_member("huge.bin", content);
  // 2^31 = 2147483648 bytes in the 32-bit size field, twice the 1 GiB cap.
  huge.uncompressed_size = (uint64_t{1} << 31);
  RawMember huge64 = stored_member("huge64.bin", content);
  // 5 << 30 is 5368709120, beyond 32 bits, so this member is built in the ZIP64 layout.
  huge64.uncompressed_size = uint64_t{5} << 30;
  huge64.zip64 = true;
  RawMember at_cap = stored_member("cap.bin", content);
  at_cap.uncompressed_size = kMaxMemberSize;  // allowed, then found short

  struct Case {
    RawMember member;
    std::string text;
  } cases[] = {
      {encrypted, "zip: member enc.txt is encrypted"},
      {aes, "zip: member aes.txt is encrypted"},
      {implode, "zip: member old.txt uses unsupported compression method 6"},
      {huge, "zip: member huge.bin declares 2147483648 bytes, more than the 1 GiB limit"},
      {huge64, "zip: member huge64.bin declares 5368709120 bytes, more than the 1 GiB limit"},
      {at_cap, "zip: member cap.bin holds 11 bytes, fewer than its declared 1073741824"},
  };
  // Each case is a one-member archive that opens; the refusal comes from opening or reading that
  // member.
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(raw_zip({c.member})), c.text);
  }

  // The cap also holds for streaming, before the sink sees anything.
  Archive a = open_ok(raw_zip({huge}));
  // open_member accepts the oversized member, so the refusal above came from reading; read_to must
  // refuse before calling the sink even once.
  auto m = a.open_member(a.entries()[0]);
  ASSERT_TRUE(m.has_value());
  bool called = false;
  auto r = a.read_to(*m, [&](std::span<const uint8_t>) -> Result<void> {
    called = true;
    return {};
  });
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(called);
}

TEST(ZipRefusal, EncryptionFlagOnlyInLocalHeader) {
  auto zip = raw_zip({stored_member("a.txt", bytes_of("abc"))});
  // The archive starts with the first local header, whose flags sit at offset 6; the central
  // directory's copy stays clear, so the reader checks the local header as well.
  zip[6] |= 0x01;  // local header flags
  EXPECT_EQ(read_error(zip), "zip: member a.txt is encrypted");
}

TEST(ZipSize, OutputMustMatchTheDeclaredSize) {
  auto content = random_bytes(5000, 1);
  RawMember stored_long = stored_member("s.bin", content);
  // Declared 4000 against 5000 stored bytes: reading reports excess once output passes the
  // declared size.
  stored_long.uncompressed_size = 4000;
  RawMember deflated_long = deflated_member("d.bin", content);
  deflated_long.uncompressed_size = 4000;
  RawMember deflated_short = deflated_member("short.bin", content);
  // Declared 6000 against 5000 real bytes: the shortfall shows only when the data ends, so the
  // message can give the actual count.
  deflated_short.uncompressed_size = 6000;
  // 64 MiB of zeros deflate to about 64 KiB; declared as 1000 bytes the read must stop
  // at the declared size, not after inflating everything.
  std::vector<uint8_t> zeros(64 << 20);
  RawMember bomb = deflated_member("bomb.bin", zeros);
  // Declared 1000 against 64 MiB: the message carries no actual count, since inflation stops at
  // the limit.
  bomb.uncompressed_size = 1000;

  struct Case {
    RawMember member;
    std::string text;
  } cases[] = {
      {stored_long, "zip: member s.bin holds more than its declared 4000 bytes"},
      {deflated_long, "zip: member d.bin holds more than its declared 4000 bytes"},
      {deflated_short, "zip: member short.bin holds 5000 bytes, fewer than its declared 6000"},
      {bomb, "zip: member bomb.bin holds more than its declared 1000 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(raw_zip({c.member})), c.text);
}

TEST(ZipCrc, MismatchIsAnError) {
  auto content = bytes_of("the quick brown fox");
  RawMember wrong_stored = stored_member("a.txt", content);
  // Flipping the lowest bit leaves everything else valid, so only the checksum comparison can
  // catch it.
  wrong_stored.crc32 ^= 1;
  RawMember wrong_deflated = deflated_member("b.txt", content);
  wrong_deflated.crc32 = 0;
  EXPECT_EQ(read_error(raw_zip({wrong_stored})), "zip: CRC-32 mismatch in a.txt");
  EXPECT_EQ(read_error(raw_zip({wrong_deflated})), "zip: CRC-32 mismatch in b.txt");

  // A flipped byte in stored data: same length, wrong checksum; streaming reports it too.
  auto zip = raw_zip({stored_member("c.txt", content)});
  // Past the 30-byte local header and the 5-byte name c.txt, the fourth data byte gets bit 0x20
  // flipped, leaving the length and the CRC field untouched.
  zip[30 + 5 + 3] ^= 0x20;
  Archive a = open_ok(zip);
  auto m = a.open_member(a.entries()[0]);
  ASSERT_TRUE(m.has_value());
  // The sink accepts everything, so the failure comes from the reader's own checksum.
  auto r = a.read_to(*m, [](std::span<const uint8_t>) -> Result<void> { return {}; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "zip: CRC-32 mismatch in c.txt");
}

TEST(ZipDamage, DamagedOrTruncatedArchives) {
  auto content = random_bytes(20000, 7);
  const auto good = raw_zip({deflated_member("one.bin", content), stored_member("two.txt", bytes_of("2"))});
  // The end record is 22 bytes and each central entry is 46 bytes plus a 7-byte name (one.bin,
  // two.txt), so the directory starts 22 + 53 + 53 = 128 bytes before the end.
  const size_t cd_offset = good.size() - 22 - (46 + 7) - (46 + 7);
  // two.txt's local header follows one.bin's 30-byte header, 7-byte name and deflated data.
  const size_t two_local = 30 + 7 + raw_deflate(content).size();

  // The damage offsets follow the end record counted from the file end: size-18 is the disk
  // number, size-14 and size-12 the entry counts, size-3 the top byte of the directory offset; in
  // two.txt's central entry, +20 and +42 start the compressed size and local header offset, +3
  // reaching their top byte.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string open_error;    // from Archive::open_memory, or empty
    std::string member_error;  // from reading "two.txt" when the archive opens
  } cases[] = {
      {"cut in half", [](auto& z) { z.resize(z.size() / 2); }, "zip: not a ZIP archive (no end of central directory)",
       ""},
      {"last byte missing", [](auto& z) { z.pop_back(); }, "zip: not a ZIP archive (no end of central directory)", ""},
      {"empty", [](auto& z) { z.clear(); }, "zip: not a ZIP archive (no end of central directory)", ""},
      {"central directory offset past its end", [](auto& z) { z[z.size() - 3] = 0x7F; },
       "zip: damaged central directory", ""},
      {"central signature broken", [&](auto& z) { z[cd_offset] = 'X'; }, "zip: damaged central directory", ""},
      {"count larger than the directory", [](auto& z) { z[z.size() - 14] = z[z.size() - 12] = 200; },
       "zip: damaged central directory", ""},
      {"split archive", [](auto& z) { z[z.size() - 18] = 1; },
       "zip: archives split over several disks are not supported", ""},
      {"local signature broken", [&](auto& z) { z[two_local] = 'X'; }, "", "zip: damaged local header of two.txt"},
      {"local header offset past the end", [&](auto& z) { z[cd_offset + 46 + 7 + 42 + 3] = 0x7F; }, "",
       "zip: damaged local header of two.txt"},
      {"compressed size past the end", [&](auto& z) { z[cd_offset + 46 + 7 + 20 + 3] = 0x7F; }, "",
       "zip: member two.txt runs past the end of the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy of the good archive.
    auto zip = good;
    c.damage(zip);
    auto a = Archive::open_memory(zip);
    // Damage found at open ends the case; otherwise the archive must open and the damage surface
    // only when two.txt is read.
    if (!c.open_error.empty()) {
      ASSERT_FALSE(a.has_value());
      EXPECT_EQ(a.error().text(), c.open_error);
      continue;
    }
    ASSERT_TRUE(a.has_value()) << a.error().text();
    const Entry* e = a->find("two.txt");
    ASSERT_NE(e, nullptr);
    auto r = read_member(*a, *e);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.member_error);
  }
}

TEST(ZipDamage, DamagedDeflateData) {
  auto content = random_bytes(3000, 3);
  RawMember garbage = deflated_member("g.bin", content);
  garbage.data.assign(garbage.data.size(), 0xFF);  // block type 3 does not exist
  RawMember cut = deflated_member("cut.bin", content);
  // Half of the deflate stream: inflation runs out of input rather than meeting bad data, which
  // has its own message.
  cut.data.resize(cut.data.size() / 2);
  EXPECT_EQ(read_error(raw_zip({garbage})), "zip: damaged compressed data in g.bin");
  EXPECT_EQ(read_error(raw_zip({cut})), "zip: compressed data of cut.bin ends early");
}

TEST(ZipZip64, CentralDirectoryFieldsAndEndRecords) {
  auto content = random_bytes(70000, 11);
  RawMember a64 = deflated_member("big.bin", content);
  a64.zip64 = true;
  RawMember b64 = stored_member("small.txt", bytes_of("small"));
  b64.zip64 = true;
  Archive a = open_ok(raw_zip({a64, b64}));
  ASSERT_EQ(a.entries().size(), 2u);
  EXPECT_EQ(a.entries()[0].uncompressed_size, content.size());
  // big.bin's local record is a 30-byte header, the 7-byte name, a 20-byte ZIP64 extra field
  // (4-byte header plus two 8-byte sizes) and its data; small.txt's offset must equal that sum.
  EXPECT_EQ(a.entries()[1].local_header_offset, 30 + 7 + 20 + a64.data.size());
  auto big = read_member(a, *a.find("big.bin"));
  ASSERT_TRUE(big.has_value()) << big.error().text();
  EXPECT_EQ(*big, content);
  auto small = read_member(a, *a.find("small.txt"));
  ASSERT_TRUE(small.has_value()) << small.error().text();
  EXPECT_EQ(std::string(small->begin(), small->end()), "small");
}

// Members that share compressed data, or whose local header names another member, are
// how a small archive is made to decompress to a huge size: refused when the archive
// opens, naming the member.
TEST(ZipLayout, OverlappingMembersAndOtherLocalNamesAreRefused) {
  // 1 MiB of zeros deflates to a small record, so entries sharing it would expand far beyond the
  // archive's size.
  const auto zeros = std::vector<uint8_t>(1 << 20, 0);
  RawMember inner = stored_member("b.txt", bytes_of("inner"));
  // outer's stored data is inner's complete local record, header and all.
  RawMember outer = stored_member("a.bin", local_record(inner));  // a.bin's data holds b.txt
  // 35 for a.bin: the 30-byte local header plus the 5-byte name, where outer's data and so inner's
  // record begin.
  inner.shares_offset = 30 + outer.name.size();
  RawMember first = deflated_member("a.bin", zeros);
  RawMember second = first;
  second.name = "b.bin";
  // Offset 0 is first's local record, so b.bin points at a header that names a.bin.
  second.shares_offset = 0;
  RawMember again = first;
  // Same name and same offset: still refused as an overlap, not taken as a harmless duplicate.
  again.shares_offset = 0;
  RawMember renamed = stored_member("logo.svg", bytes_of("<svg/>"));
  // The central directory says logo.svg while the local header says other.svg.
  renamed.local_name = "other.svg";

  struct Case {
    const char* what;
    std::vector<RawMember> members;
    std::string text;
  } cases[] = {
      {"one member's data holds another", {outer, inner}, "zip: member a.bin overlaps member b.txt"},
      {"two names, one local record", {first, second}, "zip: member b.bin is named a.bin in its local header"},
      {"one name twice at one offset", {first, again}, "zip: member a.bin overlaps member a.bin"},
      {"local header names another file", {renamed}, "zip: member logo.svg is named other.svg in its local header"},
  };
  // Every case fails at open, so none of these archives yields a member.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Archive::open_memory(raw_zip(c.members));
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().text(), c.text);
  }
}

// Data in front of the archive, offsets not adjusted (what `cat stub archive.zip` makes):
// the directory is found from the end record, for the plain and the ZIP64 layout.
TEST(ZipLayout, DataPrependedToTheArchiveIsSkipped) {
  auto content = random_bytes(5000, 3);
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
    RawMember one = deflated_member("one.bin", content);
    RawMember two = stored_member("two.txt", bytes_of("two"));
    one.zip64 = two.zip64 = zip64;
    auto zip = raw_zip({one, two});
    // Every offset stored in the archive is now 4099 bytes short of the true position, and both
    // members must still read back.
    std::vector<uint8_t> stub = random_bytes(4099, 8);
    zip.insert(zip.begin(), stub.begin(), stub.end());
    Archive a = open_ok(zip);
    ASSERT_EQ(a.entries().size(), 2u);
    auto r = read_member(a, *a.find("one.bin"));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, content);
    r = read_member(a, *a.find("two.txt"));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(std::string(r->begin(), r->end()), "two");
  }
}

// The archive with `comment` as its archive comment (raw_zip writes none).
std::vector<uint8_t> with_comment(std::vector<uint8_t> zip, std::span<const uint8_t> comment) {
  // The archive ends with the end record's 2-byte little-endian comment length, zero as built; the
  // comment goes after it.
  zip[zip.size() - 2] = static_cast<uint8_t>(comment.size());
  zip[zip.size() - 1] = static_cast<uint8_t>(comment.size() >> 8);
  zip.insert(zip.end(), comment.begin(), comment.end());
  return zip;
}

// Only the last end record counts. When its comment runs past the end of the file the
// archive is refused: reading an earlier record instead (or a record found inside the
// comment) gave archives whose members depended on the reader.
TEST(ZipEndRecord, OnlyTheLastRecordCountsAndItsCommentMustFit) {
  const auto outer = raw_zip({stored_member("file", bytes_of("four"))});
  const auto inner = raw_zip({stored_member("FILE", bytes_of("1"))});
  // An end signature in the comment with nothing but its comment length after it (0xFFFF,
  // which cannot fit): taken at face value it describes an empty archive.
  std::vector<uint8_t> fake = {'P', 'K', 5, 6};
  // 16 zero bytes fill the record up to its comment length, 22 bytes in all with the signature and
  // length.
  fake.resize(fake.size() + 16, 0);
  // A comment length of 65535, which the remaining bytes cannot hold.
  fake.insert(fake.end(), {0xFF, 0xFF});
  auto truncated = inner;  // the second record promises a comment the file does not hold
  // inner's end record, last in the file once appended, now claims a 10-byte comment with no bytes
  // after it.
  truncated[truncated.size() - 2] = 10;
  const auto words = bytes_of("Brand package, made for Northwind");

  struct Case {
    const char* what;
    std::vector<uint8_t> zip;
    std::string members;  // "name=content ...", or the error text
  } cases[] = {
      {"a plain comment", with_comment(outer, words), "file=four"},
      {"an end signature inside the comment", with_comment(outer, fake),
       "zip: damaged end of central directory (its comment runs past the end of the archive)"},
      {"a second archive as the comment", with_comment(outer, inner), "FILE=1"},
      {"a second archive whose comment is cut off", with_comment(outer, truncated),
       "zip: damaged end of central directory (its comment runs past the end of the archive)"},
  };
  // In the second-archive case inner's end record is last and intact, so its directory is read
  // with outer's bytes before it, giving FILE=1 rather than file=four.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Archive::open_memory(c.zip);
    std::string got;
    if (!a) got = a.error().text();
    for (size_t i = 0; a && i < a->entries().size(); ++i) {
      auto r = read_member(*a, a->entries()[i]);
      // Entries are joined as name=content, or name=error text when a read fails, so one string
      // covers both outcomes.
      got += (i ? " " : "") + a->entries()[i].name + "=" + (r ? std::string(r->begin(), r->end()) : r.error().text());
    }
    EXPECT_EQ(got, c.members);
  }
}

TEST(ZipStreaming, PiecesAreBoundedAndSinkErrorsPassThrough) {
  // 3 MiB of random data, deflated, so the reader hands it on in several pieces.
  auto content = random_bytes(3 << 20, 5);
  Archive a = open_ok(raw_zip({deflated_member("m.bin", content)}));
  auto m = a.open_member(a.entries()[0]);
  ASSERT_TRUE(m.has_value());
  std::vector<uint8_t> got;
  size_t largest = 0;
  auto r = a.read_to(*m, [&](std::span<const uint8_t> piece) -> Result<void> {
    largest = std::max(largest, piece.size());
    got.insert(got.end(), piece.begin(), piece.end());
    return {};
  });
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(got, content);
  // Each piece is at most 1 MiB, so the 3 MiB member arrives in at least three calls.
  EXPECT_LE(largest, size_t{1} << 20);

  int calls = 0;
  r = a.read_to(*m, [&](std::span<const uint8_t>) -> Result<void> {
    // Failing on the second piece: the sink's error text comes back unchanged and reading stops,
    // so calls stays at 2.
    if (++calls == 2) return fail("disk full");
    return {};
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "disk full");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velmora::package::zip
