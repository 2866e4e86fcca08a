"""The real recordings and the extra rendered material of the training set, named one by one.

Each source is a whole package part (a voice, a language, a game's sounds, a physical-model
instrument) with one category, and is either trained on or held out whole. Files are taken only
from what `dpkg -L <package>` lists under the source's pattern, so installing another package can
never change what the models learn.
"""
import fnmatch
import functools
import subprocess

# (key, package, pattern (fnmatch on the package's file list), category, held out, excluded names)
_HW = "/usr/share/games/hedgewars/Data/Sounds"
_KL = "/usr/share/klettres"
_WN = "/usr/share/games/wesnoth/1.16"
SPEECH = "Vocals: Speech"
FX = "Effects"

REALISTIC_SOURCES = []
for voice, held in (("Default", False), ("Default_uk", False), ("Default_ru", False), ("Default_es", False),
                    ("Russian", False), ("Russian_pl", False), ("Mobster", False), ("British", False),
                    ("Classic", False), ("Pirate", True), ("HillBilly", True), ("Default_pl", True),
                    ("Surfer", True)):
    REALISTIC_SOURCES.append((f"hedgewars-voice-{voice}", "hedgewars-data", f"{_HW}/voices/{voice}/*.ogg",
                              SPEECH, held, ()))
# klettres: letters and syllables read aloud, one speaker per language.
for lang in ("ar", "cs", "da", "de", "en", "en_GB", "es", "fr", "he", "hu", "it", "lt", "ml",
             "nb", "nds", "nl", "pt_BR", "ru", "tn", "uk"):
    REALISTIC_SOURCES.append((f"klettres-{lang}", "klettres-data", f"{_KL}/{lang}/*/*.ogg", SPEECH,
                              lang in ("it", "ru", "he", "nl", "da"), ()))
REALISTIC_SOURCES += [
    ("wesnoth-sounds", "wesnoth-1.16-data", f"{_WN}/data/core/sounds/*.*", FX, False,
     ("fanfare-short.wav",)),
    ("wesnoth-ambient", "wesnoth-1.16-data", f"{_WN}/data/core/sounds/ambient/*.ogg", FX, False,
     ("wardrums.ogg",)),
    ("wesnoth-interface", "wesnoth-1.16-data", f"{_WN}/sounds/*.*", FX, False, ()),
    ("wesnoth-horns", "wesnoth-1.16-data", f"{_WN}/data/core/sounds/horn-signals/*.ogg", "Winds: Brass",
     True, ()),
    ("hedgewars-sounds", "hedgewars-data", f"{_HW}/*.ogg", FX, False, ()),
    ("tuxpaint-sounds", "tuxpaint-data", "/usr/share/tuxpaint/sounds/*.wav", FX, False,
     ("giggle.wav", "areyousure.wav", "youcannot.wav", "tuxok.wav", "harp.wav")),
    ("freeciv-sounds", "freeciv-data", "/usr/share/games/freeciv/stdsounds/*.ogg", FX, False, ()),
    ("frozen-bubble-sounds", "frozen-bubble-data", "/usr/share/games/frozen-bubble/snd/*.ogg", FX, False,
     ("frozen-mainzik-1p.ogg", "frozen-mainzik-2p.ogg", "introzik.ogg")),
    ("etr-sounds", "extremetuxracer-data", "/usr/share/games/etr/sounds/*.wav", FX, False, ()),
    ("tuxtype-sounds", "tuxtype-data", "/usr/share/tuxtype/sounds/*.wav", FX, False,
     ("excuseme.wav", "harp.wav", "cheer.wav")),
    ("blinken-sounds", "blinken", "/usr/share/blinken/sounds/lose.wav", FX, False, ()),
    ("openttd-opensfx", "openttd-opensfx", "/usr/share/games/openttd/baseset/opensfx/opensfx.cat", FX, False, ()),
    # Held out: three whole games' sounds.
    ("supertux-sounds", "supertux-data", "/usr/share/games/supertux2/sounds/*.*", FX, True,
     ("excellent.wav", "welldone.ogg", "normalize.sh")),
    ("oxygen-sounds", "oxygen-sounds", "/usr/share/sounds/Oxygen-*.ogg", FX, True, ()),
    ("pingus-sounds", "pingus-data", "/usr/share/games/pingus/data/sounds/*.wav", FX, True,
     ("goodidea.wav", "letsgo.wav", "ohno.wav", "yipee.wav")),
]

# The STK drummer's recorded samples (16-bit big-endian raw at 22,050 Hz), held out whole.
STK_RAW = "/usr/share/stk/rawwaves"
STK_DRUMS = {"bassdrum.raw": "Drums: Kick", "snardrum.raw": "Drums: Snare", "hihatcym.raw": "Drums: Hi-Hat",
             "crashcym.raw": "Drums: Cymbal", "ridecymb.raw": "Drums: Cymbal", "tomhidrm.raw": "Drums: Tom",
             "tommiddr.raw": "Drums: Tom", "tomlowdr.raw": "Drums: Tom", "cowbell1.raw": "Drums: Percussion",
             "tambourn.raw": "Drums: Percussion"}

# stk-demo's physical-model instruments: (instrument, category, lowest note, highest note, held out).
STK_INSTRUMENTS = [
    ("Clarinet", "Winds: Reed", 50, 84, False), ("BlowHole", "Winds: Reed", 50, 80, False),
    ("Saxofony", "Winds: Reed", 46, 80, True), ("Flute", "Winds: Flute", 60, 96, False),
    ("BlowBotl", "Winds: Flute", 55, 84, True), ("Recorder", "Winds: Flute", 60, 96, False),
    ("Brass", "Winds: Brass", 40, 76, False), ("Bowed", "Strings: Solo", 43, 88, False),
    ("Plucked", "Strings: Plucked", 40, 84, False), ("StifKarp", "Strings: Plucked", 40, 84, False),
    ("Mandolin", "Strings: Plucked", 55, 88, False), ("Sitar", "Strings: Plucked", 48, 76, False),
    ("Rhodey", "Keys: Electric Piano", 36, 91, False), ("Wurley", "Keys: Electric Piano", 40, 88, True),
    ("TubeBell", "Keys: Mallets", 55, 91, False), ("ModalBar", "Keys: Mallets", 55, 96, False),
    ("BeeThree", "Keys: Organ", 36, 88, False), ("Shakers", "Drums: Percussion", 60, 80, False),
]

# Synthetic speech: flite's voices and festival's diphone voices from the festvox packages.
FLITE_VOICES = ["kal", "kal16", "awb", "rms", "slt"]
FESTIVAL_VOICES = {"kal_diphone": "festvox-kallpc16k", "lp_diphone": "festvox-italp16k",
                   "suo_fi_lj_diphone": "festvox-suopuhe-lj"}

# Chords and strums from the General MIDI sound fonts, for these programs.
CHORD_PROGRAMS = [0, 1, 2, 4, 5, 16, 17, 18, 19, 24, 25, 26, 27, 28, 29, 30, 46, 48, 49, 50, 88, 89, 90, 91, 94, 95]


@functools.lru_cache(maxsize=None)
def package_files(package):
    out = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(f"{package} is not installed: run scripts/setup --train")
    return tuple(sorted(set(out.stdout.split("\n"))))


# A source with more files gives an even spread of this many, so no one voice dominates.
MAX_FILES = 150


def source_files(key):
    """The files of one source, sorted."""
    for k, package, pattern, _, _, excluded in REALISTIC_SOURCES:
        if k == key:
            files = [f for f in package_files(package)
                     if fnmatch.fnmatch(f, pattern) and f.rsplit("/", 1)[-1] not in excluded
                     and f.count("/") == pattern.count("/")]
            step = max(1, -(-len(files) // MAX_FILES))
            return files[::step]
    raise KeyError(key)


def source(key):
    return next(s for s in REALISTIC_SOURCES if s[0] == key)
