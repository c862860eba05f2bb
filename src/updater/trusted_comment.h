// What a release's signature vouches for besides its bytes: the version and the platform
// named in the minisign trusted comment, which the signature's global part binds to the
// release. An offer counts only when it agrees with them, so that an old release, or one
// built for another machine, signed in earnest, cannot be offered as something it is not.
//
// The trusted comment is a list of fields separated by blanks or tabs, each "key:value".
// It must hold `version:{version}` and `platform:{system}-{architecture}` (for instance
// "version:2.0.0 platform:linux-x86_64"), each exactly once; other fields, such as the
// `timestamp:` and `file:` that minisign writes by itself, are ignored, and so is a field
// with nothing after its colon. Keys are compared exactly ("Version:" is another key), and
// the signed version must equal the offered text byte for byte. A release is signed
// so with
//   minisign -S -s velmora.key -m velmora-2.0.0.tar.gz -t "version:2.0.0 platform:linux-x86_64"
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::updater {

struct SignedFacts {
  std::string version;
  std::string platform;
};

// The facts a trusted comment names; fails when it names no version or no platform, or
// names either more than once.
Result<SignedFacts> read_trusted_comment(std::string_view comment);

// Whether an offer of `offered` for `platform` agrees with what was signed and is newer
// than `current` by the signed version. The failure texts say which of them differs.
Result<void> offer_agrees(const SignedFacts& signed_facts, std::string_view offered, std::string_view platform,
                          std::string_view current);

}  // namespace velmora::updater
