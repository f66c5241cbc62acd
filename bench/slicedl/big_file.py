#!/usr/bin/env python3
"""A 1 GiB file over HTTP and HTTPS with 1, 4 and 16 slices: each download must come out
byte-identical (the suite keeps only the 16-slice HTTP case, to stay fast). Source is a sparse
file with a stamp at every MiB, on tmpfs; prints the time of each run.

    bench/slicedl/big_file.py [--build build] [--size-mib 1024]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size-mib", type=int, default=1024)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="slicedl-big-", dir="/dev/shm")
    os.environ["VELMORA_MACHINE_ROOT"] = os.path.join(work, "machine")
    source = os.path.join(work, "source.bin")
    size = args.size_mib << 20
    with open(source, "wb") as f:
        f.truncate(size)
        for off in range(0, size, 1 << 20):
            f.seek(off)
            f.write(b"%016x" % off)
    failures = 0
    try:
        for scheme in ("http", "https"):
            cmd = [os.path.join(args.build, "bin", "slicedl-testserver"), "--file", source]
            if scheme == "https":
                cmd += ["--tls-dir", os.path.join(work, "tls")]
            server = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            url = f"{scheme}://127.0.0.1:{int(server.stdout.readline())}/file"
            for threads in (1, 4, 16):
                target = os.path.join(work, f"{scheme}-{threads}.bin")
                get = [os.path.join(args.build, "bin", "slicedl-get"), url, target, "--threads", str(threads)]
                if scheme == "https":
                    get += ["--ca-file", os.path.join(work, "tls", "ca.pem")]
                began = time.monotonic()
                rc = subprocess.run(get, stderr=subprocess.DEVNULL).returncode
                took = time.monotonic() - began
                same = rc == 0 and subprocess.run(["cmp", "-s", source, target]).returncode == 0
                failures += 0 if same else 1
                print(f"  {scheme:5s} {threads:2d} slices: exit {rc}, {took:5.2f}s, "
                      f"{'byte-identical' if same else 'DIFFERENT'}")
                os.remove(target)
            server.stdin.close()
            server.stdout.read()
            server.wait()
    finally:
        subprocess.run(["rm", "-rf", work])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
