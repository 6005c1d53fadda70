#!/usr/bin/env bash
# Windows builds interrupted at random moments near their end, under Wine:
# each replaces an OUT with a century of days (--force) and gets one signal
# at a random moment from when its temporary file is nearly written until a
# little past the time a build takes to end. Wine turns INT into Ctrl-C; it
# gives TERM and HUP no handler, so they end the process as a kill does.
# Every run must end within 15 s of its signal, leave no temporary file, and
# leave OUT as it was or complete; a run whose OUT is the old one must not
# exit 0.
#
#   tests/wine_interrupts.sh [-k] QUELLAR_DB_EXE RUNS [SIGNAL...]
#
# RUNS builds for each SIGNAL (default: INT TERM HUP), the signals' runs side
# by side. Prints one line per signal: runs, hangs, leftovers, bad OUT, and
# how the runs ended; exits 1 if any run hung, left a file or a bad OUT.
# With -k a file left by a signal that kills (TERM, HUP) is counted but
# fails nothing: a kill between the clearing of the deletion mark and the
# rename leaves it, as the manual says, and a short run that must pass
# every time cannot demand that none lands there.
# Uses WINEPREFIX as it is, or a prefix of its own when none is set.
set -euo pipefail
kills_may_leave=
if [ "${1:-}" = -k ]; then
    kills_may_leave=yes
    shift
fi
[ $# -ge 2 ] || {
    echo "usage: $0 [-k] QUELLAR_DB_EXE RUNS [SIGNAL...]" >&2
    exit 2
}
exe=$(realpath "$1")
runs=$2
shift 2
signals=("$@")
[ ${#signals[@]} -gt 0 ] || signals=(INT TERM HUP)

work=$(mktemp -d)
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/prefix WINEDEBUG=-all
    own_prefix=yes
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
fi
cleanup() {
    [ -z "$own_prefix" ] || wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

range=(--synthetic --from 1950-01-01 --to 2049-12-31)
records=36525
full=$((records * 518))
nearly=$((full * 9 / 10))

now_us() {
    echo $(($(date +%s%N) / 1000))
}

# Whether process `pid`, a child of this shell, still runs (a zombie has
# ended).
running() {
    local state
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || return 1
    [ "$state" != Z ]
}

# The size of the temporary file in `dir`, 0 while there is none.
temp_size() {
    local f
    for f in "$1"/.quellar-db-build-*; do
        [ -e "$f" ] && stat -c %s "$f" 2>/dev/null && return
    done
    echo 0
}

# start DIR: starts a build of OUT in DIR in the background; sets `pid`.
start() {
    (cd "$1" && exec wine "$exe" build --force "${range[@]}" out.dat </dev/null >/dev/null 2>&1) &
    pid=$!
}

# Waits in `dir` until the temporary file holds 90% of the records, or the
# build has ended.
await_nearly_written() {
    while running "$pid" && [ "$(temp_size "$1")" -lt "$nearly" ]; do
        sleep 0.002
    done
}

mkdir -p "$work/reference"
(cd "$work/reference" &&
    wine "$exe" build --synthetic --from 2000-01-01 --to 2000-01-02 old.dat &&
    wine "$exe" build "${range[@]}" complete.dat) </dev/null >/dev/null 2>&1
old=$work/reference/old.dat
complete=$work/reference/complete.dat
[ "$(stat -c %s "$complete")" = "$full" ] || {
    echo "$0: the reference build is not $full bytes" >&2
    exit 1
}

# How long a build takes from 90% written to its end, the longest of three.
tail_us=0
for i in 1 2 3; do
    dir=$work/calibrate-$i
    mkdir -p "$dir"
    cp "$old" "$dir/out.dat"
    start "$dir"
    await_nearly_written "$dir"
    seen=$(now_us)
    wait "$pid"
    took=$(($(now_us) - seen))
    [ "$took" -le "$tail_us" ] || tail_us=$took
done
# The signals fall from 90% written until a fifth past the end.
spread_us=$((tail_us * 6 / 5 + 1))
echo "a build's last tenth takes up to $((tail_us / 1000)) ms; signals spread over $((spread_us / 1000)) ms"

# soak SIGNAL: the runs for one signal; prints a line for each run that
# failed and one of figures. (Its standard error is bash's own note of each
# build a signal ended.)
soak() {
    local sig=$1 hangs=0 leftovers=0 bad=0 i dir status waited
    declare -A ended=()
    for i in $(seq "$runs"); do
        dir=$work/$sig-$i
        mkdir -p "$dir"
        cp "$old" "$dir/out.dat"
        start "$dir"
        await_nearly_written "$dir"
        local delay=$((((RANDOM << 15) | RANDOM) % spread_us))
        sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
        kill -"$sig" "$pid" 2>/dev/null || true
        waited=0
        while running "$pid" && [ "$waited" -lt 1500 ]; do
            sleep 0.01
            waited=$((waited + 1))
        done
        if running "$pid"; then
            hangs=$((hangs + 1))
            echo "SIG$sig run $i: still running 15 s after its signal"
            kill -KILL "$pid" 2>/dev/null || true
        fi
        status=0
        wait "$pid" 2>/dev/null || status=$?
        # The server removes a file marked for deletion once the process is
        # gone, which may take a moment.
        for _ in $(seq 100); do
            compgen -G "$dir/.quellar-db-build-*" >/dev/null || break
            sleep 0.05
        done
        if compgen -G "$dir/.quellar-db-build-*" >/dev/null; then
            leftovers=$((leftovers + 1))
            echo "SIG$sig run $i: left $(cd "$dir" && echo .quellar-db-build-*) (status $status)"
        fi
        local result
        if cmp -s "$dir/out.dat" "$complete"; then
            result=complete
        elif cmp -s "$dir/out.dat" "$old"; then
            result=old
            if [ "$status" -eq 0 ]; then
                bad=$((bad + 1))
                echo "SIG$sig run $i: OUT old, status 0"
            fi
        else
            result=other
            bad=$((bad + 1))
            echo "SIG$sig run $i: OUT neither old nor complete (status $status)"
        fi
        ended["status $status, OUT $result"]=$((${ended["status $status, OUT $result"]:-0} + 1))
        rm -rf "$dir"
    done
    local how="" key
    for key in "${!ended[@]}"; do
        how+="; ${ended[$key]} $key"
    done
    echo "SIG$sig: $runs runs, $hangs hangs, $leftovers leftovers, $bad bad OUT$how"
    [ -z "$kills_may_leave" ] || [ "$sig" = INT ] || leftovers=0
    [ $((hangs + leftovers + bad)) -eq 0 ]
}

failed=
pids=()
for sig in "${signals[@]}"; do
    soak "$sig" >"$work/$sig.result" 2>/dev/null &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=yes
    cat "$work/${signals[$i]}.result"
done
[ -z "$failed" ]
