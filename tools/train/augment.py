"""Makes a clean 48 kHz sound sound recorded: a random chain of what happens to real recordings.

Each step is drawn at random per example (from an rng the caller seeds from the sound's name, so
a run makes the same copies): room or plate reverberation, an EQ tilt and band limits,
compression or saturation, background noise or room tone, a pitch and speed change within a
musical range, lo-fi resampling and bit reduction, an MP3 or Ogg Vorbis round trip through the
packaged encoders (lame, oggenc/oggdec), a random gain, and cut starts and tails.
"""
import subprocess
import tempfile
import wave
from pathlib import Path

import numpy as np

RATE = 48000


def _fft_filter(x, gain_of_hz):
    n = len(x)
    size = 1 << int(np.ceil(np.log2(max(n, 2))))
    spec = np.fft.rfft(x, size)
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    return np.fft.irfft(spec * gain_of_hz(freqs), size)[:n].astype(np.float32)


def reverb(x, rng):
    """A room (sparse early echoes, darker tail) or a plate (dense, bright): decaying noise."""
    plate = rng.random() < 0.4
    rt60 = rng.uniform(0.8, 2.5) if plate else rng.uniform(0.15, 1.6)
    n = int(rt60 * RATE)
    t = np.arange(n) / RATE
    ir = rng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    if not plate:
        # Air and walls take the highs off the tail; a few early reflections.
        ir = _fft_filter(ir, lambda f: 1 / np.sqrt(1 + (f / rng.uniform(2500, 8000)) ** 2))
        for _ in range(int(rng.integers(3, 8))):
            ir[int(rng.uniform(0.003, 0.05) * RATE)] += rng.uniform(0.3, 1.0) * rng.choice([-1, 1])
    ir[0] = 0
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-9
    size = 1 << int(np.ceil(np.log2(len(x) + n)))
    wet = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)[:len(x) + n // 2]
    dry = np.concatenate([x, np.zeros(len(wet) - len(x), np.float32)])
    mix = rng.uniform(0.1, 0.5)
    return ((1 - mix) * dry + mix * wet).astype(np.float32)


def equalise(x, rng):
    """A tilt of a few dB per octave around 1 kHz, and sometimes a high-pass and a low-pass."""
    tilt = rng.uniform(-3, 3)
    hp = rng.uniform(40, 400) if rng.random() < 0.5 else 0.0
    lp = rng.uniform(3000, 14000) if rng.random() < 0.5 else 0.0

    def gain(f):
        f = np.maximum(f, 1.0)
        g = 10 ** (tilt * np.log2(f / 1000) / 20)
        if hp:
            g = g / np.sqrt(1 + (hp / f) ** 4)
        if lp:
            g = g / np.sqrt(1 + (f / lp) ** 4)
        return np.minimum(g, 8.0)
    return _fft_filter(x, gain)


def dynamics(x, rng):
    """A compressor (fast attack, ratio 2-8) or a saturating stage."""
    if rng.random() < 0.5:
        drive = rng.uniform(1.5, 8)
        return (np.tanh(drive * x) / np.tanh(drive)).astype(np.float32)
    ratio = rng.uniform(2, 8)
    threshold = rng.uniform(0.05, 0.4)
    release = np.exp(-1 / (rng.uniform(0.03, 0.3) * RATE))
    level = np.abs(x)
    # A peak follower: a loop in numpy is slow, so decimate by 16 for the envelope.
    hop = 16
    peaks = level[:len(level) // hop * hop].reshape(-1, hop).max(axis=1) if len(level) >= hop else level
    env = np.empty_like(peaks)
    e = 0.0
    r = release ** hop
    for i, p in enumerate(peaks):
        e = p if p > e else e * r + p * (1 - r)
        env[i] = e
    env = np.repeat(env, hop)
    env = np.concatenate([env, np.full(len(x) - len(env), env[-1] if len(env) else 0.0)])
    over = np.maximum(env / threshold, 1.0)
    return (x * over ** (1 / ratio - 1)).astype(np.float32)


def background(x, rng):
    """White, pink or brown noise, or room tone (low rumble and mains hum), 15-45 dB below."""
    n = len(x)
    kind = rng.integers(0, 4)
    w = rng.standard_normal(n).astype(np.float32)
    if kind == 1:
        noise = _fft_filter(w, lambda f: 1 / np.sqrt(np.maximum(f, 20) / 20))
    elif kind == 2:
        noise = _fft_filter(w, lambda f: 1 / (np.maximum(f, 20) / 20))
    elif kind == 3:
        hum = rng.choice([50.0, 60.0])
        t = np.arange(n) / RATE
        noise = _fft_filter(w, lambda f: 1 / (1 + (f / 300) ** 2)) + 0.5 * np.sin(2 * np.pi * hum * t)
    else:
        noise = w
    rms = np.sqrt(np.mean(x ** 2)) + 1e-9
    nrms = np.sqrt(np.mean(noise ** 2)) + 1e-9
    return (x + noise * (rms / nrms) * 10 ** (-rng.uniform(15, 45) / 20)).astype(np.float32)


def speed(x, factor):
    n = int(len(x) / factor)
    if n < 2:
        return x
    return np.interp(np.arange(n) * factor, np.arange(len(x)), x).astype(np.float32)


def lofi(x, rng):
    """Resampled through a lower rate (held samples, no filter) and/or fewer bits."""
    if rng.random() < 0.6:
        rate = rng.choice([8000, 11025, 16000, 22050])
        step = RATE / rate
        idx = (np.floor(np.arange(len(x)) / step) * step).astype(np.int64)
        x = x[np.minimum(idx, len(x) - 1)]
    if rng.random() < 0.6:
        levels = 2 ** int(rng.integers(6, 13)) / 2
        peak = np.max(np.abs(x)) + 1e-9
        x = np.round(x / peak * levels) / levels * peak
    return x.astype(np.float32)


def _write_wav(path, x):
    pcm = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def _read_wav(path):
    """Mono at 48 kHz, whatever rate the decoder wrote."""
    with wave.open(str(path), "rb") as w:
        ch, rate = w.getnchannels(), w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768
    x = data.reshape(-1, ch).mean(axis=1)
    return x if rate == RATE else speed(x, rate / RATE)


def codec(x, rng):
    """An MP3 (lame, 48-192 kbit/s) or Ogg Vorbis (oggenc, quality 0-6) round trip."""
    peak = np.max(np.abs(x)) + 1e-9
    with tempfile.TemporaryDirectory() as tmp:
        src, enc, out = Path(tmp) / "in.wav", Path(tmp) / "enc", Path(tmp) / "out.wav"
        _write_wav(src, x / peak * 0.9)
        if rng.random() < 0.5:
            rate = str(int(rng.choice([48, 64, 96, 128, 192])))
            # At low bit rates lame would also lower the sample rate; keep 48 kHz as files do.
            cmds = [["lame", "--quiet", "--resample", "48", "-b", rate, str(src), str(enc)],
                    ["lame", "--quiet", "--decode", str(enc), str(out)]]
        else:
            q = str(int(rng.integers(0, 7)))
            cmds = [["oggenc", "-Q", "-q", q, "-s", "1", "-o", str(enc), str(src)],
                    ["oggdec", "-Q", "-o", str(out), str(enc)]]
        for c in cmds:
            if subprocess.run(c, capture_output=True).returncode != 0:
                return x
        y = _read_wav(out)
    return (y / 0.9 * peak).astype(np.float32)


def cut(x, rng):
    """Takes up to 30 ms off the start (a late trigger) and/or ends the sound early with a short
    fade (a sample cut to length)."""
    if rng.random() < 0.5:
        x = x[int(rng.uniform(0, 0.03) * RATE):]
    if rng.random() < 0.5 and len(x) > RATE // 4:
        keep = max(RATE // 5, int(len(x) * rng.uniform(0.3, 0.9)))
        x = x[:keep].copy()
        fade = min(len(x), int(0.01 * RATE))
        x[-fade:] *= np.linspace(1, 0, fade, dtype=np.float32)
    return x


def augment(x, rng, musical=True):
    """One random chain over a mono 48 kHz sound. `musical`: pitched sounds move at most two
    semitones, unpitched ones (drums, effects, speech) up to four."""
    x = np.asarray(x, dtype=np.float32)
    span = 2 if musical else 4
    if rng.random() < 0.5:
        x = speed(x, 2 ** (rng.uniform(-span, span) / 12))
    if rng.random() < 0.4:
        x = cut(x, rng)
    if rng.random() < 0.6:
        x = equalise(x, rng)
    if rng.random() < 0.35:
        x = dynamics(x, rng)
    if rng.random() < 0.45:
        x = reverb(x, rng)
    if rng.random() < 0.4:
        x = background(x, rng)
    if rng.random() < 0.2:
        x = lofi(x, rng)
    if rng.random() < 0.3:
        x = codec(x, rng)
    return (x * 10 ** (rng.uniform(-12, 0) / 20)).astype(np.float32)
