#!/usr/bin/python3
"""Trains the document mask and exports it to ONNX for OpenCV's dnn module.

    LD_PRELOAD=libtcmalloc_minimal.so.4 /usr/bin/python3 tools/document-mask/train.py

Seeds are fixed; the run writes its command, time, data and losses next to the model (.txt).
"""

import argparse
import multiprocessing as mp
import os
import sys
import tempfile
import time

# Threads that spin while waiting for work fight over a busy machine's cores: a training step
# took ten times as long with four spinning threads as with one.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import cv2  # noqa: E402
import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn as nn  # noqa: E402
import torch.nn.functional as F  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
PHOTO_FOLDERS = ["/usr/share/doc/opencv-doc/examples", "/usr/share/matplotlib/mpl-data/sample_data"]
PHOTO_PACKAGES = ["opencv-doc", "python-matplotlib-data"]
INPUT = 256
MASK = 64


# --- the network: a small U-Net of depthwise-separable blocks ---------------------------------

def cbr(cin, cout, k=1, stride=1, groups=1, dilation=1):
    pad = dilation * (k // 2)
    return nn.Sequential(nn.Conv2d(cin, cout, k, stride, pad, dilation=dilation, groups=groups, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


def separable(cin, cout, stride=1, dilation=1):
    return nn.Sequential(cbr(cin, cin, 3, stride, groups=cin, dilation=dilation), cbr(cin, cout))


class DocumentMask(nn.Module):
    def __init__(self, c=(16, 32, 48, 96, 160)):
        super().__init__()
        self.stem = cbr(3, c[0], 3, 2)                                    # 128, and the mask at 64
        self.e2 = separable(c[0], c[1], 2)                                # 64
        self.e3 = nn.Sequential(separable(c[1], c[2], 2), separable(c[2], c[2]))          # 32
        self.e4 = nn.Sequential(separable(c[2], c[3], 2), separable(c[3], c[3]))          # 16
        self.e5 = nn.Sequential(separable(c[3], c[4], 2), separable(c[4], c[4]),
                                separable(c[4], c[4], dilation=2), separable(c[4], c[4], dilation=4))  # 8
        self.d4 = nn.Sequential(cbr(c[4] + c[3], c[3]), separable(c[3], c[3]))
        self.d3 = nn.Sequential(cbr(c[3] + c[2], c[2]), separable(c[2], c[2]))
        self.d2 = nn.Sequential(cbr(c[2] + c[1], c[1]), separable(c[1], c[1]))
        self.head = nn.Conv2d(c[1], 1, 1)
        self.up = nn.Upsample(scale_factor=2, mode="bilinear", align_corners=False)

    def forward(self, x):
        x1 = self.stem(x)
        x2 = self.e2(x1)
        x3 = self.e3(x2)
        x4 = self.e4(x3)
        x5 = self.e5(x4)
        y = self.d4(torch.cat([self.up(x5), x4], 1))
        y = self.d3(torch.cat([self.up(y), x3], 1))
        y = self.d2(torch.cat([self.up(y), x2], 1))
        return self.head(y)  # logits; the exported model ends in a sigmoid


class Exported(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.sigmoid(self.net(x))


def multiply_adds(net):
    total = 0

    def hook(m, inp, out):
        nonlocal total
        if isinstance(m, nn.Conv2d):
            total += out.numel() * (m.in_channels // m.groups) * m.kernel_size[0] * m.kernel_size[1]

    hs = [m.register_forward_hook(hook) for m in net.modules()]
    with torch.no_grad():
        net(torch.zeros(1, 3, INPUT, INPUT))
    for h in hs:
        h.remove()
    return total


# --- data -------------------------------------------------------------------------------------

_photos = None
_harder = 1.0
_busy = synth.BUSY


def _init(paths, harder=1.0, busy=synth.BUSY):
    global _photos, _harder, _busy
    _harder = harder
    _busy = busy
    cv2.setNumThreads(1)
    _photos = []
    for p in paths:
        img = cv2.imread(p, cv2.IMREAD_COLOR)
        s = 1024 / max(img.shape[:2])
        if s < 1:  # crops for small frames need no more, and shrinking large ones is slow
            img = cv2.resize(img, None, fx=s, fy=s, interpolation=cv2.INTER_AREA)
        _photos.append(img)


def harder_picture(seed, share):
    """Whether picture `seed` is of the harder kind: fixed by the seed, a `share` of all seeds."""
    return seed % 1000 < round(share * 1000)


def _make(seed):
    return synth.sample(seed, _photos, INPUT, MASK, harder_picture(seed, _harder), _busy)


def _make_run4(seed):
    return synth.sample(seed, _photos, INPUT, MASK, harder=False)


def _make_harder(seed):
    return synth.sample(seed, _photos, INPUT, MASK, harder=True)


def stack(out):
    return (torch.from_numpy(np.stack([o[0] for o in out])).permute(0, 3, 1, 2).contiguous(),
            torch.from_numpy(np.stack([o[1] for o in out])).unsqueeze(1).contiguous())


def augment(xb, yb, g):
    """Quarter turns and mirrors (a turned picture must give the turned mask), brightness."""
    k = int(torch.randint(0, 4, (1,), generator=g))
    xb, yb = torch.rot90(xb, k, (2, 3)), torch.rot90(yb, k, (2, 3))
    if torch.rand(1, generator=g) < 0.5:
        xb, yb = xb.flip(3), yb.flip(3)
    return xb, yb


def loss_fn(logits, target):
    bce = F.binary_cross_entropy_with_logits(logits, target)
    p = torch.sigmoid(logits)
    inter = (p * target).sum((1, 2, 3))
    denom = p.sum((1, 2, 3)) + target.sum((1, 2, 3))
    dice = 1 - (2 * inter + 1) / (denom + 1)
    return bce + 0.5 * dice.mean()


def fold_batch_norm(module):
    """Convolutions with their batch norm folded in, so the exported graph is Conv and Relu."""
    from torch.nn.utils.fusion import fuse_conv_bn_eval
    for name, child in module.named_children():
        if isinstance(child, nn.Sequential) and len(child) == 3 and isinstance(child[1], nn.BatchNorm2d):
            setattr(module, name, nn.Sequential(fuse_conv_bn_eval(child[0], child[1]), nn.ReLU()))
        else:
            fold_batch_norm(child)
    return module


def load_folded(net, path):
    """Starts `net` from an exported model, whose batch norm is folded into the convolutions: each
    convolution takes the folded weight, its batch norm becomes the identity shifted by the folded
    bias. Those batch norms keep their statistics (see `freeze_statistics`); their scale and shift
    still learn."""
    import onnx
    from onnx import numpy_helper
    m = onnx.load(path)
    inits = {t.name: numpy_helper.to_array(t) for t in m.graph.initializer}
    folded = [(inits[n.input[1]], inits[n.input[2]]) for n in m.graph.node if n.op_type == "Conv"]
    # The graph runs the convolutions in the order the network declares them.
    convs = []
    for name, module in net.named_modules():
        if isinstance(module, nn.Sequential) and len(module) == 3 and isinstance(module[1], nn.BatchNorm2d):
            convs.append(module)
        elif isinstance(module, nn.Conv2d) and module.bias is not None:
            convs.append(module)
    assert len(convs) == len(folded), f"{len(folded)} convolutions in {path}, {len(convs)} in the network"
    with torch.no_grad():
        for target, (w, b) in zip(convs, folded):
            conv = target[0] if isinstance(target, nn.Sequential) else target
            assert tuple(conv.weight.shape) == w.shape, f"{tuple(conv.weight.shape)} against {w.shape}"
            conv.weight.copy_(torch.from_numpy(w.copy()))
            if isinstance(target, nn.Sequential):
                bn = target[1]
                bn.running_mean.zero_()
                bn.running_var.fill_(1 - bn.eps)  # so that the normalisation divides by exactly 1
                bn.weight.fill_(1)
                bn.bias.copy_(torch.from_numpy(b.copy()))
            else:
                conv.bias.copy_(torch.from_numpy(b.copy()))


def freeze_statistics(net):
    """Batch norms in eval mode: statistics taken from a batch would undo the folded ones."""
    for module in net.modules():
        if isinstance(module, nn.BatchNorm2d):
            module.eval()


def onnx_difference(net, path):
    """Largest difference between `net` and the model at `path` as OpenCV runs it."""
    cvnet = cv2.dnn.readNetFromONNX(path)
    x = torch.rand(2, 3, INPUT, INPUT, generator=torch.Generator().manual_seed(1))
    cvnet.setInput(x.numpy())
    net.eval()
    with torch.no_grad():
        return float(np.abs(cvnet.forward() - torch.sigmoid(net(x)).numpy()).max())


def export(net, path):
    import copy
    net.eval()
    model = Exported(fold_batch_norm(copy.deepcopy(net))).eval()
    with torch.no_grad():
        x = torch.rand(2, 3, INPUT, INPUT)
        assert float((model(x) - torch.sigmoid(net(x))).abs().max()) < 1e-4
    torch.onnx.export(model, torch.zeros(1, 3, INPUT, INPUT), path, opset_version=11,
                      input_names=["image"], output_names=["mask"], do_constant_folding=True)
    import onnx
    m = onnx.load(path)
    # the exporter shares equal weights through Identity nodes, which OpenCV cannot import
    inits = {t.name: t for t in m.graph.initializer}
    for node in [n for n in m.graph.node if n.op_type == "Identity" and n.input[0] in inits]:
        copy_ = onnx.TensorProto()
        copy_.CopyFrom(inits[node.input[0]])
        copy_.name = node.output[0]
        m.graph.initializer.append(copy_)
        m.graph.node.remove(node)
    onnx.save(m, path)
    ops = sorted({n.op_type for n in m.graph.node})
    cvnet = cv2.dnn.readNetFromONNX(path)
    x = torch.rand(1, 3, INPUT, INPUT)
    cvnet.setInput(x.numpy())
    diff = float(np.abs(cvnet.forward() - model(x).detach().numpy()).max())
    return ops, diff


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(REPO, "src/platform/vision/document-mask.onnx"))
    ap.add_argument("--samples", type=int, default=5000, help="fresh pictures each round")
    ap.add_argument("--first", type=int, default=1500, help="pictures of the first round")
    ap.add_argument("--minutes", type=float, default=40)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--threads", type=int, default=3, help="of the training")
    ap.add_argument("--workers", type=int, default=1, help="processes drawing pictures")
    ap.add_argument("--lr", type=float, default=3e-3, help="peak learning rate")
    ap.add_argument("--seed", type=int, default=20261214)
    ap.add_argument("--first-seed", type=int, default=1, help="of the pictures drawn")
    ap.add_argument("--init", default="",
                    help="start from these weights: a checkpoint of an earlier run, or an exported .onnx")
    ap.add_argument("--warmup", type=int, default=0, help="steps over which the learning rate rises")
    ap.add_argument("--harder", type=float, default=1.0,
                    help="share of harder pictures (thumbs over corners, stronger perspective, ...); "
                         "the others as run 4 learned from")
    ap.add_argument("--busy", type=float, default=synth.BUSY,
                    help="share of the harder pictures' pale documents laid on newspaper or printed checks "
                         "(training pictures only: the harder validation pictures keep the default)")
    ap.add_argument("--validate-minutes", type=float, default=0,
                    help="validate after a round only when this long has passed since the last time "
                         "(validation takes time from training); always at the end")
    ap.add_argument("--consistency", type=float, default=0,
                    help="weight of the squared difference between a picture's mask and its quarter-turned "
                         "copy's mask turned back; each step then also passes the turned copies")
    ap.add_argument("--sizes", default=str(INPUT),
                    help="input sizes a step is trained at, e.g. 256,192 (each a multiple of 32)")
    ap.add_argument("--checkpoint", default=os.path.join(tempfile.gettempdir(), "document-mask.pt"))
    args = ap.parse_args()

    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)
    cv2.setNumThreads(1)
    start = time.time()
    log_path = os.path.splitext(args.out)[0] + ".txt"
    log = open(log_path, "w")

    def note(s):
        print(s, flush=True)
        log.write(s + "\n")
        log.flush()

    paths, held = synth.training_photographs(PHOTO_FOLDERS, os.path.join(REPO, "evaluation"),
                                             PHOTO_PACKAGES)
    note("command: " + " ".join(["train.py"] + sys.argv[1:]))
    note(f"started: {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(start))} UTC, torch {torch.__version__}, "
         f"{args.threads} training thread(s), {args.workers} drawing processes")
    note(f"held out (named under evaluation/, never used): {len(held)} pictures, and scikit-image's data")
    note(f"training photographs: {len(paths)}")
    for p in paths:
        note("  " + p)

    sizes = [int(v) for v in args.sizes.split(",")]
    assert all(v % 32 == 0 and v <= INPUT for v in sizes), "sizes: multiples of 32, at most the drawn size"
    net = DocumentMask()
    frozen = args.init.endswith(".onnx")
    if frozen:
        load_folded(net, args.init)
        diff = onnx_difference(net, args.init)
        note(f"started from {os.path.basename(args.init)}: OpenCV dnn against the loaded network: "
             f"max difference {diff:.2e}")
        if diff > 1e-5:  # an exact load differs by rounding only (~1e-9)
            raise SystemExit(f"the loaded network does not reproduce {args.init}")
    elif args.init:
        net.load_state_dict(torch.load(args.init))
    params = sum(p.numel() for p in net.parameters())
    note(f"parameters: {params}, multiply-adds at {INPUT}x{INPUT}: {multiply_adds(net) / 1e6:.1f} M")

    # Pictures are drawn by `workers` processes while the network trains; each round's pictures
    # are drawn during the round before.
    pool = mp.get_context("fork").Pool(args.workers, _init, (paths, args.harder, args.busy))
    # Validation on the same seeds drawn both ways when the pictures are mixed: run 4's
    # pictures and the harder ones (run 5's), so that either run's figures compare.
    validation = range(10_000_000, 10_000_400)
    vx, vy = stack(pool.map(_make_harder if args.harder >= 1 else _make_run4, validation, chunksize=16))
    vx, vy = vx.float() / 255, vy.float() / 255
    hx, hy = None, None
    if 0 < args.harder < 1:
        hx, hy = stack(pool.map(_make_harder, validation, chunksize=16))
        hx, hy = hx.float() / 255, hy.float() / 255

    def validate():
        text = validate_on(vx, vy)
        return text if hx is None else f"{text}; harder pictures: {validate_on(hx, hy)}"

    def validate_on(vx, vy):
        net.eval()
        with torch.no_grad():
            vl = sum(float(loss_fn(net(vx[j:j + 50]), vy[j:j + 50])) for j in range(0, len(vx), 50)) / (len(vx) / 50)
            p = torch.cat([torch.sigmoid(net(vx[j:j + 50])) for j in range(0, len(vx), 50)])
            inter = ((p > 0.5) & (vy > 0.5)).sum().item()
            union = ((p > 0.5) | (vy > 0.5)).sum().item()
            others = ""
            for size in sorted(set(sizes) - {INPUT}):
                sx = F.interpolate(vx, size=(size, size), mode="area")
                sy = F.interpolate(vy, size=(size * MASK // INPUT,) * 2, mode="area")
                sp = torch.cat([torch.sigmoid(net(sx[j:j + 50])) for j in range(0, len(sx), 50)])
                i2 = ((sp > 0.5) & (sy > 0.5)).sum().item()
                u2 = ((sp > 0.5) | (sy > 0.5)).sum().item()
                others += f", at {size} {i2 / max(u2, 1):.4f}"
            # how far a quarter-turned copy's mask, turned back, lies from the picture's own
            q = torch.cat([torch.rot90(torch.sigmoid(net(torch.rot90(vx[j:j + 50], 1, (2, 3)))), -1, (2, 3))
                           for j in range(0, len(vx), 50)])
            gap = (p - q).abs()
            worst = gap.flatten(1).max(1).values
        return (f"validation {vl:.4f} pixel IoU {inter / max(union, 1):.4f}{others}, turned apart by "
                f"{float(gap.mean()):.4f} mean, {float(worst.mean()):.3f} worst cell (mean of pictures)")

    if args.init:
        note(f"before training: {validate()}")

    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-4)
    g = torch.Generator().manual_seed(args.seed)
    budget = args.minutes * 60
    step = 0
    next_seed = args.first_seed

    def draw(n):
        nonlocal next_seed
        seeds = range(next_seed, next_seed + n)
        next_seed += n
        return seeds, pool.map_async(_make, seeds, chunksize=32)

    seeds, pending = draw(args.first)
    rnd = 0
    validated = time.time()
    while time.time() - start < budget:
        t0 = time.time()
        x, y = stack(pending.get())
        note(f"round {rnd}: {len(seeds)} pictures (seeds {seeds[0]}..{seeds[-1]}), waited {time.time() - t0:.0f} s")
        seeds, pending = draw(args.samples)
        net.train()
        if frozen:
            freeze_statistics(net)
        running, n = 0.0, 0
        while not pending.ready() and time.time() - start < budget:
            order = torch.randperm(len(x), generator=g)
            for i in range(0, len(order) - args.batch + 1, args.batch):
                if pending.ready() or time.time() - start >= budget:
                    break
                frac = min(1.0, (time.time() - start) / budget)
                for pg in opt.param_groups:
                    pg["lr"] = args.lr * (0.02 + 0.98 * 0.5 * (1 + np.cos(np.pi * frac))) * \
                        min(1.0, (step + 1) / max(args.warmup, 1))
                idx = order[i:i + args.batch]
                xb, yb = augment(x[idx].float() / 255, y[idx].float() / 255, g)
                # The network is fully convolutional; a frame squashed smaller makes a quicker pass.
                size = sizes[int(torch.randint(0, len(sizes), (1,), generator=g))]
                if size != INPUT:
                    xb = F.interpolate(xb, size=(size, size), mode="area")
                    yb = F.interpolate(yb, size=(size * MASK // INPUT,) * 2, mode="area")
                if args.consistency > 0:
                    # The kit must answer the same for a frame and its quarter-turned copy; turned
                    # pictures alone leave the two views free to disagree where the net is unsure.
                    turn = int(torch.randint(1, 4, (1,), generator=g))
                    out = net(torch.cat([xb, torch.rot90(xb, turn, (2, 3))]))
                    a, b = out[:len(xb)], torch.rot90(out[len(xb):], -turn, (2, 3))
                    gap = (torch.sigmoid(a) - torch.sigmoid(b)).pow(2).mean()
                    loss = 0.5 * (loss_fn(a, yb) + loss_fn(b, yb)) + args.consistency * gap
                else:
                    loss = loss_fn(net(xb), yb)
                opt.zero_grad()
                loss.backward()
                opt.step()
                running += float(loss)
                n += 1
                step += 1
        last = time.time() - start >= budget
        if last or time.time() - validated >= args.validate_minutes * 60:
            note(f"round {rnd} step {step}: train {running / max(n, 1):.4f} {validate()} "
                 f"({(time.time() - start) / 60:.1f} min)")
            validated = time.time()
        else:
            note(f"round {rnd} step {step}: train {running / max(n, 1):.4f} "
                 f"({(time.time() - start) / 60:.1f} min)")
        torch.save(net.state_dict(), args.checkpoint)
        export(net, args.out)
        del x, y
        rnd += 1
    pool.terminate()

    ops, diff = export(net, args.out)
    note(f"exported {args.out}: ops {ops}; OpenCV dnn against torch: max difference {diff:.2e}")
    note(f"finished after {(time.time() - start) / 60:.1f} min, {step} steps of {args.batch}")


if __name__ == "__main__":
    main()
