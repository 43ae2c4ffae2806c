#!/bin/bash
# Measures `make run` and `make test` as a person with a plain Debian 12 computer meets them: a
# minbase Debian 12 (bookworm) built with debootstrap in a chroot, with only make,
# ca-certificates and git added (no node: `make` brings Debian's nodejs and, where that is too
# old for the web UI's build, node from the npm registry), a clone of this repository's HEAD,
# then
#   1. `make run` until norimo-web serves the web UI (the page and an API answer fetched),
#   2. `make test` after it.
# Prints the duration of each, the number of Debian packages installed, and the load average
# before and after (figures measured while other builds share the machine mean little).
#
#   sudo tools/measure_stock_debian.sh [work folder, default /var/tmp/norimo-stock-debian]
#
# Where this machine reaches the registries through a proxy with a certificate authority of its
# own (listed in /usr/local/share/ca-certificates), that authority is added to the chroot's
# certificates and NODE_EXTRA_CA_CERTS names the bundle, as on this machine; a computer on the
# open internet needs neither.
#
# Needs root (debootstrap, chroot, bind mounts) and Debian's archive. Takes the whole machine for
# about half an hour; not part of `make test`. The chroot is left in place for a look afterwards
# and removed by the next run.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "measure_stock_debian.sh: run as root" >&2
  exit 2
fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=${1:-/var/tmp/norimo-stock-debian}
root=$work/root
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=$work/measure.log

unmount_all() {
  for point in dev/pts dev proc sys; do
    mountpoint -q "$root/$point" && umount -l "$root/$point"
  done
  return 0
}
trap unmount_all EXIT

command -v debootstrap >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
}
if [ -d "$root" ]; then
  unmount_all
  rm -rf "$root"
fi
mkdir -p "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$log"

echo "debootstrap --variant=minbase bookworm $root $mirror" | tee -a "$log"
debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"

proxy_env=()
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "${proxy_env[@]}" "$@"; }

in_root bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make ca-certificates git' >>"$log" 2>&1
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  in_root update-ca-certificates >>"$log" 2>&1
  proxy_env=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
  echo "this machine's own certificate authorities added (a proxy's)" | tee -a "$log"
fi
packages_before=$(in_root dpkg-query -f '.\n' -W | wc -l)
if in_root bash -c 'command -v node'; then
  echo "a node is installed before make runs: the measurement would not be of a plain Debian" >&2
  exit 1
fi
git clone -q "$repo" "$root/root/norimo"

# 1. make run, until the served page and an API answer come back.
started=$(date +%s)
# In a session of its own, so that the whole of it (make, norimo-web) stops with one signal.
setsid chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "${proxy_env[@]}" \
  bash -c 'cd /root/norimo && exec make run' >"$work/make-run.log" 2>&1 &
run_pid=$!
served=
while kill -0 "$run_pid" 2>/dev/null; do
  address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/\?token=[A-Za-z0-9_-]+' "$work/make-run.log" | head -n 1 || true)
  if [ -n "$address" ] && in_root bash -c 'PATH=/root/norimo/tools/node/node_modules/.bin:$PATH exec node --input-type=module -e "$0" "$1"' '
      const url = new URL(process.argv[1]);
      const token = url.searchParams.get("token");
      const page = await fetch(new URL("/", url));
      const list = await fetch(new URL("/api/receipts", url), { headers: { Authorization: `Bearer ${token}` } });
      process.exit(page.status === 200 && (await page.text()).includes("<script") && list.status === 200 ? 0 : 1);
    ' "$address" 2>/dev/null; then
    served=$(($(date +%s) - started))
    break
  fi
  sleep 1
done
kill -TERM -- "-$run_pid" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true
if [ -z "$served" ]; then
  echo "make run did not serve the UI; see $work/make-run.log" | tee -a "$log"
  exit 1
fi
packages_run=$(in_root dpkg-query -f '.\n' -W | wc -l)
node_used=$(in_root bash -c 'cd /root/norimo && PATH=$PWD/tools/node/node_modules/.bin:$PATH node --version')
echo "make run: ${served} s to a served UI ($((packages_run - packages_before)) Debian packages; node $node_used)" | tee -a "$log"

# 2. make test after it.
started=$(date +%s)
if in_root bash -c 'cd /root/norimo && make test' >"$work/make-test.log" 2>&1; then
  verdict=green
else
  verdict="FAILED (see $work/make-test.log)"
fi
tested=$(($(date +%s) - started))
packages_test=$(in_root dpkg-query -f '.\n' -W | wc -l)
echo "make test: ${tested} s, $verdict ($((packages_test - packages_run)) Debian packages more)" | tee -a "$log"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$log"
