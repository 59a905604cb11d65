#!/usr/bin/env bash
# The benches end saying what they could not do: a timelapse and a stack whose output a full disk
# refuses end with the screen's words and leave no cut-off file; a frame the program refuses as
# too large, first in name order, is left out rather than ending the timelapse bench; a symlink
# loop among the frames is passed by, named, and ends no bench. A full disk is a real one, a
# small tmpfs: without root those checks are skipped (exit 77).
# usage: refusals-test.sh TIMELAPSE_BENCH STACK_BENCH ALIGN_BENCH
# The stack bench runs on one thread: these checks want its refusals, not its speed, and OpenCV's
# pool, which ThreadSanitizer cannot see into, slows a sanitizer build's run past ctest's bound.
set -u
timelapse=$1 stack=$2 align=$3
# A tree where only some targets were built may lack the benches.
for bench in "$timelapse" "$stack" "$align"; do
    if [ ! -x "$bench" ]; then
        echo "$bench is not built in this tree: skipped"
        exit 77
    fi
done
work=$(mktemp -d)
disk=$work/disk
cleanup() { mountpoint -q "$disk" && umount "$disk"; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$disk"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
fill() { rm -f "$disk"/ballast; dd if=/dev/zero of="$disk/ballast" bs=4k >/dev/null 2>&1; }

# Frames: a few star fields.
"$timelapse" generate "$work/frames" --frames 3 --size 320x180 >/dev/null || exit 1
"$align" generate "$work/stack" --size 640x400 --density medium --frames 3 >/dev/null 2>&1 || exit 1

# A symlink loop named like a frame: each bench names it, passes it by and works on the others.
for folder in frames stack; do
    ln -s loop.png "$work/$folder/loop.png"
done
out=$("$timelapse" "$work/frames" --out "$work/loop.mp4" --size hd 2>&1)
status=$?
[ $status -eq 0 ] || fail "timelapse beside a symlink loop ended $status: $out"
grep -q "^passed by .*loop.png: Too many levels of symbolic links" <<<"$out" ||
    fail "timelapse did not name the loop: $out"
out=$("$align" "$work/stack" --detector stars --json "$work/align.json" 2>&1)
status=$?
[ $status -eq 0 ] || fail "align beside a symlink loop ended $status: $out"
grep -q "^passed by .*loop.png" <<<"$out" || fail "align did not name the loop: $out"
out=$(ORBISCRIBE_DOCUMENTS="$work/documents" QT_QPA_PLATFORM=offscreen \
    "$stack" "$work/stack" --out "$work/loop.tif" --threads 1 2>&1)
status=$?
[ $status -eq 0 ] || fail "stack beside a symlink loop ended $status: $out"
grep -q "^passed by .*loop.png" <<<"$out" || fail "stack did not name the loop: $out"
rm -f "$work/frames/loop.png" "$work/stack/loop.png"

if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
    echo "no tmpfs for a full disk (needs root): skipped"
    exit 77
fi
# A JPEG of 200 bytes declaring 65500 x 65500 pixels.
printf '\xff\xd8\xff\xc0\x00\x11\x08\xff\xdc\xff\xdc\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9' \
    >"$work/frames/a-declares-65500x65500.jpg"

# The refused frame first: the video is made of the others.
out=$("$timelapse" "$work/frames" --out "$work/video.mp4" --size hd 2>&1)
status=$?
[ $status -eq 0 ] || fail "timelapse with a refused first frame ended $status: $out"
grep -q "3 frames" <<<"$(grep '^ours ' <<<"$out" | tail -1)" || fail "video of 3 frames: $out"

# Onto a full disk, from the start and part way.
for room in 0 48; do
    fill
    [ $room -gt 0 ] && rm -f "$disk/ballast" && dd if=/dev/zero of="$disk/ballast" bs=1k \
        count=$(( $(df -k --output=avail "$disk" | tail -1) - room )) >/dev/null 2>&1
    out=$("$timelapse" "$work/frames" --out "$disk/video.mp4" --size hd 2>&1)
    status=$?
    # The last words: the reason, then the frames left out (the refused one), as the screen.
    said=$(sed -n '/^the pipeline failed: /,$p' <<<"$out")
    [ $status -eq 1 ] || fail "timelapse onto a full disk ($room KB free) ended $status"
    [[ $said == "the pipeline failed: The timelapse could not be written in "*": the disk is full."* ]] ||
        fail "timelapse onto a full disk ($room KB free) ended: $out"
    left=$(find "$disk" -type f ! -name ballast)
    [ -z "$left" ] || fail "timelapse left behind: $left"
done

fill
out=$(ORBISCRIBE_DOCUMENTS="$work/documents" QT_QPA_PLATFORM=offscreen \
    "$stack" "$work/stack" --out "$disk/stack.tif" --threads 1 2>&1)
status=$?
last=$(tail -1 <<<"$out")
[ $status -eq 1 ] || fail "stack onto a full disk ended $status"
[[ $last == "the stack could not be written to "*"stack.tif"*": the disk is full" ]] ||
    fail "stack onto a full disk ended: $last"
[ ! -e "$disk/stack.tif" ] || fail "a cut-off stack.tif was left"
exit $failed
