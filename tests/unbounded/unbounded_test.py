#!/usr/bin/env python3
"""The growth check over a small program: each list a packet reader or a script method fills without a
bound is printed, one filled through a bound or by code nothing reaches is not, a kept entry silences its
list, and a kept entry that names no unbounded list is printed too."""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def check(executable, kept_lines, work):
    kept = os.path.join(work, "kept")
    with open(kept, "w") as f:
        f.write("".join(line + "\n" for line in kept_lines))
    run = subprocess.run([os.path.join(ROOT, "scripts", "unbounded"), "--executable", executable, "--kept", kept],
                         capture_output=True, text=True)
    printed = [line for line in run.stdout.splitlines() if not line.startswith("    ")]
    return run.returncode, printed, run.stdout + run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--plugin", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    program = os.path.join(args.work, "program")
    subprocess.run(["g++", "-std=c++20", "-O2", "-fplugin=" + args.plugin, os.path.join(HERE, "fixture", "program.cpp"),
                    "-o", program], check=True)
    failures = []
    unbounded = ["CTargets::byId", "CTargets::byId[]", "CTargets::queued", "g_fromScripts"]

    status, printed, text = check(program, [], args.work)
    if status != 1 or sorted(printed) != unbounded:
        failures.append("with nothing kept: expected %s, got status %d:\n%s" % (unbounded, status, text))

    status, printed, text = check(program, [name + " # a reason" for name in unbounded], args.work)
    if status != 0 or printed:
        failures.append("with every list kept: expected nothing, got status %d:\n%s" % (status, text))

    status, printed, text = check(program, [name + " # a reason" for name in unbounded] + ["CTargets::bounded # no"],
                                  args.work)
    if status != 1 or printed != ["kept but no longer unbounded: CTargets::bounded"]:
        failures.append("with a stale entry kept: got status %d:\n%s" % (status, text))

    status, printed, text = check(program, unbounded[:3] + [unbounded[3] + " # a reason"], args.work)
    if status != 1 or "CTargets::byId[]" not in " ".join(printed):
        failures.append("with entries kept without a reason: got status %d:\n%s" % (status, text))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
