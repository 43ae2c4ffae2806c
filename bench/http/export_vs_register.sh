#!/usr/bin/env bash
# Readers never block writers: norimo-web on a fresh book of 100 000 receipts serves the JSON
# export and the backup archive to a reader limited to 64 KiB/s while norimo-mcp, the other
# program, registers a receipt; the registration's time is measured from the start of the
# norimo-mcp process to its answer (start-up included). The snapshot every such reader takes is
# measured as the time to the first byte of the database download, which is sent from a snapshot
# taken before its first byte.
#
#   bench/http/export_vs_register.sh <http_bench_seed> <norimo-web> <norimo-mcp> [receipts=100000]
set -euo pipefail

seed=$1
web=$2
mcp=$3
receipts=${4:-100000}

work=$(mktemp -d)
server=
reader=
cleanup() {
  [ -n "$reader" ] && kill "$reader" 2>/dev/null || true
  if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$seed" "$work/norimo.db" "$receipts" >/dev/null

NORIMO_DB_PATH="$work/norimo.db" NORIMO_WEB_PORT=0 NORIMO_FRONTEND_DIST="$work/no-ui" \
  "$web" 2>"$work/server.log" &
server=$!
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
base="http://127.0.0.1:$port"

ms() { echo $(($(date +%s%N) / 1000000)); }

# One registration through norimo-mcp: milliseconds from its start to its answer, and the
# answer's status of the receipt.
register() {
  local n=$1 started ended answer
  local receipt="{\"store\":{\"name\":\"ベンチ店 $n\"},\"transaction\":{\"date\":\"2026-12-16\",\"time\":\"$(printf '12:%02d' $((n % 60)))\"},\"items\":[{\"name\":\"パン\",\"price\":$((100 + n))}],\"total\":$((100 + n)),\"payment\":{\"method\":\"現金\",\"amount\":$((100 + n))}}"
  started=$(ms)
  answer=$(printf '%s\n%s\n%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"register_receipts\",\"arguments\":{\"receipts\":[$receipt],\"allow_warnings\":true}}}" |
    NORIMO_DB_PATH="$work/norimo.db" "$mcp" 2>/dev/null | tail -n 1)
  ended=$(ms)
  local status
  status=$(echo "$answer" | grep -o '\\"status\\":\\"[a-z]*\\"' | head -n 1 | sed 's/.*:\\"\([a-z]*\)\\"/\1/')
  [ -n "$status" ] || status=$(echo "$answer" | grep -o 'database_busy\|isError":true' | head -n 1)
  echo "$((ended - started)) ${status:-?}"
}

echo "$receipts receipts, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in 1 2 3; do
  first=$(curl -s -o /dev/null -w '%{time_starttransfer}' -H "$auth" "$base/api/export/db")
  echo "snapshot (first byte of the database download), round $round: ${first}s"
done
size=$(stat -c %s "$work/norimo.db")
echo "database: $((size / 1024 / 1024)) MiB"

n=0
for kind in json backup; do
  curl -s -o /dev/null --limit-rate 64k -H "$auth" "$base/api/export/$kind" &
  reader=$!
  sleep 1.5
  for round in 1 2 3; do
    n=$((n + 1))
    read -r took status < <(register "$n")
    echo "registration by norimo-mcp during the $kind export at 64 KiB/s: ${took} ms ($status)"
    sleep 0.5
  done
  kill "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  reader=
done
n=$((n + 1))
read -r took status < <(register "$n")
echo "registration by norimo-mcp with no export running: ${took} ms ($status)"
# Nothing of the readers' snapshots stays beside the book.
leftovers=$(find "$work" -maxdepth 1 -name 'norimo.db.snapshot-*' | wc -l)
echo "snapshot files left beside the book: $leftovers"
