"""The category list the models learn, and how each source's instruments map onto it."""

CATEGORIES = [
    "Drums: Kick",
    "Drums: Snare",
    "Drums: Hi-Hat",
    "Drums: Cymbal",
    "Drums: Tom",
    "Drums: Clap",
    "Drums: Percussion",
    "Bass: Acoustic",
    "Bass: Electric",
    "Bass: Synthesizer",
    "Keys: Piano",
    "Keys: Electric Piano",
    "Keys: Organ",
    "Keys: Mallets",
    "Guitar: Acoustic",
    "Guitar: Electric",
    "Guitar: Distorted",
    "Strings: Solo",
    "Strings: Ensemble",
    "Strings: Plucked",
    "Winds: Brass",
    "Winds: Reed",
    "Winds: Flute",
    "Synth: Lead",
    "Pad",
    "Vocals: Speech",
    "Vocals: Choir",
    "Effects",
]


def group_of(label):
    return label.split(": ", 1)[0]


# General MIDI melodic programs -> category (programs left out teach no clear category).
GM_PROGRAMS = {}
for p in (0, 1, 2, 3):
    GM_PROGRAMS[p] = "Keys: Piano"
for p in (4, 5):
    GM_PROGRAMS[p] = "Keys: Electric Piano"
for p in (8, 9, 10, 11, 12, 13, 14, 114):
    GM_PROGRAMS[p] = "Keys: Mallets"
for p in (16, 17, 18, 19, 20):
    GM_PROGRAMS[p] = "Keys: Organ"
for p in (24, 25):
    GM_PROGRAMS[p] = "Guitar: Acoustic"
for p in (26, 27, 28):
    GM_PROGRAMS[p] = "Guitar: Electric"
for p in (29, 30):
    GM_PROGRAMS[p] = "Guitar: Distorted"
GM_PROGRAMS[32] = "Bass: Acoustic"
for p in (33, 34, 35, 36, 37):
    GM_PROGRAMS[p] = "Bass: Electric"
for p in (38, 39):
    GM_PROGRAMS[p] = "Bass: Synthesizer"
for p in (40, 41, 42, 43, 110):
    GM_PROGRAMS[p] = "Strings: Solo"
for p in (44, 48, 49, 50, 51):
    GM_PROGRAMS[p] = "Strings: Ensemble"
for p in (45, 46, 104, 105, 106, 107):
    GM_PROGRAMS[p] = "Strings: Plucked"
for p in (52, 53, 54):
    GM_PROGRAMS[p] = "Vocals: Choir"
for p in (56, 57, 58, 59, 60, 61, 62, 63):
    GM_PROGRAMS[p] = "Winds: Brass"
for p in (64, 65, 66, 67, 68, 69, 70, 71, 111):
    GM_PROGRAMS[p] = "Winds: Reed"
for p in (72, 73, 74, 75, 76, 77, 78, 79):
    GM_PROGRAMS[p] = "Winds: Flute"
for p in range(80, 88):
    GM_PROGRAMS[p] = "Synth: Lead"
for p in range(88, 96):
    GM_PROGRAMS[p] = "Pad"
# The synth effects (96-103) are left out: most are pads by another name.
for p in (119, 120, 121, 122, 123, 124, 125, 126, 127):
    GM_PROGRAMS[p] = "Effects"
for p in (116, 117):
    GM_PROGRAMS[p] = "Drums: Tom"
for p in (113, 115):
    GM_PROGRAMS[p] = "Drums: Percussion"

# Playing range (MIDI notes) per category for the rendered notes.
PITCH_RANGE = {
    "Keys: Piano": (33, 96), "Keys: Electric Piano": (36, 91), "Keys: Mallets": (55, 96),
    "Keys: Organ": (36, 91), "Guitar: Acoustic": (40, 81), "Guitar: Electric": (40, 81),
    "Guitar: Distorted": (40, 76), "Bass: Acoustic": (28, 55), "Bass: Electric": (28, 55),
    "Bass: Synthesizer": (28, 55), "Strings: Solo": (36, 88), "Strings: Ensemble": (36, 88),
    "Strings: Plucked": (40, 88), "Vocals: Choir": (48, 79), "Winds: Brass": (40, 82),
    "Winds: Reed": (46, 84), "Winds: Flute": (60, 96), "Synth: Lead": (48, 88),
    "Pad": (40, 84), "Effects": (40, 84), "Drums: Snare": (40, 64), "Drums: Cymbal": (55, 79), "Drums: Tom": (40, 64), "Drums: Percussion": (55, 79),
}
# Per-program ranges where the category's range does not suit the instrument.
PROGRAM_RANGE = {42: (36, 72), 43: (28, 55), 58: (28, 58), 57: (34, 70), 60: (34, 77),
                 70: (34, 67), 41: (48, 84), 40: (55, 96), 72: (74, 105), 67: (36, 67),
                 14: (60, 77)}

# General MIDI percussion keys -> category.
GM_DRUMS = {35: "Drums: Kick", 36: "Drums: Kick", 37: "Drums: Percussion", 38: "Drums: Snare",
            40: "Drums: Snare", 39: "Drums: Clap", 42: "Drums: Hi-Hat", 44: "Drums: Hi-Hat",
            46: "Drums: Hi-Hat", 49: "Drums: Cymbal", 51: "Drums: Cymbal", 52: "Drums: Cymbal",
            53: "Drums: Cymbal", 55: "Drums: Cymbal", 57: "Drums: Cymbal", 59: "Drums: Cymbal"}
for k in (41, 43, 45, 47, 48, 50):
    GM_DRUMS[k] = "Drums: Tom"
for k in (54, 56, 58, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81):
    GM_DRUMS[k] = "Drums: Percussion"

# The keys of the AVL drum kits whose instrument is certain.
AVL_DRUMS = {36: "Drums: Kick", 38: "Drums: Snare", 40: "Drums: Snare", 42: "Drums: Hi-Hat",
             44: "Drums: Hi-Hat", 46: "Drums: Hi-Hat", 41: "Drums: Tom", 43: "Drums: Tom",
             45: "Drums: Tom", 47: "Drums: Tom", 49: "Drums: Cymbal", 51: "Drums: Cymbal",
             52: "Drums: Cymbal", 53: "Drums: Cymbal", 55: "Drums: Cymbal", 57: "Drums: Cymbal",
             59: "Drums: Cymbal"}

# The General MIDI fonts' drum kits (bank 128 presets) used; the SFX kit teaches no drum category.
FLUID_KITS = [0, 8, 16, 24, 25, 32, 40, 48]


def hydrogen_label(kit, name):
    """The category of a Hydrogen drumkit instrument from its name, or None."""
    n = name.lower().strip()
    if " - " in n:
        n = n.split(" - ", 1)[1].strip()
    if not n or n.isdigit() or n.startswith("sample:"):
        return None
    if kit.startswith("circAfrique"):
        return "Drums: Percussion"
    words = n.replace("(", " ").replace(")", " ").replace("/", " ").split()
    if "kick" in n or "bass drum" in n or "bassdrum" in n or "bd" in words:
        return "Drums: Kick"
    if "clap" in n or "snaps" in n:
        return "Drums: Clap"
    if "hat" in n or "hh" in words or "hihat" in n:
        return "Drums: Hi-Hat"
    if any(w in n for w in ("crash", "ride", "china", "splash", "cymbal", "paiste", "sabian", "zildjian")):
        return "Drums: Cymbal"
    if "tom" in words or n.startswith("tom") or " tom" in n:
        return "Drums: Tom"
    if "snare" in n:
        return "Drums: Snare"
    if any(w in n for w in ("stick", "rim", "cowbell", "conga", "bongo", "tambourine", "agogo",
                            "clave", "woodblock", "maraca", "cajon", "djembe", "shaker",
                            "waterglass")):
        return "Drums: Percussion"
    return None


# The held-out material: whole instruments, kits and voices the models never see in training.
HELD_OUT_GM = {1, 5, 11, 17, 25, 27, 30, 34, 39, 41, 49, 105, 53, 57, 66, 73, 81, 89, 122, 116}
HELD_OUT_FREEPATS_EXTRA = {0, 4, 32, 40, 56, 71, 94, 120}
HELD_OUT_KITS = {"The Black Pearl 1.0", "HardElectro1"}
HELD_OUT_FLUID_KITS = set()
HELD_OUT_AVL_KITS = {"Black_Pearl"}
HELD_OUT_FREEPATS_DRUMS = True
HELD_OUT_LANGUAGES = {"nl", "fi"}
HELD_OUT_VARIANTS = {"m3", "f2"}


# More instruments from the csound sound font's variation banks: bank 8 holds variations of the
# General MIDI program of the same number (they take its category and its held-out status), banks
# 1-9 at programs 120-127 hold sound effects, and bank 127 a set of programs of its own numbering.
def _csound_presets():
    out = {}
    for p in (4, 5, 16, 17, 19, 24, 25, 26, 27, 28, 38, 39, 40, 48, 50, 61, 62, 63, 80, 107, 115):
        out[(8, p)] = (GM_PROGRAMS[p], p in HELD_OUT_GM)
    effects = [(1, 120), (1, 121), (1, 122), (1, 123), (1, 124), (1, 125), (1, 126), (1, 127),
               (2, 122), (2, 123), (2, 124), (2, 125), (2, 126), (2, 127), (3, 122), (3, 123),
               (3, 124), (3, 125), (3, 126), (3, 127), (4, 122), (4, 124), (4, 125), (4, 126),
               (5, 122), (5, 124), (5, 125), (5, 126), (6, 125), (7, 125), (8, 125), (9, 125)]
    for bank, p in effects:
        # Program 122 (seashore, rain, thunder, wind, stream, bubble) is held out in every bank.
        out[(bank, p)] = ("Effects", p == 122)
    mt = {}
    for p in (0, 1, 2, 7):
        mt[p] = "Keys: Piano"
    for p in (3, 4, 5, 6):
        mt[p] = "Keys: Electric Piano"
    for p in range(8, 15):
        mt[p] = "Keys: Organ"
    for p in (22, 23, 97, 98, 99, 101, 102, 103, 104):
        mt[p] = "Keys: Mallets"
    for p in (24, 25, 26, 27, 88, 89, 90, 91, 92, 93, 94, 95, 96):
        mt[p] = "Winds: Brass"
    for p in (28, 29, 30, 31):
        mt[p] = "Bass: Synthesizer"
    mt[47] = "Synth: Lead"
    for p in (48, 49, 50):
        mt[p] = "Strings: Ensemble"
    for p in (51, 57, 58, 63, 105):
        mt[p] = "Strings: Plucked"
    for p in (52, 53, 54, 55, 56):
        mt[p] = "Strings: Solo"
    for p in (59, 60):
        mt[p] = "Guitar: Acoustic"
    for p in (61, 62):
        mt[p] = "Guitar: Electric"
    for p in (64, 65):
        mt[p] = "Bass: Acoustic"
    for p in (66, 67, 68, 69, 70, 71):
        mt[p] = "Bass: Electric"
    for p in (72, 73, 74, 75, 76, 77, 107, 108, 109, 110):
        mt[p] = "Winds: Flute"
    for p in (78, 79, 80, 81, 82, 83, 84, 85, 86):
        mt[p] = "Winds: Reed"
    for p in (113, 117):
        mt[p] = "Drums: Tom"
    for p in (118, 120, 121):
        mt[p] = "Drums: Percussion"
    mt[119] = "Drums: Cymbal"
    for p in (123, 124):
        mt[p] = "Effects"
    # The ones that are instruments held out elsewhere: vibraphones, flutes, trombones.
    held = {97, 98, 72, 73, 90, 91}
    for p, label in mt.items():
        out[(127, p)] = (label, p in held)
    return out


CSOUND_PRESETS = _csound_presets()
