#!/usr/bin/env python3
"""Checks the text helpers against Python's own codecs, urllib and regular expressions.

Usage: text_oracle.py HELPER. Runs HELPER (text_oracle_helper) over edge and random inputs in a
machine root of its own. The seed is fixed so that runs repeat; VELMORA_ORACLE_SEED picks another.
"""
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import urllib.parse

SEED = int(os.environ.get("VELMORA_ORACLE_SEED", "20261221"))
rng = random.Random(SEED)


def utf16(units):
    return struct.pack("<%dH" % len(units), *units)


def units_of(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


# --- inputs ------------------------------------------------------------------------------------

UTF8_EDGES = [
    b"", b"a", b"\x00", b"\x7f", b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xc2\x80", b"\xdf\xbf",
    b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xe0\xa0\x80", b"\xed\x9f\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf",
    b"\xee\x80\x80", b"\xef\xbf\xbf", b"\xf0\x80\x80\x80", b"\xf0\x8f\xbf\xbf", b"\xf0\x90\x80\x80",
    b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xfe", b"\xff",
    b"\xe2\x82", b"\xe2\x82a", b"\xf0\x9f\x98", b"\xf0\x9f\x98a\x80", b"\xed\xa0\x80\xed\xb0\x80",
    b"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", b"\xc3", b"a\xc3", b"\x80\x80\x80\x80",
]

UTF16_EDGES = [
    [], [0x41], [0], [0xD800], [0xDC00], [0xDBFF, 0xDFFF], [0xD800, 0xDC00], [0xDC00, 0xD800],
    [0xD800, 0xD800, 0xDC00], [0xD800, 0x41], [0x41, 0xDFFF], [0xFFFD], [0xFFFF], [0xFEFF], [0x7FF], [0x800],
    [0xE9, 0x20AC, 0xD83D, 0xDE00],
]


def random_utf8_bytes():
    pieces = []
    for _ in range(rng.randrange(1, 12)):
        kind = rng.randrange(5)
        if kind == 0:
            pieces.append(bytes([rng.randrange(256)]))
        elif kind == 1:
            pieces.append(rng.choice(UTF8_EDGES))
        elif kind == 2:
            pieces.append(chr(rng.randrange(0x80, 0xD800)).encode())
        elif kind == 3:
            pieces.append(chr(rng.randrange(0x10000, 0x110000)).encode())
        else:
            valid = chr(rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0xE000, 0x10000),
                                    rng.randrange(0x10000, 0x110000)])).encode()
            pieces.append(valid[: rng.randrange(1, len(valid))])  # cut short
    return b"".join(pieces)


def random_units():
    out = []
    for _ in range(rng.randrange(1, 12)):
        kind = rng.randrange(4)
        if kind == 0:
            out.append(rng.randrange(0xD800, 0xE000))
        elif kind == 1:
            out += units_of(chr(rng.randrange(0x10000, 0x110000)))
        elif kind == 2:
            out.append(rng.randrange(0x10000))
        else:
            out.append(rng.randrange(0x80))
    return out


URL_ALPHABET = "ab=?&=&?x\n\r%+;# é"


def random_url():
    return "".join(rng.choice(URL_ALPHABET) for _ in range(rng.randrange(0, 24))).encode()


def random_query_url():
    """A well-formed URL whose meaning urllib agrees on: distinct plain keys, one "?"."""
    word = lambda: "".join(rng.choice("abcxyz019_-.") for _ in range(rng.randrange(1, 6)))
    keys = list(dict.fromkeys(word() for _ in range(rng.randrange(0, 5))))
    query = "&".join(f"{k}={word()}" for k in keys)
    return f"velmora://{word()}/{word()}?{query}".encode()


# --- expectations ------------------------------------------------------------------------------

def expected_parse(url_bytes):
    # The meaning of the ECMAScript patterns "(.+)\?" and "([^?&]+)=([^?&]+)": "." stops at LF
    # and CR there, which Python's "." does not, so it is spelled out.
    text = url_bytes.decode("latin-1")
    m = re.search(r"([^\n\r]+)\?", text)
    head = m.group(1) if m else ""
    params = {}
    rest = text
    pair = re.compile(r"([^?&]+)=([^?&]+)")
    while True:
        m = pair.search(rest)
        if not m:
            break
        params[m.group(1)] = m.group(2)
        rest = rest[m.end():]
    return head.encode("latin-1"), {k.encode("latin-1"): v.encode("latin-1") for k, v in params.items()}


def check_with_urllib(url_bytes, head, params):
    parts = urllib.parse.urlsplit(url_bytes.decode())
    want_head = url_bytes.decode().split("?")[0]
    want = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=False))
    got = {k.decode(): v.decode() for k, v in params.items()}
    return head.decode() == want_head and got == want


def ansi_codec(code_page):
    return {1252: "cp1252", 936: "gbk"}[code_page]


# --- run ---------------------------------------------------------------------------------------

def main():
    helper = sys.argv[1]
    requests = []  # (op, input bytes, expectation or check)

    utf8_inputs = UTF8_EDGES + [random_utf8_bytes() for _ in range(3000)]
    for data in utf8_inputs:
        requests.append(("utf8-to-wide", data, data.decode("utf-8", "replace").encode("utf-16-le")))
    for units in UTF16_EDGES + [random_units() for _ in range(3000)]:
        raw = utf16(units)
        requests.append(("wide-to-utf8", raw, raw.decode("utf-16-le", "replace").encode("utf-8")))
        requests.append(("wide-to-ansi", raw,
                         raw.decode("utf-16-le", "surrogatepass").encode(ansi_codec(1252), "replace")))
    for data in utf8_inputs[:500] + [bytes(range(256))]:
        requests.append(("bytes-to-hex", data, data.hex().upper().encode()))
        requests.append(("url-encode", data, urllib.parse.quote_from_bytes(data, safe="").encode()))
    edge_urls = [b"", b"?", b"a?", b"?a=b", b"a=b", b"x?y?k=v", b"h=1?k=v&k=w", b"k==v", b"k=v=", b"=v",
                 b"k=", b"a\nb?c=d", b"\r?k=v", b"a?b\nc?d=e", b"&&a=b&&", b"k=v&k=", b"p://h/?a=b=c&d=e"]
    for url in edge_urls + [random_url() for _ in range(3000)]:
        requests.append(("parse-url", url, expected_parse(url)))
    for _ in range(500):
        requests.append(("parse-url", random_query_url(), "urllib"))

    with tempfile.TemporaryDirectory(prefix="velmora-oracle-") as root:
        env = dict(os.environ, VELMORA_MACHINE_ROOT=os.path.join(root, "machine"),
                   XDG_STATE_HOME=os.path.join(root, "xdg"))
        failures = run(helper, requests, env)
        # The same conversions in another ANSI code page. Windows' 936 has the euro sign at 0x80,
        # Python's gbk codec lacks it, so that one character is left out.
        os.makedirs(env["VELMORA_MACHINE_ROOT"], exist_ok=True)
        with open(os.path.join(env["VELMORA_MACHINE_ROOT"], "machine.json"), "w") as f:
            json.dump({"ansi_code_page": 936}, f)
        gbk = [("wide-to-ansi", utf16(u), utf16(u).decode("utf-16-le", "surrogatepass").encode("gbk", "replace"))
               for u in UTF16_EDGES + [[rng.randrange(0x4E00, 0xA000) for _ in range(8)] for _ in range(500)]
               if 0x20AC not in u]
        failures += run(helper, gbk, env)

    if failures:
        for f in failures[:20]:
            print(f)
        print(f"{len(failures)} of {len(requests) + len(gbk)} cases differ (VELMORA_ORACLE_SEED={SEED})")
        return 1
    print(f"{len(requests) + len(gbk)} cases agree (VELMORA_ORACLE_SEED={SEED})")
    return 0


def run(helper, requests, env):
    text = "".join(f"{op} {data.hex()}\n" for op, data, _ in requests)
    proc = subprocess.run([helper], input=text.encode(), capture_output=True, env=env, check=False)
    if proc.returncode != 0:
        return [f"helper failed with {proc.returncode}: {proc.stderr.decode(errors='replace')}"]
    answers = proc.stdout.decode().split("\n")[:-1]
    if len(answers) != len(requests):
        return [f"helper answered {len(answers)} of {len(requests)} requests"]
    failures = []
    for (op, data, want), answer in zip(requests, answers):
        if op == "parse-url":
            fields = answer.split(" ")
            head = bytes.fromhex(fields[0])
            params = {bytes.fromhex(k): bytes.fromhex(v) for k, v in (p.split("=") for p in fields[1:])}
            ok = check_with_urllib(data, head, params) if want == "urllib" else (head, params) == want
            got = (head, params)
        else:
            got = answer.encode() if op == "bytes-to-hex" else bytes.fromhex(answer)
            ok = got == want
        if not ok:
            failures.append(f"{op} {data!r}: got {got!r}, want {want!r}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
