#!/usr/bin/env bash
# Benchmark of the service program pellorinnt side by side with vsftpd, run by
# hand as root (it installs vsftpd from Debian when missing):
#
#   sudo bash bench/run.sh
#
# Workloads, each against both servers in turn, the order alternating from
# round to round:
#   1 RETR of a big file, binary, passive (curl)            MB/s
#   2 STOR of the same file (curl)                          MB/s
#   3 sessions one after another: log in, LIST a folder of 1000 files, QUIT
#   4 sessions at once, each RETR of 20 files of 64 KiB     transfers/s, p99
#   5 idle logged-in sessions: resident memory per session, and the time to
#     accept them chunk by chunk
# plus the limit of 1 and 2, the faster of two copies of the same bytes over
# loopback with no FTP in between (loopcopy): the same curl against a one-shot
# HTTP endpoint, and a raw socket copy between two threads. Prints the medians
# over the rounds, the ratios, and every round's values.
#
# Environment: ROUNDS (3), BIG_MIB (1024), LIST_SESSIONS (200),
# FETCH_SESSIONS (200), IDLE_SESSIONS (1000), IDLE_CHUNK (100),
# BUILD_DIR (build-bench), ONLY (e.g. "3 4": run only these workloads),
# KEEP=1 keeps the work folder.
set -euo pipefail

ROUNDS=${ROUNDS:-3}
BIG_MIB=${BIG_MIB:-1024}
LIST_SESSIONS=${LIST_SESSIONS:-200}
FETCH_SESSIONS=${FETCH_SESSIONS:-200}
IDLE_SESSIONS=${IDLE_SESSIONS:-1000}
IDLE_CHUNK=${IDLE_CHUNK:-100}
ONLY=${ONLY:-"1 2 3 4 5"}
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$REPO/build-bench}
FTPLOAD="$BUILD/bench/ftpload"
LOOPCOPY="$BUILD/bench/loopcopy"

if [ "$(id -u)" -ne 0 ]; then
  echo "bench: run as root (vsftpd's anonymous chroot and the package install need it)" >&2
  exit 1
fi

if [ ! -x /usr/sbin/vsftpd ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y vsftpd
fi

# Release build of the server and the bench tools. GCC 12 at -O3 reports
# false -Wrestrict warnings inside libstdc++'s string concatenation, so
# warnings do not stop this build (the normal build keeps them errors).
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORIN_WERROR=OFF >/dev/null
cmake --build "$BUILD" -j2 --target pellorinnt ftpload loopcopy benchusers

WORK=$(mktemp -d /tmp/pellorin-bench.XXXXXX)
chmod 755 "$WORK"
DATA="$WORK/data"
RESULTS="$WORK/results.txt"
SERVER_PID=
cleanup() {
  stop_server
  if [ "${KEEP:-0}" = 1 ]; then echo "bench: work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
# shellcheck source=bench/servers.sh
source "$REPO/bench/servers.sh"

# Sessions need a descriptor each, and the client holds as many again.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((2 * IDLE_SESSIONS + 1024)) ]; then
  echo "bench: open file limit $(ulimit -n) is too low for $IDLE_SESSIONS sessions" >&2
  exit 1
fi

# ---- Test data: root-owned and not writable by vsftpd's "ftp" user, except
# the upload folder.
make_data() {
  mkdir -p "$DATA/list" "$DATA/small" "$DATA/upload"
  head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom >"$DATA/big.bin"
  for i in $(seq -w 0 999); do printf 'file %s\n' "$i" >"$DATA/list/f$i.txt"; done
  for i in $(seq -w 0 19); do head -c 65536 /dev/urandom >"$DATA/small/s$i.bin"; done
  chmod -R a+rX "$DATA"
  chown ftp "$DATA/upload"
  SMALL_FILES=$(cd "$DATA" && printf '/small/%s,' $(ls small))
}

# ---- One measurement: "<metric> <server> <round> <value>" lines to $RESULTS.
record() { echo "$1 $2 $3 $4" >>"$RESULTS"; }
value_of() { sed -n "s/^$1=//p" <<<"$2"; }

check_failures() {  # server, output of ftpload
  local failures
  failures=$(value_of failures "$2")
  if [ "${failures:-0}" != 0 ]; then
    echo "  $1: $failures sessions failed: $(value_of first_failure "$2")" >&2
    record failures "$1" "$ROUND" "$failures"
  fi
}

url() { echo "ftp://anonymous:bench%40example.org@127.0.0.1:$SERVER_PORT/$1"; }

workload_1() {
  local out
  out=$(curl -sS --disable-epsv -o /dev/null -w '%{size_download} %{speed_download}' "$(url big.bin)")
  [ "${out% *}" = "$((BIG_MIB * 1024 * 1024))" ] || echo "  $1: RETR moved ${out% *} bytes" >&2
  record retr_mb_s "$1" "$ROUND" "$(awk -v s="${out#* }" 'BEGIN { printf "%.1f", s / 1e6 }')"
}

workload_2() {
  local out
  out=$(curl -sS --disable-epsv -T "$DATA/big.bin" -w '%{size_upload} %{speed_upload}' "$(url upload/up.bin)")
  [ "$(stat -c %s "$DATA/upload/up.bin")" = "$((BIG_MIB * 1024 * 1024))" ] || echo "  $1: STOR file is short" >&2
  rm -f "$DATA/upload/up.bin"
  record stor_mb_s "$1" "$ROUND" "$(awk -v s="${out#* }" 'BEGIN { printf "%.1f", s / 1e6 }')"
}

workload_3() {
  local out
  out=$("$FTPLOAD" list --port "$SERVER_PORT" --sessions "$LIST_SESSIONS" --folder /list)
  check_failures "$1" "$out"
  record list_sessions_s "$1" "$ROUND" "$(value_of sessions_per_s "$out")"
}

workload_4() {
  local out
  out=$("$FTPLOAD" fetch --port "$SERVER_PORT" --sessions "$FETCH_SESSIONS" --files "$SMALL_FILES")
  check_failures "$1" "$out"
  record fetch_transfers_s "$1" "$ROUND" "$(value_of transfers_per_s "$out")"
  record fetch_p99_ms "$1" "$ROUND" "$(value_of p99_ms "$out")"
}

workload_5() {
  local out
  out=$("$FTPLOAD" idle --port "$SERVER_PORT" --sessions "$IDLE_SESSIONS" --chunk "$IDLE_CHUNK" --pid "$SERVER_PID")
  check_failures "$1" "$out"
  record idle_rss_kib "$1" "$ROUND" "$(value_of rss_kib_per_session "$out")"
  record idle_pss_kib "$1" "$ROUND" "$(value_of pss_kib_per_session "$out")"
  record accept_total_ms "$1" "$ROUND" "$(value_of accept_total_ms "$out")"
  record accept_growth "$1" "$ROUND" "$(value_of chunk_growth "$out")"
  echo "  $1 accept ms per chunk of $IDLE_CHUNK: $(value_of chunk_ms "$out" | tr ',' ' ' |
    awk '{ for (i = 1; i <= NF; i++) printf "%.0f ", $i }')"
}

# The limits of workloads 1 and 2: the same curl moving the same bytes over
# loopback to or from a one-shot HTTP endpoint that does nothing but
# sendfile() or recv() and write() (loopcopy), so what is left is FTP and the
# server. Also the raw socket copy between two threads, without curl.
start_endpoint() {  # loopcopy mode, its argument; sets ENDPOINT_PID, ENDPOINT_PORT
  rm -f "$WORK/endpoint.port"
  "$LOOPCOPY" "$1" "$2" >"$WORK/endpoint.port" &
  ENDPOINT_PID=$!
  while ! grep -q '^port=' "$WORK/endpoint.port" 2>/dev/null; do sleep 0.01; done
  ENDPOINT_PORT=$(sed -n 's/^port=//p' "$WORK/endpoint.port")
}

loopback_limit() {  # workload 1 | 2
  local out
  if [ "$1" = 1 ]; then
    start_endpoint serve "$DATA/big.bin"
    out=$(curl -sS -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$ENDPOINT_PORT/big.bin")
    wait "$ENDPOINT_PID"
    record retr_mb_s loopback "$ROUND" "$(awk -v s="$out" 'BEGIN { printf "%.1f", s / 1e6 }')"
    record retr_raw_mb_s loopback "$ROUND" "$("$LOOPCOPY" copy "$DATA/big.bin" | sed -n 's/^mb_per_s=//p')"
  else
    start_endpoint take "$DATA/upload/loop.bin"
    out=$(curl -sS -H 'Expect:' -T "$DATA/big.bin" -o /dev/null -w '%{speed_upload}' \
      "http://127.0.0.1:$ENDPOINT_PORT/up.bin")
    wait "$ENDPOINT_PID"
    rm -f "$DATA/upload/loop.bin"
    record stor_mb_s loopback "$ROUND" "$(awk -v s="$out" 'BEGIN { printf "%.1f", s / 1e6 }')"
    record stor_raw_mb_s loopback "$ROUND" \
      "$("$LOOPCOPY" copy "$DATA/big.bin" "$DATA/upload/loop.bin" | sed -n 's/^mb_per_s=//p')"
    rm -f "$DATA/upload/loop.bin"
  fi
}

echo "bench: $(nproc) cores, $(uname -r), load at start:$(uptime | sed 's/.*load average://')"
make_data
setup_pellorinnt
setup_vsftpd
: >"$RESULTS"
for ROUND in $(seq 1 "$ROUNDS"); do
  if [ $((ROUND % 2)) = 1 ]; then ORDER="pellorinnt vsftpd"; else ORDER="vsftpd pellorinnt"; fi
  echo "round $ROUND ($ORDER)"
  for workload in $ONLY; do
    case $workload in 1 | 2) loopback_limit "$workload" ;; esac
    for server in $ORDER; do
      start_server "$server"
      "workload_$workload" "$server"
      stop_server
    done
  done
done
LOAD_END=$(uptime | sed 's/.*load average://')
echo
bash "$REPO/bench/report.sh" "$RESULTS" "$BIG_MIB"
echo "load at end:$LOAD_END; rounds: $ROUNDS; sessions: list $LIST_SESSIONS, fetch $FETCH_SESSIONS x 20, idle $IDLE_SESSIONS"
