#!/usr/bin/env bash
# velcrest-copy on the same data in one run: a few large files (throughput) and 10,000 files
# of 4 KiB.
#  - Copy against cp -a, with the peak memory of each.
#  - Test (which reads every file and its copy) against reading both trees once, with cat and
#    with tar, the faster of the two being the floor; from the page cache and, where the
#    cache can be emptied, from the disk.
#  - Copy of the 10,000 small files with 20 exclusion patterns (none of which matches them)
#    against Copy without patterns: the patterns may cost at most 5 %.
#  - Preview of PREVIEW_FILES unchanged files (100,000 of 10 bytes) against find listing both
#    trees with each file's size and time; from the page cache.
# With --share, Copy against cp -a onto a network share instead: a real sshfs share on this
# machine whose answers come DELAY ms later in each direction (tests/support/delayed-share),
# at each delay of SHARE_DELAYS_MS, on 2,000 files of 4 KiB and 2 files of 64 MiB. Needs root
# (it mounts in a mount namespace of its own), openssh-server and sshfs, and the relay
# (cmake --build build/default --target velcrest_delay_relay).
#
#   bench/copier/run.sh [--share] [work folder]
#
# The work folder (default: a new one under /var/tmp) should be on the disk to measure; it
# is removed at the end. velcrest-copy flushes the target before it reports success, so cp -a
# is timed twice: followed by `sync -f` (the same work, the fair ratio) and alone.
# Reading from the disk needs the bench's files out of the page cache: vmtouch -e does that
# for them alone (apt-get install vmtouch); without it, root empties the whole cache
# (/proc/sys/vm/drop_caches); otherwise those runs are left out.
# On a machine shared with other work, PRIORITY=-20 (as root) runs every measured command at
# that priority, so that the others weigh less on the figures.
# Environment: VELCREST_COPY (the program; default build/default/bin/velcrest-copy),
# RUNS (3), PREVIEW_FILES (100000), LARGE_FILES (4; on a share 2), LARGE_MIB (256 each; on a share 64), SMALL_FILES
# (10000; on a share 2000), PARTS ("copy test preview exclude"), PRIORITY (none), SHARE_DELAYS_MS ("0.5 2", the
# delay each way: round trips of 1 and 4 ms), VELCREST_DELAY_RELAY (the relay; default
# build/default/tests/support/velcrest_delay_relay).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
share=false
if [[ ${1:-} == --share ]]; then
    share=true
    shift
fi
copier=${VELCREST_COPY:-$root/build/default/bin/velcrest-copy}
relay=${VELCREST_DELAY_RELAY:-$root/build/default/tests/support/velcrest_delay_relay}
runs=${RUNS:-3}
if $share; then
    large_files=${LARGE_FILES:-2}
    large_mib=${LARGE_MIB:-64}
    small_files=${SMALL_FILES:-2000}
else
    large_files=${LARGE_FILES:-4}
    large_mib=${LARGE_MIB:-256}
    small_files=${SMALL_FILES:-10000}
fi
parts=${PARTS:-copy test preview exclude}
preview_files=${PREVIEW_FILES:-100000}
share_delays=${SHARE_DELAYS_MS:-0.5 2}
niced=()
[[ -n ${PRIORITY:-} ]] && niced=(nice -n "$PRIORITY")

[[ -x "$copier" ]] || {
    echo "bench: no $copier; build it: cmake --build build/default --target velcrest-copy" >&2
    exit 1
}
[[ -x /usr/bin/time ]] || { echo "bench: needs GNU time (apt-get install time)" >&2; exit 1; }
if $share; then
    [[ -x "$relay" ]] || {
        echo "bench: no $relay; build it: cmake --build build/default --target velcrest_delay_relay" >&2
        exit 1
    }
    [[ $EUID -eq 0 ]] || { echo "bench: --share needs root, to mount the share" >&2; exit 1; }
    # The share is mounted where this run alone sees it.
    if [[ -z ${VELCREST_BENCH_OWN_MOUNTS:-} ]]; then
        VELCREST_BENCH_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" --share "$@"
    fi
fi

work=${1:-$(mktemp -d /var/tmp/velcrest-bench.XXXXXX)}
mkdir -p "$work"
# A share still mounted is unmounted first, so that nothing is removed through it.
share_input=
clean_up() {
    [[ -z $share_input ]] || unmount_share || true
    rm -rf --one-file-system "$work"
}
trap clean_up EXIT

make_data() {
    echo "Making the data in $work ..." >&2
    mkdir -p "$work/src/Large" "$work/src/Small"
    for ((i = 1; i <= large_files; i++)); do
        head -c "${large_mib}M" /dev/urandom >"$work/src/Large/file$i.bin"
    done
    # 100 files a folder, as photos and documents tend to lie: f000xx into d000 and so on.
    (cd "$work/src/Small" &&
        head -c $((small_files * 4096)) /dev/urandom | split -b 4096 -a 5 -d - f &&
        for ((d = 0; d * 100 < small_files; d++)); do
            printf -v group '%03d' "$d"
            mkdir "d$group"
            mv "f$group"?? "d$group/"
        done)
    sync
}

# Runs the command under GNU time; prints "<seconds> <peak RSS in KiB>".
measure() {
    local out="$work/time.out"
    /usr/bin/time -f "%e %M" -o "$out" "${niced[@]}" "$@" >/dev/null 2>&1
    cat "$out"
}

fresh_target() {
    rm -rf "$work/dst"
    mkdir "$work/dst"
    sync
}

# shellcheck disable=SC2016 # the inner shell expands its own arguments
run_cp_sync() { measure bash -c 'cp -a "$1" "$2/" && sync -f "$2"' _ "$1" "$work/dst"; }
run_cp() { measure cp -a "$1" "$work/dst/"; }
run_velcrest() {
    printf '%s\r\n' "$1" >"$work/list.tmp"
    measure "$copier" --no-window Copy "*$work/list.tmp" "$work/dst/" /OverwriteAll /NoClose
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Twenty patterns as users write them: caches, build output, editors' and systems' leftovers.
write_patterns() {
    printf '%s\r\n' node_modules/ .cache/ '*.tmp' Thumbs.db desktop.ini .DS_Store '__pycache__/' \
        '*.pyc' .git/ '*.swp' '*~' target/ dist/ build/cache/ '*.log' '*.bak' '*.part' \
        '.venv/' 'Photos/thumbnails/' '~$*' >"$work/patterns.tmp"
}
run_velcrest_patterns() {
    printf '%s\r\n' "$1" >"$work/list.tmp"
    measure "$copier" --no-window Copy "*$work/list.tmp" "$work/dst/" /OverwriteAll /NoClose \
        "/Exclude:$work/patterns.tmp"
}

bench_exclude() {
    local folder=$1
    write_patterns
    tar cf - -C "$work/src" "$(basename "$folder")" | cat >/dev/null
    local -a plain=() patterned=()
    for ((r = 1; r <= runs; r++)); do
        local order=(velcrest velcrest_patterns)
        ((r % 2 == 0)) && order=(velcrest_patterns velcrest)
        for contender in "${order[@]}"; do
            fresh_target
            read -r seconds _ < <("run_$contender" "$folder")
            [[ "$(find "$work/dst" -type f | wc -l)" -eq "$small_files" ]] ||
                { echo "bench: $contender did not copy every file" >&2; exit 1; }
            case $contender in
            velcrest) plain+=("$seconds") ;;
            velcrest_patterns) patterned+=("$seconds") ;;
            esac
        done
    done
    local t_plain t_patterned
    t_plain=$(printf '%s\n' "${plain[@]}" | median)
    t_patterned=$(printf '%s\n' "${patterned[@]}" | median)
    awk -v n="small: $small_files x 4 KiB" -v p="$t_plain" -v q="$t_patterned" 'BEGIN {
        printf "%-26s %7.2f s | %7.2f s | %+6.1f %%\n", n, p, q, (q / p - 1) * 100
    }'
}

bench() {
    local name=$1 folder=$2 bytes=$3
    # The source is read from the page cache by every contender alike.
    tar cf - -C "$work/src" "$(basename "$folder")" | cat >/dev/null
    local -a cps=() cs=() vs=() rss_c=() rss_v=()
    for ((r = 1; r <= runs; r++)); do
        # Alternate the order so that neither side always runs on a quieter disk.
        local order=(cp_sync velcrest cp)
        ((r % 2 == 0)) && order=(velcrest cp cp_sync)
        for contender in "${order[@]}"; do
            fresh_target
            read -r seconds rss < <("run_$contender" "$folder")
            case $contender in
            cp_sync) cps+=("$seconds") rss_c+=("$rss") ;;
            cp) cs+=("$seconds") ;;
            velcrest) vs+=("$seconds") rss_v+=("$rss") ;;
            esac
        done
        [[ "$(find "$work/dst" -type f | wc -l)" -gt 0 ]] || { echo "bench: nothing copied" >&2; exit 1; }
    done
    local t_cps t_cp t_v
    t_cps=$(printf '%s\n' "${cps[@]}" | median)
    t_cp=$(printf '%s\n' "${cs[@]}" | median)
    t_v=$(printf '%s\n' "${vs[@]}" | median)
    awk -v n="$name" -v b="$bytes" -v cps="$t_cps" -v cp="$t_cp" -v v="$t_v" \
        -v rc="$(printf '%s\n' "${rss_c[@]}" | sort -n | tail -1)" \
        -v rv="$(printf '%s\n' "${rss_v[@]}" | sort -n | tail -1)" 'BEGIN {
        mib = b / 1048576
        printf "%-26s %7.2f s %8.1f MiB/s | %7.2f s %8.1f MiB/s | %5.2fx | %7.2f s  %5.2fx | %6d KiB %6d KiB\n",
            n, cps, mib / cps, v, mib / v, cps / v, cp, cp / v, rc, rv
    }'
}

# The pages of these folders' files leave the page cache; false when that cannot be done.
evict() {
    if command -v vmtouch >/dev/null; then
        vmtouch -qe "$@"
    elif [[ $EUID -eq 0 ]]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    else
        return 1
    fi
}

# Reading both trees once: every file's bytes, and no more.
run_read_cat() { measure bash -c 'find "$@" -type f -exec cat {} + >/dev/null' _ "$1" "$2"; }
# Not to /dev/null: tar then leaves the files unread.
run_read_tar() { measure bash -c 'tar -b 2048 -cf - "$@" >/dev/zero' _ "$1" "$2"; }
run_test() {
    printf '%s\r\n' "$1" >"$work/list.tmp"
    measure "$copier" --no-window Test "*$work/list.tmp" "$work/dst/" /OverwriteAll /NoClose
}

bench_test() {
    local name=$1 folder=$2 bytes=$3 cache=$4
    local copy
    copy="$work/dst/$(basename "$folder")"
    local -a ts=() cats=() tars=()
    for ((r = 1; r <= runs; r++)); do
        local order=(test read_cat read_tar)
        ((r % 2 == 0)) && order=(read_tar read_cat test)
        for contender in "${order[@]}"; do
            if [[ $cache == disk ]]; then
                evict "$folder" "$copy"
            else
                tar -b 2048 -cf - "$folder" "$copy" 2>/dev/null >/dev/zero
            fi
            local seconds rss
            if [[ $contender == test ]]; then
                read -r seconds rss < <(run_test "$folder")
            else
                read -r seconds rss < <("run_$contender" "$folder" "$copy")
            fi
            case $contender in
            test) ts+=("$seconds") ;;
            read_cat) cats+=("$seconds") ;;
            read_tar) tars+=("$seconds") ;;
            esac
        done
    done
    local t_t t_cat t_tar
    t_t=$(printf '%s\n' "${ts[@]}" | median)
    t_cat=$(printf '%s\n' "${cats[@]}" | median)
    t_tar=$(printf '%s\n' "${tars[@]}" | median)
    awk -v n="$name, $cache" -v b="$bytes" -v t="$t_t" -v c="$t_cat" -v r="$t_tar" 'BEGIN {
        floor = c < r ? c : r
        mib = 2 * b / 1048576
        printf "%-32s %7.2f s %7.2f s %7.2f s | %7.2f s %8.1f MiB/s | %5.2fx\n",
            n, c, r, floor, t, mib / t, t / floor
    }'
}

# On a share, each run copies into a new folder, so that no contender finds the share's caches
# warm; the last run's folder is removed on the server's side, which costs no round trips.
share_run=0
fresh_share_target() {
    rm -rf "$work/served/$share_run"
    share_run=$((share_run + 1))
    share_target="$work/share/$share_run"
    mkdir "$share_target"
}

run_share_cp() { measure cp -a "$1" "$share_target/"; }
run_share_velcrest() {
    printf '%s\r\n' "$1" >"$work/list.tmp"
    measure "$copier" --no-window Copy "*$work/list.tmp" "$share_target/" /OverwriteAll /NoClose
}

# Stops at a copy that left out any file: a fast run that did not do the work proves nothing.
check_share_copy() {
    local copied
    copied=$(find "$work/served/$share_run" -type f | wc -l)
    [[ $copied -eq $(find "$1" -type f | wc -l) ]] || {
        echo "bench: $2 copied $copied files of $1" >&2
        exit 1
    }
}

# Prints the medians of both contenders and the rate of each: MiB/s, or files/s when `files`
# is given.
bench_share() {
    local name=$1 folder=$2 bytes=$3 files=${4:-0}
    tar cf - -C "$work/src" "$(basename "$folder")" | cat >/dev/null
    local -a cs=() vs=()
    for ((r = 1; r <= runs; r++)); do
        local order=(cp velcrest)
        ((r % 2 == 0)) && order=(velcrest cp)
        for contender in "${order[@]}"; do
            fresh_share_target
            read -r seconds _ < <("run_share_$contender" "$folder")
            check_share_copy "$folder" "$contender"
            case $contender in
            cp) cs+=("$seconds") ;;
            velcrest) vs+=("$seconds") ;;
            esac
        done
    done
    local t_cp t_v
    t_cp=$(printf '%s\n' "${cs[@]}" | median)
    t_v=$(printf '%s\n' "${vs[@]}" | median)
    awk -v n="$name" -v b="$bytes" -v f="$files" -v cp="$t_cp" -v v="$t_v" 'BEGIN {
        amount = f > 0 ? f : b / 1048576
        unit = f > 0 ? "files/s" : "MiB/s"
        printf "%-26s %7.2f s %7.1f %-7s | %7.2f s %7.1f %-7s | %5.2fx\n",
            n, cp, amount / cp, unit, v, amount / v, unit, cp / v
    }'
}

# Mounts the served folder with the given delay each way for as long as the share's input
# stays open (the file descriptor in share_input); stops the run when it cannot.
mount_share() {
    mkdir -p "$work/served" "$work/share"
    coproc share_job {
        "$root/tests/support/delayed-share" --relay "$relay" --delay-ms "$1" \
            "$work/served" "$work/share" 2>"$work/share.log"
    }
    share_input=${share_job[1]}
    local said=
    read -r said <&"${share_job[0]}" || true
    [[ $said == ready ]] || {
        echo "bench: the share did not start: $(cat "$work/share.log")" >&2
        exit 1
    }
}

unmount_share() {
    # shellcheck disable=SC2154 # set by coproc
    local job=$share_job_PID
    exec {share_input}>&-
    share_input=
    wait "$job"
}

make_data
if $share; then
    echo "velcrest-copy against cp -a onto an sshfs share on this machine, median of $runs runs each"
    for delay in $share_delays; do
        mount_share "$delay"
        echo
        echo "round trip $(awk -v d="$delay" 'BEGIN { print 2 * d }') ms (each way $delay ms)"
        printf '%-26s %-25s | %-25s | %s\n' "data" "cp -a" "velcrest-copy" "speed-up"
        if ((large_files > 0)); then
            bench_share "large: $large_files x $large_mib MiB" "$work/src/Large" \
                $((large_files * large_mib * 1048576))
        fi
        if ((small_files > 0)); then
            bench_share "small: $small_files x 4 KiB" "$work/src/Small" $((small_files * 4096)) \
                "$small_files"
        fi
        unmount_share
    done
    echo "speed-up: cp -a's time over velcrest-copy's (above 1 is faster); target for small files:"
    echo "at least 2x at a 1 ms round trip, 3x at 4 ms"
    exit 0
fi
if [[ " $parts " == *" copy "* ]]; then
    echo "velcrest-copy against cp -a, median of $runs runs each, data in $work"
    printf '%-26s %-29s | %-29s | %-6s | %-15s | %s\n' "data" "cp -a + sync" "velcrest-copy" "ratio" \
        "cp -a alone" "peak RSS cp / velcrest-copy"
    if ((large_files > 0)); then
        bench "large: $large_files x $large_mib MiB" "$work/src/Large" $((large_files * large_mib * 1048576))
    fi
    if ((small_files > 0)); then
        bench "small: $small_files x 4 KiB" "$work/src/Small" $((small_files * 4096))
    fi
    echo "ratio: throughput of velcrest-copy over cp -a's (above 1 is faster); target 0.9x or more"
fi
if [[ " $parts " == *" exclude "* ]] && ((small_files > 0)); then
    echo
    echo "velcrest-copy Copy with 20 exclusion patterns against without, median of $runs runs each"
    printf '%-26s %-9s | %-9s | %s\n' "data" "without" "with 20" "cost"
    bench_exclude "$work/src/Small"
    echo "cost: the patterns' share of the time; target: at most +5 %"
fi
if [[ " $parts " == *" preview "* ]]; then
    echo
    echo "velcrest-copy Preview of $preview_files unchanged files against find listing both trees,"
    echo "median of $runs runs each, from the page cache"
    mkdir -p "$work/src/Many"
    (cd "$work/src/Many" &&
        for ((d = 0; d * 100 < preview_files; d++)); do
            mkdir "d$d"
            for ((f = 0; f < 100 && d * 100 + f < preview_files; f++)); do
                printf '%010d' "$f" >"d$d/f$f"
            done
        done)
    fresh_target
    printf '%s\r\n' "$work/src/Many" >"$work/list.tmp"
    "$copier" --no-window Copy "*$work/list.tmp" "$work/dst/" /NoClose 2>/dev/null
    summary=$("$copier" Preview "*$work/list.tmp" "$work/dst/" 2>/dev/null | tail -1)
    unchanged=$(grep -o '[0-9,]* unchanged' <<<"$summary" | tr -d ,)
    [[ $summary == "Preview: 0 to add, 0 to replace,"* && $unchanged == "$preview_files unchanged" ]] || {
        echo "bench: the preview does not find every file unchanged: $summary" >&2
        exit 1
    }
    run_preview() { measure "$copier" Preview "*$work/list.tmp" "$work/dst/"; }
    run_find() { measure find "$work/src/Many" "$work/dst/Many" -printf '%s %T@\n'; }
    ps=() fs=()
    for ((r = 1; r <= runs; r++)); do
        order=(preview find)
        ((r % 2 == 0)) && order=(find preview)
        for contender in "${order[@]}"; do
            read -r seconds _ < <("run_$contender")
            case $contender in
            preview) ps+=("$seconds") ;;
            find) fs+=("$seconds") ;;
            esac
        done
    done
    awk -v p="$(printf '%s\n' "${ps[@]}" | median)" -v f="$(printf '%s\n' "${fs[@]}" | median)" \
        'BEGIN { printf "find %.2f s, Preview %.2f s: %.2fx; target: at most 1.5x\n", f, p, p / f }'
    rm -rf "$work/src/Many" "$work/dst/Many"
fi
if [[ " $parts " == *" test "* ]]; then
    echo
    echo "velcrest-copy Test against reading the folder and its copy once, median of $runs runs each"
    printf '%-32s %9s %9s %9s | %-24s | %s\n' "data, read from" "cat" "tar" "floor" "Test" "Test / floor"
    fresh_target
    copied=()
    for folder in Large Small; do
        if [[ ! -d "$work/src/$folder" ]] || [[ -z "$(ls -A "$work/src/$folder")" ]]; then
            continue
        fi
        printf '%s\r\n' "$work/src/$folder" >"$work/list.tmp"
        "$copier" --no-window Copy "*$work/list.tmp" "$work/dst/" /OverwriteAll /NoClose 2>/dev/null
        copied+=("$work/src/$folder")
    done
    printf '%s\r\n' "${copied[@]}" >"$work/list.tmp"
    "$copier" --no-window Test "*$work/list.tmp" "$work/dst/" >/dev/null 2>&1 || {
        echo "bench: Test finds the copy different" >&2
        exit 1
    }
    caches=(cache)
    evict "$work/src" "$work/dst" 2>/dev/null && caches+=(disk) ||
        echo "(from the disk left out: no vmtouch, not root)"
    for cache in "${caches[@]}"; do
        if ((large_files > 0)); then
            bench_test "large: $large_files x $large_mib MiB" "$work/src/Large" \
                $((large_files * large_mib * 1048576)) "$cache"
        fi
        if ((small_files > 0)); then
            bench_test "small: $small_files x 4 KiB" "$work/src/Small" $((small_files * 4096)) "$cache"
        fi
    done
    echo "floor: the faster of cat and tar reading both trees; Test's MiB/s counts both; target: at most 1.2x"
fi
