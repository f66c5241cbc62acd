#!/usr/bin/env python3
"""An independent reader of the channel formats: decodes, field by field, the queue segment and
the chunk segment that the C++ peer wrote, then places an element of its own that the peer receives.

Usage: ring_oracle.py PEER_PROGRAM
"""
import json
import mmap
import os
import struct
import subprocess
import sys
import tempfile

CHANNEL = "oracle"
SLOT0, SLOT_SIZE, SLOTS = 192, 96, 256


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(cond, message):
    if not cond:
        fail(message)


def u32(m, at):
    return struct.unpack_from("<I", m, at)[0]


def i32(m, at):
    return struct.unpack_from("<i", m, at)[0]


def u64(m, at):
    return struct.unpack_from("<Q", m, at)[0]


def mapped(path):
    with open(path, "r+b") as f:
        return mmap.mmap(f.fileno(), 0)


def main():
    peer_program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="velmora-oracle-") as root:
        with open(os.path.join(root, "machine.json"), "w") as f:
            json.dump({"elevated": True}, f)
        env = dict(os.environ, VELMORA_MACHINE_ROOT=root)
        peer = subprocess.Popen([peer_program, CHANNEL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                text=True)
        try:
            report = json.loads(peer.stdout.readline())
            written = check_layout(root, report)
            peer.stdin.write("go\n")
            peer.stdin.flush()
            received = []
            for line in peer.stdout:
                if line.strip() == "end":
                    break
                received.append(line.strip())
            wanted = [m["hex"] for m in report["messages"]] + [written.hex()]
            check(received == wanted, f"peer received {received}, wanted {wanted}")
            check(peer.wait(timeout=20) == 0, "peer failed")
        finally:
            if peer.poll() is None:
                peer.kill()
    print("ring layout decoded and a message placed: ok")


def check_layout(root, report):
    session = os.path.join(root, "kobj", "session-1")
    queue = mapped(os.path.join(session, "shm.__IPC_SHM____QU_CONN__64__8__" + CHANNEL))
    check(len(queue) >= 24832, f"queue segment has {len(queue)} bytes")
    bit = report["receiver_bit"]
    cc_id = report["sender_cc_id"]
    check(u32(queue, 0) == bit, "cc holds the one receiver")
    check(queue[8] == 1, "constructed flag")
    check(u64(queue, 128) == 0, "epoch: no forced push")

    # Expected elements: "hi", 64 bytes, 100 bytes by chunk, 200 bytes cut into four elements.
    msgs = [bytes.fromhex(m["hex"]) for m in report["messages"]]
    elements = []  # (msg_id, remain, storage, data)
    for msg_id, msg in enumerate(msgs):
        if len(msg) == 100:
            elements.append((msg_id, len(msg) - 64, 1, None))
            continue
        offset = 0
        while offset < len(msg):
            part = msg[offset:offset + 64]
            elements.append((msg_id, len(msg) - 64 - offset, 0, part))
            offset += 64
    check(u32(queue, 64) == len(elements), f"wt = {u32(queue, 64)}, {len(elements)} elements expected")

    for w, (msg_id, remain, storage, part) in enumerate(elements):
        at = SLOT0 + SLOT_SIZE * (w % SLOTS)
        check(u32(queue, at) == cc_id, f"element {w}: cc_id")
        check(u32(queue, at + 4) == msg_id, f"element {w}: msg_id {u32(queue, at + 4)} != {msg_id}")
        check(i32(queue, at + 8) == remain, f"element {w}: remain {i32(queue, at + 8)} != {remain}")
        check(queue[at + 12] == storage, f"element {w}: storage flag")
        data = queue[at + 16:at + 80]
        if storage:
            chunk_id = u32(queue, at + 16)
            check(data[4:] == bytes(60), f"element {w}: storage element data after the chunk id")
            check_chunk(root, chunk_id, msgs[msg_id], bit)
        else:
            check(data == part + bytes(64 - len(part)), f"element {w}: data")
        rc = u64(queue, at + 80)
        check(rc & 0xFFFFFFFF == bit, f"element {w}: rem_cc")
        check((rc >> 32) & 0xFFFFFF == 1, f"element {w}: change count")
        check(rc >> 56 == 0, f"element {w}: epoch byte")
        check(u64(queue, at + 88) == (~w & 0xFFFFFFFFFFFFFFFF), f"element {w}: commit marker")
    return push(root, queue)


def check_chunk(root, chunk_id, message, bit):
    seg = mapped(os.path.join(root, "kobj", "global", "shm.__IPC_SHM____CHUNK_INFO__1024"))
    check(len(seg) >= 1024 * 32 + 40, "chunk segment size")
    check(chunk_id == 0, "a fresh segment hands out chunk 0 first")
    check(seg[33] == 1, "chunk segment initialised")
    nexts = list(seg[0:32])
    check(nexts[1:] == list(range(2, 33)), "free list 1, 2, ..., 31, end")
    check(u32(seg, 36) == 0, "chunk lock free")
    base = 40 + chunk_id * 1024
    check(u32(seg, base) == bit, "chunk reader mask")
    check(seg[base + 8:base + 8 + len(message)] == message, "chunk bytes")


def push(root, queue):
    """Places one element as a writer of the ring does, step by step."""
    acc = mapped(os.path.join(root, "kobj", "session-1", "shm.__IPC_SHM____AC_CONN__" + CHANNEL))
    msg_id = u32(acc, 0)
    struct.pack_into("<I", acc, 0, msg_id + 1)
    text = b"from the oracle"
    epoch = u64(queue, 128)
    cc = u32(queue, 0)
    w = u32(queue, 64)
    at = SLOT0 + SLOT_SIZE * (w % SLOTS)
    rc = u64(queue, at + 80)
    check(not (rc & 0xFFFFFFFF & cc) or (rc >> 56) != (epoch >> 56), "slot free for the oracle")
    count = ((rc >> 32) + 1) & 0xFFFFFF
    struct.pack_into("<Q", queue, at + 80, ((epoch >> 56) << 56) | (count << 32) | cc)
    struct.pack_into("<I", queue, 64, (w + 1) & 0xFFFFFFFF)
    struct.pack_into("<IIiB", queue, at, 0xABCDEF, msg_id, len(text) - 64, 0)
    queue[at + 16:at + 80] = text + bytes(64 - len(text))
    struct.pack_into("<Q", queue, at + 88, ~w & 0xFFFFFFFFFFFFFFFF)
    return text


if __name__ == "__main__":
    main()
