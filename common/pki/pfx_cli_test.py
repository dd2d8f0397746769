#!/usr/bin/env python3
"""Drives pkitool's PKCS#8, PFX, key derivation and envelope commands against
material the openssl tool makes fresh each run.

    pfx_cli_test.py [--wine WINE_RUN] PKITOOL

Every key that comes out is compared number by number with what
`openssl pkey -text` prints for the key that went in. Prints one line per
failed check and exits non-zero when any failed.
"""
import os
import re
import shutil
import sys
import tempfile

from cli_test_support import CHECKS, FAILURES, Tool, check, openssl, parse_command_line

NOTES = []
LEGACY = ["-provider", "legacy", "-provider", "default"]


def try_openssl(*args):
    try:
        openssl(*args)
        return True
    except RuntimeError:
        return False


def numbers(key_file):
    """The key's numbers as openssl prints them: name -> int."""
    text = openssl("pkey", "-in", key_file, "-text", "-noout").decode()
    out, name, digits = {}, None, ""
    for line in text.splitlines():
        head = re.match(r"^([A-Za-z]\w*):", line)
        if head:
            if name and digits:
                out[name] = int(digits, 16)
            name, digits = head.group(1), ""
            # publicExponent: 65537 (0x10001) is on one line.
            e = re.match(r"^publicExponent: (\d+)", line)
            if e:
                out["publicExponent"] = int(e.group(1))
                name = None
        elif name and re.match(r"^\s+[0-9a-f:]+$", line):
            digits += line.strip().replace(":", "")
    if name and digits:
        out[name] = int(digits, 16)
    return out


def same_key(fields, nums, what):
    if fields.get("_rc") != 0:
        check(False, "%s: rc %s %s" % (what, fields.get("_rc"), fields.get("rc")))
        return
    h = lambda k: int(fields.get(k) or "0", 16)
    if "modulus" in nums:
        ok = (h("n") == nums["modulus"] and h("d") == nums["privateExponent"] and
              h("p") == nums["prime1"] and h("q") == nums["prime2"] and
              h("e") == nums["publicExponent"])
    else:
        size = int(fields.get("size", "0"))
        pub = nums.get("pub", 0)
        width = (pub.bit_length() + 7) // 8
        coord = (width - 1) // 2
        x, y = (pub >> (8 * coord)) & ((1 << (8 * coord)) - 1), pub & ((1 << (8 * coord)) - 1)
        ok = size > 0 and h("d") == nums["priv"] and h("x") == x and h("y") == y
    check(ok, "%s: the key that came out is not the key that went in" % what)


def make_keys(work):
    keys = {}
    def add(name, *args):
        path = os.path.join(work, name + ".pem")
        openssl(*args, "-out", path)
        keys[name] = path
    add("rsa2048", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
    add("rsa1024", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024")
    add("p256", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
    add("sm2", "genpkey", "-algorithm", "SM2")
    for curve in ("secp384r1", "secp521r1", "secp256k1", "secp224k1", "prime192v1"):
        add(curve + "_explicit", "ecparam", "-name", curve, "-param_enc", "explicit", "-genkey",
            "-noout")
    add("secp224k1", "ecparam", "-name", "secp224k1", "-genkey", "-noout")
    return keys


def pkcs8_files(tool, work, keys, wine):
    for name, path in keys.items():
        der = os.path.join(work, name + ".p8")
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", path, "-outform", "DER", "-out", der)
        same_key(tool.run("pkcs8", der), numbers(path), "pkcs8 %s without password" % name)
        enc = os.path.join(work, name + "_v2.p8")
        openssl("pkcs8", "-topk8", "-in", path, "-v2", "aes-256-cbc", "-passout", "pass:pw",
                "-outform", "DER", "-out", enc)
        same_key(tool.run("pkcs8", enc, "pw"), numbers(path), "pkcs8 %s aes-256-cbc" % name)
    schemes = [["-v2", c] for c in ("aes-128-cbc", "aes-192-cbc", "aes-256-cbc", "des3")]
    schemes += [["-v2", "aes-256-cbc", "-v2prf", p]
                for p in ("hmacWithSHA1", "hmacWithSHA256", "hmacWithSHA384", "hmacWithSHA512",
                          "hmacWithMD5")]
    schemes += [["-v1", s] for s in ("PBE-SHA1-3DES", "PBE-SHA1-2DES", "PBE-SHA1-RC2-128",
                                     "PBE-SHA1-RC2-40", "PBE-SHA1-RC4-128", "PBE-SHA1-RC4-40",
                                     "PBE-MD5-DES", "PBE-SHA1-DES", "PBE-MD5-RC2-64",
                                     "PBE-SHA1-RC2-64")]
    for name in ("rsa1024",) if wine else ("rsa1024", "p256"):
        for scheme in schemes:
            out = os.path.join(work, "scheme.p8")
            what = "pkcs8 %s %s" % (name, " ".join(scheme))
            if not try_openssl("pkcs8", "-topk8", *LEGACY, "-in", keys[name], *scheme,
                               "-passout", "pass:pass word", "-outform", "DER", "-out", out):
                NOTES.append("openssl cannot write " + what)
                continue
            same_key(tool.run("pkcs8", out, "pass word"), numbers(keys[name]), what)
            check(tool.run("pkcs8", out, "wrong")["_rc"] != 0, what + ": wrong password")


def pfx_files(tool, work, keys, wine):
    ca_key, ca = os.path.join(work, "ca.pem"), os.path.join(work, "ca.crt")
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", ca_key)
    openssl("req", "-new", "-x509", "-key", ca_key, "-subj", "/CN=CLI CA", "-days", "2",
            "-out", ca)
    certs = {}
    for name in ("rsa2048", "p256", "sm2", "secp384r1_explicit"):
        csr, crt = os.path.join(work, name + ".csr"), os.path.join(work, name + ".crt")
        openssl("req", "-new", "-key", keys[name], "-subj", "/CN=%s holder" % name, "-out", csr)
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "7",
                "-days", "2", "-out", crt)
        certs[name] = crt
    forms = [("default", []), ("legacy", ["-legacy"]), ("default with chain", ["-certfile", ca]),
             ("legacy with chain", ["-legacy", "-certfile", ca]),
             ("certificates in the clear", ["-certpbe", "NONE"])]
    forms += [("keypbe " + s, ["-keypbe", s, "-certpbe", s])
              for s in ("PBE-SHA1-3DES", "PBE-SHA1-2DES", "PBE-SHA1-RC2-128", "PBE-SHA1-RC2-40",
                        "PBE-SHA1-RC4-128", "PBE-SHA1-RC4-40", "PBE-MD5-DES", "PBE-SHA1-DES",
                        "PBE-MD5-RC2-64", "PBE-SHA1-RC2-64", "AES-128-CBC", "DES-EDE3-CBC")]
    got_cert = os.path.join(work, "got.der")
    # Under Wine every run of the tool costs a process start: two key kinds.
    chosen = ("rsa2048", "sm2") if wine else tuple(certs)
    for name, crt in certs.items():
        if name not in chosen:
            continue
        want_cert = openssl("x509", "-in", crt, "-outform", "DER")
        for form, extra in forms:
            for password in ("pw", ""):
                if password == "" and "keypbe" in form:
                    continue
                f = os.path.join(work, "f.p12")
                what = "pfx %s %s, password %r" % (name, form, password)
                if not try_openssl("pkcs12", "-export", *LEGACY, "-inkey", keys[name], "-in", crt,
                                   *extra, "-passout", "pass:" + password, "-out", f):
                    NOTES.append("openssl cannot write " + what)
                    continue
                fields = tool.run("pfx", "own", f, password, got_cert)
                same_key(fields, numbers(keys[name]), what)
                if fields["_rc"] == 0:
                    check(open(got_cert, "rb").read() == want_cert, what + ": certificate")
                check(tool.run("pfx", "own", f, password + "x", got_cert)["_rc"] != 0,
                      what + ": wrong password")
                if wine and form in ("default", "legacy", "legacy with chain") and name == "rsa2048":
                    sys_fields = tool.run("pfx", "system", f, password, got_cert)
                    if sys_fields["_rc"] == 0:
                        same_key(sys_fields, numbers(keys[name]), what + " (system)")
                        check(open(got_cert, "rb").read() == want_cert, what + ": system certificate")
                    else:
                        NOTES.append("system import refused %s: %s" % (what, sys_fields.get("rc")))
                    same_key(tool.run("pfx", "import", f, password, got_cert), numbers(keys[name]),
                             what + " (import)")
        f = os.path.join(work, "nomac.p12")
        openssl("pkcs12", "-export", "-inkey", keys[name], "-in", crt, "-nomac", "-passout",
                "pass:pw", "-out", f)
        check(tool.run("pfx", "own", f, "pw", got_cert)["_rc"] != 0, "pfx %s -nomac refused" % name)


def derivations(tool):
    def bmp(p):
        return "".join("00%02x" % ord(c) for c in p) + "0000"
    for password, salt, ident, iters, length, md in (
            ("smeg", "0A58CF64530D823F", 1, 1, 24, "sha1"), ("queeg", "05DEC959ACFF72F7", 2, 1000, 8, "sha1"),
            ("longer password", "0102030405060708", 3, 2048, 32, "sha256"),
            ("pw", "AABBCCDD", 1, 7, 100, "sha512")):
        want = openssl("kdf", "-keylen", str(length), "-kdfopt", "digest:" + md, "-kdfopt",
                       "hexpass:" + bmp(password), "-kdfopt", "hexsalt:" + salt, "-kdfopt",
                       "id:%d" % ident, "-kdfopt", "iter:%d" % iters, "PKCS12KDF")
        got = tool.run("kdf", "pkcs12", md, password, salt, str(iters), str(ident), str(length))
        check(got.get("out", "").lower() == want.decode().strip().replace(":", "").lower(),
              "pkcs12 kdf %s %s" % (password, md))
    for md in ("sha1", "sha256", "sha384", "sha512", "md5"):
        want = openssl("kdf", "-keylen", "77", "-kdfopt", "digest:" + md, "-kdfopt", "pass:password",
                       "-kdfopt", "hexsalt:73616c74", "-kdfopt", "iter:4096", "PBKDF2")
        got = tool.run("kdf", "pbkdf2", md, "password", "73616c74", "4096", "77")
        check(got.get("out", "").lower() == want.decode().strip().replace(":", "").lower(),
              "pbkdf2 " + md)


def envelopes(tool, work, keys):
    for recipient, protected in (("rsa1024", "rsa2048"), ("rsa2048", "rsa1024"), ("sm2", "sm2")):
        env = os.path.join(work, "env.der")
        r = tool.run("envelope", "build", os.path.join(work, recipient + ".p8"),
                     os.path.join(work, protected + ".p8"), env)
        check(r["_rc"] == 0, "envelope build for %s" % recipient)
        if r["_rc"] != 0:
            continue
        parsed = tool.run("envelope", "parse", env)
        check(parsed.get("type") == ("1" if recipient.startswith("rsa") else "2"),
              "envelope parse type for %s" % recipient)
        same_key(tool.run("envelope", "open", os.path.join(work, recipient + ".p8"), env),
                 numbers(keys[protected]), "envelope %s for %s" % (protected, recipient))


def main():
    parsed = parse_command_line(sys.argv, __doc__)
    if isinstance(parsed, int):
        return parsed
    path, wine = parsed
    tool = Tool(path, wine, strip_lines=True)
    work = tempfile.mkdtemp(prefix="kt_pfx_cli_")
    try:
        keys = make_keys(work)
        pkcs8_files(tool, work, keys, wine)
        pfx_files(tool, work, keys, wine)
        derivations(tool)
        envelopes(tool, work, keys)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for note in NOTES:
        print("note:", note)
    print("%d checks, %d failures" % (CHECKS[0], len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
