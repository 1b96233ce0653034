#!/usr/bin/env bash
# FTP retrieval benchmark: drovanel-ftpget against curl, from the same local pyftpdlib server, in
# active and passive mode, ROUNDS alternating runs each (median reported); then the client's peak
# memory for a 16 MiB and a 256 MiB file.
#   bench/ftp/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-5}
cmake --build "$build" --target drovanel-ftpget >/dev/null
ftpget="$build/bin/drovanel-ftpget"
work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/out"
head -c $((256 << 20)) /dev/urandom >"$work/root/big.bin"
head -c $((16 << 20)) /dev/urandom >"$work/root/small.bin"

coproc SERVER { exec /usr/bin/python3 tests/fixtures/ftp_server.py "$work/root" bench secret; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
echo "pyftpdlib on 127.0.0.1:$port"

# Runs a command under /usr/bin/time; prints "wall user+sys maxrss_kib".
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time"
}
ours() {
    local mode=$1 file=$2
    local flag=""
    [ "$mode" = passive ] && flag=--passive
    measure "$ftpget" $flag 127.0.0.1 "$port" bench secret / "$file" "$work/out/ours.bin"
    cmp -s "$work/out/ours.bin" "$work/root/$file" || { echo "drovanel-ftpget: wrong bytes" >&2; exit 1; }
}
theirs() {
    local mode=$1 file=$2
    local flags=(--disable-epsv)
    [ "$mode" = active ] && flags=(--disable-eprt -P 127.0.0.1)
    measure curl -s "${flags[@]}" -o "$work/out/curl.bin" "ftp://bench:secret@127.0.0.1:$port/$file"
    cmp -s "$work/out/curl.bin" "$work/root/$file" || { echo "curl: wrong bytes" >&2; exit 1; }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mib=256
for mode in active passive; do
    : >"$work/ours.txt"
    : >"$work/curl.txt"
    for _ in $(seq "$rounds"); do
        ours "$mode" big.bin >>"$work/ours.txt"
        theirs "$mode" big.bin >>"$work/curl.txt"
    done
    ow=$(cut -d' ' -f1 "$work/ours.txt" | median)
    oc=$(cut -d' ' -f2 "$work/ours.txt" | median)
    cw=$(cut -d' ' -f1 "$work/curl.txt" | median)
    cc=$(cut -d' ' -f2 "$work/curl.txt" | median)
    awk -v m="$mode" -v ow="$ow" -v oc="$oc" -v cw="$cw" -v cc="$cc" -v mib="$mib" 'BEGIN {
        printf "%-7s drovanel-ftpget %6.0f MiB/s, CPU %.2f s | curl %6.0f MiB/s, CPU %.2f s | throughput %5.1f%% of curl, CPU %.2fx curl\n",
            m, mib / ow, oc, mib / cw, cc, 100 * cw / ow, (cc > 0 ? oc / cc : 0) }'
done
for file in small.bin big.bin; do
    rss=$(ours passive "$file" | cut -d' ' -f3)
    echo "peak memory (max RSS) of drovanel-ftpget for $file: ${rss} KiB"
done
