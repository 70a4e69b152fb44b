"""Training pictures for the document mask: documents drawn here, laid onto real photographs
and procedural textures, under the conditions a camera meets. Each sample is a picture squashed
to a square (as the detector squashes a frame) and the documents' true region at half that size.
"""

import math
import os
import re

import cv2
import numpy as np

# Calibration shots of a printed board held up to the camera: the board is a document nobody
# marked, so as a background it would teach the network that a page is not one.
CONTAINS_DOCUMENT = re.compile(r"^(left|right)\d*\.jpg$", re.I)

IMAGE_EXT = (".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp")


# --- the split: pictures the evaluation owns are never trained on ----------------------------

def evaluation_names(evaluation_dir):
    """Every picture file name mentioned anywhere under the evaluation folder."""
    pattern = re.compile(r"[A-Za-z0-9_.\-]+\.(?:jpg|jpeg|png|bmp|tif|tiff|webp)", re.I)
    names = set()
    for root, _, files in os.walk(evaluation_dir):
        for f in files:
            if f.lower().endswith(IMAGE_EXT):
                names.add(f.lower())
            try:
                with open(os.path.join(root, f), encoding="utf-8", errors="ignore") as fh:
                    names.update(n.lower() for n in pattern.findall(fh.read()))
            except OSError:
                pass
    return names


def packaged_files(packages):
    """The files Debian installed for `packages`: pictures others leave in those folders are
    not part of the data."""
    import subprocess
    files = set()
    for p in packages:
        out = subprocess.run(["dpkg", "-L", p], capture_output=True, text=True, check=False).stdout
        files.update(line.strip() for line in out.splitlines())
    return files


def training_photographs(folders, evaluation_dir, packages, min_side=200):
    shipped = packaged_files(packages)
    held_out = evaluation_names(evaluation_dir)
    if not held_out:
        raise SystemExit("no evaluation pictures found: refusing to train without the split")
    held_stems = {os.path.splitext(n)[0] for n in held_out}
    chosen = []
    for folder in folders:
        if "skimage" in folder.lower() or "scikit" in folder.lower():
            raise SystemExit(f"refusing {folder}: scikit-image's pictures belong to the evaluation")
        for root, _, files in os.walk(folder):
            if "skimage" in root.lower():
                raise SystemExit(f"refusing {root}: scikit-image's pictures belong to the evaluation")
            for f in sorted(files):
                stem = os.path.splitext(f.lower())[0]
                if not f.lower().endswith(IMAGE_EXT) or stem in held_stems:
                    continue
                if CONTAINS_DOCUMENT.match(f):
                    continue
                path = os.path.join(root, f)
                if path not in shipped:
                    continue
                img = cv2.imread(path, cv2.IMREAD_COLOR)
                if img is None or min(img.shape[:2]) < min_side:
                    continue
                chosen.append(path)
    chosen.sort()
    overlap = {os.path.splitext(os.path.basename(p).lower())[0] for p in chosen} & held_stems
    assert not overlap, f"training pictures overlap the evaluation: {overlap}"
    return chosen, held_out


# --- drawing helpers ------------------------------------------------------------------------

def rand_colour(rng, lo=0, hi=255):
    return tuple(int(v) for v in rng.integers(lo, hi + 1, 3))


def pale(rng):
    base = rng.integers(200, 256)
    return tuple(int(np.clip(base + rng.integers(-25, 10), 0, 255)) for _ in range(3))


def text_lines(img, rng, x0, y0, x1, y1, colour, height=None, gap=None, ragged=True):
    h = height or int(rng.integers(3, 9))
    g = gap or int(h * rng.uniform(1.4, 2.6))
    y = y0
    while y + h <= y1:
        x = x0
        end = x1 if not ragged else int(x0 + (x1 - x0) * rng.uniform(0.4, 1.0))
        while x < end:
            w = int(rng.integers(h, h * 6))
            cv2.rectangle(img, (x, y), (min(x + w, end), y + h), colour, -1)
            x += w + int(rng.integers(h // 2 + 1, h + 2))
        y += h + g


def real_text(img, rng, x0, y0, x1, y1, colour, scale):
    font = int(rng.choice([cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_PLAIN,
                           cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_COMPLEX]))
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<abcdefghijklmnop "
    y = y0 + int(20 * scale)
    while y < y1:
        n = int(rng.integers(4, 30))
        s = "".join(alphabet[i] for i in rng.integers(0, len(alphabet), n))
        cv2.putText(img, s, (x0, y), font, scale, colour, max(1, int(scale * 1.5)), cv2.LINE_AA)
        y += int(rng.uniform(18, 34) * scale)
    return img


def pattern_fill(img, rng):
    h, w = img.shape[:2]
    kind = rng.integers(0, 5)
    c = rand_colour(rng, 120, 250)
    if kind == 0:  # guilloche-like waves
        for k in range(int(rng.integers(8, 30))):
            pts = []
            a, f, ph = rng.uniform(3, 20), rng.uniform(0.01, 0.08), rng.uniform(0, 6.3)
            yb = rng.uniform(0, h)
            for x in range(0, w, 4):
                pts.append((x, int(yb + a * math.sin(f * x + ph))))
            cv2.polylines(img, [np.array(pts, np.int32)], False, c, 1, cv2.LINE_AA)
    elif kind == 1:  # gradient tint
        g = np.linspace(0, 1, w)[None, :, None]
        tint = np.array(rand_colour(rng, 150, 255), np.float32)[None, None, :]
        img[:] = np.clip(img * (1 - 0.4 * g) + tint * 0.4 * g, 0, 255).astype(np.uint8)
    elif kind == 2:  # rosette circles
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        for r in range(5, int(max(w, h)), int(rng.integers(4, 12))):
            cv2.circle(img, (int(cx), int(cy)), r, c, 1, cv2.LINE_AA)
    elif kind == 3:  # faint noise texture
        n = rng.normal(0, rng.uniform(3, 12), img.shape[:2])[:, :, None]
        img[:] = np.clip(img.astype(np.float32) + cv2.GaussianBlur(n, (0, 0), 2)[:, :, None]
                         if n.ndim == 2 else img.astype(np.float32) + n, 0, 255).astype(np.uint8)
    return img


def photo_box(img, rng, x0, y0, x1, y1, photos):
    if photos and rng.random() < 0.6:
        p = photos[int(rng.integers(0, len(photos)))]
        crop = random_crop(p, rng, x1 - x0, y1 - y0)
        img[y0:y1, x0:x1] = crop
    else:
        img[y0:y1, x0:x1] = rand_colour(rng, 60, 200)
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        cv2.ellipse(img, (cx, cy - (y1 - y0) // 8), ((x1 - x0) // 4, (y1 - y0) // 4), 0, 0, 360,
                    rand_colour(rng, 90, 230), -1)
        cv2.ellipse(img, (cx, y1), ((x1 - x0) // 2, (y1 - y0) // 3), 0, 180, 360,
                    rand_colour(rng, 20, 200), -1)


# --- document designs -----------------------------------------------------------------------

def design_card(rng, photos):
    w, h = 428, 270
    img = np.full((h, w, 3), pale(rng) if rng.random() < 0.7 else rand_colour(rng), np.uint8)
    if rng.random() < 0.6:
        pattern_fill(img, rng)
    if rng.random() < 0.6:  # header band, often dark
        bh = int(rng.integers(30, 70))
        col = rand_colour(rng, 0, 90) if rng.random() < 0.6 else rand_colour(rng)
        img[:bh] = col
        if rng.random() < 0.7:
            text_lines(img, rng, 15, 8, w - 15, bh - 6, pale(rng), height=int(rng.integers(5, 10)))
    if rng.random() < 0.5:  # printed inner frame
        m = int(rng.integers(5, 18))
        cv2.rectangle(img, (m, m), (w - m, h - m), rand_colour(rng, 0, 160), int(rng.integers(1, 4)))
    px0 = int(rng.integers(12, 40)) if rng.random() < 0.7 else int(w * 0.62)
    pw = int(rng.integers(80, 120))
    photo_box(img, rng, px0, 80, min(px0 + pw, w - 10), min(80 + int(pw * 1.3), h - 12), photos)
    tx0 = px0 + pw + 15 if px0 < w / 2 else 20
    tx1 = w - 15 if px0 < w / 2 else px0 - 10
    if rng.random() < 0.5:
        real_text(img, rng, tx0, 80, tx1, h - 20, rand_colour(rng, 0, 90), rng.uniform(0.35, 0.6))
    else:
        text_lines(img, rng, tx0, 84, tx1, h - 20, rand_colour(rng, 0, 90))
    if rng.random() < 0.3:  # chip
        cv2.rectangle(img, (40, 100), (90, 140), (60, 170, 210), -1)
    return img, round(rng.uniform(8, 22))


def design_passport(rng, photos):
    w, h = 440, 312
    img = np.full((h, w, 3), pale(rng), np.uint8)
    pattern_fill(img, rng)
    if rng.random() < 0.5:
        pattern_fill(img, rng)
    photo_box(img, rng, 18, 50, 138, 210, photos)
    real_text(img, rng, 155, 45, w - 20, 220, rand_colour(rng, 0, 80), rng.uniform(0.35, 0.5))
    # machine-readable zone
    y = h - 58
    cv2.rectangle(img, (0, y - 6), (w, h), tuple(min(255, v + 8) for v in pale(rng)), -1)
    for line in range(2):
        s = "".join(rng.choice(list("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<<<<<<"), 44))
        cv2.putText(img, s, (10, y + 18 + 24 * line), cv2.FONT_HERSHEY_PLAIN, 1.3, (20, 20, 20), 1,
                    cv2.LINE_AA)
    if rng.random() < 0.5:
        cv2.rectangle(img, (0, 0), (w, int(rng.integers(20, 40))), rand_colour(rng, 0, 140), -1)
    return img, 0 if rng.random() < 0.7 else round(rng.uniform(4, 14))


def design_page(rng, photos):
    w, h = 420, 594
    img = np.full((h, w, 3), pale(rng), np.uint8)
    m = int(rng.integers(20, 50))
    style = rng.integers(0, 5)
    ink = rand_colour(rng, 0, 80)
    if style == 0:  # letter
        text_lines(img, rng, m, m, w - m, int(h * 0.18), ink, height=8)
        text_lines(img, rng, m, int(h * 0.25), w - m, h - m, ink)
    elif style == 1:  # two columns, like a magazine page
        text_lines(img, rng, m, m + 40, w // 2 - 8, h - m, ink, ragged=False)
        text_lines(img, rng, w // 2 + 8, m + 40, w - m, h - m, ink, ragged=False)
        cv2.rectangle(img, (m, m), (w - m, m + 28), ink, -1)
        if rng.random() < 0.5:
            photo_box(img, rng, w // 2 + 8, m + 50, w - m, m + 200, photos)
    elif style == 2:  # form with boxes
        y = m
        while y < h - m - 30:
            bh = int(rng.integers(20, 50))
            cv2.rectangle(img, (m, y), (w - m, y + bh), ink, 1)
            if rng.random() < 0.5:
                cv2.line(img, (int(w * rng.uniform(0.3, 0.7)), y), (int(w * rng.uniform(0.3, 0.7)), y + bh), ink, 1)
            text_lines(img, rng, m + 5, y + 4, w // 2, y + 10, ink, height=5)
            y += bh + int(rng.integers(0, 12))
    elif style == 3:  # table
        rows, cols = int(rng.integers(6, 30)), int(rng.integers(2, 7))
        x0, y0, x1, y1 = m, m + 40, w - m, h - m
        for r in range(rows + 1):
            yy = y0 + (y1 - y0) * r // rows
            cv2.line(img, (x0, yy), (x1, yy), ink, 1)
        for c in range(cols + 1):
            xx = x0 + (x1 - x0) * c // cols
            cv2.line(img, (xx, y0), (xx, y1), ink, 1)
        text_lines(img, rng, m, m, w - m, m + 30, ink, height=10)
    else:  # real printed text
        real_text(img, rng, m, m, w - m, h - m, ink, rng.uniform(0.4, 0.7))
    if rng.random() < 0.3:
        cv2.rectangle(img, (m // 2, m // 2), (w - m // 2, h - m // 2), ink, int(rng.integers(1, 3)))
    return img, 0


def design_receipt(rng, photos):
    w, h = 200, int(rng.integers(360, 700))
    img = np.full((h, w, 3), pale(rng), np.uint8)
    ink = rand_colour(rng, 0, 90)
    real_text(img, rng, 10, 10, w - 10, h - 20, ink, rng.uniform(0.3, 0.45))
    return img, 0


def design_grid(rng, photos):
    w, h = (420, 594) if rng.random() < 0.6 else (int(rng.integers(300, 500)), int(rng.integers(300, 500)))
    img = np.full((h, w, 3), pale(rng), np.uint8)
    if rng.random() < 0.35:  # a printed board of squares or dots with a white margin
        n = int(rng.integers(5, 11))
        m = int(rng.integers(8, 60))
        s = (min(w, h) - 2 * m) // n
        cols, rows = (w - 2 * m) // s, (h - 2 * m) // s
        x0, y0 = (w - cols * s) // 2, (h - rows * s) // 2
        dots = rng.random() < 0.25
        for r in range(rows):
            for c in range(cols):
                if dots:
                    cv2.circle(img, (x0 + c * s + s // 2, y0 + r * s + s // 2), s // 4, (20, 20, 20), -1, cv2.LINE_AA)
                elif (r + c) % 2 == 0:
                    img[y0 + r * s:y0 + (r + 1) * s, x0 + c * s:x0 + (c + 1) * s] = rand_colour(rng, 0, 40)
        return img, 0
    step = int(rng.integers(8, 30))
    col = rand_colour(rng, 80, 220)
    off = int(rng.integers(0, 30)) if rng.random() < 0.5 else 0
    for x in range(off, w - off, step):
        cv2.line(img, (x, off), (x, h - off), col, 1)
    for y in range(off, h - off, step):
        cv2.line(img, (off, y), (w - off, y), col, 1)
    if rng.random() < 0.4:
        text_lines(img, rng, 30, 30, w - 30, h - 30, rand_colour(rng, 0, 80))
    return img, 0


def design_plain(rng, photos):
    w, h = [(428, 270), (420, 594), (300, 300), (500, 350)][int(rng.integers(0, 4))]
    img = np.full((h, w, 3), pale(rng) if rng.random() < 0.6 else rand_colour(rng), np.uint8)
    if rng.random() < 0.4 and photos:  # printed picture (postcard, photo print)
        m = int(rng.integers(0, 25))
        photo_box(img, rng, m, m, w - m, h - m, photos)
    return img, round(rng.uniform(0, 15)) if w == 428 else 0


DESIGNS = [(design_card, 0.30), (design_passport, 0.16), (design_page, 0.24),
           (design_receipt, 0.07), (design_grid, 0.10), (design_plain, 0.13)]


def pick_design(rng, photos):
    r, acc = rng.random(), 0.0
    for fn, p in DESIGNS:
        acc += p
        if r < acc:
            return fn(rng, photos)
    return DESIGNS[0][0](rng, photos)


def rounded_alpha(w, h, radius):
    a = np.zeros((h, w), np.uint8)
    if radius <= 0:
        a[:] = 255
        return a
    r = int(radius)
    cv2.rectangle(a, (r, 0), (w - 1 - r, h - 1), 255, -1)
    cv2.rectangle(a, (0, r), (w - 1, h - 1 - r), 255, -1)
    for cx, cy in ((r, r), (w - 1 - r, r), (w - 1 - r, h - 1 - r), (r, h - 1 - r)):
        cv2.circle(a, (cx, cy), r, 255, -1, cv2.LINE_AA)
    return a


# --- backgrounds ----------------------------------------------------------------------------

def random_crop(photo, rng, w, h):
    ph, pw = photo.shape[:2]
    want = w / h
    cw, ch = pw, int(pw / want)
    if ch > ph:
        ch, cw = ph, int(ph * want)
    z = rng.uniform(0.35, 1.0)
    cw, ch = max(8, int(cw * z)), max(8, int(ch * z))
    x = int(rng.integers(0, pw - cw + 1))
    y = int(rng.integers(0, ph - ch + 1))
    crop = photo[y:y + ch, x:x + cw]
    return cv2.resize(crop, (w, h), interpolation=cv2.INTER_AREA if cw > w else cv2.INTER_LINEAR)


def procedural_background(rng, w, h, kind=None):
    kind = rng.integers(0, 7) if kind is None else kind
    base = np.full((h, w, 3), rand_colour(rng), np.uint8)
    if kind == 0:  # wood-like stripes
        x = np.arange(w)[None, :] + 15 * np.sin(np.arange(h)[:, None] / rng.uniform(20, 80))
        s = (np.sin(x / rng.uniform(3, 15)) * 0.5 + 0.5)[:, :, None]
        c2 = np.array(rand_colour(rng), np.float32)
        base = (base * (1 - 0.4 * s) + c2 * 0.4 * s).astype(np.uint8)
    elif kind == 1:  # newspaper: columns of text and photos
        base[:] = pale(rng)
        cols = int(rng.integers(3, 7))
        cw = w // cols
        for c in range(cols):
            text_lines(base, rng, c * cw + 6, int(rng.integers(0, 30)), (c + 1) * cw - 6, h, (40, 40, 40),
                       height=int(rng.integers(2, 5)), ragged=False)
        for _ in range(int(rng.integers(0, 4))):  # puzzle grids and boxes
            x0, y0 = int(rng.integers(0, w - 40)), int(rng.integers(0, h - 40))
            s = int(rng.integers(6, 20))
            n = int(rng.integers(4, 15))
            base[y0:y0 + n * s, x0:x0 + n * s] = 245
            for i in range(n + 1):
                cv2.line(base, (x0 + i * s, y0), (x0 + i * s, y0 + n * s), (30, 30, 30), 1)
                cv2.line(base, (x0, y0 + i * s), (x0 + n * s, y0 + i * s), (30, 30, 30), 1)
    elif kind == 2:  # printed grid / checked cloth
        s = int(rng.integers(10, 60))
        c2 = rand_colour(rng)
        for x in range(0, w, s):
            cv2.line(base, (x, 0), (x, h), c2, int(rng.integers(1, 4)))
        for y in range(0, h, s):
            cv2.line(base, (0, y), (w, y), c2, int(rng.integers(1, 4)))
    elif kind == 3:  # soft noise (fabric, carpet)
        n = rng.normal(0, 1, (h // 4 + 1, w // 4 + 1, 3)).astype(np.float32)
        n = cv2.resize(n, (w, h))[:h, :w]
        base = np.clip(base + n * rng.uniform(5, 35), 0, 255).astype(np.uint8)
    elif kind == 4:  # gradient
        g = np.linspace(0, 1, h)[:, None, None]
        c2 = np.array(rand_colour(rng), np.float32)
        base = (base * (1 - g) + c2 * g).astype(np.uint8)
    elif kind == 5:  # tiles / facade
        sx, sy = int(rng.integers(20, 90)), int(rng.integers(20, 90))
        c2 = rand_colour(rng)
        for y in range(0, h, sy):
            for x in range(0, w, sx):
                cv2.rectangle(base, (x + 3, y + 3), (x + sx - 3, y + sy - 3), c2 if rng.random() < 0.8 else rand_colour(rng), -1)
    # kind 6: plain colour (a pale table under a pale page)
    return base


def matched_background(rng, w, h, design, harder=True):
    """A table of nearly the colour of one of the document's borders: a dark header band on a dark
    desk, a pale page on a pale table, where the border itself barely shows."""
    strips = [design[:6], design[-6:], design[:, :6], design[:, -6:]]
    side = int(rng.integers(0, 4))
    if harder and rng.random() < 0.4:  # the darkest border: a header band on a desk of its colour
        side = int(np.argmin([st.mean() for st in strips]))
    strip = strips[side].reshape(-1, 3)
    colour = np.median(strip, 0) + rng.normal(0, 10, 3)
    base = np.empty((h, w, 3), np.float32)
    base[:] = colour
    g = np.linspace(-1, 1, h if rng.random() < 0.5 else w)
    g = g[:, None, None] if g.size == h else g[None, :, None]
    base += g * rng.uniform(0, 25)
    n = rng.normal(0, 1, (h // 4 + 1, w // 4 + 1, 3)).astype(np.float32)
    base += cv2.resize(n, (w, h))[:h, :w] * rng.uniform(0, 12)
    return np.clip(base, 0, 255).astype(np.uint8)


def clutter(img, rng, photos, n):
    h, w = img.shape[:2]
    for _ in range(n):
        kind = rng.integers(0, 4)
        cx, cy = int(rng.integers(0, w)), int(rng.integers(0, h))
        s = int(min(w, h) * rng.uniform(0.05, 0.4))
        col = rand_colour(rng)
        if kind == 0:  # a box or book without a document's look
            pts = cv2.boxPoints(((cx, cy), (s, s * rng.uniform(0.3, 1.5)), rng.uniform(0, 180))).astype(np.int32)
            cv2.fillPoly(img, [pts], col, cv2.LINE_AA)
            if photos and rng.random() < 0.5:
                tex = random_crop(photos[int(rng.integers(0, len(photos)))], rng, w, h)
                m = np.zeros((h, w), np.uint8)
                cv2.fillPoly(m, [pts], 255, cv2.LINE_AA)
                img[m > 0] = tex[m > 0]
        elif kind == 1:
            cv2.ellipse(img, (cx, cy), (s // 2, int(s * rng.uniform(0.2, 0.6))), rng.uniform(0, 180), 0, 360, col, -1, cv2.LINE_AA)
        elif kind == 2:  # pen
            a = rng.uniform(0, math.pi)
            cv2.line(img, (cx, cy), (int(cx + s * 1.5 * math.cos(a)), int(cy + s * 1.5 * math.sin(a))), col,
                     int(rng.integers(4, 14)), cv2.LINE_AA)
        else:  # a screen or frame: dark rectangle
            pts = cv2.boxPoints(((cx, cy), (s * 1.6, s), rng.uniform(-20, 20))).astype(np.int32)
            cv2.fillPoly(img, [pts], rand_colour(rng, 0, 60), cv2.LINE_AA)


# --- placing documents ----------------------------------------------------------------------

def document_quad(rng, w, h, dw, dh, scale_lo=0.3, scale_hi=1.0, inside=True, harder=True):
    short = min(w, h)
    longer = short * rng.uniform(scale_lo, scale_hi)
    s = longer / max(dw, dh)
    hw, hh = dw * s / 2, dh * s / 2
    ang = rng.uniform(-math.pi, math.pi) if rng.random() < 0.5 else rng.normal(0, 0.25)
    ca, sa = math.cos(ang), math.sin(ang)
    pts = np.array([[-hw, -hh], [hw, -hh], [hw, hh], [-hw, hh]])
    pts = pts @ np.array([[ca, sa], [-sa, ca]])
    # perspective: move corners toward/away along two sides
    if harder:
        strong = rng.random() < 0.4
        p = rng.uniform(0.2, 0.45) if strong else rng.uniform(0, 0.22)
    else:
        strong = False
        p = rng.uniform(0, 0.22) if rng.random() < 0.7 else rng.uniform(0.2, 0.38)
    tilt_axis = rng.integers(0, 2)
    shrink = np.ones(4)
    if tilt_axis == 0:
        shrink[[0, 1]] = 1 - p
    else:
        shrink[[1, 2]] = 1 - p
    if strong and rng.random() < 0.5:  # a camera tilted both ways: one corner farthest off
        other = [[1, 2], [3, 0]] if tilt_axis == 0 else [[0, 1], [2, 3]]
        shrink[other[int(rng.integers(0, 2))]] *= 1 - rng.uniform(0.05, 0.2)
    ctr = pts.mean(0)
    pts = ctr + (pts - ctr) * shrink[:, None]
    pts += rng.normal(0, longer * 0.02, pts.shape)
    ext_x = pts[:, 0].max() - pts[:, 0].min()
    ext_y = pts[:, 1].max() - pts[:, 1].min()
    if inside:
        lo_x, hi_x = -pts[:, 0].min() + 2, w - pts[:, 0].max() - 2
        lo_y, hi_y = -pts[:, 1].min() + 2, h - pts[:, 1].max() - 2
        if hi_x < lo_x or hi_y < lo_y:
            return None
        cx, cy = rng.uniform(lo_x, hi_x), rng.uniform(lo_y, hi_y)
    else:
        cx = rng.uniform(-ext_x * 0.2, w + ext_x * 0.2)
        cy = rng.uniform(-ext_y * 0.2, h + ext_y * 0.2)
    return (pts + [cx, cy]).astype(np.float32)


def lay(img, mask, rng, design, radius, quad):
    h, w = img.shape[:2]
    # Shrunk by area first: a perspective warp samples and would alias the print.
    shrink = 1.5 * max(np.ptp(quad[:, 0]), np.ptp(quad[:, 1])) / max(design.shape[:2])
    if shrink < 1:
        design = cv2.resize(design, None, fx=shrink, fy=shrink, interpolation=cv2.INTER_AREA)
        radius *= shrink
    dh, dw = design.shape[:2]
    src = np.array([[0, 0], [dw, 0], [dw, dh], [0, dh]], np.float32)
    H = cv2.getPerspectiveTransform(src, quad)
    alpha = rounded_alpha(dw, dh, radius)
    warped = cv2.warpPerspective(design, H, (w, h), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_CONSTANT)
    a = cv2.warpPerspective(alpha, H, (w, h), flags=cv2.INTER_LINEAR).astype(np.float32) / 255
    if rng.random() < 0.5:  # drop shadow
        off = rng.normal(0, 4, 2)
        M = np.float32([[1, 0, off[0]], [0, 1, off[1]]])
        sh = cv2.warpAffine(a, M, (w, h))
        sh = cv2.GaussianBlur(sh, (0, 0), rng.uniform(2, 8)) * rng.uniform(0.2, 0.6)
        img[:] = (img * (1 - sh[:, :, None])).astype(np.uint8)
    if rng.random() < 0.3:  # edge of thick card: thin darker/brighter rim
        a_in = cv2.erode(a, np.ones((3, 3), np.uint8))
        rim = (a - a_in)[:, :, None]
        warped = (warped * (1 - rim) + rim * np.array(rand_colour(rng, 60, 200))).astype(np.uint8)
    a3 = a[:, :, None]
    img[:] = (img * (1 - a3) + warped * a3).astype(np.uint8)
    # the true region is the outline, corners included (rounded corners are fitted as sharp)
    m = np.zeros((h, w), np.uint8)
    cv2.fillPoly(m, [np.round(quad * 4).astype(np.int32)], 255, cv2.LINE_AA, shift=2)
    np.maximum(mask, m, out=mask)
    return quad


def finger(img, rng, quad, harder=True):
    h, w = img.shape[:2]
    i = int(rng.integers(0, 4))
    a, b = quad[i], quad[(i + 1) % 4]
    corner = harder and rng.random() < 0.35  # a thumb over a corner, hiding it and the ends of two sides
    t = rng.uniform(-0.04, 0.12) if corner else rng.uniform(0.15, 0.85)
    p = a + (b - a) * t
    side = b - a
    normal = np.array([side[1], -side[0]])
    normal /= np.linalg.norm(normal) + 1e-6
    if np.dot(normal, quad.mean(0) - p) > 0:
        normal = -normal
    if corner:  # reaching in from beyond the corner
        out = a - quad.mean(0)
        normal = normal + out / (np.linalg.norm(out) + 1e-6) * rng.uniform(0.3, 1.5)
        normal /= np.linalg.norm(normal) + 1e-6
    width = np.linalg.norm(side) * (rng.uniform(0.1, 0.2) if corner else rng.uniform(0.06, 0.14))
    length = width * rng.uniform(2.5, 6)
    tip = p - normal * width * rng.uniform(0.3, 1.5)
    base = tip + normal * length + rng.normal(0, width * 0.4, 2)
    skin = np.array([rng.uniform(60, 170), rng.uniform(90, 190), rng.uniform(140, 240)])
    m = np.zeros((h, w), np.uint8)
    cv2.line(m, tuple(np.int32(tip)), tuple(np.int32(base)), 255, max(2, int(width)), cv2.LINE_AA)
    if rng.random() < 0.3:  # the rest of the hand
        cv2.circle(m, tuple(np.int32(base + normal * width * 2)), int(width * rng.uniform(2, 4)), 255, -1, cv2.LINE_AA)
    mf = cv2.GaussianBlur(m, (0, 0), 1.0).astype(np.float32)[:, :, None] / 255
    shade = np.clip(rng.normal(1, 0.1), 0.7, 1.2)
    img[:] = np.clip(img * (1 - mf) + skin * shade * mf, 0, 255).astype(np.uint8)


def lighting(img, rng):
    h, w = img.shape[:2]
    out = img.astype(np.float32)
    if rng.random() < 0.6:  # smooth illumination change
        gx, gy = rng.normal(0, 0.4, 2)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        field = 1 + gx * (xx / w - 0.5) + gy * (yy / h - 0.5)
        out *= np.clip(field, 0.3, 1.6)[:, :, None]
    if rng.random() < 0.3:  # cast shadow
        pts = np.array([[rng.uniform(-w, 2 * w), rng.uniform(-h, 2 * h)] for _ in range(int(rng.integers(3, 6)))], np.int32)
        m = np.zeros((h, w), np.float32)
        cv2.fillPoly(m, [pts], 1.0)
        m = cv2.GaussianBlur(m, (0, 0), rng.uniform(3, 30))
        out *= (1 - rng.uniform(0.25, 0.6) * m)[:, :, None]
    if rng.random() < 0.25:  # glare
        m = np.zeros((h, w), np.float32)
        cv2.ellipse(m, (int(rng.uniform(0, w)), int(rng.uniform(0, h))),
                    (int(rng.uniform(10, w / 4)), int(rng.uniform(10, h / 5))), rng.uniform(0, 180), 0, 360, 1.0, -1)
        m = cv2.GaussianBlur(m, (0, 0), rng.uniform(5, 30))
        out += (m * rng.uniform(80, 255))[:, :, None]
    if rng.random() < 0.5:  # colour cast, contrast
        out = out * rng.uniform(0.8, 1.2, 3)[None, None, :]
        out = (out - 128) * rng.uniform(0.6, 1.2) + 128 + rng.uniform(-30, 30)
    return np.clip(out, 0, 255).astype(np.uint8)


def camera(img, rng):
    if rng.random() < 0.35:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.5, 2.5))
    elif rng.random() < 0.15:  # motion blur
        k = int(rng.integers(3, 12))
        ker = np.zeros((k, k), np.float32)
        ker[k // 2, :] = 1.0 / k
        M = cv2.getRotationMatrix2D((k / 2 - 0.5, k / 2 - 0.5), rng.uniform(0, 180), 1)
        ker = cv2.warpAffine(ker, M, (k, k))
        ker /= ker.sum() + 1e-6
        img = cv2.filter2D(img, -1, ker)
    if rng.random() < 0.5:
        img = np.clip(img + rng.normal(0, rng.uniform(1, 12), img.shape), 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        q = int(rng.integers(25, 95))
        ok, buf = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])
        img = cv2.imdecode(buf, cv2.IMREAD_COLOR)
    return img


# Frames of a phone or webcam's shapes, drawn a little larger than the network's input (the
# detector squashes any frame to it).
# The share of pictures laid on a table of a document border's own colour (none before run 4,
# 0.15 in run 4), and of the pictures of a pale document that lay it on newspaper or printed
# checks (none before run 5). `harder=False` draws as run 4 did, picture for picture.
MATCHED = 0.2
BUSY = 0.12
MATCHED_RUN4 = 0.15
FRAMES = [(384, 216), (384, 288), (216, 384), (288, 384), (336, 336), (384, 240)]


def sample(seed, photos, size=256, mask_size=128, harder=True, busy=BUSY):
    """One training picture (size×size BGR, squashed) and its document region (mask_size²).
    `harder`: thumbs over corners, stronger perspective, darkest borders on tables of their colour,
    pale documents on newspaper or checks (`busy` of the pale ones); otherwise the pictures run 4
    learned from."""
    rng = np.random.default_rng(seed)
    w, h = FRAMES[int(rng.integers(0, len(FRAMES)))]
    if photos and rng.random() < 0.65:
        img = random_crop(photos[int(rng.integers(0, len(photos)))], rng, w, h)
        if rng.random() < 0.5:
            img = img[:, ::-1].copy()
        if rng.random() < 0.3:  # colour jitter of the photograph
            hsv = cv2.cvtColor(img, cv2.COLOR_BGR2HSV).astype(np.int16)
            hsv[:, :, 0] = (hsv[:, :, 0] + rng.integers(0, 180)) % 180
            img = cv2.cvtColor(np.clip(hsv, 0, 255).astype(np.uint8), cv2.COLOR_HSV2BGR)
    else:
        img = procedural_background(rng, w, h)
    mask = np.zeros((h, w), np.uint8)
    r = rng.random()
    n_docs = 0 if r < 0.14 else (1 if r < 0.86 else int(rng.integers(2, 4)))
    designs = [pick_design(rng, photos) for _ in range(n_docs)]
    if designs and rng.random() < (MATCHED if harder else MATCHED_RUN4):
        img = matched_background(rng, w, h, designs[0][0], harder)
    elif harder and designs and designs[0][0].mean() > 170 and rng.random() < busy:
        img = procedural_background(rng, w, h, kind=int(rng.choice([1, 2])))
    if rng.random() < 0.4:
        clutter(img, rng, photos, int(rng.integers(1, 6)))
    quads = []
    for k in range(n_docs):
        design, radius = designs[k]
        if rng.random() < 0.25:  # documents turned on the design
            design = np.ascontiguousarray(np.rot90(design, int(rng.integers(1, 4))))
        for _ in range(8):
            scale_hi = 1.0 if n_docs == 1 else 0.55
            inside = rng.random() < (0.85 if n_docs == 1 else 0.7)
            q = document_quad(rng, w, h, design.shape[1], design.shape[0], 0.25, scale_hi, inside, harder)
            if q is None:
                continue
            if any(cv2.intersectConvexConvex(q, o)[0] > 0.15 * cv2.contourArea(q) for o in quads):
                continue
            quads.append(lay(img, mask, rng, design, radius, q))
            break
    for q in quads:
        if rng.random() < (0.4 if harder else 0.3):
            for _ in range(int(rng.integers(1, 3))):
                finger(img, rng, q, harder)
    if quads and rng.random() < 0.1:  # an object lying over part of the document
        clutter(img, rng, photos, 1)
    img = lighting(img, rng)
    img = camera(img, rng)
    x = cv2.resize(img, (size, size), interpolation=cv2.INTER_AREA)
    y = cv2.resize(mask, (mask_size, mask_size), interpolation=cv2.INTER_AREA)
    return x, y
