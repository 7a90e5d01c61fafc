# The player races' motion sets, effects, projectiles and item sounds through module "cpsm", each routine
# called only when the installation carries the files it names: the sample has no player races, so what
# it lacks is logged and skipped.
import cpsm
import dbg
import pack

# Each routine with one file it names, looked for before it runs.
ROUTINES = [
    ("InitData", "d:/drel work/effect/etc/dust/dust.mse"),
    ("LoadGameSound", "sound/ui/drop.wav"),
    ("LoadGameEffect", "d:/drel work/effect/etc/click/click.mse"),
    ("LoadGameWarrior", "d:/drel work/pc/warrior/general/wait.msa"),
    ("LoadGameAssassin", "d:/drel work/pc/assassin/general/wait.msa"),
    ("LoadGameSura", "d:/drel work/pc/sura/general/wait.msa"),
    ("LoadGameShaman", "d:/drel work/pc/shaman/general/wait.msa"),
]


def load():
    """Runs the routines whose files are there; returns the names of those it ran."""
    ran = []
    for name, file_name in ROUTINES:
        if pack.Exist(file_name):
            getattr(cpsm, name)()
            ran.append(name)
        else:
            dbg.TraceError("system.py: player motion sets: %s skipped, %s is missing" % (name, file_name))
    return ran
