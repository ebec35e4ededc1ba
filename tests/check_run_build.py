#!/usr/bin/env python3
"""What scripts/run.sh builds before it starts the client.

run.sh and test.sh are run with a stand-in `cmake` first on PATH that writes
down its arguments and stops the script at its build step, so nothing is
configured, built or started. Ninja's own tool then lists every command that
building the run's targets takes from nothing (`ninja -t commands`), in the
build tree CTest runs in, whatever of it is already built:

- none of them builds a test program, a benchmark, the end-to-end twin or a
  test double (the run waits for none of those);
- they build the client, the local server and the speaker test's sound file;
- run.sh configures build/ exactly as test.sh's plain build does, so that
  neither script compiles again what the other has built.

    check_run_build.py --root SOURCE_DIR --build BUILD_DIR --ninja NINJA

Exits 77 (skipped) when the build tree is not Ninja's.
"""

import argparse
import json
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile

SKIP = 77

STUB = """#!/bin/sh
# Stand-in for cmake: notes the call and stops the script at its build step.
"$QX_PYTHON" -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@" >> "$QX_CMAKE_CALLS"
for arg in "$@"; do
  [ "$arg" = "--build" ] && exit 3
done
exit 0
"""


def cmake_calls(script, root, env_extra):
    """The cmake calls a script makes up to its build step, as argument lists."""
    with tempfile.TemporaryDirectory() as tmp:
        stub = os.path.join(tmp, "cmake")
        with open(stub, "w") as f:
            f.write(STUB)
        os.chmod(stub, 0o755)
        calls = os.path.join(tmp, "calls")
        env = dict(os.environ)
        for name in ("CI", "QX_LEAN_BUILD", "DISPLAY"):
            env.pop(name, None)
        env.update(env_extra)
        env["PATH"] = tmp + os.pathsep + env.get("PATH", "")
        env["QX_CMAKE_CALLS"] = calls
        env["QX_PYTHON"] = sys.executable
        proc = subprocess.run(["bash", os.path.join(root, "scripts", script)], env=env, cwd=tmp,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if not os.path.exists(calls):
            sys.exit(f"{script} ran no cmake (exit {proc.returncode}):\n{proc.stdout}{proc.stderr}")
        with open(calls) as f:
            return [json.loads(line) for line in f if line.strip()]


def split_calls(script, calls):
    """The configure call's arguments and the build call's targets."""
    configure = [c for c in calls if "--build" not in c]
    build = [c for c in calls if "--build" in c]
    if len(configure) != 1 or len(build) != 1:
        sys.exit(f"{script}: expected one configure and one build call of cmake, got {calls}")
    targets = []
    args = build[0]
    i = 0
    while i < len(args):
        if args[i] in ("--target", "-t"):
            i += 1
            while i < len(args) and not args[i].startswith("-"):
                targets.append(args[i])
                i += 1
            continue
        if args[i].startswith("--target="):
            targets.append(args[i].split("=", 1)[1])
        i += 1
    # Without --target cmake builds the default target.
    return configure[0], targets or ["all"]


def settings(configure):
    """A configure call as what it sets: -S, -B, -G and each -D by name."""
    found = {}
    args = list(configure)
    while args:
        arg = args.pop(0)
        if arg in ("-S", "-B", "-G") and args:
            found[arg] = args.pop(0)
        elif arg.startswith("-D"):
            name, _, value = arg[2:].partition("=")
            found["-D" + name] = value
        else:
            found[arg] = ""
    return found


def closed_port():
    """A loopback port nothing listens on while the scripts run: bound here,
    never listened on, so connecting is refused and nothing else takes it."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s, s.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--ninja", required=True)
    a = ap.parse_args()
    root = os.path.realpath(a.root)
    if not os.path.exists(os.path.join(a.build, "build.ninja")):
        print("skipped: the build tree is not Ninja's, so ninja cannot list its commands")
        return SKIP

    # A local server already up would make run.sh start a second client
    # without building: point its check at a port nobody answers on.
    holder, port = closed_port()
    with holder:
        env = {"QX_IM_PORT": str(port), "QX_DEV_PORT": str(port)}
        run_configure, targets = split_calls("run.sh", cmake_calls("run.sh", root, env))
        test_configure, _ = split_calls("test.sh", cmake_calls("test.sh", root, env))

    failures = []
    if settings(run_configure) != settings(test_configure):
        failures.append("run.sh configures build/ otherwise than test.sh, so one rebuilds what the other built:\n"
                        f"  run.sh:  {shlex.join(run_configure)}\n  test.sh: {shlex.join(test_configure)}")

    proc = subprocess.run([a.ninja, "-C", a.build, "-t", "commands", *targets], capture_output=True, text=True)
    if proc.returncode != 0:
        print(f"ninja cannot list the commands of run.sh's targets {targets}:\n{proc.stderr}")
        return 1
    commands = proc.stdout.splitlines()

    # Test programs, benchmarks and the twin live in the build's tests/ and
    # bench/ folders and are made of the sources' tests/ and bench/; test
    # doubles are the *_fake libraries made of platform/*/fake/.
    unwanted = re.compile(r"(^|[\s=])(tests|bench)/|" + re.escape(root) + r"/(tests|bench)/"
                          r"|\bqxclient_e2e\b|_fake\.a\b|/fake/")
    hits = [c for c in commands if unwanted.search(c)]
    if hits:
        made = sorted({m.group(1) for c in hits for m in re.finditer(r"-o (\S+)", c) if not m.group(1).endswith(".o")})
        failures.append(f"run.sh's build ({' '.join(targets)}) makes what only the tests need: "
                        f"{len(hits)} of its {len(commands)} commands, making among others\n  "
                        + "\n  ".join(made[:12] or [h[:300] for h in hits[:5]]))

    needed = {
        "the client": re.compile(r"-o src/qxclient(\s|$)"),
        "the local server": re.compile(r"-o tools/devserver/qxdevserver(\s|$)"),
        "the speaker test's test.mp3": re.compile(r"qxmaketestsound\S* \S*src/test\.mp3"),
    }
    for what, pattern in needed.items():
        if not any(pattern.search(c) for c in commands):
            failures.append(f"run.sh's build ({' '.join(targets)}) does not make {what}")

    if failures:
        print("\n".join(failures))
        return 1
    print(f"run.sh builds {' '.join(targets)}: {len(commands)} commands, none for the tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
