#!/usr/bin/env python3
"""Checks the reporting client's wire formats against a reader and writer of their own, written
here from the wire description alone: the tag/type fields both ways on random records, the
skipping of unknown fields, the packed upload taken apart with the openssl tool (RSA unwrap,
AES-128-CBC, PKCS#7 padding) and Python's gzip, and answers built here judged by the client.

Usage: codec_oracle.py HELPER. The seed is fixed so that runs repeat; VELMORA_ORACLE_SEED picks
another.
"""
import base64
import gzip
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

SEED = int(os.environ.get("VELMORA_ORACLE_SEED", "20261222"))
rng = random.Random(SEED)

# --- writing fields ----------------------------------------------------------------------------


def head(kind, tag):
    return bytes([(tag << 4) | kind]) if tag < 15 else bytes([0xF0 | kind, tag])


def enc_int(v, tag):
    if v == 0:
        return head(12, tag)
    for kind, fmt, low, high in ((0, ">b", -2**7, 2**7), (1, ">h", -2**15, 2**15), (2, ">i", -2**31, 2**31)):
        if low <= v < high:
            return head(kind, tag) + struct.pack(fmt, v)
    return head(3, tag) + struct.pack(">q", v)


def enc_string(b, tag):
    return head(6, tag) + bytes([len(b)]) + b if len(b) < 256 else head(7, tag) + struct.pack(">I", len(b)) + b


def enc_simple(b, tag):
    return head(13, tag) + b"\x00" + enc_int(len(b), 0) + b


def enc_map(pairs, tag, bytes_values=False):
    out = head(8, tag) + enc_int(len(pairs), 0)
    for k, v in pairs:
        out += enc_string(k, 0) + (enc_simple(v, 1) if bytes_values else enc_string(v, 1))
    return out


def enc_struct(fields):
    return b"\x0A" + enc_fields(fields) + b"\x0B"


def enc_field(f):
    tag, kind, v = f["tag"], f["kind"], f["value"]
    if kind == "int":
        return enc_int(v, tag)
    if kind == "string":
        return enc_string(bytes.fromhex(v), tag)
    if kind == "simple":
        return enc_simple(bytes.fromhex(v), tag)
    if kind in ("map", "bytesmap"):
        return enc_map([(bytes.fromhex(k), bytes.fromhex(x)) for k, x in v], tag, kind == "bytesmap")
    if kind == "struct":
        return enc_struct(v)
    if kind == "list":
        return head(9, tag) + enc_int(len(v), 0) + b"".join(enc_field(e) for e in v)
    raise ValueError(kind)


def enc_fields(fields):
    return b"".join(enc_field(f) for f in fields)


# --- reading fields ----------------------------------------------------------------------------


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("past the end")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def head(self):
        first = self.take(1)[0]
        kind, tag = first & 0x0F, first >> 4
        if tag == 15:
            tag = self.take(1)[0]
        return kind, tag

    def count(self):
        kind, tag = self.head()
        assert tag == 0, "a count is an integer at tag 0"
        return self.integer(kind)

    def integer(self, kind):
        if kind == 12:
            return 0
        fmt = {0: ">b", 1: ">h", 2: ">i", 3: ">q"}[kind]
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def field(self):
        kind, tag = self.head()
        f = {"tag": tag}
        if kind in (0, 1, 2, 3, 12):
            f.update(kind="int", value=self.integer(kind))
        elif kind in (6, 7):
            n = self.take(1)[0] if kind == 6 else struct.unpack(">I", self.take(4))[0]
            f.update(kind="string", value=self.take(n).hex().upper())
        elif kind == 13:
            assert self.take(1) == b"\x00", "a simple list's element head"
            f.update(kind="simple", value=self.take(self.count()).hex().upper())
        elif kind == 8:
            pairs, values = [], "map"
            for _ in range(self.count()):
                key, value = self.field(), self.field()
                assert key["tag"] == 0 and value["tag"] == 1 and key["kind"] == "string"
                values = "bytesmap" if value["kind"] == "simple" else "map"
                pairs.append([key["value"], value["value"]])
            f.update(kind=values, value=pairs)
        elif kind == 9:
            f.update(kind="list", value=[self.field() for _ in range(self.count())])
        elif kind == 10:
            fields = []
            while True:
                save = self.pos
                k, _ = self.head()
                if k == 11:
                    break
                self.pos = save
                fields.append(self.field())
            f.update(kind="struct", value=fields)
        else:
            raise ValueError("type %d" % kind)
        return f

    def fields(self):
        out = []
        while self.pos < len(self.data):
            out.append(self.field())
        return out


def dec_fields(data):
    return Reader(data).fields()


def normal(fields):
    """Empty byte maps read back as plain maps: nothing tells them apart on the wire."""
    out = []
    for f in fields:
        f = dict(f)
        if f["kind"] == "bytesmap" and not f["value"]:
            f["kind"] = "map"
        if f["kind"] in ("struct", "list"):
            f["value"] = normal(f["value"])
        out.append(f)
    return out


# --- random records ----------------------------------------------------------------------------

INT_EDGES = [0, 1, -1, 127, 128, -128, -129, 32767, 32768, -32768, -32769, 2**31 - 1, 2**31, -2**31,
             -2**31 - 1, 2**63 - 1, -2**63]


def random_bytes(n_max):
    n = rng.choice([0, 1, 255, 256, rng.randrange(n_max + 1)]) if n_max >= 256 else rng.randrange(n_max + 1)
    return bytes(rng.randrange(256) for _ in range(n)).hex().upper()


def random_field(tag, depth):
    kinds = ["int", "int", "string", "simple", "map", "bytesmap"]
    if depth < 3:
        kinds += ["list"] + (["struct"] if tag == 0 else [])
    kind = rng.choice(kinds)
    if kind == "int":
        v = rng.choice(INT_EDGES + [rng.randrange(-2**63, 2**63)])
    elif kind in ("string", "simple"):
        v = random_bytes(300)
    elif kind in ("map", "bytesmap"):
        v = [[random_bytes(8), random_bytes(40)] for _ in range(rng.randrange(4))]
    elif kind == "struct":
        v = random_record(depth + 1)
    else:
        v = [random_field(0, depth + 1) for _ in range(rng.randrange(4))]
    return {"tag": tag, "kind": kind, "value": v}


def random_record(depth=0):
    tags = sorted(rng.sample(list(range(20)) + [15, 16, 100, 255], rng.randrange(1, 7)))
    return [random_field(t, depth) for t in sorted(set(tags))]


# --- the helper --------------------------------------------------------------------------------


class Helper:
    def __init__(self, path, env=None):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait() == 0


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def codec_both_ways(helper):
    for case in range(300):
        record = random_record()
        ours = enc_fields(record)
        theirs = helper.ask("write " + json.dumps(record))
        check(theirs == ours.hex().upper(), "case %d: the helper writes other bytes" % case)
        check(normal(dec_fields(bytes.fromhex(theirs))) == normal(record), "case %d: the helper's bytes read back" % case)
        back = helper.ask("read " + ours.hex())
        check(back != "error" and normal(json.loads(back)) == normal(record), "case %d: the helper reads ours" % case)


def skipping(helper):
    for case in range(200):
        target = rng.randrange(1, 40)
        before = []
        for tag in sorted(rng.sample(range(target), rng.randrange(min(target, 6) + 1))):
            if rng.randrange(5) == 0:  # the 4- and 8-byte kinds, which nothing reads
                kind = rng.choice([4, 5])
                before.append(head(kind, tag) + bytes(rng.randrange(256) for _ in range(4 if kind == 4 else 8)))
            else:
                before.append(enc_field(random_field(tag, 0)))
        wanted = bytes(rng.randrange(256) for _ in range(rng.randrange(300)))
        data = b"".join(before) + enc_string(wanted, target) + enc_field(random_field(target + 1, 1))
        got = helper.ask("find %d %s" % (target, data.hex()))
        check(got == wanted.hex().upper(), "skip case %d: the string at tag %d" % (case, target))
    # A wanted tag below what comes first is absent; a struct end ends the search.
    check(helper.ask("find 3 " + enc_string(b"x", 4).hex()) == "error", "a lower tag is not found")
    check(helper.ask("find 3 0B" + enc_string(b"x", 3).hex()) == "error", "a struct end ends the search")


def worked_examples(helper):
    examples = [
        ([{"tag": 0, "kind": "int", "value": 2}], "0002"),
        ([{"tag": 4, "kind": "int", "value": 0}], "4C"),
        ([{"tag": 10, "kind": "string", "value": b"win".hex()}], "A60377696E"),
        ([{"tag": 6, "kind": "simple", "value": ""}], "6D000C"),
        ([{"tag": 1, "kind": "simple", "value": "616263"}], "1D0000036162 63".replace(" ", "")),
        ([{"tag": 5, "kind": "map", "value": [["61", "62"]]}], "580001060161160162"),
        ([{"tag": 0, "kind": "struct", "value": []}], "0A0B"),
    ]
    for fields, want in examples:
        check(enc_fields(fields).hex().upper() == want, "our writer and the example " + want)
        check(helper.ask("write " + json.dumps(fields)) == want, "the helper and the example " + want)


# --- the package pipeline ----------------------------------------------------------------------


def openssl(*args, data=b""):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True).stdout


def escape(value):
    out = bytearray()
    for c in value.split(b"\x00")[0]:
        out += {0x0A: b" ", 0x0D: b" ", 0x26: b"%26", 0x2B: b"%2B", 0x3D: b"%3D", 0x7C: b"%7C"}.get(c, bytes([c]))
    return bytes(out)


def event_time(params):
    text = params.get(b"event_time")
    if text is None:
        return None
    digits = text.lstrip(b" \t\n\v\f\r")
    sign = b""
    if digits[:1] in (b"+", b"-"):
        sign, digits = digits[:1], digits[1:]
    n = 0
    while n < len(digits) and digits[n:n + 1].isdigit():
        n += 1
    if n == 0:
        return None
    value = int(sign + digits[:n])
    return value if -2**63 <= value < 2**63 else None


def take_apart(frame, private_key, tmp):
    """The frame's header and its event fields, decrypted here."""
    assert struct.unpack(">H", frame[:2])[0] == len(frame) and frame[-2:] == b"\r\n", "the frame"
    socket_fields = dec_fields(frame[2:-2])
    assert [f["tag"] for f in socket_fields] == [0, 1] and socket_fields[0]["kind"] == "map"
    header = [(bytes.fromhex(k).decode(), bytes.fromhex(v).decode()) for k, v in socket_fields[0]["value"]]
    wrapped = dict(header)["phr_key"]
    with open(os.path.join(tmp, "wrapped"), "wb") as f:
        f.write(base64.b64decode(wrapped))
    key = openssl("pkeyutl", "-decrypt", "-inkey", private_key, "-pkeyopt", "rsa_padding_mode:pkcs1",
                  "-in", os.path.join(tmp, "wrapped"))
    padded = openssl("enc", "-d", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", key.hex(),
                     data=bytes.fromhex(socket_fields[1]["value"]))
    pad = padded[-1]
    assert 1 <= pad <= 16 and padded[-pad:] == bytes([pad]) * pad, "PKCS#7 padding"
    package = dec_fields(gzip.decompress(padded[:-pad]))
    return header, key.decode(), package


def expected_package(app_key, code, params, when):
    escaped = [[k.hex().upper(), escape(v).hex().upper()] for k, v in sorted(params.items())]
    event = [
        {"tag": 0, "kind": "string", "value": ""}, {"tag": 1, "kind": "string", "value": ""},
        {"tag": 2, "kind": "string", "value": ""}, {"tag": 3, "kind": "string", "value": code.hex().upper()},
        {"tag": 4, "kind": "int", "value": 0}, {"tag": 5, "kind": "map", "value": escaped},
        {"tag": 6, "kind": "simple", "value": ""}, {"tag": 7, "kind": "int", "value": when},
        {"tag": 8, "kind": "int", "value": 1}, {"tag": 9, "kind": "int", "value": 1},
        {"tag": 10, "kind": "string", "value": ""},
    ]
    text = lambda tag, b: {"tag": tag, "kind": "string", "value": b.hex().upper()}
    return [{"tag": 0, "kind": "int", "value": 2}, text(1, app_key), text(2, b""), text(3, b"1.1.2.3"),
            {"tag": 4, "kind": "list", "value": [{"tag": 0, "kind": "struct", "value": event}]},
            text(5, b""), {"tag": 6, "kind": "map", "value": []}, text(7, b""), text(8, b""), text(9, b""),
            text(10, b"win")]


HEADER_KEYS = ["sdk_platform", "encr_type", "version", "cmd", "phr_key", "vrp_version", "TYPE_COMPRESS"]


def random_params():
    params = {}
    for _ in range(rng.randrange(6)):
        key = bytes(rng.choice(b"abcdefghij_0123456789") for _ in range(rng.randrange(1, 10)))
        pieces = [b"a=b", b"&", b"|", b"+", b"\r\n", b"%", "中文".encode(), b"\x00tail", b"plain", b" "]
        params[key] = b"".join(rng.choice(pieces) for _ in range(rng.randrange(5)))
    choice = rng.randrange(4)
    if choice == 0:
        params[b"event_time"] = str(rng.randrange(10**12, 10**13)).encode()
    elif choice == 1:
        params[b"event_time"] = rng.choice([b"abc", b" 42", b"123abc", b"99999999999999999999", b"-7"])
    return params


def pipeline(helper, private_key, tmp):
    wrapped_keys = set()
    for case in range(25):
        code = bytes(rng.choice(b"abcdefghijklmnop_") for _ in range(rng.randrange(1, 20)))
        params = random_params()
        before = int(time.time() * 1000)
        frame = bytes.fromhex(helper.ask("pack %s %s" % (code.hex(), json.dumps(
            {k.hex(): v.hex() for k, v in params.items()}))))
        after = int(time.time() * 1000)
        header, key, package = take_apart(frame, private_key, tmp)
        check([k for k, _ in header] == HEADER_KEYS, "pack %d: the header's keys and order" % case)
        check(dict(header)["sdk_platform"] == "2" and dict(header)["encr_type"] == "rsapost" and
              dict(header)["version"] == "v2" and dict(header)["cmd"] == "request_v2" and
              dict(header)["vrp_version"] == "3.0" and dict(header)["TYPE_COMPRESS"] == "2" and
              len(dict(header)["phr_key"]) == 172, "pack %d: the header's values" % case)
        check(len(key) == 16 and all(c in "0123456789ABCDEF" for c in key), "pack %d: the session key" % case)
        wrapped_keys.add(dict(header)["phr_key"])
        when = event_time(params)
        if when is None:
            got = package[4]["value"][0]["value"][7]["value"]
            check(before <= got <= after, "pack %d: the clock's event time" % case)
            when = got
        check(package == expected_package(b"ORACLEAPPKEY0001", code, params, when), "pack %d: the fields" % case)
    check(len(wrapped_keys) == 1, "one session key for the whole process")
    big = {b"blob": os.urandom(70000).hex().encode()}
    check(helper.ask("pack 65 " + json.dumps({k.hex(): v.hex() for k, v in big.items()})) == "error",
          "a frame too long for its length field is refused")
    check(helper.ask("pack - {}") == "error", "an empty event code is refused")


def reply_frame(key, result, detail_key=b"detail", drop_response_tag=None, drop_packet_tag=None, cut=0, odd=False):
    response = [f for f in [{"tag": 0, "kind": "int", "value": result}, {"tag": 1, "kind": "string", "value": "6F6B"},
                            {"tag": 2, "kind": "int", "value": 1714972089010}, {"tag": 3, "kind": "string", "value": ""}]
                if f["tag"] != drop_response_tag]
    data = enc_map([(b"other", b"x"), (detail_key, enc_struct(response)), (b"zzz", b"")], 0, bytes_values=True)
    packet = [(1, enc_int(2, 1)), (2, enc_int(0, 2)), (3, enc_int(0, 3)), (4, enc_int(0, 4)), (5, enc_string(b"", 5)),
              (6, enc_string(b"", 6)), (7, enc_simple(data, 7)), (8, enc_int(0, 8)), (9, enc_map([], 9)),
              (10, enc_map([(b"a", b"b")], 10))]
    body = b"".join(b for tag, b in packet if tag != drop_packet_tag)
    plain = gzip.compress(struct.pack(">I", len(body) + 4) + body)
    plain = plain[:len(plain) - cut]
    pad = 16 - len(plain) % 16
    encrypted = openssl("enc", "-aes-128-cbc", "-nopad", "-K", key.encode().hex(), "-iv", key.encode().hex(),
                        data=plain + bytes([pad]) * pad)
    if odd:
        encrypted = encrypted[:-1]
    socket = enc_int(0, 0) + enc_map([], 1) + enc_simple(encrypted, 2) + enc_string(b"", 3)
    return struct.pack(">H", len(socket) + 4) + socket + b"\r\n"


def replies(helper):
    key = "0123456789ABCDEF"
    for result in [0, -1, -2, 1, 2**31 - 1, -2**31]:
        check(helper.ask("reply %s %s" % (key, reply_frame(key, result).hex())) == str(result), "verdict %d" % result)
    broken = {
        "no detail key": dict(detail_key=b"details"),
        "response without tag 1": dict(drop_response_tag=1),
        "response without tag 2": dict(drop_response_tag=2),
        "response without tag 3": dict(drop_response_tag=3),
        "packet without tag 4": dict(drop_packet_tag=4),
        "packet without tag 7": dict(drop_packet_tag=7),
        "gzip cut short": dict(cut=9),
        "body not whole blocks": dict(odd=True),
    }
    for name, change in broken.items():
        check(helper.ask("reply %s %s" % (key, reply_frame(key, 0, **change).hex())) == "none", name)
    check(helper.ask("reply %s %s" % ("FEDCBA9876543210", reply_frame(key, 0).hex())) == "none", "another key")
    check(helper.ask("reply %s 00040D0A" % key) == "none", "a reply of four bytes")


def fallback(helper_path, private_key, public_key, tmp):
    """Without a usable public key every package carries the deployment's fallback pair."""
    fallback_key = os.urandom(8).hex()
    wrapped = base64.b64encode(openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", public_key,
                                       "-pkeyopt", "rsa_padding_mode:pkcs1", data=fallback_key.encode())).decode()
    not_a_key = os.path.join(tmp, "not-a-key.pem")
    with open(not_a_key, "w") as f:
        f.write("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
    env = dict(os.environ, VELMORA_REPORT_PUBLIC_KEY=not_a_key, VELMORA_REPORT_FALLBACK_KEY=fallback_key,
               VELMORA_REPORT_FALLBACK_WRAPPED_KEY=wrapped)
    helper = Helper(helper_path, env)
    for _ in range(2):
        header, key, _ = take_apart(bytes.fromhex(helper.ask("pack 65 {}")), private_key, tmp)
        check(dict(header)["phr_key"] == wrapped and key == fallback_key, "the fallback pair")
    helper.close()


def main():
    helper_path = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        private_key, public_key = os.path.join(tmp, "private.pem"), os.path.join(tmp, "public.pem")
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", private_key)
        openssl("pkey", "-in", private_key, "-pubout", "-out", public_key)
        env = dict(os.environ, VELMORA_MACHINE_ROOT=os.path.join(tmp, "machine"), VELMORA_REPORT_PUBLIC_KEY=public_key)
        os.environ["VELMORA_MACHINE_ROOT"] = env["VELMORA_MACHINE_ROOT"]
        helper = Helper(helper_path, env)
        worked_examples(helper)
        codec_both_ways(helper)
        skipping(helper)
        pipeline(helper, private_key, tmp)
        replies(helper)
        helper.close()
        fallback(helper_path, private_key, public_key, tmp)
    if failures:
        print("%d failures (seed %d)" % (len(failures), SEED), file=sys.stderr)
        return 1
    print("codec oracle: all cases agree (seed %d)" % SEED)
    return 0


if __name__ == "__main__":
    sys.exit(main())
