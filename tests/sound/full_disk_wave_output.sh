#!/bin/bash
# Runs the WAV output's full-disk case of the music test on a 64 KB tmpfs holding a 16 KB
# filler file. usage: full_disk_wave_output.sh WINE_DIR RUNNER TEST.exe DIR
# Exits 77 (skipped) where this machine does not let the test mount one.
set -uo pipefail
DIR="$1"; RUNNER="$2"; EXE="$3"; DISK="$4"
mkdir -p "$DISK"
mountpoint -q "$DISK" && umount "$DISK"
mount -t tmpfs -o size=64k tmpfs "$DISK" 2>/dev/null || { echo "no tmpfs mount here: skipped"; exit 77; }
trap 'umount "$DISK"' EXIT
head -c 16384 /dev/zero >"$DISK/filler"
QUELT_FULL_DISK_DIR="$DISK" "$RUNNER" "$DIR" "$EXE" --gtest_filter='MusicFullDisk.*'
