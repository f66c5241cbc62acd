#!/usr/bin/env python3
"""Checks a file signed by velmora-sign with the openssl command-line tool, independently of the
installer's own check: the block's footer is parsed here, the signer key compared with the
expected public key, and the signature verified by `openssl dgst` over the program bytes.

usage: sign_oracle.py SIGNED_FILE PUBLIC.pem ORIGINAL_PROGRAM
"""
import os
import struct
import subprocess
import sys
import tempfile

STAMP_MAGIC = 0x0EF4


def main():
    signed, public_pem, original = sys.argv[1:4]
    data = open(signed, "rb").read()
    end = len(data)
    if end >= 40:
        magic, length = struct.unpack_from("<HI", data, end - 40)
        if magic == STAMP_MAGIC and 0 < length <= end - 40:
            end -= 40 + length
    footer = data[end - 32:end]
    magic, program_size, key_size, sig_size, version, zero = struct.unpack("<8sQIIII", footer)
    assert magic == b"VLMRSIG1" and version == 1 and zero == 0, footer
    assert program_size + key_size + sig_size + 32 == end
    program = data[:program_size]
    assert program == open(original, "rb").read(), "the program bytes changed"
    key_der = data[program_size:program_size + key_size]
    signature = data[program_size + key_size:program_size + key_size + sig_size]
    expected_der = subprocess.run(["openssl", "pkey", "-pubin", "-in", public_pem, "-outform", "DER"],
                                  check=True, capture_output=True).stdout
    assert key_der == expected_der, "the block names another signer"
    with tempfile.TemporaryDirectory() as tmp:
        paths = {name: os.path.join(tmp, name) for name in ("program", "signature")}
        open(paths["program"], "wb").write(program)
        open(paths["signature"], "wb").write(signature)
        subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_pem, "-signature", paths["signature"],
                        paths["program"]], check=True, capture_output=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
