#!/usr/bin/env bash
# The UI suite's session: a virtual X display on a free display number and a throwaway Wine prefix
# whose desktop lives on that display.
#
#   ui_session.sh setup DIR          starts both; leaves a persistent wineserver running
#   ui_session.sh run DIR PROGRAM... runs a Windows program in the session (exit status passed on)
#   ui_session.sh cleanup DIR        ends the wineserver and the display
#
# DIR holds the prefix, the display number, the display's process id and its log; screenshots go to
# DIR/shots. The prefix has a removable test drive R: (BRISTEST) on DIR/drives/r, which programs
# find in BRISVALE_UI_DRIVE.
set -euo pipefail

action=$1 dir=$2
shift 2
export WINEPREFIX=$dir/prefix WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

end_session() {
    if [[ -d $WINEPREFIX ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    if [[ -f $dir/xvfb.pid ]]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid"
    fi
}

case $action in
setup)
    start=$SECONDS
    # A run that was interrupted may have left its session behind.
    end_session
    rm -rf "$dir"
    mkdir -p "$dir/shots"

    # Xvfb picks a free display number itself and writes it to the descriptor it is given.
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
        [[ -s $dir/display ]] && break
        sleep 0.1
    done
    [[ -s $dir/display ]] || { echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
    display=:$(tr -d '[:space:]' <"$dir/display")

    # No windows while the prefix is made; then Windows 10, as the product targets.
    DISPLAY= wineboot -i </dev/null >/dev/null 2>&1
    DISPLAY= wine winecfg /v win10 </dev/null >/dev/null 2>&1
    # A removable test drive R: labelled BRISTEST, on a folder of the session's (read by the mount
    # manager when the server starts again below).
    mkdir -p "$dir/drives/r"
    printf 'BRISTEST\n' >"$dir/drives/r/.windows-label"
    ln -sfn "$dir/drives/r" "$WINEPREFIX/dosdevices/r:"
    DISPLAY= wine reg add 'HKLM\Software\Wine\Drives' /v r: /d floppy /f </dev/null >/dev/null 2>&1
    # Windows inside one virtual desktop that Wine draws itself, frames included: with no window
    # manager on the display, every hidden or destroyed X window would cost a 2-second wait.
    DISPLAY= wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    DISPLAY= wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1600x1200 /f </dev/null >/dev/null 2>&1
    # But not for the end-to-end program, which may see Explorer restarted (the folder tool's Restart
    # Explorer), whose process also draws that desktop. Its windows stand on the display itself (a
    # desktop of another name, with no size of its own), where ending Explorer leaves them be.
    DISPLAY= wine reg add 'HKCU\Software\Wine\AppDefaults\ui_end_to_end_tests.exe\Explorer' /v Desktop /d Display /f \
        </dev/null >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true

    # The persistent server, and Wine's desktop process started here on the session's display:
    # started by the first test it would hold CTest's output open until cleanup.
    wineserver -p </dev/null >/dev/null 2>&1
    DISPLAY=$display wine cmd /c exit </dev/null >/dev/null 2>&1
    echo "UI session ready in $((SECONDS - start)) s: display $display, prefix $WINEPREFIX"
    ;;
run)
    display=:$(tr -d '[:space:]' <"$dir/display")
    shots=$dir/shots
    # Wine shows the host's root as drive Z:.
    export DISPLAY=$display BRISVALE_UI_SHOTS="Z:${shots//\//\\}" BRISVALE_UI_DRIVE=R
    # The output goes through a file: a program the test starts (an Explorer started again after a
    # restart) inherits it and would hold CTest's pipe open long after the test has ended.
    output=$(mktemp)
    status=0
    wine "$@" >"$output" 2>&1 || status=$?
    cat "$output"
    rm -f "$output"
    exit $status
    ;;
cleanup)
    # The prefix and the screenshots stay for a look; the next setup replaces them.
    end_session
    ;;
*)
    echo "usage: $0 setup|run|cleanup DIR [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac
