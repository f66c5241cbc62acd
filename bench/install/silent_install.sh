#!/usr/bin/env bash
# Times a whole silent install of a 1 GiB component set on loopback against the sum of its
# parts done by hand (curl for each archive, 7zz x, the Setup.exe programs).
# Usage: bench/install/silent_install.sh [BUILD_DIR]   (default build/)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
bin=$build/bin
work=$(mktemp -d /dev/shm/velmora-bench-XXXXXX 2>/dev/null || mktemp -d)
server=
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT

# Two incompressible components of 512 MiB each, stored without compression.
mkdir -p "$work/files"
for name in bench_store bench_engine; do
  type=3; [ "$name" = bench_engine ] && type=2
  python3 "$repo/tests/fixtures/make_component.py" --payload "$repo/tests/fixtures/components/velmora_engine" \
    --setup "$build/fixtures/setup/Setup.exe" --name "$name" --type "$type" --filler $((512 * 1024 * 1024)) --level 1 \
    --out "$work/files" >/dev/null
done
mkdir -p "$work/store"
cp "$repo/tests/fixtures/components/velmora_store/"* "$work/store/" 2>/dev/null || true

export VELMORA_MACHINE_ROOT=$work/machine
"$bin/velmora-devserver" --machine-root "$VELMORA_MACHINE_ROOT" --replies "$work/replies" --files "$work/files" \
  --port-file "$work/ports.json" --idle-timeout 600 >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["https_port"])' "$work/ports.json")
ca=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ca_file"])' "$work/ports.json")
mkdir -p "$work/replies/v3"
python3 - "$work/files" "$port" "$work/replies/v3/velmora_client_update.json" <<'PY'
import json, sys
d, port, out = sys.argv[1:]
comps = []
for n in ("bench_store", "bench_engine"):
    r = json.load(open(f"{d}/{n}.json")); r["url"] = f"https://127.0.0.1:{port}/files/{n}.7z"; comps.append(r)
json.dump({"code": 0, "data": {"version": "5.1.0.7", "components": comps}}, open(out, "w"))
PY
echo '{"channel_id": 80000, "pullup_type": 0}' > "$work/install.json"
"$bin/velmora-stamp" "$bin/VelmoraInstaller.exe" "$work/install.json" -o "$work/VelmoraInstaller.exe" >/dev/null

now() { date +%s.%N; }
t0=$(now)
code=0
"$work/VelmoraInstaller.exe" --mode=2 --engine-type=1 2>/dev/null || code=$?
t1=$(now)
if [ "$code" -ne 0 ]; then
  echo "the installer failed with exit code $code; its log:" >&2
  find "$VELMORA_MACHINE_ROOT" -name velmora_install.log -exec tail -n 30 {} \; >&2
  exit 1
fi

# The same work by hand, in a clean folder.
manual=$work/manual
mkdir -p "$manual"
t2=$(now)
for n in bench_store bench_engine; do
  curl -s --cacert "$ca" -o "$manual/$n.7z" "https://127.0.0.1:$port/files/$n.7z"
  7zz x -bso0 -bsp0 -o"$manual/$n" "$manual/$n.7z"
  (cd "$manual/$n" && ./Setup.exe --install 1 >/dev/null 2>&1 || true)
done
t3=$(now)

python3 - "$t0" "$t1" "$t2" "$t3" <<'PY'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:])
installer, manual = t1 - t0, t3 - t2
print(f"installer: {installer:.2f} s   by hand (curl + 7zz x + Setup.exe): {manual:.2f} s   ratio {installer / manual:.2f}")
PY
