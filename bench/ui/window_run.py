#!/usr/bin/env python3
"""What an install through the window costs beside the silent one: the whole installer, stamped as
it ships, run against velmora-devserver with the two test components, in a fresh machine root per
run. Three ways: silent (--mode=2), the normal window without a click (--mode=1, headless), and
the same window keeping its trees and pictures (VELMORA_UI_ARTEFACTS). Prints the median and the
spread of the wall times.

    bench/ui/window_run.py [--build build] [--runs 7]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bin_dir = os.path.join(build, "bin")
    work = tempfile.mkdtemp(prefix="velmora-window-bench-")
    try:
        files = os.path.join(work, "files")
        replies = os.path.join(work, "replies", "v3")
        os.makedirs(files)
        os.makedirs(replies)
        components = os.path.join(build, "fixtures", "components")
        for name in ("velmora_store", "velmora_engine"):
            shutil.copy(os.path.join(components, name + ".7z"), files)
        ports = os.path.join(work, "ports.json")
        server = subprocess.Popen([os.path.join(bin_dir, "velmora-devserver"), "--files", files, "--replies",
                                   os.path.join(work, "replies"), "--port-file", ports, "--idle-timeout", "600",
                                   "--ca-out", os.path.join(work, "ca.pem")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.exists(ports):
            time.sleep(0.05)
        info = json.load(open(ports))
        listed = []
        for name in ("velmora_store", "velmora_engine"):
            record = json.load(open(os.path.join(components, name + ".json")))
            record["url"] = "https://127.0.0.1:%d/files/%s.7z" % (info["https_port"], name)
            listed.append(record)
        json.dump({"code": 0, "data": {"version": "5.1.0.7", "components": listed}},
                  open(os.path.join(replies, "velmora_client_update.json"), "w"))
        install_json = os.path.join(work, "install.json")
        json.dump({"channel_id": 80000, "version": "5.1.0.7", "pullup_type": 0}, open(install_json, "w"))
        installer = os.path.join(work, "VelmoraInstaller.exe")
        subprocess.run([os.path.join(bin_dir, "velmora-stamp"), os.path.join(bin_dir, "VelmoraInstaller.exe"),
                        install_json, "-o", installer], check=True, stdout=subprocess.DEVNULL)

        def run(options, env_extra, n):
            root = os.path.join(work, "machine-%d" % n)
            os.makedirs(root)
            json.dump({"api_host": "127.0.0.1:%d" % info["https_port"], "test_api_host": "localhost:%d" % info["https_port"],
                       "ca_file": info["ca_file"]}, open(os.path.join(root, "deployment.json"), "w"))
            env = dict(os.environ, VELMORA_MACHINE_ROOT=root, VELMORA_UI_BACKEND="headless", **env_extra)
            env.pop("DISPLAY", None)
            began = time.monotonic()
            code = subprocess.run([installer, "--engine-type=1"] + options, env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode
            took = time.monotonic() - began
            if code != 0:
                sys.exit("run %s ended with exit code %d" % (options, code))
            shutil.rmtree(root, ignore_errors=True)
            return took

        ways = [("silent (--mode=2)", ["--mode=2"], {}),
                ("window, no click (--mode=1)", ["--mode=1"], {}),
                ("window keeping its pictures", ["--mode=1"], {"VELMORA_UI_ARTEFACTS": os.path.join(work, "shots")})]
        n = 0
        results = {}
        for _ in range(args.runs):
            for label, options, env_extra in ways:  # interleaved, so that the machine's load hits all alike
                n += 1
                results.setdefault(label, []).append(run(options, env_extra, n))
        for label, _, _ in ways:
            times = results[label]
            print("%-30s median %6.0f ms   min %6.0f ms   max %6.0f ms" %
                  (label, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
        server.terminate()
        server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
