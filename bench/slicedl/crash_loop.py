#!/usr/bin/env python3
"""kill -9 / restart loop: a rate-limited download killed at random moments, restarted each
time with --resume, must end byte-identical; reports what each restart fetched again.

The default is the full run: 20 kills of a 512 MiB download, every connection capped, the
downloader's own 10-second flush interval (several minutes). The test suite runs a bounded
version of the same loop (tests/slicedl/crash_resume_test.cpp).

    bench/slicedl/crash_loop.py [--build build] [--size-mib 512] [--kills 20] [--rate-mb 1]
"""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

MAGIC = b"SLICEDL:SLICE-INDEX-FILE(2.0)"


def kept(index):
    if not os.path.exists(index):
        return 0
    data = open(index, "rb").read()
    if not data.startswith(MAGIC):
        sys.exit("index without its magic: torn write")
    record = json.loads(data[len(MAGIC):])
    return sum(s["capacity"] for s in record.get("slices", []))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size-mib", type=int, default=512)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--rate-mb", type=float, default=0.3, help="cap per connection, MB/s")
    ap.add_argument("--min-s", type=float, default=5.0)
    ap.add_argument("--max-s", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=6)
    args = ap.parse_args()
    random.seed(args.seed)
    work = tempfile.mkdtemp(prefix="slicedl-crash-", dir="/dev/shm")
    os.environ["VELMORA_MACHINE_ROOT"] = os.path.join(work, "machine")
    source = os.path.join(work, "source.bin")
    size = args.size_mib << 20
    subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=open(source, "wb"), check=True)
    rate = int(args.rate_mb * 1e6)
    server = subprocess.Popen([os.path.join(args.build, "bin", "slicedl-testserver"), "--file", source, "--rate",
                               str(rate)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    url = f"http://127.0.0.1:{int(server.stdout.readline())}/file"
    target = os.path.join(work, "target.bin")
    index = target + ".sliceindex"
    cmd = [os.path.join(args.build, "bin", "slicedl-get"), url, target, "--threads", str(args.threads), "--resume"]
    flush_bytes = 10 * rate  # one flush interval's worth per slice
    restarts = 0
    try:
        for k in range(args.kills):
            before = kept(index)
            proc = subprocess.Popen(cmd, stderr=subprocess.DEVNULL)
            time.sleep(random.uniform(args.min_s, args.max_s))
            if proc.poll() is not None:
                print(f"kill {k + 1}: the download had already finished")
                break
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            restarts += 1
            after = kept(index)
            if after < before:
                sys.exit(f"kill {k + 1}: the index lost bytes ({before} -> {after})")
            # Bytes a slice had received but not yet recorded are fetched again by the next run.
            print(f"kill {k + 1:2d}: index holds {after / size * 100:5.1f}% (+{(after - before) >> 20} MiB)")
        rc = proc.returncode
        if restarts == args.kills:
            before = kept(index)
            began = time.monotonic()
            rc = subprocess.run(cmd, stderr=subprocess.DEVNULL).returncode
            print(f"final run: exit {rc}, {(size - before) >> 20} MiB left, {time.monotonic() - began:.1f}s")
        same = subprocess.run(["cmp", "-s", source, target]).returncode == 0
        print("byte-identical" if same else "DIFFERENT")
        server.stdin.close()
        sent = int(server.stdout.readline().split()[1])
        server.wait()
        again = sent - size
        print(f"fetched again over {restarts} restarts: {again / 1e6:.1f} MB, "
              f"{again / restarts / args.threads / 1e6:.2f} MB per slice and restart "
              f"(bound: one flush interval = {flush_bytes / 1e6:.0f} MB)")
        sys.exit(0 if rc == 0 and same else 1)
    finally:
        if server.poll() is None:
            server.stdin.close()
            server.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
