#!/usr/bin/env bash
# The test machine's choice of accelerator (scripts/lib/vm/accel.sh) for each thing the
# probe of scripts/vm can see: QEMU there or not, the KVM device usable or not, what a
# boot with KVM showed, and CDS_VM_ACCEL.
#   vm_accel_test.sh ACCEL_SH
set -euo pipefail
# shellcheck source=/dev/null
source "${1:?usage: vm_accel_test.sh ACCEL_SH}"

# QEMU, device, KVM boot, CDS_VM_ACCEL (- for unset), then the line expected, or "status 2".
cases=(
  "found   usable   works   -   kvm"
  "found   usable   untried -   kvm"
  "found   usable   fails   -   tcg KVM could not boot the machine"
  "found   absent   untried -   tcg no usable KVM device"
  "found   absent   fails   -   tcg no usable KVM device"
  "missing usable   untried -   none QEMU is not installed"
  "missing absent   untried tcg none QEMU is not installed"
  "found   usable   works   tcg tcg forced by CDS_VM_ACCEL"
  "found   usable   fails   tcg tcg forced by CDS_VM_ACCEL"
  "found   usable   untried kvm kvm forced by CDS_VM_ACCEL"
  "found   usable   fails   kvm none KVM is forced by CDS_VM_ACCEL and could not boot the machine"
  "found   absent   untried kvm none KVM is forced by CDS_VM_ACCEL and there is no usable KVM device"
  "found   usable   untried hvf status 2"
  "found   usable   maybe   -   status 2"
  "found   /dev/kvm untried -   status 2"
)

passed=0 failed=0
for row in "${cases[@]}"; do
  read -r qemu device kvm forced expected <<<"$row"
  [ "$forced" != - ] || forced=""
  status=0
  got=$(cds_vm_choose_accel "$qemu" "$device" "$kvm" "$forced") || status=$?
  [ $status -eq 0 ] || got="status $status"
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: QEMU $qemu, device $device, KVM $kvm, forced '$forced': got '$got', want '$expected'"
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
