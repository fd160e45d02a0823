#!/usr/bin/env bash
# The Windows suite's Wine: one throwaway prefix per test run, with test drives mapped to folders.
#
#   wine_prefix.sh setup PREFIX DRIVES_DIR LETTER:TYPE:LABEL[:SIZE]...
#   wine_prefix.sh cleanup PREFIX DRIVES_DIR
#
# TYPE is a Wine drive type ("floppy" for a removable drive, "hd" for a fixed one); LABEL may be
# empty. Each drive is the folder DRIVES_DIR/LETTER; with a SIZE ("256k") that folder is a tmpfs of
# that size, a small disk for the tests to fill (mounted at DRIVES_DIR/LETTER.tmpfs). Mounting needs root: without it the drive is a plain
# folder, and the tests that need a small disk skip. setup leaves a persistent wineserver running
# so that every test's Wine process starts quickly; cleanup ends it and unmounts the small disks.
set -euo pipefail

action=$1 prefix=$2 drives=$3
shift 3
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

end_server() {
    if [[ -d $prefix ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
}

# The small disks of an earlier run; rm -rf cannot remove a mount point.
unmount_drives() {
    local folder
    for folder in "$drives"/*/; do
        if [[ -d $folder ]] && mountpoint -q "$folder"; then umount "$folder" || true; fi
    done
}

case $action in
setup)
    start=$SECONDS
    # A run that was interrupted may have left its server behind.
    end_server
    unmount_drives
    rm -rf "$prefix" "$drives"
    mkdir -p "$(dirname "$prefix")" "$drives"

    # No windows while the prefix is made. No waiting for this first server to go idle (seconds):
    # the restart below ends it.
    DISPLAY= wineboot -i </dev/null >/dev/null 2>&1

    for spec in "$@"; do
        IFS=: read -r letter type label size <<<"$spec"
        letter=${letter,,}
        if [[ -n $size ]]; then
            # Wine reports a folder that is a mount point as a reparse point (0x410), as it does a
            # link: the drive is a folder inside the tmpfs, not its root.
            mkdir -p "$drives/$letter.tmpfs"
            if mount -t tmpfs -o "size=$size" tmpfs "$drives/$letter.tmpfs" 2>/dev/null; then
                mkdir "$drives/$letter.tmpfs/drive"
                ln -s "$letter.tmpfs/drive" "$drives/$letter"
            else
                echo "Drive ${letter^^}: is a plain folder: mounting a $size tmpfs needs root" >&2
            fi
        fi
        mkdir -p "$drives/$letter"
        ln -sfn "$drives/$letter" "$prefix/dosdevices/$letter:"
        if [[ -n $label ]]; then printf '%s\n' "$label" >"$drives/$letter/.windows-label"; fi
        DISPLAY= wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f </dev/null >/dev/null 2>&1
    done
    # The product targets Windows 10 and later; a new prefix reports Windows 7.
    DISPLAY= wine winecfg /v win10 </dev/null >/dev/null 2>&1

    # The mount manager reads drive types and labels when it starts: restart the server, this
    # time as the persistent one. Then start Wine's services and desktop here: started by the
    # first test they would hold CTest's output open until cleanup, and CTest would wait for
    # them. The desktop keeps the display it starts with, so this runs with the caller's
    # DISPLAY (none: no windows at all).
    end_server
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    echo "Wine prefix ready in $((SECONDS - start)) s: $prefix"
    ;;
cleanup)
    # The prefix and the drives stay for a look after a failure (the small disks' contents go
    # with their mounts); the next setup replaces them.
    end_server
    unmount_drives
    ;;
*)
    echo "usage: $0 setup|cleanup PREFIX DRIVES_DIR [LETTER:TYPE:LABEL...]" >&2
    exit 2
    ;;
esac
