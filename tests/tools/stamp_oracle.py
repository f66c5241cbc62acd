#!/usr/bin/env python3
"""An independent writer and checker of the install-configuration stamp.

  stamp_oracle.py write INSTALLER JSON_FILE OUT PAD   stamp with a lower-case MD5 and PAD NULs
  stamp_oracle.py check STAMPED ORIGINAL JSON_FILE    verify a stamp velmora-stamp wrote
"""
import hashlib
import struct
import sys

MAGIC = 0x0EF4


def write(installer, json_file, out, pad):
    program = open(installer, "rb").read()
    block = open(json_file, "rb").read() + b"\0" * int(pad)
    md5 = hashlib.md5(block).hexdigest().encode()  # lower case: the reader ignores case
    trailer = struct.pack("<HI33sB", MAGIC, len(block), md5 + b"\0", 7)
    assert len(trailer) == 40
    open(out, "wb").write(program + block + trailer)


def check(stamped, original, json_file):
    data = open(stamped, "rb").read()
    program = open(original, "rb").read()
    text = open(json_file, "rb").read()
    magic, length, md5, spare = struct.unpack("<HI33sB", data[-40:])
    block = data[-40 - length:-40]
    problems = []
    if magic != MAGIC:
        problems.append("magic %#x" % magic)
    if data[:-40 - length] != program:
        problems.append("program bytes changed")
    if not block.startswith(text) or block[len(text):].strip(b"\0"):
        problems.append("block is not the JSON text and NUL padding")
    if len(block) == len(text):
        problems.append("no NUL padding")
    if md5 != hashlib.md5(block).hexdigest().upper().encode() + b"\0":
        problems.append("MD5 field %r" % md5)
    if spare != 1:
        problems.append("spare byte %d" % spare)
    if problems:
        print("; ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(*sys.argv[2:6])
        sys.exit(0)
    sys.exit(check(*sys.argv[2:5]))
