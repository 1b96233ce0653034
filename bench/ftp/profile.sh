#!/usr/bin/env bash
# Where a retrieval's cost goes: drovanel-ftpget against curl, each fetching a MIB-mebibyte file
# of random bytes (default 256) to /dev/null from pyftpdlib and from vsftpd, in passive and active
# mode, all in one run; in passive mode also drovanel-plainget, the floor of a client that reads
# 32768-byte blocks (plain blocking recv and write, nothing else). Per server and mode:
#   - system calls (strace -f -c), for the file and for an empty file; "per MiB" is the difference
#     divided by MIB, so the program's start-up and log-in are left out;
#   - user instructions (valgrind --tool=callgrind, passive mode), the same way;
#   - wall, user and system time (hyperfine, RUNS runs each after a warm-up, means; servers and
#     clients on processors of their own, see servers.sh), then RUNS
#     runs of each, alternately, under /usr/bin/time (medians: alternating evens out a machine
#     whose load changes while the benchmark runs);
# and the system calls of a name-list session (log-in, CWD, NLST, QUIT), whole and from the
# control connection's socket on.
#   bench/ftp/profile.sh [BUILD_DIR] [MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
mib=${2:-256}
runs=${3:-20}
# FTPGET names another drovanel-ftpget to measure (an earlier build kept for comparison).
if [ -z "${FTPGET:-}" ]; then
    cmake --build "$build" --target drovanel-ftpget >/dev/null
    FTPGET="$build/bin/drovanel-ftpget"
fi
ftpget=$(realpath "$FTPGET")
cmake --build "$build" --target drovanel-plainget >/dev/null
plainget=$(realpath "$build/bin/drovanel-plainget")
work=$(mktemp -d)
source bench/ftp/servers.sh
cleanup() {
    stop_servers
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root"
head -c $((mib << 20)) /dev/urandom >"$work/root/big.bin"
: >"$work/root/empty.bin"
start_pyftpdlib bench secret
start_vsftpd

# The command line of a client: CLIENT SERVER MODE FILE.
command_of() {
    local client=$1 server=$2 mode=$3 file=$4 port user pass
    if [ "$server" = pyftpdlib ]; then port=$pyftpdlib_port user=bench pass=secret; else port=$vsftpd_port user=anonymous pass=bench; fi
    if [ "$client" = plain ]; then
        echo "$plainget $port $user $pass $file"
    elif [ "$client" = ours ]; then
        local flag=""
        [ "$mode" = passive ] && flag=--passive
        echo "$ftpget $flag 127.0.0.1 $port $user $pass . $file /dev/null"
    else
        local flags="--disable-epsv"
        [ "$mode" = active ] && flags="--disable-eprt -P 127.0.0.1"
        echo "curl -s $flags -o /dev/null ftp://$user:$pass@127.0.0.1:$port/$file"
    fi
}
syscalls() { # COMMAND...: the number of system calls of the whole process tree
    strace -f -c -o "$work/strace" "$@" >/dev/null
    awk '$NF == "total" { print $4 }' "$work/strace"
}
instructions() { # COMMAND...: the instructions executed in user mode
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>"$work/valgrind.log"
    awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
per_mib() { awk -v big="$1" -v empty="$2" -v mib="$mib" 'BEGIN { printf "%.0f", (big - empty) / mib }'; }

servers=${SERVERS:-pyftpdlib vsftpd}
[ -n "$vsftpd_port" ] || servers=${servers/vsftpd/}
for server in $servers; do
    for mode in passive active; do
        echo "== $server, $mode mode, $mib MiB to /dev/null"
        clients="ours curl"
        [ "$mode" = passive ] && clients="ours curl plain"
        for client in $clients; do
            # shellcheck disable=SC2046
            big=$(syscalls $(command_of "$client" "$server" "$mode" big.bin))
            # shellcheck disable=SC2046
            empty=$(syscalls $(command_of "$client" "$server" "$mode" empty.bin))
            line="$client: system calls $big ($empty for an empty file), $(per_mib "$big" "$empty") per MiB"
            if [ "$mode" = passive ]; then
                # shellcheck disable=SC2046
                big=$(instructions $(command_of "$client" "$server" "$mode" big.bin))
                # shellcheck disable=SC2046
                empty=$(instructions $(command_of "$client" "$server" "$mode" empty.bin))
                line="$line; user instructions $big ($empty), $(per_mib "$big" "$empty") per MiB"
            fi
            echo "  $line"
        done
        plain=()
        [ "$mode" = passive ] && plain=(-n drovanel-plainget "$pin_client $(command_of plain "$server" "$mode" big.bin)")
        hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" \
            -n drovanel-ftpget "$pin_client $(command_of ours "$server" "$mode" big.bin)" \
            -n curl "$pin_client $(command_of curl "$server" "$mode" big.bin)" "${plain[@]}" >/dev/null
        /usr/bin/python3 - "$work/hyperfine.json" "$mib" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
mib = float(sys.argv[2])
rows = {r["command"]: r for r in results}
for name, r in rows.items():
    print(f"  {name}: {mib / r['mean']:.0f} MiB/s (wall {r['mean']:.3f} s ± {r['stddev']:.3f}), "
          f"CPU {r['user'] + r['system']:.3f} s (user {r['user']:.3f}, system {r['system']:.3f})")
cpu = lambda r: r["user"] + r["system"]
ours, curl = rows["drovanel-ftpget"], rows["curl"]
print(f"  drovanel-ftpget vs curl: throughput {curl['mean'] / ours['mean']:.2f}x, CPU {cpu(ours) / cpu(curl):.2f}x")
if "drovanel-plainget" in rows:
    plain = rows["drovanel-plainget"]
    print(f"  drovanel-plainget vs curl: throughput {curl['mean'] / plain['mean']:.2f}x, CPU {cpu(plain) / cpu(curl):.2f}x")
EOF
        : >"$work/ours.txt"
        : >"$work/curl.txt"
        for _ in $(seq "$runs"); do
            for client in ours curl; do
                # shellcheck disable=SC2046
                /usr/bin/time -f "%e %U %S" -o "$work/time" $pin_client $(command_of "$client" "$server" "$mode" big.bin) >/dev/null
                awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >>"$work/$client.txt"
            done
        done
        ow=$(cut -d' ' -f1 "$work/ours.txt" | median)
        oc=$(cut -d' ' -f2 "$work/ours.txt" | median)
        cw=$(cut -d' ' -f1 "$work/curl.txt" | median)
        cc=$(cut -d' ' -f2 "$work/curl.txt" | median)
        awk -v ow="$ow" -v oc="$oc" -v cw="$cw" -v cc="$cc" -v mib="$mib" 'BEGIN {
            printf "  alternating, medians: drovanel-ftpget %.0f MiB/s, CPU %.3f s | curl %.0f MiB/s, CPU %.3f s | throughput %.2fx, CPU %.2fx\n",
                mib / ow, oc, mib / cw, cc, cw / ow, oc / cc }'
    done
    port=$pyftpdlib_port user=bench pass=secret
    [ "$server" = vsftpd ] && port=$vsftpd_port user=anonymous pass=bench
    strace -f -o "$work/list.trace" "$ftpget" 127.0.0.1 "$port" "$user" "$pass" . >/dev/null
    # One line a call; a call that another thread interrupted shows as "unfinished" and "resumed".
    whole=$(grep -cv -e 'resumed>' -e '^[0-9]* *+++' -e '^[0-9]* *---' "$work/list.trace")
    session=$(awk '/socket\(AF_INET/ { on = 1 } on' "$work/list.trace" |
        grep -cv -e 'resumed>' -e '^[0-9]* *+++' -e '^[0-9]* *---')
    echo "== $server, name-list session (log-in, CWD, NLST, QUIT), active mode: $whole system calls," \
        "$session from the control connection's socket on"
done
