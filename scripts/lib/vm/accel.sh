# shellcheck shell=bash
# The test machine's accelerator, chosen from what scripts/vm saw: a pure function, so the
# choice can be tested as a table (tests/scripts/vm_accel_test.sh) without a machine.
# Sourced by scripts/vm.

# cds_vm_choose_accel QEMU DEVICE KVM FORCED
#   QEMU    found | missing          the QEMU binary
#   DEVICE  usable | absent          the KVM device node (present and writable)
#   KVM     untried | works | fails  what a boot with KVM showed, in this run or an earlier
#                                    one on the same host boot
#   FORCED  "" | kvm | tcg           CDS_VM_ACCEL
# Prints one line: the accelerator of the next boot (kvm or tcg), or none when no machine
# can boot, then why. Returns 2 for an argument it does not know.
#   cds_vm_choose_accel found usable fails ""   ->  tcg KVM could not boot the machine
cds_vm_choose_accel() {
  local qemu=$1 device=$2 kvm=$3 forced=$4
  [[ $qemu =~ ^(found|missing)$ && $device =~ ^(usable|absent)$ &&
    $kvm =~ ^(untried|works|fails)$ && $forced =~ ^(kvm|tcg)?$ ]] || return 2
  if [ "$qemu" = missing ]; then
    echo "none QEMU is not installed"
  elif [ "$forced" = tcg ]; then
    echo "tcg forced by CDS_VM_ACCEL"
  elif [ "$device" = absent ]; then
    if [ "$forced" = kvm ]; then
      echo "none KVM is forced by CDS_VM_ACCEL and there is no usable KVM device"
    else
      echo "tcg no usable KVM device"
    fi
  elif [ "$kvm" = fails ]; then
    if [ "$forced" = kvm ]; then
      echo "none KVM is forced by CDS_VM_ACCEL and could not boot the machine"
    else
      echo "tcg KVM could not boot the machine"
    fi
  else
    echo "kvm${forced:+ forced by CDS_VM_ACCEL}"
  fi
}
