"""Sounds the training makes itself, at 48 kHz, each from a random draw of its parameters.

Drum machine voices in the analogue manner (kick, snare, tom, hats, clap, rimshot, cowbell,
clave, conga), subtractive and FM synthesizer basses, leads and pads (oscillators, a
resonant low-pass whose opening follows an envelope, amplitude envelopes, detune, vibrato),
lead phrases (a few notes played legato, with glide, pulse width movement or hard sync), and
electric pianos (FM tines and the reed piano's odd-harmonic tone, with tremolo).
Every function takes a numpy Generator and returns (mono float32, category).
"""
import numpy as np

RATE = 48000


def _t(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def _decay(t, tau):
    return np.exp(-t / max(tau, 1e-4))


def _spectral(x, gain_of_hz):
    n = len(x)
    size = 1 << int(np.ceil(np.log2(max(n, 2))))
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    return np.fft.irfft(np.fft.rfft(x, size) * gain_of_hz(freqs), size)[:n]


def _band(x, lo, hi):
    return _spectral(x, lambda f: 1 / np.sqrt(1 + (lo / np.maximum(f, 1)) ** 4) / np.sqrt(1 + (f / hi) ** 4))


def _sweep(f_of_t):
    return 2 * np.pi * np.cumsum(f_of_t) / RATE


def _finish(x, rng, drive=True):
    if drive and rng.random() < 0.4:
        d = rng.uniform(1.2, 5)
        x = np.tanh(d * x) / np.tanh(d)
    peak = np.max(np.abs(x)) + 1e-9
    return (x / peak).astype(np.float32)


# ---------------------------------------------------------------------------------------------
# Drum machine voices

def kick(rng):
    dur = rng.uniform(0.25, 1.4)
    t = _t(dur)
    f0, f1 = rng.uniform(38, 70), rng.uniform(90, 320)
    f = f0 + (f1 - f0) * _decay(t, rng.uniform(0.008, 0.06))
    x = np.sin(_sweep(f)) * _decay(t, rng.uniform(0.08, dur / 2.5))
    if rng.random() < 0.6:
        click = _band(rng.standard_normal(len(t)), 1000, 8000) * _decay(t, rng.uniform(0.002, 0.008))
        x += click * rng.uniform(0.1, 0.6)
    return _finish(x, rng), "Drums: Kick"


def snare(rng):
    t = _t(rng.uniform(0.2, 0.6))
    tone = np.zeros(len(t))
    base = rng.uniform(140, 260)
    for ratio, amp in ((1.0, 1.0), (rng.uniform(1.4, 1.9), 0.6)):
        f = base * ratio * (1 + 0.3 * _decay(t, 0.01))
        tone += amp * np.sin(_sweep(f)) * _decay(t, rng.uniform(0.03, 0.12))
    noise = _band(rng.standard_normal(len(t)), rng.uniform(600, 3000), rng.uniform(6000, 16000))
    noise = noise / (np.max(np.abs(noise)) + 1e-9) * _decay(t, rng.uniform(0.05, 0.25))
    mix = rng.uniform(0.3, 0.85)
    return _finish((1 - mix) * tone + mix * noise, rng), "Drums: Snare"


def tom(rng):
    t = _t(rng.uniform(0.3, 1.0))
    f0 = rng.uniform(70, 260)
    f = f0 * (1 + rng.uniform(0.1, 0.8) * _decay(t, rng.uniform(0.02, 0.12)))
    x = np.sin(_sweep(f)) * _decay(t, rng.uniform(0.1, 0.4))
    x += 0.15 * _band(rng.standard_normal(len(t)), 200, 4000) * _decay(t, 0.02) * rng.random()
    return _finish(x, rng), "Drums: Tom"


def _metal(t, rng, scale):
    # Six square waves at the inharmonic ratios analogue hat circuits use.
    ratios = np.array([1.0, 1.4828, 1.8047, 2.5469, 2.6328, 3.9063]) * scale
    x = np.zeros(len(t))
    for f in ratios:
        x += np.sign(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.28)))
    return x


def hat(rng):
    opened = rng.random() < 0.35
    t = _t(rng.uniform(0.5, 1.2) if opened else rng.uniform(0.08, 0.3))
    src = _metal(t, rng, rng.uniform(180, 420)) if rng.random() < 0.6 else rng.standard_normal(len(t))
    x = _band(src, rng.uniform(5000, 9000), rng.uniform(12000, 20000))
    tau = rng.uniform(0.15, 0.5) if opened else rng.uniform(0.01, 0.05)
    return _finish(x * _decay(t, tau), rng, drive=False), "Drums: Hi-Hat"


def clap(rng):
    t = _t(rng.uniform(0.25, 0.6))
    noise = _band(rng.standard_normal(len(t)), rng.uniform(700, 1500), rng.uniform(2500, 6000))
    env = np.zeros(len(t))
    gap = rng.uniform(0.006, 0.014)
    bursts = int(rng.integers(3, 5))
    for k in range(bursts):
        s = int(k * gap * RATE)
        env[s:] += _decay(t[:len(t) - s], 0.004) * (0.7 + 0.3 * rng.random())
    s = int((bursts - 1) * gap * RATE)
    env[s:] += 0.8 * _decay(t[:len(t) - s], rng.uniform(0.04, 0.18))
    return _finish(noise * env, rng, drive=False), "Drums: Clap"


def rimshot(rng):
    t = _t(rng.uniform(0.08, 0.2))
    x = np.zeros(len(t))
    for f in (rng.uniform(400, 560), rng.uniform(1500, 1900)):
        x += np.sin(2 * np.pi * f * t) * _decay(t, rng.uniform(0.008, 0.03))
    x += _band(rng.standard_normal(len(t)), 2000, 10000) * _decay(t, 0.003)
    return _finish(x, rng), "Drums: Percussion"


def cowbell(rng):
    t = _t(rng.uniform(0.2, 0.7))
    scale = rng.uniform(0.8, 1.25)
    x = sum(np.sign(np.sin(2 * np.pi * f * scale * t)) for f in (540.0, 800.0))
    x = _band(x, 400, 5000)
    env = 0.6 * _decay(t, 0.01) + 0.4 * _decay(t, rng.uniform(0.06, 0.25))
    return _finish(x * env, rng, drive=False), "Drums: Percussion"


def clave(rng):
    t = _t(rng.uniform(0.1, 0.25))
    x = np.sin(2 * np.pi * rng.uniform(1800, 2800) * t) * _decay(t, rng.uniform(0.01, 0.04))
    if rng.random() < 0.5:
        x += 0.3 * np.sin(2 * np.pi * rng.uniform(4000, 6000) * t) * _decay(t, 0.008)
    return _finish(x, rng, drive=False), "Drums: Percussion"


def conga(rng):
    t = _t(rng.uniform(0.2, 0.6))
    f0 = rng.uniform(170, 420)
    f = f0 * (1 + 0.15 * _decay(t, 0.01))
    x = np.sin(_sweep(f)) * _decay(t, rng.uniform(0.06, 0.25))
    x += 0.3 * _band(rng.standard_normal(len(t)), 800, 6000) * _decay(t, 0.004)
    return _finish(x, rng), "Drums: Percussion"


DRUM_VOICES = [kick, snare, tom, hat, clap, rimshot, cowbell, clave, conga]


# ---------------------------------------------------------------------------------------------
# Synthesizers

def _osc(kind, f, rng, t):
    """One oscillator at the frequency curve f (Hz per sample); band-limited by summing
    harmonics below 16 kHz."""
    phase = _sweep(f) + rng.uniform(0, 6.28)
    top = float(np.max(f))
    harmonics = max(1, min(80, int(16000 / max(top, 20))))
    if kind == "sine":
        return np.sin(phase)
    x = np.zeros(len(f))
    width = rng.uniform(0.1, 0.5)
    for k in range(1, harmonics + 1):
        if kind == "saw":
            x += np.sin(k * phase) / k
        elif kind == "square":
            x += np.sin(np.pi * k * width) * np.cos(k * phase) / k
        elif kind == "triangle" and k % 2:
            x += ((-1) ** ((k - 1) // 2)) * np.sin(k * phase) / (k * k)
    return x


def _adsr(n, a, d, s, r, held):
    t = np.arange(n) / RATE
    env = np.where(t < a, t / max(a, 1e-4), s + (1 - s) * np.exp(-(t - a) / max(d, 1e-4)))
    rel = t >= held
    if rel.any():
        level = env[np.argmax(rel)] if held > 0 else 1.0
        env[rel] = level * np.exp(-(t[rel] - held) / max(r / 5, 1e-4))
    return env


def _filtered(x, rng, cutoff_env, base, amount, resonance):
    """A low-pass whose cutoff follows an envelope, made as a blend of two fixed filterings
    (closed and open), each with a resonant bump at its cutoff."""
    def lp(fc):
        def g(f):
            r = 1 / np.sqrt(1 + (f / fc) ** 4)
            return r + resonance * np.exp(-((f - fc) / (0.15 * fc)) ** 2)
        return g
    closed = _spectral(x, lp(base))
    opened = _spectral(x, lp(min(base * amount, 18000)))
    return closed + (opened - closed) * cutoff_env


def synth_note(rng, role):
    """role: 'bass', 'lead' or 'pad'."""
    if role == "bass":
        note, held, label = rng.integers(28, 56), rng.uniform(0.15, 1.2), "Bass: Synthesizer"
        a, d, s, r = rng.uniform(0.001, 0.01), rng.uniform(0.05, 0.5), rng.uniform(0.0, 0.8), rng.uniform(0.05, 0.3)
    elif role == "lead":
        note, held, label = rng.integers(55, 89), rng.uniform(0.3, 1.5), "Synth: Lead"
        a, d, s, r = rng.uniform(0.002, 0.06), rng.uniform(0.1, 0.6), rng.uniform(0.5, 1.0), rng.uniform(0.05, 0.4)
    else:
        note, held, label = rng.integers(40, 80), rng.uniform(1.2, 3.0), "Pad"
        a, d, s, r = rng.uniform(0.15, 1.0), rng.uniform(0.3, 1.5), rng.uniform(0.6, 1.0), rng.uniform(0.4, 1.2)
    total = held + r
    t = _t(total)
    f0 = 440 * 2 ** ((note - 69) / 12)
    vib = 0.0
    if role != "bass" and rng.random() < 0.6:
        vib = rng.uniform(0.002, 0.008) * np.sin(2 * np.pi * rng.uniform(4, 7) * t) * np.minimum(t / 0.4, 1)
    notes = [f0]
    if role == "pad" and rng.random() < 0.6:
        # Pads often hold a chord.
        notes += [f0 * 2 ** (i / 12) for i in rng.choice([[3, 7], [4, 7], [7, 12], [4, 11], [5, 10]])]
    use_fm = rng.random() < 0.3
    x = np.zeros(len(t))
    for nf in notes:
        f = nf * (1 + vib) * np.ones(len(t))
        if use_fm:
            ratio = rng.choice([0.5, 1.0, 2.0, 3.0])
            index = rng.uniform(0.5, 6) * (0.3 + 0.7 * _decay(t, rng.uniform(0.05, 1.0)))
            mod = np.sin(_sweep(f * ratio))
            x += np.sin(_sweep(f) + index * mod)
            continue
        kinds = ["saw", "square", "triangle", "sine"]
        voices = int(rng.integers(1, 3)) if role == "bass" else int(rng.integers(1, 6 if role == "pad" else 3))
        for v in range(voices):
            detune = 2 ** (rng.uniform(-0.15, 0.15) / 12) if v else 1.0
            x += _osc(rng.choice(kinds, p=[0.45, 0.3, 0.15, 0.1]), f * detune, rng, t) / voices
        if role == "bass" and rng.random() < 0.5:
            x += 0.6 * np.sin(_sweep(f / 2))  # a sub oscillator an octave down
    if not use_fm:
        fenv = _adsr(len(t), rng.uniform(0.001, 0.3 if role == "pad" else 0.02), rng.uniform(0.05, 0.8),
                     rng.uniform(0.0, 0.6), r, held)
        x = _filtered(x, rng, fenv, rng.uniform(1.5, 6) * f0, rng.uniform(2, 20), rng.uniform(0, 1.5))
    x = x * _adsr(len(t), a, d, s, r, held)
    return _finish(x, rng), label


def lead_phrase(rng):
    """A short monophonic line, as lead samples usually are: 2-6 notes from a scale, legato with
    an optional glide, through one oscillator stack and filter."""
    steps = int(rng.integers(2, 7))
    scales = ([0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 3, 5, 7, 10])
    scale = np.array(scales[int(rng.integers(0, len(scales)))])
    root = int(rng.integers(55, 80))
    notes = root + scale[rng.integers(0, len(scale), steps)] + 12 * rng.integers(-1, 1, steps) * (rng.random() < 0.3)
    lengths = rng.uniform(0.12, 0.45, steps)
    r = rng.uniform(0.05, 0.3)
    total = float(lengths.sum()) + r
    n = int(total * RATE)
    f = np.zeros(n)
    at = 0
    for note, length in zip(notes, lengths):
        k = min(n, at + int(length * RATE))
        f[at:k] = 440 * 2 ** ((note - 69) / 12)
        at = k
    f[at:] = f[at - 1] if at else 440
    glide = rng.uniform(0.0, 0.06)
    if glide > 0.005:
        # A one-pole glide between the notes' pitches, in the log domain.
        a = np.exp(-1 / (glide * RATE))
        lf = np.log(f)
        out = np.empty(n)
        acc = lf[0]
        for i in range(0, n, 64):  # per block of 64 samples: close enough for a glide
            acc = lf[i] + (acc - lf[i]) * a ** 64
            out[i:i + 64] = acc
        f = np.exp(out)
    t = np.arange(n) / RATE
    if rng.random() < 0.6:
        f = f * (1 + rng.uniform(0.002, 0.01) * np.sin(2 * np.pi * rng.uniform(4, 7) * t))
    kind = rng.choice(["saw", "square", "pwm", "sync", "fm"])
    if kind == "pwm":
        # Pulse width moved by a slow sine: the difference of two saws a varying phase apart.
        phase = _sweep(f)
        shift = np.pi * (1 + 0.8 * np.sin(2 * np.pi * rng.uniform(0.3, 3) * t))
        x = np.zeros(n)
        for k in range(1, max(2, min(60, int(16000 / np.max(f)))) + 1):
            x += (np.sin(k * phase) - np.sin(k * (phase + shift))) / k
    elif kind == "sync":
        # A hard-synced saw: the slave's phase restarts with the master's cycle.
        master = np.cumsum(f) / RATE
        ratio = rng.uniform(1.5, 4) * (1 + 0.5 * _decay(t, rng.uniform(0.05, 0.4)))
        x = 2 * ((master % 1.0) * ratio % 1.0) - 1
        x = _band(x, 20, 12000)
    elif kind == "fm":
        index = rng.uniform(1, 5)
        x = np.sin(_sweep(f) + index * np.sin(_sweep(f * rng.choice([1.0, 2.0, 3.0]))))
    else:
        x = sum(_osc(kind, f * (2 ** (rng.uniform(-0.12, 0.12) / 12) if v else 1), rng, t)
                for v in range(int(rng.integers(1, 3))))
    fenv = _adsr(n, 0.002, rng.uniform(0.05, 0.4), rng.uniform(0.2, 0.8), r, total - r)
    x = _filtered(x, rng, fenv, rng.uniform(2, 6) * float(np.median(f)), rng.uniform(2, 10), rng.uniform(0, 1.5))
    x = x * _adsr(n, rng.uniform(0.002, 0.02), 0.3, rng.uniform(0.6, 1.0), r, total - r)
    return _finish(x, rng), "Synth: Lead"


def electric_piano(rng):
    """One electric piano note: an FM tine (a bell-like partial struck hard and fading fast over
    a mellow body) or the reed piano's buzzy odd-harmonic tone; tremolo on some."""
    # From the C below middle C up: lower, the FM tine is the FM bass's very sound.
    note = int(rng.integers(48, 89))
    held = rng.uniform(0.3, 2.0)
    r = rng.uniform(0.1, 0.4)
    t = _t(held + r)
    f0 = 440 * 2 ** ((note - 69) / 12)
    f = f0 * np.ones(len(t))
    vel = rng.uniform(0.3, 1.0)
    body_tau = rng.uniform(0.6, 2.5) * (1.5 - 0.01 * (note - 48))
    if rng.random() < 0.6:
        index = vel * rng.uniform(0.6, 2.5) * (0.2 + 0.8 * _decay(t, rng.uniform(0.1, 0.6)))
        x = np.sin(_sweep(f) + index * np.sin(_sweep(f)))
        tine = rng.choice([11.0, 14.0, 17.0, 19.0])
        x += vel * rng.uniform(0.1, 0.5) * np.sin(_sweep(f * tine)) * _decay(t, rng.uniform(0.005, 0.03))
    else:
        # Reed: a softly clipped sine, its asymmetry adding even partials, brighter when struck harder.
        drive = 1 + vel * rng.uniform(1, 5) * (0.3 + 0.7 * _decay(t, rng.uniform(0.05, 0.4)))
        x = np.tanh(drive * (np.sin(_sweep(f)) + rng.uniform(0, 0.3))) / np.tanh(drive)
        x = x - np.mean(x)
        x = _band(x, 60, rng.uniform(3000, 8000))
    env = _decay(t, body_tau) * np.minimum(t / 0.002, 1)
    rel = t >= held
    env[rel] *= _decay(t[rel] - held, r / 4)
    x = x * env
    if rng.random() < 0.5:
        x *= 1 + rng.uniform(0.1, 0.5) * np.sin(2 * np.pi * rng.uniform(3, 7) * t + rng.uniform(0, 6.28))
    return _finish(x, rng, drive=rng.random() < 0.5), "Keys: Electric Piano"
