"""What the pkitool command-line tests share: the failure record, the openssl
tool, pkitool run natively or through scripts/wine-run.sh, and the command
line both scripts take ([--wine WINE_RUN] PKITOOL)."""
import shutil
import subprocess

FAILURES = []
CHECKS = [0]


def check(ok, what):
    CHECKS[0] += 1
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def openssl(*args, input=None):
    r = run(["openssl", *args], input=input)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


class Tool:
    """pkitool; run() answers its "key=value" lines as a dict with "_rc", the
    exit code. strip_lines: blanks around each line are dropped first."""

    def __init__(self, path, wine, strip_lines=False):
        self.prefix = [wine, path] if wine else [path]
        self.strip_lines = strip_lines

    def run(self, *args):
        r = run(self.prefix + list(args))
        fields = {}
        for line in r.stdout.decode("utf-8", errors="replace").splitlines():
            k, _, v = (line.strip() if self.strip_lines else line).partition("=")
            fields[k] = v
        fields["_rc"] = r.returncode
        return fields


def parse_command_line(argv, usage):
    """(pkitool path, wine-run script or None), or an exit code: 2 after the
    usage for a wrong command line, 0 (skipped) without the openssl tool."""
    args = argv[1:]
    wine = None
    if args and args[0] == "--wine":
        wine, args = args[1], args[2:]
    if len(args) != 1:
        print(usage)
        return 2
    if not shutil.which("openssl"):
        print("no openssl tool: skipped")
        return 0
    return args[0], wine
