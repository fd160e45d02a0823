#!/usr/bin/env bash
# The Windows suite's Wine: one throwaway prefix per test run, with test drives mapped to folders.
#
#   wine_prefix.sh setup PREFIX DRIVES_DIR LETTER:TYPE:LABEL...
#   wine_prefix.sh cleanup PREFIX DRIVES_DIR
#
# TYPE is a Wine drive type ("floppy" for a removable drive, "hd" for a fixed one); LABEL may be
# empty. Each drive is the folder DRIVES_DIR/LETTER. setup leaves a persistent wineserver running
# so that every test's Wine process starts quickly; cleanup ends it.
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

case $action in
setup)
    start=$SECONDS
    # A run that was interrupted may have left its server behind.
    end_server
    rm -rf "$prefix" "$drives"
    mkdir -p "$(dirname "$prefix")" "$drives"

    # No windows while the prefix is made. No waiting for this first server to go idle (seconds):
    # the restart below ends it.
    DISPLAY= wineboot -i </dev/null >/dev/null 2>&1

    for spec in "$@"; do
        IFS=: read -r letter type label <<<"$spec"
        letter=${letter,,}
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
    # The prefix and the drives stay for a look after a failure; the next setup replaces them.
    end_server
    ;;
*)
    echo "usage: $0 setup|cleanup PREFIX DRIVES_DIR [LETTER:TYPE:LABEL...]" >&2
    exit 2
    ;;
esac
