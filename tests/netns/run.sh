#!/usr/bin/env bash
# Credentials and another machine: the tests that show that no password or token travels
# in clear to a host other than this computer's loopback names, run once more in a network
# namespace of their own. There the stand-in for the other host has an address outside
# the loopback range (192.0.2.10, a documentation address, on the namespace's own lo), as
# a mistyped or hostile server address would have. The namespace has no other interface:
# nothing sent to that address can leave the machine.
#
# usage: run.sh BUILD_DIR. Needs root and network namespaces; without them it says why
# and exits 77, which ctest reports as skipped.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
tests="$build/tests/online_tests"  # the account, sync and HTTP client tests
[ -x "$tests" ] || { echo "netns: $tests missing; build first" >&2; exit 1; }
filter='AccountService.CredentialsAreNotSentInClearToAnotherHost'
filter+=':AccountServiceTls.RedirectsToPlainHttpAreNotFollowed'
filter+=':HttpClient.LoopbackAddressesAreReachedPastAnyProxy'

if [ "${2:-}" != "--in-namespace" ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "netns: skipped: needs root (network namespace)"; exit 77; fi
  for tool in unshare ip; do
    command -v "$tool" >/dev/null || { echo "netns: $tool missing (scripts/install-deps)" >&2; exit 1; }
  done
  if ! unshare -n true 2>/dev/null; then echo "netns: skipped: no network namespace can be made here"; exit 77; fi
  exec unshare -n "$0" "$build" --in-namespace
fi

ip link set lo up
ip addr add 192.0.2.10/32 dev lo
# A filter that matches fewer tests than it names would pass on nothing.
listed=$("$tests" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
[ "$listed" -eq 3 ] || { echo "netns: the filter names 3 tests, $listed exist" >&2; exit 1; }
VELMORA_TEST_FOREIGN_ADDRESS=192.0.2.10 exec "$tests" --gtest_filter="$filter"
