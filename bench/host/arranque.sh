#!/usr/bin/env bash
# Start-up of the real program: time from exec to the floating window mapped
# at its place, over N cold starts (a new process each time), and the memory
# of the whole process tree 10 s after one start.
#
#   bash bench/host/arranque.sh [build-dir] [runs]
#
# Runs on its own Xvfb (a free display) with xcompmgr, as the tests do, and
# stops everything it started.
set -euo pipefail

build=${1:-build}
runs=${2:-10}
programa=$(realpath "$build/src/tembrel")
tmp=$(mktemp -d)
pids=()
limpiar() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap limpiar EXIT

exec 3> "$tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > "$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$tmp/display")"
xcompmgr > /dev/null 2>&1 &
pids+=($!)
sleep 0.3

ms_ahora() { date +%s%N; }

# Waits until the window titled Quib is viewable at (1620, 370).
esperar_quib() {
    local hasta=$(( $(ms_ahora) + 10000000000 ))
    while (( $(ms_ahora) < hasta )); do
        if info=$(xwininfo -name Quib 2> /dev/null) &&
            grep -q 'IsViewable' <<< "$info" &&
            grep -q 'Absolute upper-left X:  1620' <<< "$info" &&
            grep -q 'Absolute upper-left Y:  370' <<< "$info"; then
            return 0
        fi
    done
    return 1
}

arrancar() {
    mkdir -p "$tmp/casa"
    setsid env -i DISPLAY="$DISPLAY" HOME="$tmp/casa" "$programa" > "$tmp/programa.log" 2>&1 &
    echo $!
}

parar() {
    kill -- "-$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

tiempos=()
for i in $(seq "$runs"); do
    t0=$(ms_ahora)
    pid=$(arrancar)
    if esperar_quib; then
        t1=$(ms_ahora)
        tiempos+=($(( (t1 - t0) / 1000000 )))
    else
        echo "run $i: the floating window never reached its place" >&2
    fi
    parar "$pid"
    sleep 0.3
done
printf '%s\n' "${tiempos[@]}" | sort -n > "$tmp/t"
n=$(wc -l < "$tmp/t")
echo "exec -> floating window mapped at (1620, 370), ms, $n runs: $(tr '\n' ' ' < "$tmp/t")"
echo "median: $(awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}' "$tmp/t") ms"

# Memory of the host and every process below it, 10 s after start.
pid=$(arrancar)
sleep 10
arbol() { echo "$1"; for h in $(pgrep -P "$1"); do arbol "$h"; done; }
rss=0 pss=0
for p in $(arbol "$pid"); do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    r=$(awk '/^Rss:/ {print $2}' "/proc/$p/smaps_rollup")
    s=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup")
    printf '  %-40s RSS %7d kB  PSS %7d kB\n' "$(tr '\0' ' ' < "/proc/$p/cmdline" | cut -c1-40)" "$r" "$s"
    rss=$((rss + r)) pss=$((pss + s))
done
echo "process tree after 10 s: RSS $((rss / 1024)) MB, PSS $((pss / 1024)) MB"
parar "$pid"
