#!/usr/bin/python3
"""Accuracy of exported models on the held-out sounds, per source and per category.

    /usr/bin/python3 tools/train/evaluate.py [--models resources/models] [--data build-train/data]

Reads the render cache that train.py made (the v2 set) and reports, for the category model and
the ears model of the folder, the file-level accuracy (right group, right category) on two held-out
sets: the recordings and made sounds held out whole (realistic.py's held-out sources, stk-demo's
held-out instruments, the STK drum samples, a synthetic voice), and the rendered General MIDI
notes held out as before. train.py prints the same report for the models it trains.
"""
import argparse
import json
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import numpy as np  # noqa: E402

import export  # noqa: E402
import labels  # noqa: E402

OLD_KINDS = ("fluid:", "timgm:", "csound:", "musescore:", "fluidkit:", "timgmkit:", "csoundkit:",
             "musescorekit:", "avl:", "freepats:", "hydrogen:", "espeak:")


def is_rendered_note(instrument):
    """Whether a clip comes from the first training set's rendered sources (and not a chord)."""
    return instrument.startswith(OLD_KINDS)


def held_out_sets(clips):
    """{set name: indices} of the held-out clips: the realistic sources, and the rendered notes."""
    held = np.nonzero(clips["heldout"])[0]
    rendered = np.array([is_rendered_note(clips["instrument"][i]) and "chord-" not in clips["name"][i]
                         for i in held], dtype=bool)
    return {"realistic": held[~rendered], "rendered": held[rendered]}


def group(i):
    return labels.group_of(labels.CATEGORIES[i])


def scores(probs, truth):
    pred = probs.argmax(1)
    return (float(np.mean([group(p) == group(t) for p, t in zip(pred, truth)])),
            float(np.mean(pred == truth)))


def report(title, probs, truth, sources):
    """Lines: the whole set, each source, each category (group %, category %, files, and the two
    commonest wrong answers)."""
    g, f = scores(probs, truth)
    lines = [f"{title}: {len(truth)} files, group {100 * g:.1f}%, category {100 * f:.1f}%"]
    pred = probs.argmax(1)

    def table(keys, heading):
        lines.append(f"  {heading}:")
        for key in sorted(set(keys)):
            m = np.array([k == key for k in keys])
            gk, fk = scores(probs[m], truth[m])
            wrong = {}
            for p, t in zip(pred[m], truth[m]):
                if p != t:
                    wrong[labels.CATEGORIES[p]] = wrong.get(labels.CATEGORIES[p], 0) + 1
            worst = ", ".join(f"{k} {v}" for k, v in sorted(wrong.items(), key=lambda kv: -kv[1])[:2])
            lines.append(f"    {key:34s} {int(m.sum()):5d}  group {100 * gk:5.1f}%  category {100 * fk:5.1f}%"
                         + (f"  (wrong: {worst})" if worst else ""))
    table(list(sources), "per source")
    table([labels.CATEGORIES[t] for t in truth], "per category")
    return "\n".join(lines)


def model_from_export(folder, make_net):
    """A torch network with the weights of an exported model (the layer list train.py writes)."""
    import torch
    metadata = json.loads((Path(folder) / "metadata.json").read_text())
    tensors = export.read_weights(Path(folder) / "weights.bin")
    blocks, norms, convs = [], [], []
    layers = metadata["layers"]
    for i, layer in enumerate(layers):
        if layer["op"] == "conv2d":
            w = tensors[layer["weight"]]
            pool = i + 3 < len(layers) and layers[i + 3]["op"] == "maxPool2d"
            blocks.append((w.shape[0], w.shape[2], layer["stride"], layer["padding"], pool))
            convs.append(layer)
        elif layer["op"] == "batchNorm":
            norms.append(layer)
    head = tensors["classifier.weight"]
    net = make_net(blocks, head.shape[0])
    state = {}

    def bn(prefix, layer):
        for key, name in (("weight", "gamma"), ("bias", "beta"), ("running_mean", "mean"),
                          ("running_var", "variance")):
            state[f"{prefix}.{key}"] = torch.from_numpy(np.array(tensors[layer[name]]))
        state[f"{prefix}.num_batches_tracked"] = torch.tensor(0)
    bn("bn0", norms[0])
    for k, (conv, norm) in enumerate(zip(convs, norms[1:])):
        state[f"convs.{k}.weight"] = torch.from_numpy(np.array(tensors[conv["weight"]]))
        state[f"convs.{k}.bias"] = torch.from_numpy(np.array(tensors[conv["bias"]]))
        bn(f"bns.{k}", norm)
    state["head.weight"] = torch.from_numpy(np.array(head))
    state["head.bias"] = torch.from_numpy(np.array(tensors["classifier.bias"]))
    net.load_state_dict(state)
    net.eval()
    return net


def main():
    repo = HERE.parent.parent
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--models", default=str(repo / "resources" / "models"))
    ap.add_argument("--data", default=str(repo / "build-train" / "data"))
    ap.add_argument("--processes", type=int, default=8)
    args = ap.parse_args()

    import torch
    import render
    import train
    torch.set_num_threads(4)
    clips = render.load_all(render.render_all(args.data, args.processes, "v2"))
    clips["name"] = [str(n) for n in clips["name"]]
    clips["instrument"] = [str(n) for n in clips["instrument"]]
    category = model_from_export(Path(args.models) / "Tonalith.mlmodelc", train.ConvNet)
    clap = model_from_export(Path(args.models) / "TonalithCLAP.mlmodelc", train.ConvNet)
    for name, idx in held_out_sets(clips).items():
        truth = clips["label"][idx]
        sources = [clips["instrument"][i] for i in idx]
        print(report(f"category model, held-out {name}", train.predict_files(category, clips, idx), truth, sources))
        print(report(f"ears model, held-out {name}", train.clap_predict(clap, clips["clap"], idx), truth, sources))


if __name__ == "__main__":
    main()
