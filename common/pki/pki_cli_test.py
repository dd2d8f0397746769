#!/usr/bin/env python3
"""Drives pkitool against the openssl tool on material made fresh each run.

    pki_cli_test.py [--wine WINE_RUN] PKITOOL

Natively every certificate of /etc/ssl/certs is checked; under Wine (the
Windows build of the tool through scripts/wine-run.sh) a sample of them. Prints
one line per failed check and exits non-zero when any failed.
"""
import datetime
import glob
import os
import random
import re
import shutil
import sys
import tempfile

from cli_test_support import FAILURES, Tool, check, openssl, parse_command_line, run

SM2_ID = "distid:1234567812345678"


# Our attribute names in the order of precedence, to the OID openssl prints
# with -nameopt oid.
OUR_NAMES = {
    "CN": "2.5.4.3", "SN": "2.5.4.4", "SERIALNUMBER": "2.5.4.5", "C": "2.5.4.6",
    "L": "2.5.4.7", "S": "2.5.4.8", "STREET": "2.5.4.9", "O": "2.5.4.10",
    "OU": "2.5.4.11", "T": "2.5.4.12", "Description": "2.5.4.13",
    "businessCategory": "2.5.4.15", "postalAddress": "2.5.4.16",
    "PostalCode": "2.5.4.17", "POBox": "2.5.4.18", "Phone": "2.5.4.20",
    "G": "2.5.4.42", "I": "2.5.4.43", "dnQualifier": "2.5.4.46",
    "pseudonym": "2.5.4.65", "role": "2.5.4.72", "E": "1.2.840.113549.1.9.1",
    "DC": "0.9.2342.19200300.100.1.25",
}
NAME_RE = re.compile(r"(^|,)(%s)=" % "|".join(sorted(OUR_NAMES, key=len, reverse=True)))


def our_name_as_oids(text):
    text = NAME_RE.sub(lambda m: m.group(1) + OUR_NAMES[m.group(2)] + "=", text)
    return re.sub(r"(^|,)OID\.", r"\1", text)


def openssl_name(pem, which):
    out = openssl("x509", "-in", pem, "-noout", "-" + which, "-nameopt",
                  "oid,sep_comma_plus,utf8,dn_rev" if False else "oid,sep_comma_plus,utf8")
    text = out.decode("utf-8").strip()
    text = text.split("=", 1)[1]
    # Multi-valued RDNs are joined with "+" by openssl and "," by us.
    return text.replace("+", ",")


SIG_NAMES = {
    "sha1WithRSAEncryption": ("1", "sha1"), "sha256WithRSAEncryption": ("1", "sha256"),
    "sha384WithRSAEncryption": ("1", "sha384"), "sha512WithRSAEncryption": ("1", "sha512"),
    "md5WithRSAEncryption": ("1", "md5"), "ecdsa-with-SHA256": ("3", "sha256"),
    "ecdsa-with-SHA384": ("3", "sha384"), "ecdsa-with-SHA512": ("3", "sha512"),
    "ecdsa-with-SHA1": ("3", "sha1"), "SM2-with-SM3": ("2", "sm3"),
}


def openssl_date(pem, which):
    out = openssl("x509", "-in", pem, "-noout", "-" + which, "-dateopt", "iso_8601")
    value = out.decode().strip().split("=", 1)[1]
    dt = datetime.datetime.strptime(value.rstrip("Z"), "%Y-%m-%d %H:%M:%S")
    return dt.strftime("%Y%m%d%H%M%S")


def openssl_serial(pem):
    return openssl("x509", "-in", pem, "-noout", "-serial").decode().strip().split("=", 1)[1]


def strip_integer_zero(hexs):
    # INTEGER content keeps a 00 in front of a set top bit; openssl prints the number.
    while len(hexs) > 2 and hexs.startswith("00"):
        hexs = hexs[2:]
    return hexs.upper()


def to_der(pem, der):
    openssl("x509", "-in", pem, "-outform", "DER", "-out", der)


def check_cert(tool, pem, work, what, expect_verify=None, vfyopt=None):
    der = os.path.join(work, "cert.der")
    to_der(pem, der)
    f = tool.run("cert", der, "self")
    if f["_rc"] != 0:
        check(False, "%s: parse failed %s" % (what, f.get("result")))
        return f
    check(our_name_as_oids(f["subject"]) == openssl_name(pem, "subject"),
          "%s: subject %r vs %r" % (what, f["subject"], openssl_name(pem, "subject")))
    check(our_name_as_oids(f["issuer"]) == openssl_name(pem, "issuer"),
          "%s: issuer %r" % (what, f["issuer"]))
    check(strip_integer_zero(f["serial"]) == strip_integer_zero(openssl_serial(pem)),
          "%s: serial %s vs %s" % (what, f["serial"], openssl_serial(pem)))
    check(f["notBefore"] == openssl_date(pem, "startdate"), "%s: notBefore %s" % (what, f["notBefore"]))
    check(f["notAfter"] == openssl_date(pem, "enddate"), "%s: notAfter %s" % (what, f["notAfter"]))
    spki = openssl("x509", "-in", pem, "-noout", "-pubkey")
    spki_der = openssl("pkey", "-pubin", "-outform", "DER", input=spki)
    check(f.get("spki", "").upper() == spki_der.hex().upper(), "%s: public key differs" % what)
    text = openssl("x509", "-in", pem, "-noout", "-text").decode("utf-8", errors="replace")
    m = re.search(r"Signature Algorithm: (\S+)", text)
    expected = SIG_NAMES.get(m.group(1)) if m else None
    check(expected is not None and f["sigHash"] == expected[1],
          "%s: signature algorithm %s vs %s" % (what, m and m.group(1), f["sigHash"]))
    # The signature key type: RSA and SM2 as named; ECDSA takes the verifying
    # key's curve, so the parse without a key reports KEY_ECDSA (3).
    if expected:
        check(f["sigKeyType"] == expected[0], "%s: signature key type %s" % (what, f["sigKeyType"]))
    again = os.path.join(work, "again.der")
    r = tool.run("reencode", der, again)
    check(r["_rc"] == 0 and open(again, "rb").read() == open(der, "rb").read(),
          "%s: decode then encode is not byte-identical" % what)
    if expect_verify is None:
        args = ["verify", "-check_ss_sig", "-no_check_time", "-partial_chain", "-CAfile", pem]
        if vfyopt:
            args += ["-vfyopt", vfyopt]
        expect_verify = run(["openssl", *args, pem]).returncode == 0
    check((f.get("verify") == "ok") == expect_verify,
          "%s: self-signature %s, openssl says %s" % (what, f.get("verify"), expect_verify))
    return f


def corpus(tool, work, sample):
    pems = sorted(glob.glob("/etc/ssl/certs/*.pem"))
    if sample:
        pems = random.Random(7).sample(pems, min(sample, len(pems)))
    for pem in pems:
        check_cert(tool, pem, work, os.path.basename(pem))
    print("corpus: %d certificates" % len(pems), flush=True)


def make_key(work, name, kind):
    pem = os.path.join(work, name + ".pem")
    der = os.path.join(work, name + ".der")
    if kind.startswith("rsa"):
        openssl("genrsa", "-out", pem, kind[3:])
        openssl("rsa", "-in", pem, "-traditional", "-outform", "DER", "-out", der)
    elif kind == "sm2":
        openssl("genpkey", "-algorithm", "SM2", "-out", pem)
        openssl("ec", "-in", pem, "-outform", "DER", "-out", der)
    else:
        openssl("ecparam", "-name", kind, "-genkey", "-noout", "-out", pem)
        openssl("ec", "-in", pem, "-outform", "DER", "-out", der)
    return pem, der


def self_signed(work, name, key_pem, kind, subj, days="30", extra=()):
    pem = os.path.join(work, name + ".crt")
    args = ["req", "-x509", "-new", "-key", key_pem, "-subj", subj, "-days", days, "-out", pem]
    if kind == "sm2":
        args += ["-sm3", "-sigopt", SM2_ID]
    else:
        args += ["-sha256"]
    openssl(*args, *extra)
    return pem


def fresh_certificates(tool, work):
    kinds = ["rsa1024", "rsa2048", "rsa4096", "prime256v1", "secp384r1", "sm2"]
    made = {}
    for kind in kinds:
        key_pem, key_der = make_key(work, "k_" + kind, kind)
        subj = "/C=CN/ST=Beijing/O=Test %s/OU=Unit/CN=%s/emailAddress=a@b.c" % (kind, kind)
        cert = self_signed(work, "c_" + kind, key_pem, kind, subj)
        # openssl's -check_ss_sig does not take the SM2 id; its own SM2
        # signature check is the issuing test's chain below.
        check_cert(tool, cert, work, "fresh " + kind, expect_verify=True if kind == "sm2" else None)
        made[kind] = (key_pem, key_der, cert)
    # The self-signature fails once a byte of the signed part changes.
    for kind in ["prime256v1", "sm2", "rsa2048"]:
        der = os.path.join(work, "tampered.der")
        to_der(made[kind][2], der)
        data = bytearray(open(der, "rb").read())
        at = bytes(data).find(b"Unit")
        data[at] ^= 1
        open(der, "wb").write(bytes(data))
        check(tool.run("cert", der, "self").get("verify") == "failed",
              "tampered %s certificate verifies" % kind)
    # GeneralizedTime: an end past 2049.
    cert = self_signed(work, "c_long", made["rsa2048"][0], "rsa2048", "/CN=long", days="20000")
    f = check_cert(tool, cert, work, "GeneralizedTime notAfter")
    check(f.get("notAfter", "").startswith("2"), "GeneralizedTime year")
    # T61String and BMPString values, written by openssl's own config.
    cfg = os.path.join(work, "t61.cnf")
    open(cfg, "w", encoding="utf-8").write("[req]\ndistinguished_name=dn\nstring_mask=nombstr\n"
                                           "prompt=no\n[dn]\nCN=caf\u00e9 t61\nO=Org\n")
    cert = os.path.join(work, "c_t61.crt")
    openssl("req", "-x509", "-new", "-key", made["rsa2048"][0], "-config", cfg, "-utf8",
            "-days", "10", "-out", cert)
    asn1 = openssl("asn1parse", "-in", cert).decode("latin-1")
    check("T61STRING" in asn1, "openssl made no T61String")
    check_cert(tool, cert, work, "T61String subject")
    return made


def spliced_unique_ids(work, made):
    """A certificate with issuerUniqueID and subjectUniqueID before its
    extensions, re-signed by openssl."""
    der = open(os.path.join(work, "cert_for_uid.der"), "wb")
    to_der(made["rsa2048"][2], der.name)
    der.close()
    raw = open(der.name, "rb").read()

    def tlv(data, at):
        tag = data[at]
        l = data[at + 1]
        hl = 2
        if l & 0x80:
            n = l & 0x7F
            l = int.from_bytes(data[at + 2:at + 2 + n], "big")
            hl = 2 + n
        return tag, hl, l

    def enc(tag, body):
        n = len(body)
        if n < 0x80:
            head = bytes([tag, n])
        elif n < 0x100:
            head = bytes([tag, 0x81, n])
        else:
            head = bytes([tag, 0x82, n >> 8, n & 0xFF])
        return head + body

    _, chl, _ = tlv(raw, 0)
    _, thl, tl = tlv(raw, chl)
    tbs = raw[chl + thl:chl + thl + tl]
    items, at = [], 0
    while at < len(tbs):
        tag, hl, l = tlv(tbs, at)
        items.append(tbs[at:at + hl + l])
        at += hl + l
    # [0] version, serial, sigalg, issuer, validity, subject, spki, [3] extensions
    uid = [bytes([0x81, 0x03, 0x00, 0xAB, 0xCD]), bytes([0x82, 0x02, 0x00, 0x42])]
    items = items[:7] + uid + items[7:]
    new_tbs = enc(0x30, b"".join(items))
    rest = raw[chl + thl + tl:]
    out = enc(0x30, new_tbs + rest)
    path = os.path.join(work, "uid.der")
    open(path, "wb").write(out)
    return path


def unique_ids(tool, work, made):
    path = spliced_unique_ids(work, made)
    text = openssl("x509", "-inform", "DER", "-in", path, "-noout", "-text").decode()
    check("Issuer Unique ID" in text and "Subject Unique ID" in text, "openssl sees no unique IDs")
    f = tool.run("cert", path)
    check(f["_rc"] == 0, "unique IDs: parse failed")
    check(int(f.get("extensions", "0")) > 0, "unique IDs hide the extensions")
    r = tool.run("reencode", path, os.path.join(work, "uid2.der"))
    check(r["_rc"] == 0 and open(os.path.join(work, "uid2.der"), "rb").read() ==
          open(path, "rb").read(), "unique IDs: re-encoding differs")


def ca_for(work, kind, made):
    key_pem, key_der, _ = made[kind]
    cfg = os.path.join(work, "ca.cnf")
    open(cfg, "w").write("[req]\ndistinguished_name=dn\nx509_extensions=v3\nprompt=no\n"
                         "[dn]\nCN=Test CA %s\nO=Issuers\n"
                         "[v3]\nbasicConstraints=critical,CA:TRUE\n"
                         "keyUsage=critical,keyCertSign,cRLSign\n"
                         "subjectKeyIdentifier=hash\n" % kind)
    ca = os.path.join(work, "ca_%s.crt" % kind)
    args = ["req", "-x509", "-new", "-key", key_pem, "-config", cfg, "-days", "30", "-out", ca]
    args += ["-sm3", "-sigopt", SM2_ID] if kind == "sm2" else ["-sha256"]
    openssl(*args)
    ca_der = os.path.join(work, "ca_%s.der" % kind)
    to_der(ca, ca_der)
    return ca, ca_der


def issuing(tool, work, made):
    for ca_kind, leaf_kind in [("rsa2048", "prime256v1"), ("prime256v1", "rsa2048"),
                               ("sm2", "sm2"), ("rsa4096", "secp384r1")]:
        ca, ca_der = ca_for(work, ca_kind, made)
        leaf_der = os.path.join(work, "leaf.der")
        f = tool.run("issue", made[ca_kind][1], ca_der, made[leaf_kind][1],
                     "CN=leaf %s,O=Issued,C=CN" % leaf_kind, "2", leaf_der)
        check(f["_rc"] == 0, "issue %s by %s: %s" % (leaf_kind, ca_kind, f.get("result")))
        if f["_rc"] != 0:
            continue
        leaf = os.path.join(work, "leaf.pem")
        openssl("x509", "-inform", "DER", "-in", leaf_der, "-out", leaf)
        args = ["verify", "-CAfile", ca]
        if ca_kind == "sm2":
            args += ["-vfyopt", SM2_ID]
        r = run(["openssl", *args, leaf])
        check(r.returncode == 0, "openssl rejects the leaf %s issued by %s: %s" %
              (leaf_kind, ca_kind, r.stdout.decode() + r.stderr.decode()))
        g = tool.run("cert", leaf_der, ca_der)
        check(g.get("verify") == "ok", "our verify of the issued %s" % leaf_kind)
        check(g.get("keyUsage") == "0003", "issued keyUsage %s" % g.get("keyUsage"))
        subject = openssl_name(leaf, "subject")
        check(subject == our_name_as_oids("C=CN,O=Issued,CN=leaf %s" % leaf_kind)
              or subject == our_name_as_oids("CN=leaf %s,O=Issued,C=CN" % leaf_kind),
              "issued subject %s" % subject)
    # Self-issued through the process's issuer.
    out = os.path.join(work, "self.der")
    f = tool.run("selfissue", made["rsa2048"][1], "CN=self,O=Issuer", "3", out)
    check(f["_rc"] == 0, "selfissue: %s" % f.get("result"))
    if f["_rc"] == 0:
        pem = os.path.join(work, "self.pem")
        openssl("x509", "-inform", "DER", "-in", out, "-out", pem)
        r = run(["openssl", "verify", "-check_ss_sig", "-partial_chain", "-CAfile", pem, pem])
        check(r.returncode == 0, "openssl rejects the self-issued certificate: %s" % r.stdout)


def signed_data(tool, work, made):
    content = os.path.join(work, "content.bin")
    data = os.urandom(300) + b"signed content"
    open(content, "wb").write(data)
    for kind in ["rsa2048", "prime256v1", "secp384r1"]:
        key_pem, key_der, cert = made[kind]
        cert_der = os.path.join(work, "signer.der")
        to_der(cert, cert_der)
        p7 = os.path.join(work, "sd_%s.der" % kind)
        f = tool.run("p7sign", key_der, cert_der, content, p7)
        check(f["_rc"] == 0, "p7sign %s: %s" % (kind, f.get("result")))
        if f["_rc"] != 0:
            continue
        out = os.path.join(work, "verified.bin")
        r = run(["openssl", "cms", "-verify", "-inform", "DER", "-in", p7, "-binary",
                 "-CAfile", cert, "-purpose", "any", "-out", out])
        check(r.returncode == 0 and open(out, "rb").read() == data,
              "openssl cms -verify rejects our %s SignedData: %s" % (kind, r.stderr.decode()))
        g = tool.run("p7parse", p7)
        check(g.get("verify") == "ok" and g.get("content", "").lower() == data.hex(),
              "our parse of our %s SignedData: %s" % (kind, g))
        # Detached content.
        p7d = os.path.join(work, "sdd_%s.der" % kind)
        f = tool.run("p7sign", key_der, cert_der, content, p7d, "detached")
        r = run(["openssl", "cms", "-verify", "-inform", "DER", "-in", p7d, "-binary",
                 "-content", content, "-CAfile", cert, "-purpose", "any", "-out", out])
        check(f["_rc"] == 0 and r.returncode == 0, "detached %s SignedData" % kind)
        g = tool.run("p7parse", p7d, content)
        check(g.get("verify") == "ok", "our parse of detached %s: %s" % (kind, g))
        # What openssl signs, we parse (no signed attributes).
        osd = os.path.join(work, "osd_%s.der" % kind)
        openssl("cms", "-sign", "-binary", "-noattr", "-nodetach", "-outform", "DER", "-md",
                "sha256", "-signer", cert, "-inkey", key_pem, "-in", content, "-out", osd)
        g = tool.run("p7parse", osd)
        check(g.get("verify") == "ok" and g.get("content", "").lower() == data.hex(),
              "our parse of openssl's %s SignedData: %s" % (kind, g))
    # SM2 with SM3: our own build and parse (GM/T content types).
    key_pem, key_der, cert = made["sm2"]
    cert_der = os.path.join(work, "signer.der")
    to_der(cert, cert_der)
    p7 = os.path.join(work, "sd_sm2.der")
    f = tool.run("p7sign", key_der, cert_der, content, p7)
    g = tool.run("p7parse", p7)
    check(f["_rc"] == 0 and g.get("verify") == "ok" and g.get("hash") == "sm3",
          "SM2 SignedData round trip: %s" % g)
    asn1 = openssl("asn1parse", "-inform", "DER", "-in", p7).decode()
    check("1.2.156.10197.6.1.4.2.2" in asn1, "SM2 SignedData content type")


def codecs(tool, work):
    rnd = random.Random(11)
    for n in [1, 2, 3, 4, 5, 57, 58, 1000, 4099]:
        data = bytes(rnd.getrandbits(8) for _ in range(n))
        src = os.path.join(work, "data.bin")
        open(src, "wb").write(data)
        out = os.path.join(work, "out.txt")
        back = os.path.join(work, "back.bin")
        for codec, cmd in [("b64", ["base64", "-w0"]), ("b64urlpad", ["basenc", "--base64url", "-w0"]),
                           ("b32", ["base32", "-w0"])]:
            f = tool.run("enc", codec, src, out)
            ref = run(cmd + [src]).stdout
            check(f["_rc"] == 0 and open(out, "rb").read() == ref, "%s encode of %d bytes" % (codec, n))
            f = tool.run("dec", codec, out, back)
            check(f["_rc"] == 0 and open(back, "rb").read() == data, "%s decode of %d bytes" % (codec, n))
        f = tool.run("enc", "b64url", src, out)
        ref = run(["basenc", "--base64url", "-w0", src]).stdout.rstrip(b"=")
        check(open(out, "rb").read() == ref, "unpadded base64url of %d bytes" % n)
        f = tool.run("dec", "b64url", out, back)
        check(open(back, "rb").read() == data, "unpadded base64url decode of %d bytes" % n)
        # base64's wrapped lines: strict refuses them, lenient reads them.
        wrapped = os.path.join(work, "wrapped.txt")
        open(wrapped, "wb").write(run(["base64", src]).stdout)
        f = tool.run("dec", "b64lenient", wrapped, back)
        check(f["_rc"] == 0 and open(back, "rb").read() == data, "lenient decode of %d" % n)
        if n > 57:
            check(tool.run("dec", "b64", wrapped, back)["_rc"] != 0, "strict decode of wrapped text")


def main():
    parsed = parse_command_line(sys.argv, __doc__)
    if isinstance(parsed, int):
        return parsed
    path, wine = parsed
    tool = Tool(path, wine)
    work = tempfile.mkdtemp(prefix="kt_pki_cli_")
    try:
        corpus(tool, work, int(os.environ.get("KT_PKI_SAMPLE", "16" if wine else "0")))
        made = fresh_certificates(tool, work)
        unique_ids(tool, work, made)
        issuing(tool, work, made)
        signed_data(tool, work, made)
        codecs(tool, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
