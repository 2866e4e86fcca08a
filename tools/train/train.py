#!/usr/bin/python3
"""Trains and exports Tonalith's two shipped models from sounds rendered out of Debian packages.

    /usr/bin/python3 tools/train/train.py [--data DIR] [--out resources/models] [--date ISO]

Steps: render the sounds (render.py, cached in DIR/clips), train the category model on
15,600-sample windows through the classifier front end, check it on the held-out instruments
(file level: the mean of the window probabilities), export Tonalith.mlmodelc and
TonalithCategories.csv after checking a numpy run of the exported file against torch, write the
held-out test sounds; meanwhile, in a child process, train and export the CLAP ears model
(TonalithCLAP.mlmodelc and TonalithCLAP_categories.json) the same way, on the whole sounds looped
to ten seconds.
"""
import argparse
import math
import json
import os
import sys
import time
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn as nn  # noqa: E402
import torch.nn.functional as F  # noqa: E402

import evaluate  # noqa: E402
import export  # noqa: E402
import frontend  # noqa: E402
import labels  # noqa: E402
import render  # noqa: E402

# Two training processes (category and CLAP), seven threads between them: the machine's other
# work keeps the rest, and more threads only wait on one another for networks this small.
THREADS = 4
CLAP_THREADS = 3
# Each training set's models carry their own version and date: the program keys stored
# embeddings by the ears model's version, so new weights must never reuse an old one.
VERSIONS = {"v1": ("1.0", "2026-12-17T21:00:00Z"), "v2": ("2.0", "2026-12-18T05:00:00Z"),
            "v3": ("3.0", "2026-12-18T07:00:00Z")}


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def seed_everything(seed):
    np.random.seed(seed)
    torch.manual_seed(seed)


# ---------------------------------------------------------------------------------------------
# Networks. Each knows the runtime layer list that reproduces its eval-mode forward pass.

def bn_layer(prefix, bn, tensors):
    tensors[prefix + ".mean"] = bn.running_mean.detach().numpy()
    tensors[prefix + ".variance"] = bn.running_var.detach().numpy()
    tensors[prefix + ".gamma"] = bn.weight.detach().numpy()
    tensors[prefix + ".beta"] = bn.bias.detach().numpy()
    return {"op": "batchNorm", "mean": prefix + ".mean", "variance": prefix + ".variance",
            "gamma": prefix + ".gamma", "beta": prefix + ".beta", "epsilon": bn.eps}


def conv_layer(prefix, conv, tensors):
    tensors[prefix + ".weight"] = conv.weight.detach().numpy()
    tensors[prefix + ".bias"] = conv.bias.detach().numpy()
    return {"op": "conv2d", "weight": prefix + ".weight", "bias": prefix + ".bias",
            "stride": conv.stride[0], "padding": conv.padding[0]}


def dense_layer(prefix, lin, tensors):
    tensors[prefix + ".weight"] = lin.weight.detach().numpy()
    tensors[prefix + ".bias"] = lin.bias.detach().numpy()
    return {"op": "dense", "weight": prefix + ".weight", "bias": prefix + ".bias"}


class ConvNet(nn.Module):
    """Input norm, conv blocks (conv, batch norm, relu, optional 2x2 max pool), global average
    pool, dense head. `blocks`: (out channels, kernel, stride, padding, pool after)."""

    def __init__(self, blocks, classes, dropout=0.2):
        super().__init__()
        self.bn0 = nn.BatchNorm2d(1)
        self.convs = nn.ModuleList()
        self.bns = nn.ModuleList()
        self.pools = []
        cin = 1
        for cout, k, s, p, pool in blocks:
            self.convs.append(nn.Conv2d(cin, cout, k, stride=s, padding=p))
            self.bns.append(nn.BatchNorm2d(cout))
            self.pools.append(pool)
            cin = cout
        self.width = cin
        self.drop = nn.Dropout(dropout)
        self.head = nn.Linear(cin, classes)

    def embed(self, x):
        x = self.bn0(x)
        for conv, bn, pool in zip(self.convs, self.bns, self.pools):
            x = F.relu(bn(conv(x)))
            if pool:
                x = F.max_pool2d(x, 2)
        return x.mean(dim=(2, 3))

    def forward(self, x):
        return self.head(self.drop(self.embed(x)))

    def layers(self, tensors):
        out = [bn_layer("input.norm", self.bn0, tensors)]
        for i, (conv, bn, pool) in enumerate(zip(self.convs, self.bns, self.pools)):
            out.append(conv_layer(f"conv{i + 1}", conv, tensors))
            out.append(bn_layer(f"conv{i + 1}.norm", bn, tensors))
            out.append({"op": "relu"})
            if pool:
                out.append({"op": "maxPool2d", "size": 2})
        out.append({"op": "globalAveragePool"})
        return out


CLIPS_PER_EPOCH = 7000
# Continuing from trained weights takes smaller steps than training from scratch.
FINE_TUNE_LR = 1e-3
CATEGORY_BLOCKS = [(16, 5, 2, 2, True), (32, 3, 1, 1, True), (64, 3, 1, 1, True), (128, 3, 1, 1, False)]
CATEGORY_BLOCKS_WIDE = [(16, 5, 2, 2, True), (32, 3, 1, 1, True), (64, 3, 1, 1, True), (192, 3, 1, 1, False)]
CATEGORY_BLOCKS_DEEP = CATEGORY_BLOCKS + [(128, 3, 1, 1, False)]
CATEGORY_BLOCKS_BROAD = [(24, 5, 2, 2, True), (48, 3, 1, 1, True), (96, 3, 1, 1, True), (128, 3, 1, 1, False)]
# The category networks tried: the first four blocks, a wider last block, one block more, and
# half as many channels again in the first three.
ARCHITECTURES = {"conv": CATEGORY_BLOCKS, "wide": CATEGORY_BLOCKS_WIDE, "deep": CATEGORY_BLOCKS_DEEP,
                 "broad": CATEGORY_BLOCKS_BROAD}
CLAP_BLOCKS = [(16, 5, 2, 2, True), (32, 3, 1, 1, True), (64, 3, 1, 1, True), (128, 3, 1, 1, False),
               (512, 1, 1, 0, False)]


def multiply_adds(model, h, w):
    total = 0
    for conv, pool in zip(model.convs, model.pools):
        k, s, p = conv.kernel_size[0], conv.stride[0], conv.padding[0]
        h, w = (h + 2 * p - k) // s + 1, (w + 2 * p - k) // s + 1
        total += h * w * conv.out_channels * conv.in_channels * k * k
        if pool:
            h, w = h // 2, w // 2
    return total + model.head.in_features * model.head.out_features


# ---------------------------------------------------------------------------------------------
# Category model

DRUM_LABELS = {i for i, c in enumerate(labels.CATEGORIES) if c.startswith("Drums")}


def speed_change(x, factor):
    n = int(len(x) / factor)
    if n < 2:
        return x
    return np.interp(np.arange(n) * factor, np.arange(len(x)), x).astype(np.float32)


def epoch_windows(clips, index, rng, light=False):
    """One pass of training windows: each clip speed-perturbed, shifted, and cut into the
    classifier's consecutive windows, at a random level."""
    xs, ys = [], []
    for i in index:
        a = clips["a16"][i]
        lab = clips["label"][i]
        semis = rng.uniform(-3, 3) if lab in DRUM_LABELS else rng.uniform(-1, 1)
        a = speed_change(a, 2 ** (semis / 12))
        shift = int(rng.integers(-800, 1600)) if light else int(rng.integers(-1600, 2400))
        a = np.concatenate([np.zeros(-shift, np.float32), a]) if shift < 0 else a[shift:]
        if not light and rng.random() < 0.3:
            a = a[:int(len(a) * rng.uniform(0.4, 1.0))]
        if len(a) < 800:
            continue
        w = frontend.classifier_windows(a)
        if len(w) > 1:
            # Windows that are almost silent teach nothing.
            keep = [0] + [k for k in range(1, len(w)) if np.max(np.abs(w[k])) > 0.01]
            w = w[keep]
        gain = 10 ** (rng.uniform(-20 if light else -30, 0) / 20)
        noise = rng.random() < (0.1 if light else 0.2)
        w = w * gain
        if noise:
            w = w + rng.normal(0, 10 ** (rng.uniform(-80, -50) / 20), w.shape).astype(np.float32)
        xs.append(w.astype(np.float32))
        ys += [lab] * len(w)
    return np.concatenate(xs), np.array(ys)


def file_windows(a, level=0.5):
    return frontend.classifier_windows(a * level)


def predict_files(model, clips, index, level=0.5):
    """Each file's mean window probabilities, as the program computes them."""
    model.eval()
    probs = []
    with torch.no_grad():
        for s in range(0, len(index), 64):
            wins = [file_windows(clips["a16"][i], level) for i in index[s:s + 64]]
            x = torch.from_numpy(np.concatenate(wins))
            p = F.softmax(model(frontend.torch_classifier_frontend(torch, x)), dim=1).numpy()
            at = 0
            for w in wins:
                probs.append(p[at:at + len(w)].mean(0))
                at += len(w)
    return np.array(probs)


def augment_features(x, gen, eq=0.8):
    """Feature-domain augmentation [n, 1, frames, bands]: a smooth random equaliser curve (about
    +-7 dB) and, on half the examples, a masked stretch of bands."""
    n, _, _, bands = x.shape
    ctrl = (torch.rand(n, 1, 6, generator=gen) * 2 * eq - eq)
    curve = F.interpolate(ctrl, size=bands, mode="linear", align_corners=True).unsqueeze(1)
    x = x + curve
    width = torch.randint(0, 7, (n,), generator=gen)
    start = torch.randint(0, bands, (n,), generator=gen)
    use = torch.rand(n, generator=gen) < 0.5
    idx = torch.arange(bands)
    mask = ((idx[None] >= start[:, None]) & (idx[None] < (start + width)[:, None]) & use[:, None])
    return torch.where(mask[:, None, None, :], torch.full_like(x, math.log(0.01)), x)


def accuracy(probs, truth):
    pred = probs.argmax(1)
    full = float(np.mean(pred == truth))
    g = lambda i: labels.group_of(labels.CATEGORIES[i])  # noqa: E731
    group = float(np.mean([g(p) == g(t) for p, t in zip(pred, truth)]))
    return group, full


def report_per_category(probs, truth):
    pred = probs.argmax(1)
    lines = []
    for c, name in enumerate(labels.CATEGORIES):
        m = truth == c
        if m.sum() == 0:
            continue
        wrong = {}
        for p in pred[m]:
            if p != c:
                wrong[labels.CATEGORIES[p]] = wrong.get(labels.CATEGORIES[p], 0) + 1
        worst = sorted(wrong.items(), key=lambda kv: -kv[1])[:2]
        lines.append(f"  {name:22s} {np.mean(pred[m] == c):5.2f} of {m.sum():4d}  {worst}")
    return "\n".join(lines)


def epoch_draw(clips, train_idx, counts):
    """Each training sound's chance to be drawn into an epoch: leaning toward rare categories,
    and twice as likely for the recordings and made sounds as for the rendered notes, which
    outnumber them."""
    draw = (1 / np.sqrt(np.maximum(counts, 1)))[clips["label"][train_idx]]
    if "realistic" in clips:
        draw = draw * np.where(clips["realistic"][train_idx], 2.0, 1.0)
    return draw / draw.sum()


def start_from(model, start):
    """Training continues from `start` (an exported network's weights), or from scratch. A
    network larger than `start` takes what overlaps (the leading channels of a wider layer; the
    old channels begin by ignoring the added ones) and begins each added square convolution as
    the identity, so it starts with the old answers."""
    if start is None:
        return 3e-3
    have = start.state_dict()
    state = model.state_dict()
    for key, t in state.items():
        old = have.get(key)
        if old is None:
            if key.startswith("convs.") and key.endswith(".weight") and t.shape[0] == t.shape[1]:
                nn.init.dirac_(t)
            elif key.startswith("convs.") and key.endswith(".bias"):
                t.zero_()
        elif old.shape == t.shape:
            t.copy_(old)
        elif old.dim() == t.dim():
            if t.dim() >= 2:
                t[:old.shape[0], old.shape[1]:] = 0  # the old outputs begin deaf to added inputs
            t[tuple(slice(0, min(a, b)) for a, b in zip(old.shape, t.shape))] = \
                old[tuple(slice(0, min(a, b)) for a, b in zip(old.shape, t.shape))]
    model.load_state_dict(state)
    return FINE_TUNE_LR


def train_category(clips, epochs, seed, light=False, blocks=CATEGORY_BLOCKS, start=None):
    seed_everything(seed)
    rng = np.random.default_rng(seed)
    train_idx = np.nonzero(~clips["heldout"])[0]
    held_idx = np.nonzero(clips["heldout"])[0]
    n_cls = len(labels.CATEGORIES)
    counts = np.bincount(clips["label"][train_idx], minlength=n_cls).astype(np.float64)
    class_w = torch.tensor((counts.sum() / n_cls / np.maximum(counts, 1)) ** 0.5, dtype=torch.float32)

    # Each epoch draws a class-leaning subset of the training sounds.
    draw = epoch_draw(clips, train_idx, counts)
    per_epoch = min(len(train_idx), CLIPS_PER_EPOCH)
    gen = torch.Generator().manual_seed(seed)
    model = ConvNet(blocks, n_cls)
    max_lr = start_from(model, start)
    log(f"category model: {sum(p.numel() for p in model.parameters())} parameters, "
        f"{multiply_adds(model, 96, 64) / 1e6:.2f} M multiply-adds per window")
    opt = torch.optim.AdamW(model.parameters(), lr=max_lr, weight_decay=1e-4)
    batch = 128
    windows_per_epoch = None
    steps_total = None
    sched = None
    for epoch in range(epochs):
        model.train()
        x, y = epoch_windows(clips, rng.choice(train_idx, per_epoch, replace=False, p=draw), rng, light)
        order = rng.permutation(len(y))
        if sched is None:
            windows_per_epoch = len(y)
            steps_total = epochs * ((windows_per_epoch + batch - 1) // batch + 2)
            sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=max_lr, total_steps=steps_total,
                                                        pct_start=0.15)
        total, seen = 0.0, 0
        for s in range(0, len(order), batch):
            b = order[s:s + batch]
            if len(b) < 2:
                continue
            xb = torch.from_numpy(x[b])
            yb = torch.from_numpy(y[b])
            with torch.no_grad():
                feats = augment_features(frontend.torch_classifier_frontend(torch, xb), gen,
                                         0.5 if light else 0.8)
            loss = F.cross_entropy(model(feats), yb, weight=class_w, label_smoothing=0.05)
            opt.zero_grad()
            loss.backward()
            opt.step()
            if sched.last_epoch + 1 < steps_total:
                sched.step()
            total += float(loss) * len(b)
            seen += len(b)
        msg = f"epoch {epoch + 1}/{epochs}: {len(y)} windows, loss {total / seen:.3f}"
        if (epoch + 1) % 10 == 0 or epoch + 1 == epochs:
            g, f = accuracy(predict_files(model, clips, held_idx), clips["label"][held_idx])
            msg += f", held-out files: group {g:.3f}, category {f:.3f}"
        log(msg)
    model.eval()
    return model


def export_category(model, date, version="2.0"):
    tensors = {}
    layers = [{"op": "custom", "className": "TCSoundClassifierPreprocessing",
               "inputs": [{"name": "audio", "type": "float32", "shape": [frontend.WINDOW]}],
               "outputs": [{"name": "melSpectrogram", "type": "double",
                            "shape": [1, frontend.FRAMES, frontend.BANDS]}]}]
    layers += model.layers(tensors)
    layers.append(dense_layer("classifier", model.head, tensors))
    layers.append({"op": "softmax"})
    layers.append({"op": "output", "name": "categoryProbability"})
    metadata = {"version": version, "date": date, "categories": labels.CATEGORIES,
                "categoryOutput": "categoryProbability",
                "input": {"name": "audio", "shape": [frontend.WINDOW]}, "layers": layers}
    return tensors, metadata


def check_export(model, tensors, metadata, inputs, torch_forward, output):
    """The numpy run of the exported layers must give torch's answer."""
    worst = 0.0
    for x in inputs:
        want = torch_forward(x)
        got = export.numpy_forward(metadata, tensors, x)[output]
        worst = max(worst, float(np.max(np.abs(got.reshape(-1) - want.reshape(-1)))))
    if worst > 1e-4:
        raise SystemExit(f"exported {output} differs from torch by {worst}")
    log(f"exported {output} matches torch (largest difference {worst:.2e})")


# ---------------------------------------------------------------------------------------------
# Held-out test sounds

FIXTURES = [  # (file name, clip name)
    ("kick.wav", "hydrogen-The Black Pearl 1.0-PearlKick-Hard"),
    ("snare.wav", "hydrogen-The Black Pearl 1.0-PearlSnare-Hard"),
    ("hihat.wav", "hydrogen-HardElectro1-CHH_1"),
    ("piano.wav", "fluid-001-n60-v85"),
    ("bass.wav", "fluid-034-n40-v85"),
    ("speech.wav", "speech-nl-default-1"),
    ("pad.wav", "fluid-089-n61-v85"),
    ("trumpet.wav", "freepats-056-n61-v85"),
    ("synthbass.wav", "fluid-039-n40-v85"),
]
FIXTURES_V2 = [  # recordings only the v2 set holds
    ("voice.wav", "hedgewars-voice-Pirate-Hello"),
    ("effect.wav", "supertux-sounds-coin"),
    ("drum.wav", "stk-drums-snardrum"),
]


def write_wav16(path, x, rate=16000):
    pcm = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def nearest(clips, wanted):
    """The held-out clip of that name, or the held-out clip of the same instrument whose name is
    closest to it (note and velocity steps differ from run to run of the plan)."""
    names = clips["name"]
    if wanted in names:
        return names.index(wanted)
    prefix = wanted.rsplit("-", 2)[0]
    cands = [i for i, n in enumerate(names) if n.startswith(prefix) and clips["heldout"][i]]
    if not cands:
        raise SystemExit(f"no held-out clip like {wanted}")

    def dist(i):
        return sum(a != b for a, b in zip(names[i], wanted)) + abs(len(names[i]) - len(wanted))
    return min(cands, key=dist)


def write_fixtures(clips, folder, tensors, metadata, fixtures):
    """Writes the held-out test sounds (16 kHz 16-bit mono, about a second each) and, in
    expected.csv, what the exported model answers for each, computed by the numpy run of the
    exported layers from the file's own 16-bit samples."""
    folder.mkdir(parents=True, exist_ok=True)
    rows = []
    for fname, wanted in fixtures:
        i = nearest(clips, wanted)
        assert clips["heldout"][i], wanted
        a = clips["a16"][i][:int(1.2 * 16000)].copy()
        fade = min(len(a), 800)
        a[-fade:] *= np.linspace(1, 0, fade, dtype=np.float32)
        a = a / max(1e-9, np.max(np.abs(a))) * 0.7
        write_wav16(folder / fname, a)
        with wave.open(str(folder / fname), "rb") as w:
            x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768
        p = np.mean([export.numpy_forward(metadata, tensors, win)["categoryProbability"]
                     for win in frontend.classifier_windows(x)], axis=0)
        top = np.argsort(-p)[:2]
        truth = labels.CATEGORIES[clips["label"][i]]
        rows.append(f"{fname},{truth},{labels.CATEGORIES[top[0]]},{p[top[0]]:.6f}")
        log(f"fixture {fname} ({clips['name'][i]}): truth {truth}, predicted {labels.CATEGORIES[top[0]]} "
            f"{p[top[0]]:.3f}, then {labels.CATEGORIES[top[1]]} {p[top[1]]:.3f}")
    (folder / "expected.csv").write_text("file,category,predicted,probability\n" + "".join(r + "\n" for r in rows))


# ---------------------------------------------------------------------------------------------
# CLAP ears model

def train_clap(clips, epochs, seed, start=None):
    seed_everything(seed)
    rng = np.random.default_rng(seed)
    train_idx = np.nonzero(~clips["heldout"])[0]
    held_idx = np.nonzero(clips["heldout"])[0]
    n_cls = len(labels.CATEGORIES)
    counts = np.bincount(clips["label"][train_idx], minlength=n_cls).astype(np.float64)
    class_w = torch.tensor((counts.sum() / n_cls / np.maximum(counts, 1)) ** 0.5, dtype=torch.float32)
    feats = clips["clap"]
    model = ConvNet(CLAP_BLOCKS, n_cls, dropout=0.3)
    max_lr = start_from(model, start)
    log(f"CLAP model: {sum(p.numel() for p in model.parameters())} parameters, "
        f"{multiply_adds(model, frontend.CLAP_FRAMES, 64) / 1e6:.1f} M multiply-adds per input")
    batch = 64
    draw = epoch_draw(clips, train_idx, counts)
    per_epoch = min(len(train_idx), CLIPS_PER_EPOCH)
    gen = torch.Generator().manual_seed(seed)
    steps_total = epochs * ((per_epoch + batch - 1) // batch)
    opt = torch.optim.AdamW(model.parameters(), lr=max_lr, weight_decay=1e-4)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=max_lr, total_steps=steps_total, pct_start=0.15)
    y_all = torch.from_numpy(clips["label"])
    for epoch in range(epochs):
        model.train()
        order = rng.choice(train_idx, per_epoch, replace=False, p=draw)
        total = 0.0
        for s in range(0, len(order), batch):
            b = order[s:s + batch]
            if len(b) < 2:
                continue
            lv = rng.integers(0, feats.shape[1], len(b))
            x = augment_features(torch.from_numpy(feats[b, lv].astype(np.float32)).unsqueeze(1), gen)
            loss = F.cross_entropy(model(x), y_all[b], weight=class_w, label_smoothing=0.05)
            opt.zero_grad()
            loss.backward()
            opt.step()
            if sched.last_epoch + 1 < steps_total:
                sched.step()
            total += float(loss) * len(b)
        msg = f"CLAP epoch {epoch + 1}/{epochs}: loss {total / len(order):.3f}"
        if (epoch + 1) % 10 == 0 or epoch + 1 == epochs:
            g, f = accuracy(clap_predict(model, feats, held_idx), clips["label"][held_idx])
            msg += f", held-out files: group {g:.3f}, category {f:.3f}"
        log(msg)
    model.eval()
    return model


def clap_predict(model, feats, index):
    model.eval()
    out = []
    with torch.no_grad():
        for s in range(0, len(index), 256):
            x = torch.from_numpy(feats[index[s:s + 256], 0].astype(np.float32)).unsqueeze(1)
            out.append(F.softmax(model(x), dim=1).numpy())
    return np.concatenate(out)


def export_clap(model, date, version="2.0"):
    tensors = {}
    layers = [frontend.clap_layer()] + model.layers(tensors)
    layers.append({"op": "output", "name": "embedding"})
    layers.append(dense_layer("classifier", model.head, tensors))
    layers.append({"op": "output", "name": "logits"})
    metadata = {"version": version, "date": date,
                "input": {"name": "audio", "shape": [1, frontend.CLAP_LENGTH]}, "layers": layers}
    return tensors, metadata


# ---------------------------------------------------------------------------------------------

def main():
    repo = HERE.parent.parent
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=str(repo / "build-train" / "data"), help="render cache folder")
    ap.add_argument("--out", default=str(repo / "resources" / "models"))
    ap.add_argument("--fixtures", default=str(repo / "tests" / "library" / "fixtures" / "heldout"))
    ap.add_argument("--date", help="the models' date, ISO 8601 (fixed per training set)")
    ap.add_argument("--epochs", type=int, help="category model epochs (60 from scratch, 24 from --start)")
    ap.add_argument("--clap-epochs", type=int, help="ears model epochs (40 from scratch, 30 from --start)")
    ap.add_argument("--start", help="continue training the exported models in this folder (default for v2: "
                                    "tools/train/base, the v1 models; none for v1)")
    ap.add_argument("--processes", type=int, default=8, help="render processes")
    ap.add_argument("--sources", choices=("v1", "v2", "v3"), default="v2",
                    help="v1: the rendered notes alone (the first shipped models); v2: with the recordings, "
                         "made sounds and augmented copies; v3: v2 with lead phrases and electric pianos")
    ap.add_argument("--render-only", action="store_true", help="render the sounds into the cache and stop")
    ap.add_argument("--skip-clap", action="store_true")
    ap.add_argument("--arch", choices=tuple(ARCHITECTURES), default="conv", help="the category network")
    ap.add_argument("--augment", choices=("light", "full"), default="light",
                    help="strength of the category model's augmentation")
    ap.add_argument("--fixtures-only", action="store_true",
                    help="only rewrite the held-out test sounds from the exported category model")
    args = ap.parse_args()
    if args.start is None and args.sources != "v1":
        args.start = str(HERE / "base")
    if args.start in ("", "none"):
        args.start = None
    args.version = VERSIONS[args.sources][0]
    # The v1 models were trained with two threads in each process; thread counts change the
    # order of sums and so the weights.
    # The v3 set's candidates were trained with two threads in each process, four at a time.
    args.threads = {"v1": (2, 2), "v3": (2, 2)}.get(args.sources, (THREADS, CLAP_THREADS))
    args.fixture_list = FIXTURES + (FIXTURES_V2 if args.sources != "v1" else [])
    if args.date is None:
        args.date = VERSIONS[args.sources][1]
    if args.epochs is None:
        args.epochs = 24 if args.start else 60
    if args.clap_epochs is None:
        args.clap_epochs = 30 if args.start else 40

    torch.use_deterministic_algorithms(True)
    out = Path(args.out)

    log("rendering sounds into", args.data)
    files = render.render_all(args.data, args.processes, args.sources)
    if args.render_only:
        return
    clips = render.load_all(files, with_clap=not args.skip_clap)
    clips["name"] = [str(n) for n in clips["name"]]
    clips["instrument"] = [str(n) for n in clips["instrument"]]
    if args.sources != "v1":
        clips["realistic"] = np.array([not evaluate.is_rendered_note(i) for i in clips["instrument"]])
    held = clips["heldout"]
    log(f"{len(held)} sounds: {int((~held).sum())} for training, {int(held.sum())} held out")
    if args.fixtures_only:
        folder = out / "Tonalith.mlmodelc"
        metadata = json.loads((folder / "metadata.json").read_text())
        write_fixtures(clips, Path(args.fixtures), export.read_weights(folder / "weights.bin"), metadata,
                       args.fixture_list)
        return

    clap_proc = None
    if not args.skip_clap:
        # The ears model trains in a child process meanwhile (forked before torch starts threads).
        import multiprocessing as mp
        clap_proc = mp.get_context("fork").Process(target=clap_main, args=(clips, args, out))
        clap_proc.start()
    category_main(clips, args, out)
    if clap_proc is not None:
        clap_proc.join()
        if clap_proc.exitcode != 0:
            raise SystemExit("CLAP training failed")


def print_reports(title, probs_of, clips):
    """The per-source and per-category report on each held-out set."""
    for name, idx in evaluate.held_out_sets(clips).items():
        if len(idx):
            print(evaluate.report(f"{title}, held-out {name}", probs_of(idx), clips["label"][idx],
                                  [clips["instrument"][i] for i in idx]), flush=True)


def previous_model(folder):
    """The model already in the output folder (the one this run replaces), for comparison."""
    if not (folder / "weights.bin").exists():
        return None
    try:
        return evaluate.model_from_export(folder, ConvNet)
    except (KeyError, ValueError, RuntimeError) as e:
        log(f"{folder} cannot be compared: {e}")
        return None


def category_main(clips, args, out):
    torch.set_num_threads(args.threads[0])
    held = clips["heldout"]
    before = previous_model(out / "Tonalith.mlmodelc")
    if before is not None:
        print_reports("category model before this run", lambda idx: predict_files(before, clips, idx), clips)
    start = previous_model(Path(args.start) / "Tonalith.mlmodelc") if args.start else None
    model = train_category(clips, args.epochs, seed=7, light=args.augment == "light",
                           blocks=ARCHITECTURES[args.arch], start=start)
    held_idx = np.nonzero(held)[0]
    truth = clips["label"][held_idx]
    probs = predict_files(model, clips, held_idx)
    g, f = accuracy(probs, truth)
    log(f"category model, held-out files ({len(held_idx)}): group {g:.4f}, category {f:.4f}")
    print(report_per_category(probs, truth), flush=True)
    print_reports("category model", lambda idx: predict_files(model, clips, idx), clips)
    for level in (0.05, 1.0):
        g2, f2 = accuracy(predict_files(model, clips, held_idx, level), truth)
        log(f"  at peak level {level}: group {g2:.4f}, category {f2:.4f}")

    tensors, metadata = export_category(model, args.date, args.version)
    rng = np.random.default_rng(3)
    samples = [clips["a16"][i][:frontend.WINDOW] for i in rng.choice(held_idx, 4, replace=False)]
    samples = [np.pad(s, (0, frontend.WINDOW - len(s))) * 0.5 for s in samples]

    def torch_cat(x):
        with torch.no_grad():
            t = frontend.torch_classifier_frontend(torch, torch.from_numpy(x.astype(np.float32))[None])
            return F.softmax(model(t), dim=1).numpy()
    check_export(model, tensors, metadata, samples, torch_cat, "categoryProbability")
    export.write_model(out / "Tonalith.mlmodelc", tensors, metadata)
    (out / "TonalithCategories.csv").write_text("category\n" + "".join(c + "\n" for c in labels.CATEGORIES))
    log("wrote", out / "Tonalith.mlmodelc")
    write_fixtures(clips, Path(args.fixtures), tensors, metadata, args.fixture_list)



def clap_main(clips, args, out):
    torch.set_num_threads(args.threads[1])
    before = previous_model(out / "TonalithCLAP.mlmodelc")
    if before is not None:
        print_reports("ears model before this run", lambda idx: clap_predict(before, clips["clap"], idx), clips)
    held_idx = np.nonzero(clips["heldout"])[0]
    truth = clips["label"][held_idx]
    rng = np.random.default_rng(5)
    start = previous_model(Path(args.start) / "TonalithCLAP.mlmodelc") if args.start else None
    clap = train_clap(clips, args.clap_epochs, seed=11, start=start)
    probs = clap_predict(clap, clips["clap"], held_idx)
    g, f = accuracy(probs, truth)
    log(f"CLAP model, held-out files ({len(held_idx)}): group {g:.4f}, category {f:.4f}")
    print(report_per_category(probs, truth), flush=True)
    print_reports("ears model", lambda idx: clap_predict(clap, clips["clap"], idx), clips)
    tensors, metadata = export_clap(clap, args.date, args.version)
    inputs = [frontend.clap_input(render.trim(np.repeat(clips["a16"][i], 3), max_s=4.0) * 0.7)
              for i in rng.choice(held_idx, 2, replace=False)]

    def torch_emb(x):
        with torch.no_grad():
            t = torch.from_numpy(frontend.log_mel_spectrogram(x))[None, None]
            return clap.embed(t).numpy()

    def torch_logits(x):
        with torch.no_grad():
            t = torch.from_numpy(frontend.log_mel_spectrogram(x))[None, None]
            return clap(t).numpy()
    check_export(clap, tensors, metadata, inputs, torch_emb, "embedding")
    check_export(clap, tensors, metadata, inputs, torch_logits, "logits")
    export.write_model(out / "TonalithCLAP.mlmodelc", tensors, metadata)
    (out / "TonalithCLAP_categories.json").write_text(json.dumps(labels.CATEGORIES, indent=1) + "\n")
    log("wrote", out / "TonalithCLAP.mlmodelc")


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", str(THREADS))
    main()
