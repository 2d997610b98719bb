#!/usr/bin/python3
"""Draws the sender images of well-known senders (page/public/img/senders/{name}.webp): our own
simple marks, a coloured rounded square or circle with one letter, in a colour that brings the
sender to mind; not the senders' logos. Each is written as SVG (letters as strokes, so no font is
involved) and turned into an 80x80 WebP with rsvg-convert (Debian: librsvg2-bin) and cwebp
(Debian: webp). The WebP files are committed; run this again only when a mark changes:

    tools/make-sender-images.py [OUT_DIR]
"""

import os
import shutil
import subprocess
import sys
import tempfile

SIZE = 80
STROKE = 7

# Letters on an 80x80 canvas, cap height 23..57, drawn as round-capped strokes.
LETTERS = {
    "A": "M27 57 40 23 53 57M31.5 46h17",
    "B": "M29 40h12a8.5 8.5 0 0 0 0-17H29v34h14a8.5 8.5 0 0 0 0-17",
    "D": "M29 23v34h6a17 17 0 0 0 0-34Z",
    "G": "M52 28a17 17 0 1 0 5 12H42",
    "I": "M40 23v34M32 23h16M32 57h16",
    "M": "M26 57V23l14 19 14-19v34",
    "T": "M26 23h28M40 23v34",
}

# name: (shape, background, letter, letter colour)
SENDERS = {
    "aliexpress": ("square", "#E43225", "A", "#FFFFFF"),
    "apple": ("circle", "#1D1D1F", "A", "#FFFFFF"),
    "dhl": ("square", "#FFCC00", "D", "#D40511"),
    "google": ("circle", "#4285F4", "G", "#FFFFFF"),
    "instagram": ("square", "gradient", "I", "#FFFFFF"),
    "meta": ("circle", "#0866FF", "M", "#FFFFFF"),
    "temu": ("square", "#FB7701", "T", "#FFFFFF"),
    "bolt": ("square", "#2EB872", "B", "#FFFFFF"),
}

GRADIENT = (
    '<defs><linearGradient id="g" x1="0" y1="1" x2="1" y2="0">'
    '<stop offset="0" stop-color="#F9A13A"/><stop offset="0.5" stop-color="#E1306C"/>'
    '<stop offset="1" stop-color="#6A4BD8"/></linearGradient></defs>'
)


def svg(shape, background, letter, colour):
    fill = "url(#g)" if background == "gradient" else background
    defs = GRADIENT if background == "gradient" else ""
    if shape == "circle":
        ground = f'<circle cx="40" cy="40" r="40" fill="{fill}"/>'
    else:
        ground = f'<rect width="80" height="80" rx="18" fill="{fill}"/>'
    mark = (
        f'<path d="{LETTERS[letter]}" fill="none" stroke="{colour}" stroke-width="{STROKE}" '
        'stroke-linecap="round" stroke-linejoin="round"/>'
    )
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 80 80">'
        f"{defs}{ground}{mark}</svg>\n"
    )


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "page", "public", "img", "senders")
    for tool, package in (("rsvg-convert", "librsvg2-bin"), ("cwebp", "webp")):
        if shutil.which(tool) is None:
            sys.exit(f"make-sender-images: {tool} is missing (Debian package {package})")
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (shape, background, letter, colour) in SENDERS.items():
            source = os.path.join(work, f"{name}.svg")
            raster = os.path.join(work, f"{name}.png")
            with open(source, "w", encoding="utf-8") as f:
                f.write(svg(shape, background, letter, colour))
            subprocess.run(["rsvg-convert", "-w", str(SIZE), "-h", str(SIZE), "-o", raster, source], check=True)
            target = os.path.join(out_dir, f"{name}.webp")
            subprocess.run(["cwebp", "-quiet", "-lossless", "-z", "9", "-metadata", "none", raster, "-o", target], check=True)
            print(target)


if __name__ == "__main__":
    main()
