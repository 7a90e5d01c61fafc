#!/usr/bin/env python3
"""Counts of the crowd frame that do not depend on how busy the machine is.

1. Instructions a steady frame of the game executable with a crowd of players (the game frame benchmark's
   crowd: the sample map, "--characters" players half of them walking, their names shown), counted by
   callgrind over exactly "--frames" frames once the crowd is drawn and has run its warm-up frames. The
   start script marks the first and the last measured frame; callgrind instruments nothing before the first
   and dumps after the last. Counted are the client's own steps the frame script times (the game's update,
   the names, the game's render step up to handing the frame to the renderer), for the crowd and for the
   map alone; the crowd's share is the difference. The main thread's whole frame (the render layer's
   execution of the frame and the script host among it) is reported beside.
2. First-level data-cache misses of the character manager's update a character a frame: the character
   benchmark's crowd of 500 run under callgrind's cache simulation, counting only inside the manager's
   update, divided by the updates and the characters.

usage: crowd_counts.py --client EXE --sample-tool make_sample.py --packwriter EXE --frame-script game_frame.py
                       --character-bench EXE [--tools "--treewriter EXE ..."] [--characters N] [--frames N]
                       [--whole-frame] [--keep DIR] [--skip-frame] [--skip-misses]
The frame count needs a display: without DISPLAY it runs itself under xvfb-run.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def make_installation(args, work):
    """A sample installation whose root archive holds the game frame script alone."""
    sample = os.path.join(work, "sample")
    command = [sys.executable, args.sample_tool, "--out", sample, "--packwriter", args.packwriter,
               "--client", args.client] + args.tools.split()
    run(command, stdout=subprocess.DEVNULL)
    keys = os.path.join(sample, "configs", "keys")
    with open(keys, "a") as out:
        out.write("update_skip 1\n")
    root = os.path.join(work, "bench-root")
    os.makedirs(root)
    shutil.copy(args.frame_script, os.path.join(root, "system.py"))
    run([args.packwriter, "create", "--keys", keys, os.path.join(sample, "pack", "root.qvp"), root],
        stdout=subprocess.DEVNULL)
    return sample


def wait_for(path, process, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None:
            sys.exit("crowd_counts: the client ended before %s (exit %s)" % (os.path.basename(path),
                                                                            process.returncode))
        if time.monotonic() > deadline:
            process.kill()
            sys.exit("crowd_counts: no %s within %d s" % (os.path.basename(path), seconds))
        time.sleep(0.1)


def instructions_by_thread(dump):
    """{thread number: instructions} of callgrind's dump files under the prefix."""
    counts = {}
    for path in glob.glob(dump + "*"):
        match = re.search(r"-(\d+)$", path)
        thread = int(match.group(1)) if match else 1
        with open(path) as data:
            for line in data:
                if line.startswith("summary:") or line.startswith("totals:"):
                    counts[thread] = counts.get(thread, 0) + int(line.split()[1])
                    break
    return counts


# The client's own steps of a frame, as the frame script calls them.
CLIENT_STEPS = ("CPythonApplication::UpdateGame()", "CPythonApplication::RenderGame()",
                "CPythonTextTail::UpdateAllTextTail()", "CPythonTextTail::HideAllTextTail()",
                "CPythonTextTail::ShowAllTextTail()", "CPythonTextTail::UpdateShowingTextTail()",
                "CPythonTextTail::ArrangeTextTail()", "CPythonTextTail::Render()")


def run_frames(args, sample, work, characters, client_only):
    """Instructions of the measured frames by thread: the client's steps alone, or everything."""
    name = "%d-%s" % (characters, "client" if client_only else "all")
    marks = os.path.join(work, "marks-" + name)
    os.makedirs(marks)
    out = os.path.join(work, "callgrind-" + name)
    report = os.path.join(work, "report-" + name)
    command = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--separate-threads=yes",
               "--callgrind-out-file=" + out + ".%p"]
    if client_only:
        command += ["--collect-atstart=no"] + ["--toggle-collect=" + step for step in CLIENT_STEPS]
    command += [os.path.join(sample, "app.bin"), "characters=%d" % characters, "names=1", "players=1",
                "effects=0", "interface=0", "spacing=35", "warmup=4", "frames=%d" % args.frames, "wait=3000",
                "marks=" + marks, "report=" + report]
    environment = dict(os.environ, ALSOFT_DRIVERS="null")
    with open(os.path.join(work, "valgrind-" + name + ".log"), "w") as log:
        process = subprocess.Popen(command, cwd=sample, stdout=log, stderr=subprocess.STDOUT, env=environment)
        wait_for(os.path.join(marks, "start"), process, 3600)
        run(["callgrind_control", "--instr=on", str(process.pid)], stdout=subprocess.DEVNULL)
        open(os.path.join(marks, "go"), "w").close()
        wait_for(os.path.join(marks, "stop"), process, 3600)
        run(["callgrind_control", "--dump=frames", str(process.pid)], stdout=subprocess.DEVNULL)
        open(os.path.join(marks, "done"), "w").close()
        process.wait()
    drawn = 0
    with open(report) as values:
        for line in values:
            if line.startswith("characters="):
                drawn = int(line.split("=")[1])
    if drawn < characters:
        sys.exit("crowd_counts: the frame script drew %d of %d characters" % (drawn, characters))
    # The dump of the measured frames is each thread's first.
    return instructions_by_thread(out + ".%d.1" % process.pid)


def count_frame(args, work):
    sample = make_installation(args, work)
    crowd = run_frames(args, sample, work, args.characters, True).get(1, 0) / args.frames
    alone = run_frames(args, sample, work, 0, True).get(1, 0) / args.frames
    print("client's steps a frame: crowd of %d %.2f M instructions, map alone %.2f M, the crowd's share %.2f M"
          % (args.characters, crowd / 1e6, alone / 1e6, (crowd - alone) / 1e6))
    if args.whole_frame:
        frames = run_frames(args, sample, work, args.characters, False)
        print("whole frame of the crowd: main thread %.2f M instructions, whole process %.2f M" %
              (frames.get(1, 0) / args.frames / 1e6, sum(frames.values()) / args.frames / 1e6))


def count_misses(args, work):
    out = os.path.join(work, "cache.out")
    # A fixed first level of 32 KiB, 8 ways, 64-byte lines, whatever the machine's caches.
    command = ["valgrind", "--tool=callgrind", "--cache-sim=yes", "--D1=32768,8,64", "--I1=32768,8,64",
               "--LL=8388608,16,64", "--collect-atstart=no", "--toggle-collect=CPythonCharacterManager::Update()",
               "--callgrind-out-file=" + out, args.character_bench, "--benchmark_filter=BM_UpdateAndDeform/0/",
               "--benchmark_min_time=0.01"]
    run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    events, totals = [], []
    with open(out) as data:
        text = data.read()
    for line in text.splitlines():
        if line.startswith("events:"):
            events = line.split()[1:]
        elif line.startswith("summary:") or line.startswith("totals:"):
            totals = [int(v) for v in line.split()[1:]]
    # Each character's update is one call of the instance's update within the manager's.
    calls = count_calls(text, "CInstanceBase::Update()")
    if calls == 0:
        sys.exit("crowd_counts: the character benchmark updated no character")
    value = dict(zip(events, totals))
    misses = value.get("D1mr", 0) + value.get("D1mw", 0)
    print("character update: %.1f first-level data misses a character a frame (%d character updates, "
          "%.0f instructions each)" % (misses / max(1, calls), calls, value.get("Ir", 0) / max(1, calls)))


def count_calls(text, function):
    """Calls of the function in a callgrind profile, from its callers' call lines."""
    names, calls, target = {}, 0, None
    for line in text.splitlines():
        match = re.match(r"c?fn=\((\d+)\)(?: (.*))?$", line)
        if match:
            if match.group(2):
                names[match.group(1)] = match.group(2)
            target = names.get(match.group(1)) if line.startswith("cfn=") else None
            continue
        if target == function and line.startswith("calls="):
            calls += int(line.split("=")[1].split()[0])
            target = None
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client", required=True)
    parser.add_argument("--sample-tool", required=True)
    parser.add_argument("--packwriter", required=True)
    parser.add_argument("--frame-script", required=True)
    parser.add_argument("--character-bench", required=True)
    parser.add_argument("--tools", default="")
    parser.add_argument("--characters", type=int, default=2000)
    parser.add_argument("--frames", type=int, default=4)
    parser.add_argument("--whole-frame", action="store_true", help="also count the main thread's whole frame")
    parser.add_argument("--keep", help="keep the profiles in this folder")
    parser.add_argument("--skip-frame", action="store_true")
    parser.add_argument("--skip-misses", action="store_true")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("crowd_counts: valgrind is missing")
    if not args.skip_frame and not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 640x480x24", sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="qv-crowd-counts-")
    try:
        if not args.skip_misses:
            count_misses(args, work)
        if not args.skip_frame:
            count_frame(args, work)
    finally:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for path in glob.glob(os.path.join(work, "callgrind*")) + glob.glob(os.path.join(work, "cache.out")):
                shutil.copy(path, args.keep)
        shutil.rmtree(work, ignore_errors=True)


main()
