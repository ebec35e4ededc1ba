#!/usr/bin/python3
"""Draws the client's compiled-in images and writes the resource collection.

Reads manifest.tsv (resource path, width, height, format, where the size comes
from) next to this script and writes, below src/Resources/:
  - one image per row, in the folder named by its path
    (":/Share/Resources/ClassHall/Share/pen.png" -> ClassHall/Share/pen.png,
    ":/OverallControl/white_Triangle_up.png" -> OverallControl/white_Triangle_up.png,
    ":/Login/close" -> Login/close.png);
  - qxclient.qrc, whose prefixes and aliases make each path resolve exactly as
    written in the manifest (blanks included).

Each picture takes a colour from its name (so that the states of one button
share a hue), lighter for hover, darker for pressed and grey for "_N" and
disabled states. Buttons and marks show the icon that their name says, from
the Material Design icon font, drawn in that colour; the emoticons are the
Noto colour emoji their names say (see glyphs.py and README). Where no icon
fits, a simple flat shape stands in (frames, backgrounds, bars, heads, rings,
the role marks' T-shirts, the lesson head's ribbon).
The output is deterministic; the build never runs this script.

Run with Debian's python3, python3-pil, fonts-material-design-icons-iconfont,
fonts-noto-color-emoji and fonts-wqy-microhei:  tools/images/generate.py
"""

import colorsys
import hashlib
import io
import math
import os
import shutil
import sys
from xml.sax.saxutils import escape, quoteattr

from PIL import Image, ImageDraw

import glyphs

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
OUT = os.path.join(ROOT, 'src', 'Resources')
SCALE = 4  # drawn larger, then reduced: smooth edges

# The windows' theme colour (#b72712) and the grey of text that is not
# selected (#5f6467): pictures that stand beside themed widgets use them
# instead of a colour from their name.
THEME = (0xb7, 0x27, 0x12, 255)
UNSELECTED = (0x5f, 0x64, 0x67, 255)
FIXED_COLOURS = {
    'class_tab_N.png': UNSELECTED, 'class_tab_Y.png': THEME,
    'friend_tab_N.png': UNSELECTED, 'friend_tab_Y.png': THEME,
}

STATE_WORDS = ['hover_and_pressed', 'hoverandpressed', 'hover and pressed', 'defalut', 'default',
               'Default', 'Hovered', 'hover', 'pressed', 'Pressed', 'Disabled', 'disable', 'white']


# --------------------------------------------------------------------------- manifest

def read_manifest(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            res, w, h, fmt, src = line.split('\t')
            rows.append((res, int(w), int(h), fmt, src))
    return rows


def split_path(res):
    """Returns (prefix, alias, file below src/Resources) for a resource path."""
    assert res.startswith(':/'), res
    prefix, rest = res[2:].split('/', 1)
    if rest.startswith('Resources/'):
        disk = rest[len('Resources/'):]
    else:
        disk = prefix + '/' + rest
    if '.' not in os.path.basename(disk):
        disk += '.png'
    return prefix, rest, disk


# --------------------------------------------------------------------------- colours

def stem_of(name):
    stem = os.path.splitext(name)[0]
    for word in STATE_WORDS:
        stem = stem.replace(word, '')
    return stem.strip('_ ')


def state_of(name):
    base = os.path.splitext(name)[0]
    low = base.lower()
    if 'disable' in low or '_N_' in base + '_':
        return 'grey'
    if 'hover_and_pressed' in low or 'hoverandpressed' in low or 'hover and pressed' in low:
        return 'hover'
    if 'pressed' in low:
        return 'pressed'
    if 'hover' in low:
        return 'hover'
    return 'normal'


def colour_for(name):
    if name in FIXED_COLOURS:
        return FIXED_COLOURS[name]
    digest = hashlib.md5(stem_of(name).encode('utf-8')).digest()
    hue = digest[0] / 256.0
    sat = 0.45 + digest[1] / 256.0 * 0.3
    val = 0.62 + digest[2] / 256.0 * 0.2
    state = state_of(name)
    if state == 'grey':
        sat, val = 0.0, 0.72
    elif state == 'hover':
        sat, val = sat * 0.75, min(1.0, val + 0.18)
    elif state == 'pressed':
        val = val * 0.72
    r, g, b = colorsys.hsv_to_rgb(hue, sat, val)
    return (int(r * 255), int(g * 255), int(b * 255), 255)


# --------------------------------------------------------------------------- drawing

def canvas(w, h):
    img = Image.new('RGBA', (w * SCALE, h * SCALE), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def reduce(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def average(img, w, h):
    """Reduces by averaging: unlike LANCZOS it leaves no faint ringing on a
    clear ground, and a straight edge on a pixel boundary stays crisp."""
    return img.resize((w, h), Image.BOX)


def triangle(d, w, h, direction, fill):
    s = SCALE
    mx, my = w * s * 0.15, h * s * 0.15
    x0, y0, x1, y1 = mx, my, w * s - mx, h * s - my
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    pts = {'down': [(x0, y0), (x1, y0), (cx, y1)],
           'up': [(x0, y1), (x1, y1), (cx, y0)],
           'left': [(x1, y0), (x1, y1), (x0, cy)],
           'right': [(x0, y0), (x0, y1), (x1, cy)]}[direction]
    d.polygon(pts, fill=fill)


def shade(col, k):
    """col mixed with white (k > 0) or black (k < 0) by |k|."""
    t = 255 if k > 0 else 0
    k = abs(k)
    return tuple(round(c + (t - c) * k) for c in col[:3]) + (col[3],)


def gradient(w, h, col, lighter=0.28, darker=0.18):
    """col from a little lighter at the top to a little darker at the bottom."""
    top, bottom = shade(col, lighter), shade(col, -darker)
    img = Image.new('RGBA', (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(1, h - 1)
        d.line([(0, y), (w - 1, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def draw_icon(name, w, h, col, icon):
    """The named icon in col on a clear ground; a large picture (a tile to
    choose) is a rounded tile of col with the icon in white."""
    m = min(w, h)
    mask = glyphs.icon_mask(icon, stem_of(name) in glyphs.SLASHED)
    if w >= 100 or h >= 100:
        tile, d = canvas(w, h)
        pad = max(SCALE, int(m * SCALE * 0.04))
        d.rounded_rectangle((pad, pad, w * SCALE - 1 - pad, h * SCALE - 1 - pad), radius=m * SCALE * 0.08,
                            fill=(255, 255, 255, 255))
        img = Image.new('RGBA', (w, h), (0, 0, 0, 0))
        img.paste(gradient(w, h, col), (0, 0), reduce(tile, w, h).getchannel('A'))
        shape = glyphs.fit(mask, m * 0.5, m * 0.5)
        img.paste(Image.new('RGBA', shape.size, (255, 255, 255, 255)),
                  ((w - shape.width) // 2, (h - shape.height) // 2), shape)
        return img
    factor = 0.86 if m <= 24 else 0.66 if m <= 60 else 0.5
    shape = glyphs.fit(mask, m * factor, m * factor)
    img = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    x, y = (w - shape.width) // 2, (h - shape.height) // 2
    img.paste(gradient(shape.width, shape.height, col), (x, y), shape)
    return img


def draw_eraser(w, h, col):
    """An eraser lying aslant: its body in col, its rubbing end lighter."""
    img, d = canvas(w, h)
    W, H = w * SCALE, h * SCALE
    m = min(W, H)
    cx, cy = W / 2, H / 2
    half_len, half_wid = m * 0.62, m * 0.24
    ang = math.radians(-35)
    ux, uy = math.cos(ang), math.sin(ang)
    vx, vy = -uy, ux

    def at(a, b):
        return (cx + ux * a + vx * b, cy + uy * a + vy * b)

    d.polygon([at(-half_len, -half_wid), at(half_len, -half_wid), at(half_len, half_wid), at(-half_len, half_wid)],
              fill=col)
    split = -half_len * 0.2
    d.polygon([at(-half_len, -half_wid), at(split, -half_wid), at(split, half_wid), at(-half_len, half_wid)],
              fill=shade(col, 0.55))
    d.line([at(split, -half_wid), at(split, half_wid)], fill=shade(col, -0.3), width=SCALE)
    return reduce(img, w, h)


# The member list's role marks: a T-shirt of the colour its name says.
SHIRT_COLOURS = {'blue': (0x1e, 0x74, 0xd8, 255), 'red': (0xe0, 0x2a, 0x2a, 255)}


def draw_t_shirt(w, h, col):
    """A T-shirt seen from the front on a clear ground, edged in white so
    that it stands out on the head picture it is drawn over."""
    img, d = canvas(w, h)
    W, H = w * SCALE, h * SCALE

    def at(x, y):  # x, y in 0..1 of the picture
        return (W * x, H * y)

    outline = [at(0.36, 0.08), at(0.44, 0.16), at(0.56, 0.16), at(0.64, 0.08),  # collar
               at(0.96, 0.24), at(0.86, 0.46), at(0.76, 0.41),  # right sleeve
               at(0.77, 0.93), at(0.23, 0.93),  # hem
               at(0.24, 0.41), at(0.14, 0.46), at(0.04, 0.24)]  # left sleeve
    edge = 1.2 * SCALE
    d.line(outline + outline[:1], fill=(255, 255, 255, 255), width=round(2 * edge), joint='curve')
    d.polygon(outline, fill=(255, 255, 255, 255))
    body = Image.new('L', (W, H), 0)
    ImageDraw.Draw(body).polygon(outline, fill=255)
    img.paste(gradient(W, H, col, 0.22, 0.2), (0, 0), body)
    # The seams where the sleeves meet the body.
    seam = shade(col, -0.35)
    d.line([at(0.24, 0.41), at(0.29, 0.2)], fill=seam, width=SCALE)
    d.line([at(0.76, 0.41), at(0.71, 0.2)], fill=seam, width=SCALE)
    return average(img, w, h)


def draw_ribbon(w, h):
    """Double_eleven.png, the lesson head's decoration: a ribbon with
    swallow-tailed ends in the theme colour, edged in white because the
    bars it stands on have the theme colour too, with a white price tag."""
    img, d = canvas(w, h)
    W, H = w * SCALE, h * SCALE
    notch = H * 0.3
    y0, y1 = SCALE, H - SCALE - 1  # a clear row above and below (polygons include their last row)
    outline = [(0, y0), (W, y0), (W - notch, H / 2), (W, y1), (0, y1), (notch, H / 2)]
    d.polygon(outline, fill=(255, 255, 255, 255))
    ex, ey = SCALE * 1.6, SCALE  # the white edge's width
    inner = [(ex, y0 + ey), (W - ex, y0 + ey), (W - notch - ex * 0.6, H / 2),
             (W - ex, y1 - ey), (ex, y1 - ey), (notch + ex * 0.6, H / 2)]
    body = Image.new('L', (W, H), 0)
    ImageDraw.Draw(body).polygon(inner, fill=255)
    img.paste(gradient(W, H, THEME, 0.18, 0.1), (0, 0), body)
    # The ribbon's fold lines, a little in from each end.
    fold = shade(THEME, -0.3)
    for x in (notch + SCALE * 3, W - notch - SCALE * 3):
        d.line([(x, y0 + SCALE), (x, y1 - SCALE)], fill=fold, width=SCALE)
    img = average(img, w, h)
    tag = glyphs.fit(glyphs.icon_mask('sell'), h * 0.62, h * 0.62)
    img.paste(Image.new('RGBA', tag.size, (255, 255, 255, 255)), ((w - tag.width) // 2, (h - tag.height) // 2), tag)
    return img


def draw_glyph(name, w, h, col):
    """Picture for an ordinary name; returns an RGBA image of w x h."""
    icon = glyphs.icon_for(name, stem_of(name))
    if icon:
        return draw_icon(name, w, h, col, icon)
    low = name.lower()
    if low.startswith('eraser'):
        return draw_eraser(w, h, col)
    img, d = canvas(w, h)
    s = SCALE
    W, H = w * s, h * s
    m = min(W, H)
    line = max(s, int(m * 0.12))

    def inset(f):
        return (W - m) / 2 + m * f, (H - m) / 2 + m * f, (W + m) / 2 - m * f, (H + m) / 2 - m * f

    if 'closed' in low or low.startswith('close') or 'shut down' in low or 'cancel' in low or low.startswith('delete'):
        x0, y0, x1, y1 = inset(0.3)
        d.line([(x0, y0), (x1, y1)], fill=col, width=line)
        d.line([(x0, y1), (x1, y0)], fill=col, width=line)
    elif low.startswith('minimiz') or low == 'min':
        x0, y0, x1, y1 = inset(0.3)
        d.line([(x0, H / 2), (x1, H / 2)], fill=col, width=line)
    elif low.startswith('maxim'):
        d.rectangle(inset(0.3), outline=col, width=line)
    elif low.startswith('restore'):
        x0, y0, x1, y1 = inset(0.3)
        off = m * 0.1
        d.rectangle((x0 + off, y0, x1, y1 - off), outline=col, width=line)
        d.rectangle((x0, y0 + off, x1 - off, y1), outline=col, width=line)
    elif 'triangle' in low or 'arrow' in low or low.startswith('spread'):
        if 'left' in low:
            direction = 'left'
        elif 'right' in low:
            direction = 'right'
        elif 'down' in low or 'below' in low or low.startswith(('arrow.', 'spread')):
            direction = 'down'
        else:
            direction = 'up'  # spin-box up button, open list, white_Triangle_up
        triangle(d, w, h, direction, col)
    elif 'check' in low or low.startswith('selected') or low.startswith('red_dot'):
        if 'setting_check' in low:  # radio indicator
            d.ellipse(inset(0.08), outline=col, width=line)
            if '_y_' in low:
                d.ellipse(inset(0.3), fill=col)
        elif low.startswith('red_dot'):
            d.ellipse(inset(0.15), fill=(220, 40, 40, 255))
        else:
            d.rounded_rectangle(inset(0.06), radius=m * 0.15, outline=col, width=line)
            if '_y' in low or low.startswith('selected'):
                d.line([(W * 0.25, H * 0.5), (W * 0.43, H * 0.7), (W * 0.76, H * 0.3)], fill=col, width=line)
    elif 'touxiang' in low or 'head' in low:
        d.ellipse((0, 0, W - 1, H - 1), fill=col)
        d.ellipse((W * 0.32, H * 0.18, W * 0.68, H * 0.54), fill=(255, 255, 255, 230))
        d.pieslice((W * 0.15, H * 0.6, W * 0.85, H * 1.3), 180, 360, fill=(255, 255, 255, 230))
    elif 'background' in low or low.startswith('edit-box') or low.startswith('hide.'):
        d.rectangle((0, 0, W - 1, H - 1), fill=(255, 255, 255, 255), outline=col, width=s)
    elif w <= 8 or h <= 8:
        d.rectangle((0, 0, W - 1, H - 1), fill=col)
    else:
        pad = max(s, int(m * 0.06))
        d.rounded_rectangle((pad, pad, W - 1 - pad, H - 1 - pad), radius=m * 0.18, fill=col)
    return reduce(img, w, h)


def draw_shadow_frame(w, h):
    """background_4.png: white body inside a soft grey shadow 9 px wide."""
    img = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    px = img.load()
    shadow = 9
    for y in range(h):
        for x in range(w):
            dist = min(x, y, w - 1 - x, h - 1 - y)  # distance to the outer edge
            if dist >= shadow:
                px[x, y] = (255, 255, 255, 255) if dist > shadow else (214, 218, 214, 255)
            else:
                a = int(70 * ((dist + 1) / shadow) ** 2)
                px[x, y] = (96, 96, 96, a)
    return img


def draw_personal_head(w, h):
    """Frame mask: one-pixel opaque black frame, transparent inside, the four
    inner corner pixels half transparent."""
    img = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w - 1, h - 1), outline=(0, 0, 0, 255))
    for x, y in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
        img.putpixel((x, y), (0, 0, 0, 128))
    return img


def draw_round_mask(w, h):
    """headRound.png: opaque outside a circle, transparent inside."""
    img, d = canvas(w, h)
    d.rectangle((0, 0, w * SCALE, h * SCALE), fill=(0, 0, 0, 255))
    d.ellipse((0, 0, w * SCALE - 1, h * SCALE - 1), fill=(0, 0, 0, 0))
    return reduce(img, w, h)


def draw_ring(name, w, h):
    img, d = canvas(w, h)
    col = (205, 205, 205, 255) if state_of(name) == 'grey' else (61, 167, 46, 255)
    d.ellipse((0, 0, w * SCALE - 1, h * SCALE - 1), outline=col, width=6 * SCALE)
    return reduce(img, w, h)


def draw_strength_bar(name, w, h):
    order = ['Difference', 'General', 'Great', 'Very_good', 'Strong']
    level = next(i for i, b in enumerate(order) if '_%s_' % b in name) + 1
    img = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    col = (61, 167, 46, 255) if name.endswith('_Y.png') else (192, 193, 192, 255)
    top = h - max(3, round(h * level / 5))
    d.rectangle((0, top, w - 2, h - 1), fill=col)
    return img


def draw_flat(name, w, h):
    img = Image.new('RGBA', (w, h), colour_for(name))
    return img


def draw_panel_backdrop(w, h):
    """Main_panel_background.png: drawn over the theme colour of the main
    panel's top, so mostly transparent: a few faint white circles."""
    img = Image.new('RGBA', (w * SCALE, h * SCALE), (255, 255, 255, 0))
    d = ImageDraw.Draw(img)
    W, H = w * SCALE, h * SCALE
    for cx, cy, r, a in ((0.85, 0.15, 0.35, 28), (0.1, 0.9, 0.3, 20), (0.55, 0.6, 0.18, 16)):
        d.ellipse((W * cx - H * r, H * cy - H * r, W * cx + H * r, H * cy + H * r), fill=(255, 255, 255, a))
    return reduce(img, w, h)


def draw_login_banner(w, h):
    """loginTop.png, the top of the login window, drawn edge to edge with
    square corners: a white title strip, on which the window's version text
    (in the theme colour) and its buttons stand, over a band of the theme
    colour with the product's name and the school mark in white."""
    strip = 30  # the height of the window's title bar
    img = Image.new('RGBA', (w, h), (255, 255, 255, 255))
    band_h = h - strip
    # Shaded only a little, so that white keeps its contrast everywhere.
    band = gradient(w, band_h, THEME, 0.06, 0.12)
    # The main panel's faint circles, so that both windows share a look.
    circles = Image.new('RGBA', (w * SCALE, band_h * SCALE), (255, 255, 255, 0))
    dc = ImageDraw.Draw(circles)
    W, H = w * SCALE, band_h * SCALE
    for cx, cy, r, a in ((0.9, 0.1, 0.55, 22), (0.06, 1.0, 0.45, 18), (0.72, 0.95, 0.22, 14)):
        dc.ellipse((W * cx - H * r, H * cy - H * r, W * cx + H * r, H * cy + H * r), fill=(255, 255, 255, a))
    band.alpha_composite(reduce(circles, w, band_h))
    white = (255, 255, 255, 255)
    mark = glyphs.fit(glyphs.icon_mask('school'), 44, 44)
    name = glyphs.text_mask('ZUre课堂', 30)
    gap = 10
    x = (w - mark.width - gap - name.width) // 2
    band.paste(Image.new('RGBA', mark.size, white), (x, (band_h - mark.height) // 2), mark)
    band.paste(Image.new('RGBA', name.size, white), (x + mark.width + gap, (band_h - name.height) // 2), name)
    img.paste(band, (0, strip))
    return img


def draw_emoticon(name, w, h, index):
    hue = (index * 0.137) % 1.0
    r, g, b = colorsys.hsv_to_rgb(hue, 0.55, 0.95)
    face = (int(r * 255), int(g * 255), int(b * 255))
    img = Image.new('RGB', (w * SCALE, h * SCALE), (255, 255, 255))
    d = ImageDraw.Draw(img)
    W, H = w * SCALE, h * SCALE
    d.ellipse((W * 0.08, H * 0.08, W * 0.92, H * 0.92), fill=face)
    dark = (60, 50, 40)
    d.ellipse((W * 0.3, H * 0.32, W * 0.4, H * 0.44), fill=dark)
    d.ellipse((W * 0.6, H * 0.32, W * 0.7, H * 0.44), fill=dark)
    d.arc((W * 0.28, H * 0.4, W * 0.72, H * 0.76), 20 + index % 4 * 5, 160 - index % 4 * 5, fill=dark, width=SCALE * 2)
    return img.resize((w, h), Image.LANCZOS)


def gif_frames(name, w, h):
    frames = []
    if name.startswith('waiting'):
        for i in range(4):
            img = Image.new('RGB', (w * SCALE, h * SCALE), (255, 255, 255))
            d = ImageDraw.Draw(img)
            W, H = w * SCALE, h * SCALE
            for k in range(4):
                ang = math.radians(90 * k - 90)
                cx, cy = W / 2 + math.cos(ang) * W * 0.32, H / 2 + math.sin(ang) * H * 0.32
                rad = W * 0.1
                col = (183, 39, 18) if k == i else (200, 200, 200)
                d.ellipse((cx - rad, cy - rad, cx + rad, cy + rad), fill=col)
            frames.append(img.resize((w, h), Image.LANCZOS))
    else:
        n = 3
        for i in range(n):
            img = Image.new('RGB', (w, h), (0, 0, 0))
            d = ImageDraw.Draw(img)
            step = w // n
            for k in range(n):
                col = (255, 255, 255) if k == i else (110, 110, 110)
                x = k * step + step // 2
                d.ellipse((x - h // 2, 0, x + h // 2 - 1, h - 1), fill=col)
            frames.append(img)
    return frames


# --------------------------------------------------------------------------- output

def png_bytes(img):
    # Flat pictures have few colours: a palette keeps them small when it
    # loses nothing, otherwise keep full RGBA.
    buf = io.BytesIO()
    colours = img.getcolors(256)
    if colours is not None:
        pal = Image.new('P', img.size)
        lut = {}
        palette = []
        alphas = []
        for _, c in colours:
            lut[c] = len(palette) // 3
            palette += list(c[:3])
            alphas.append(c[3])
        pal.putdata([lut[c] for c in img.getdata()])
        pal.putpalette(palette)
        pal.info['transparency'] = bytes(alphas)
        pal.save(buf, 'PNG', optimize=True, transparency=bytes(alphas))
    else:
        img.save(buf, 'PNG', optimize=True)
    return buf.getvalue()


def render(res, w, h, fmt, emo_index):
    name = os.path.basename(res)
    if fmt == 'jpeg':
        buf = io.BytesIO()
        img = glyphs.emoji_picture(os.path.splitext(name)[0], w, 1) if w == h else None
        if img is None:
            img = draw_emoticon(name, w, h, emo_index)
        img.save(buf, 'JPEG', quality=90, optimize=True)
        return buf.getvalue()
    if fmt == 'gif':
        frames = gif_frames(name, w, h)
        buf = io.BytesIO()
        pal = [f.convert('P', palette=Image.ADAPTIVE, colors=16) for f in frames]
        pal[0].save(buf, 'GIF', save_all=True, append_images=pal[1:], duration=150, loop=0, disposal=2)
        return buf.getvalue()
    assert fmt == 'png', res
    if name == 'background_4.png':
        img = draw_shadow_frame(w, h)
    elif name == 'personalHead.png':
        img = draw_personal_head(w, h)
    elif name == 'Main_panel_background.png':
        img = draw_panel_backdrop(w, h)
    elif name == 'loginTop.png':
        img = draw_login_banner(w, h)
    elif name == 'headRound.png':
        img = draw_round_mask(w, h)
    elif name.startswith('The_circle_'):
        img = draw_ring(name, w, h)
    elif name.startswith('Network_Strength_'):
        img = draw_strength_bar(name, w, h)
    elif name.endswith('_T_shirt.png'):
        img = draw_t_shirt(w, h, SHIRT_COLOURS[name.split('_')[0]])
    elif name == 'Double_eleven.png':
        img = draw_ribbon(w, h)
    elif name.startswith('volume_square_'):
        img = draw_flat(name, w, h)
    else:
        img = draw_glyph(name, w, h, colour_for(name))
    assert img.size == (w, h), (res, img.size)
    return png_bytes(img)


def write_qrc(entries, path):
    by_prefix = {}
    for prefix, alias, disk in entries:
        by_prefix.setdefault(prefix, []).append((alias, disk))
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">']
    for prefix in sorted(by_prefix):
        lines.append('  <qresource prefix=%s>' % quoteattr('/' + prefix))
        for alias, disk in sorted(by_prefix[prefix]):
            lines.append('    <file alias=%s>%s</file>' % (quoteattr(alias), escape(disk)))
        lines.append('  </qresource>')
    lines.append('</RCC>')
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    rows = read_manifest(os.path.join(HERE, 'manifest.tsv'))
    missing = set()
    with open(os.path.join(HERE, 'missing.txt'), encoding='utf-8') as f:
        missing = {l.rstrip('\n') for l in f if l.strip() and not l.startswith('#')}
    seen_disk = {}
    entries = []
    for res, *_ in rows:
        if res in missing:
            sys.exit('listed both as an image and as missing: %s' % res)
        prefix, alias, disk = split_path(res)
        if disk.lower() in seen_disk:
            sys.exit('two paths share one file: %s, %s' % (seen_disk[disk.lower()], res))
        seen_disk[disk.lower()] = res
        entries.append((prefix, alias, disk))

    # Start from an empty tree so that nothing stale stays compiled in.
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    emo_index = 0
    total = 0
    for (res, w, h, fmt, _src), (_p, _a, disk) in zip(rows, entries):
        data = render(res, w, h, fmt, emo_index)
        if fmt == 'jpeg':
            emo_index += 1
        target = os.path.join(OUT, disk)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(data)
        total += len(data)
    write_qrc(entries, os.path.join(OUT, 'qxclient.qrc'))
    print('%d images, %d bytes, in %s' % (len(rows), total, os.path.relpath(OUT, ROOT)))


if __name__ == '__main__':
    main()
