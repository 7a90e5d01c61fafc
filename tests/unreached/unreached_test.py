#!/usr/bin/env python3
"""The unused-code check (scripts/unreached) run over a small program (fixture/) that reaches one
function of each kind the check must follow. As it stands, the check prints nothing. With the only caller
of each kind taken away, it prints exactly the functions that caller reached, whatever still names them:
a switch's table of jumps, a row of a table no one uses or that is read for another field only, an
address taken that nothing calls, or whose place is never called through while a place beside it of the
same type is. A function counted only by the type of a call is printed for review until the kept list
says why. A kept line standing for every class of a template is refused.

usage: unreached_test.py --work <folder>   (the folder keeps the fixture's build between runs)
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "unreached")

# (what the only caller is, file, its text, the text without it, the functions then printed)
CASES = [
    ("a direct call", "Program.cpp",
     "Scaled(argc));", "argc);",
     {"Scaled(int)"}),
    ("a call of a function that jumps through a table of its cases, held in read-only data a reached "
     "function's table keeps", "Program.cpp",
     "KindName(argc)", '"?"',
     {"KindName(int)"}),
    ("a call through a class's table of virtual functions", "Shapes.cpp",
     "shape->Area() * kWeights", "kWeights",
     {"Square::Area() const"}),
    ("the one class of a template calling a member another class's kept line names", "Program.cpp",
     "counts.Release(counts.Take());", "delete counts.Take();",
     {"Pool<long>::Release(T*)"}),
    ("the use of a table of handlers", "Program.cpp",
     "Dispatch(argc));", "0);",
     {"Dispatch(int)", "(anonymous namespace)::OnOpen()", "(anonymous namespace)::OnShut()"}),
    ("the registration of a script module, whose rows hold a template's instances", "Module.cpp",
     'PyImport_AppendInittab("fixture", Init);', "",
     {"(anonymous namespace)::Init()", "(anonymous namespace)::Value(_object*, _object*)",
      "_object* (anonymous namespace)::Call<&Counter::Add>(_object*, _object*)",
      "_object* (anonymous namespace)::Call<&Counter::Clear>(_object*, _object*)",
      "Counter::Add()", "Counter::Clear()", "TheCounter()"}),
    ("the call of an installed listener, beside another listener of its type still called", "Events.cpp",
     "if (m_listener) m_listener(x, y);", "(void)x, (void)y;",
     {"Picked(int, int)", "Run(int)::{lambda(int, int)#1}::operator()(int, int) const"}),
    ("the call of an installed handler pointer, beside another handler of its type still called",
     "Events.cpp",
     "if (m_onClose) m_onClose(code);", "(void)code;",
     {"Closed(int)"}),
    ("the start-up loop over a table of modules, whose shut-down loop still reads the table", "Places.cpp",
     "if (!module.start()) return false;", "(void)module;",
     {"(anonymous namespace)::StartSound()", "(anonymous namespace)::StartVideo()"}),
    ("the call of a writer's callback, stored beside others of its type that are called", "Places.cpp",
     "  writer->begin(writer);\n", "",
     {"(anonymous namespace)::PlainBegin(Writer*)"}),
    ("the call of a task kept where nothing tells, counted by its type", "Places.cpp",
     "  (*task)(value);\n", "",
     {"(anonymous namespace)::Tick(int)"}),
    ("the adding of an event watch whose removal stays", "Events.cpp",
     "SDL_AddEventWatch(&Journal::Watch, this);", "",
     {"Journal::Watch(void*, SDL_Event*)"}),
    ("the handing on of a function, given to a function of the program, to a library's function looked "
     "up by its name", "Events.cpp",
     "add(watch, data);", "(void)data;",
     {"(anonymous namespace)::CountQuit(void*, SDL_Event*)"}),
]


def run_check(source, build, kept):
    env = dict(os.environ, QV_UNREACHED_SOURCE=source, QV_UNREACHED_BUILD_DIR=build, QV_UNREACHED_KEPT=kept,
               QV_UNREACHED_TARGET="fixture", QV_JOBS=os.environ.get("QV_JOBS", "2"))
    done = subprocess.run(["bash", CHECK], env=env, capture_output=True, text=True)
    printed = {line.split("  (")[0] for line in done.stdout.splitlines() if line.strip()}
    return done.returncode, printed, done.stdout + done.stderr


def replace_once(path, old, new):
    text = open(path).read()
    if text.count(old) != 1:
        raise SystemExit(f"{os.path.basename(path)}: {old!r} is not there once")
    open(path, "w").write(text.replace(old, new))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    work = parser.parse_args().work
    source, build = os.path.join(work, "fixture"), os.path.join(work, "build")
    shutil.rmtree(source, ignore_errors=True)
    # Copied as new files, so that the build sees them changed since it last ran.
    shutil.copytree(os.path.join(HERE, "fixture"), source, copy_function=shutil.copy)
    kept = os.path.join(source, "unreached.kept")
    failures = []

    status, printed, output = run_check(source, build, kept)
    if status != 0 or printed:
        failures.append(f"the whole program: status {status}, expected 0 and nothing printed\n{output}")

    # Without the kept list's review, what counts only by the type of a call is printed for review.
    unreviewed = os.path.join(work, "unreviewed.kept")
    with open(kept) as f, open(unreviewed, "w") as out:
        out.writelines(line for line in f if not line.startswith("by type: "))
    status, printed, output = run_check(source, build, unreviewed)
    if status != 1 or printed != {"by type: (anonymous namespace)::Tick(int)"}:
        failures.append(f"without the review of what counts by type: status {status}, printed "
                        f"{sorted(printed)}\n{output}")

    # Every caller taken away at once: each kind's functions are printed by that kind's rule alone.
    for _, file, old, new, _ in CASES:
        replace_once(os.path.join(source, file), old, new)
    status, printed, output = run_check(source, build, kept)
    expected = set().union(*(names for *_, names in CASES))
    for what, _, _, _, names in CASES:
        if not names <= printed:
            failures.append(f"without {what}: not printed: {sorted(names - printed)}")
    if printed - expected:
        failures.append(f"printed though reached: {sorted(printed - expected)}")
    if status != 1:
        failures.append(f"status {status} with functions printed, expected 1\n{output}")

    with open(kept, "a") as f:
        f.write("Pool<...>::Release(T*) # every class of the template\n")
    status, printed, output = run_check(source, build, kept)
    if status != 2 or "name each class of the template" not in output:
        failures.append(f"a kept line for every class of a template: status {status}, expected 2\n{output}")

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
