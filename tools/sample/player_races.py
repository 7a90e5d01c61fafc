"""The player races of the sample installation: each with its race script and a motion script under every
name its motion set registers.

The sample has one body and three motions, those of the sample guard: every motion script of a player race
is one of the guard's, chosen by the motion it stands for. Waits loop the guard's wait, walks and runs move
by its walk (150 units a second), combo steps and attacks are its attack (which takes the next step's key
and hits), damages are its damage, and everything else (deaths, skills, emotions, fishing, intro motions)
plays its turn once.

The motion files each race needs are listed by the model writer from the client's own tables
("modelwriter --player-motions RACE"); the intro motions are named here.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = os.path.join(HERE, "race", "sample_guard")

# Every player race, in the order the client sets them up: it creates the races 0, 4, 1, 5, 2, 6, 3, 7 in
# turn and stops at the first whose race script is missing, and that race is then left without a body. The
# sample server's characters are of races 0 to 2, and a character it makes can be of any. Each race: its
# race script at the root of its archive, its folder under the asset root, and that archive.
RACES = [
    (0, "warrior_m.msm", "pc/warrior/", "pc_warrior"),
    (4, "warrior_w.msm", "pc2/warrior/", "pc2_warrior"),
    (1, "assassin_w.msm", "pc/assassin/", "pc_assassin"),
    (5, "assassin_m.msm", "pc2/assassin/", "pc2_assassin"),
    (2, "sura_m.msm", "pc/sura/", "pc_sura"),
    (6, "sura_w.msm", "pc2/sura/", "pc2_sura"),
    (3, "shaman_w.msm", "pc/shaman/", "pc_shaman"),
    (7, "shaman_m.msm", "pc2/shaman/", "pc2_shaman"),
]

# The intro motions of the character selection, in each race's "intro/" folder.
INTRO_MOTIONS = [(22, "wait.msa"), (23, "selected.msa"), (24, "not_selected.msa")]

WAIT_MOTIONS = {1, 22}
MOVE_MOTIONS = {2, 3}
ATTACK_MOTIONS = {4} | set(range(14, 22))
DAMAGE_MOTIONS = {5, 8}


def guard_script(motion):
    """The sample guard's motion script that a player race's motion plays."""
    if motion in WAIT_MOTIONS:
        return "wait.msa"
    if motion in MOVE_MOTIONS:
        return "walk.msa"
    if motion in ATTACK_MOTIONS:
        return "attack.msa"
    if motion in DAMAGE_MOTIONS:
        return "damage.msa"
    return "dead.msa"


def motion_files(modelwriter, race, folder):
    """(motion, path under the asset root) of every motion script the race's motion set registers, once
    each, its intro motions included."""
    result = subprocess.run([modelwriter, "--player-motions", str(race)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: %s --player-motions %d failed: %s" % (modelwriter, race, result.stderr.strip()))
    files = {}
    for line in result.stdout.splitlines():
        _, motion, path = line.split(" ", 2)
        files.setdefault(path.lower().replace("d:/drel work/", "", 1), int(motion))
    for motion, name in INTRO_MOTIONS:
        files.setdefault(folder + "intro/" + name, motion)
    return sorted((motion, path) for path, motion in files.items())


def add(sources, modelwriter):
    """Every player race of RACES into its archive: the race script at the archive's root, the motion
    scripts under "drel work/" + the race's folder."""
    with open(os.path.join(GUARD, "sample_guard.msm"), encoding="utf-8") as script:
        race_script = script.read()
    scripts = {}
    for name in ("wait.msa", "walk.msa", "attack.msa", "damage.msa", "dead.msa"):
        with open(os.path.join(GUARD, name), encoding="utf-8") as script:
            scripts[name] = script.read()
    for race, script_name, folder, archive in RACES:
        root = sources[archive]
        with open(os.path.join(root, script_name), "w", encoding="utf-8") as out:
            out.write(race_script)
        for motion, path in motion_files(modelwriter, race, folder):
            target = os.path.join(root, "drel work", path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as out:
                out.write(scripts[guard_script(motion)])
