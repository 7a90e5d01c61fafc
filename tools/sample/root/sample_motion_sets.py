# The player races through module "cpsm": their race scripts, motion sets, combos and weapon bones, and the
# effects, projectiles and item sounds the game shows. A routine whose files the installation lacks is
# skipped and logged once. The sample body has no weapon bones of its own: through module "chrmgr" each
# race holds its weapon in the body's right hand.
import chrmgr
import cpsm
import dbg
import pack

# The player races' scripts in the order "cpsm.InitData" sets the races up; a race whose script is missing
# is made without it.
RACE_SCRIPTS = [(0, "warrior_m.msm"), (4, "warrior_w.msm"), (1, "assassin_w.msm"), (5, "assassin_m.msm"),
                (2, "sura_m.msm"), (6, "sura_w.msm"), (3, "shaman_w.msm"), (7, "shaman_m.msm")]
# Each class routine with its two races.
CLASS_ROUTINES = [("LoadGameWarrior", (0, 4)), ("LoadGameAssassin", (1, 5)), ("LoadGameSura", (2, 6)),
                  ("LoadGameShaman", (3, 7))]
# The sample body's bone the weapon part hangs from. A race keeps the first bone named for a part, so it is
# named before the class routines name theirs.
WEAPON_PART, WEAPON_BONE = 1, "Bip01 R Hand"
# The item sounds' and the game effects' routines, each with one file it names, looked for before it runs.
FILE_ROUTINES = [("LoadGameSound", "sound/ui/drop.wav"),
                 ("LoadGameEffect", "d:/drel work/effect/etc/click/click.mse")]

# The player races that have race data and motion sets, once load() has run.
REGISTERED_RACES = []


def races_with_scripts():
    """The races InitData sets up with their scripts: those whose script the installation has."""
    return [race for race, script in RACE_SCRIPTS if pack.Exist(script)]


def load():
    """Runs the routines the installation has the files of; returns the names of those it ran."""
    ran = []
    del REGISTERED_RACES[:]
    cpsm.InitData()
    ran.append("InitData")
    REGISTERED_RACES.extend(races_with_scripts())
    for race in REGISTERED_RACES:
        chrmgr.SelectRace(race)
        chrmgr.RegisterAttachingBoneName(WEAPON_PART, WEAPON_BONE)
    for name, races in CLASS_ROUTINES:
        if any(race in REGISTERED_RACES for race in races):
            getattr(cpsm, name)()
            ran.append(name)
        else:
            dbg.TraceError("system.py: player motion sets: %s skipped, the installation has no race of its class"
                           % name)
    for name, file_name in FILE_ROUTINES:
        if pack.Exist(file_name):
            getattr(cpsm, name)()
            ran.append(name)
        else:
            dbg.TraceError("system.py: player motion sets: %s skipped, %s is missing" % (name, file_name))
    dbg.TraceError("system.py: player motion sets: races %s registered" %
                   (", ".join(str(race) for race in REGISTERED_RACES) or "none"))
    return ran
