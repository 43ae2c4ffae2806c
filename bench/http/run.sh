#!/usr/bin/env bash
# HTTP benchmark: starts norimo-web on a fresh receipt book of 10 000 receipts and measures
# GET /api/receipts?limit=50 and GET /api/summarize with wrk, 2 threads and 2 connections.
#
#   bench/http/run.sh <http_bench_seed> <norimo-web> [seconds=10] [receipts=10000]
set -euo pipefail

seed=$1
web=$2
seconds=${3:-10}
receipts=${4:-10000}

command -v wrk >/dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$seed" "$work/norimo.db" "$receipts"

# Port 0: the system picks a free one; norimo-web announces it on standard error.
NORIMO_DB_PATH="$work/norimo.db" NORIMO_WEB_PORT=0 NORIMO_FRONTEND_DIST="$work/no-ui" \
  "$web" 2>"$work/server.log" &
server=$!
# The announced address carries the access token that every API request must send.
port=
token=
for _ in $(seq 100); do
  port=$(sed -n 's|.*serving http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.log" 2>/dev/null || true)
  token=$(sed -n 's|.*serving http://127.0.0.1:[0-9]*/?token=\([A-Za-z0-9_-]*\).*|\1|p' "$work/server.log" 2>/dev/null || true)
  [ -n "$port" ] && [ -n "$token" ] && break
  sleep 0.1
done
[ -n "$port" ] && [ -n "$token" ] || { cat "$work/server.log" >&2; echo "norimo-web did not start" >&2; exit 1; }
auth="Authorization: Bearer $token"

# CPU time (user + system, in clock ticks) that the server has used so far: divided by the
# requests served it gives a cost per request that the machine's other load does not inflate.
server_ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
tick=$(getconf CLK_TCK)

echo "norimo-web on $receipts receipts, wrk -t2 -c2 -d${seconds}s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %12s %10s %10s %16s\n' "request" "requests/s" "p50" "p99" "server CPU/req"
for path in "/api/receipts?limit=50" "/api/summarize"; do
  wrk -t1 -c1 -d1s -H "$auth" "http://127.0.0.1:$port$path" >/dev/null  # warm the page cache
  before=$(server_ticks)
  out=$(wrk -t2 -c2 -d"${seconds}s" --latency -H "$auth" "http://127.0.0.1:$port$path")
  after=$(server_ticks)
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" >&2; echo "non-2xx answers" >&2; exit 1; fi
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p50=$(echo "$out" | awk '$1 == "50%" {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  served=$(echo "$out" | awk '/requests in/ {print $1}')
  cpu=$(awk -v t=$((after - before)) -v n="$served" -v hz="$tick" 'BEGIN {printf "%.2fms", 1000 * t / hz / n}')
  printf '%-28s %12s %10s %10s %16s\n' "GET $path" "$rps" "$p50" "$p99" "$cpu"
done
