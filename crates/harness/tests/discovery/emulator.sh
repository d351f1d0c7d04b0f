#!/bin/sh
# A stand-in for a cross build's emulator (CROSSCOMPILING_EMULATOR): appends each command it is given to
# the log its first argument names, then runs the command with HARNESS_FAKE_EMULATOR set, without which
# the emulated fixture refuses to run.
log=$1
shift
printf '%s\n' "$*" >> "$log"
HARNESS_FAKE_EMULATOR=1 exec "$@"
