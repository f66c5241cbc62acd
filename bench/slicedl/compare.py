#!/usr/bin/env python3
"""Throughput of slicedl-get against curl (one stream) and aria2c on one loopback file.

The server (slicedl-testserver) listens on 127.0.0.1; source and targets live on tmpfs
(/dev/shm) so that the disk does not decide. Prints medians and ratios, then the same with the
server capping every connection (8 slices against 1 slice).

    bench/slicedl/compare.py [--build build] [--size-mib 1024] [--runs 5] [--cap-mb 20]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def start_server(build, path, rate=0):
    proc = subprocess.Popen([os.path.join(build, "bin", "slicedl-testserver"), "--file", path, "--rate", str(rate)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline())
    return proc, f"http://127.0.0.1:{port}/file"


def timed(cmd, target):
    for leftover in (target, target + ".slicedl", target + ".sliceindex", target + ".aria2"):
        if os.path.exists(leftover):
            os.remove(leftover)
    began = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.monotonic() - began
    if os.path.getsize(target) != os.path.getsize(SOURCE):
        sys.exit(f"wrong size from {cmd[0]}")
    return took


def median_rate(cmd, target, size, runs):
    times = [timed(cmd, target) for _ in range(runs)]
    return size / statistics.median(times) / 1e6, times


def main():
    global SOURCE
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cap-mb", type=float, default=20)
    ap.add_argument("--cap-size-mib", type=int, default=256)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="slicedl-bench-", dir="/dev/shm")
    os.environ["VELMORA_MACHINE_ROOT"] = os.path.join(work, "machine")
    get = os.path.join(args.build, "bin", "slicedl-get")
    SOURCE = os.path.join(work, "source.bin")
    size = args.size_mib << 20
    subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=open(SOURCE, "wb"), check=True)
    target = os.path.join(work, "target.bin")

    server, url = start_server(args.build, SOURCE)
    try:
        tools = {
            "slicedl-get 8 slices": [get, url, target, "--threads", "8"],
            "curl, one stream": ["curl", "-s", "-o", target, url],
            "aria2c -x8 -s8": ["aria2c", "-q", "-x8", "-s8", "--allow-overwrite=true", "--auto-file-renaming=false",
                               "--file-allocation=none", "-d", work, "-o", "target.bin", url],
            # -x8 alone: aria2c's default split (5) decides how many connections it opens.
            "aria2c -x8": ["aria2c", "-q", "-x8", "--allow-overwrite=true", "--auto-file-renaming=false",
                           "--file-allocation=none", "-d", work, "-o", "target.bin", url],
        }
        rates = {}
        print(f"{args.size_mib} MiB over loopback, target on tmpfs, median of {args.runs} runs")
        for name, cmd in tools.items():
            rate, times = median_rate(cmd, target, size, args.runs)
            rates[name] = rate
            print(f"  {name:24s} {rate:8.0f} MB/s   runs: " + " ".join(f"{t:.2f}s" for t in times))
        base = rates["slicedl-get 8 slices"]
        print(f"  slicedl / curl   = {base / rates['curl, one stream']:.2f}")
        print(f"  slicedl / aria2c -x8 -s8 = {base / rates['aria2c -x8 -s8']:.2f}")
        print(f"  slicedl / aria2c -x8     = {base / rates['aria2c -x8']:.2f}")
    finally:
        server.stdin.close()
        server.wait()

    cap = int(args.cap_mb * 1e6)
    cap_size = args.cap_size_mib << 20
    subprocess.run(["truncate", "-s", str(cap_size), SOURCE], check=True)
    server, url = start_server(args.build, SOURCE, rate=cap)
    try:
        print(f"{args.cap_size_mib} MiB with every connection capped at {args.cap_mb:g} MB/s, median of 3 runs")
        r8, t8 = median_rate([get, url, target, "--threads", "8"], target, cap_size, 3)
        r1, t1 = median_rate([get, url, target, "--threads", "1"], target, cap_size, 3)
        print(f"  8 slices {r8:8.1f} MB/s   runs: " + " ".join(f"{t:.2f}s" for t in t8))
        print(f"  1 slice  {r1:8.1f} MB/s   runs: " + " ".join(f"{t:.2f}s" for t in t1))
        print(f"  8 slices / 1 slice = {r8 / r1:.2f}")
    finally:
        server.stdin.close()
        server.wait()
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
