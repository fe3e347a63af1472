# Sourced by the scripts that run programs on a virtual X display of their
# own. start_x_display WORK SCREEN starts Xvfb (which picks a free display and
# tells it) and openbox, when it is installed, with their logs in WORK;
# exports DISPLAY and adds their process ids to the caller's array `pids`,
# which the caller's clean-up ends. Returns non-zero, with the reason on
# standard error, when a part did not come up within 30 seconds.

x_display_wait() {
    local until=$((SECONDS + 30))
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.1
    done
}

x_display_wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

start_x_display() {
    local work=$1 screen=$2
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    pids+=($!)
    if ! x_display_wait test -s "$work/display"; then
        echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
        return 1
    fi
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    command -v openbox > /dev/null || return 0
    openbox > "$work/openbox.log" 2>&1 &
    pids+=($!)
    # Up once it has claimed the screen; without xprop to ask, a moment.
    if ! command -v xprop > /dev/null; then
        sleep 1
    elif ! x_display_wait x_display_wm_ready; then
        echo "openbox did not start: $(cat "$work/openbox.log")" >&2
        return 1
    fi
}
