# shellcheck shell=bash
# Sourced by the stages of scripts/test that run in the test machine.

# cds_vm_check ROOT TESTS: boots the test machine once (scripts/vm --check) and prints how
# it booted; where no machine can boot here, prints that TESTS are SKIPPED and why, and fails.
cds_vm_check() {
  local root=$1 tests=$2 verdict
  if verdict=$("$root/scripts/vm" --check); then
    echo "$verdict"
    return 0
  fi
  verdict=${verdict#scripts/vm: }
  echo "SKIPPED: $tests, since ${verdict:-scripts/vm --check failed}"
  return 1
}
