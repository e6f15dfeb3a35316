#!/usr/bin/python3
"""Writes the symbols that the screens draw into resources/symbols/ and lists them in
resources/symbols.qrc.

Most pictures are glyphs of Google's Material Icons, taken from the Debian package
fonts-material-design-icons-iconfont (Apache License 2.0, see
resources/symbols/LICENSE-material-icons.txt); a few are put together from two glyphs
(a glyph in a ring, on a disc, with a badge) and a few are drawn here. Each file is one
24 × 24 SVG in black: the program tints it with the palette when it draws it.

Needs: apt-get install fonts-material-design-icons-iconfont python3-fonttools
Run from the repository: /usr/bin/python3 scripts/make-symbols.py
"""

import os
import re
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

PACKAGE = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
CODEPOINTS = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
OUT = os.path.join(ROOT, "symbols")
QRC = os.path.join(ROOT, "symbols.qrc")
GENERATED = "generated.txt"

# Drawn here, on the 24 × 24 grid, in strokes or fills of their own.
STROKE = 'fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"'
DRAWN = {
    "waveform.path.ecg": f'<path {STROKE} d="M2 12.5h4.5l2-5.5 3.5 11 3-8.5 1.8 3h5.2"/>',
    "sparkle": '<path d="M12 2.5c.9 5.2 3.6 8 9.5 9.5-5.9 1.5-8.6 4.3-9.5 9.5-.9-5.2-3.6-8-9.5-9.5 5.9-1.5 8.6-4.3 9.5-9.5z"/>',
    "crown": f'<path {STROKE} d="M3.5 8l4.2 4 4.3-7 4.3 7 4.2-4-1.8 10.5H5.3zM5.5 21h13"/>',
    "crown.fill": '<path d="M2.8 7.2l4.9 4.2L12 4l4.3 7.4 4.9-4.2-2.2 11.8H5zM5 20h14v2H5z"/>',
    "text.cursor": f'<path {STROKE} d="M8.5 4c2 0 3.5.8 3.5 2.5V17.5c0 1.7-1.5 2.5-3.5 2.5M15.5 4c-2 0-3.5.8-3.5 2.5M15.5 20c-2 0-3.5-.8-3.5-2.5M9.5 12h5"/>',
    "waveform.path": f'<path {STROKE} d="M2 12c1.2 0 1.3-5 2.5-5s1.3 10 2.5 10 1.3-13 2.5-13 1.3 16 2.5 16 1.3-13 2.5-13 1.3 10 2.5 10 1.3-5 2.5-5h2"/>',
    "lock.open.fill": '<path d="M6.5 10.5h11A1.5 1.5 0 0 1 19 12v8a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 20v-8a1.5 1.5 0 0 1 1.5-1.5z"/>'
                      '<path fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" d="M8 10.5V7a4 4 0 0 1 7.9-.9"/>',
    "stethoscope": f'<path {STROKE} d="M5 3.5H4v5a4 4 0 0 0 8 0v-5h-1M8 12.5v2.5a5 5 0 0 0 10 0v-2"/>'
                   '<circle cx="18" cy="11" r="2.2" fill="none" stroke="#000" stroke-width="1.8"/>',
    "brain": f'<path {STROKE} d="M12 5.5c-.4-1.7-1.8-2.6-3.3-2.4-1.5.2-2.6 1.4-2.7 2.9-1.7.2-3 1.7-2.8 3.5.1.8.4 1.4 1 1.9-.9.7-1.4 1.8-1.2 3 .2 1.4 1.3 2.5 2.7 2.7.2 1.8 1.7 3.1 3.5 3 1.5-.1 2.6-1 2.8-2.4zM12 5.5c.4-1.7 1.8-2.6 3.3-2.4 1.5.2 2.6 1.4 2.7 2.9 1.7.2 3 1.7 2.8 3.5-.1.8-.4 1.4-1 1.9.9.7 1.4 1.8 1.2 3-.2 1.4-1.3 2.5-2.7 2.7-.2 1.8-1.7 3.1-3.5 3-1.5-.1-2.6-1-2.8-2.4zM8.5 8.5c1 .2 1.8 1 2 2M15.5 8.5c-1 .2-1.8 1-2 2M7.5 14c1.2-.6 2.6-.4 3.5.6M16.5 14c-1.2-.6-2.6-.4-3.5.6"/>',
}

# Every symbol the screens use that is not drawn in ui/common/SymbolPainter nor already kept in
# resources/symbols by hand. A value is a Material glyph name, or a tuple:
#   ("outline", g)          the glyph's contour, stroked
#   ("mirror", g)           the glyph flipped left to right
#   ("ring", g)             the glyph, smaller, in a circle
#   ("disc", g)             a filled disc with the glyph cut out of it
#   ("cut", outer, g, s)    the outer glyph with g cut out of it at scale s
#   ("within", outer, g, s) the outer glyph's contour, stroked, around g at scale s
#   ("badge", g, b)         the glyph, smaller, with b on a disc at its lower right
#   ("pair", g, h)          g, and h flipped in front of it, both smaller
SYMBOLS = {
    # The catalogue of mode and preset symbols.
    "waveform.circle": ("ring", "graphic_eq"),
    "mic": "mic_none",
    "mic.circle": ("ring", "mic"),
    "mic.badge.plus": ("badge", "mic_none", "add"),
    "bubble.left": "chat_bubble_outline",
    "bubble.right": ("mirror", "chat_bubble_outline"),
    "text.bubble": "chat",
    "quote.bubble": ("cut", "chat_bubble", "format_quote", 0.5),
    "doc.text": "article",
    "doc.richtext": "feed",
    "doc.on.clipboard": "content_paste",
    "list.bullet": "format_list_bulleted",
    "list.bullet.rectangle": "list_alt",
    "checklist": "checklist",
    "number": "tag",
    "pencil": "edit",
    "pencil.tip": "drive_file_rename_outline",
    "scribble": "gesture",
    "highlighter": "border_color",
    "text.justify": "format_align_justify",
    "book": "import_contacts",
    "book.closed": "book",
    "books.vertical": "library_books",
    "bookmark": "bookmark_border",
    "brain.head.profile": "psychology",
    "lightbulb": "lightbulb_outline",
    "translate": "translate",
    "envelope": "mail_outline",
    "paperplane": ("outline", "send"),
    "tray": "inbox",
    "message": ("outline", "mode_comment"),
    "message.fill": "mode_comment",
    "phone": ("outline", "call"),
    "phone.fill": "call",
    "video": "videocam",
    "bell": "notifications_none",
    "bell.fill": "notifications",
    "megaphone": "campaign",
    "at": "alternate_email",
    "person": "person_outline",
    "person.2": "people_outline",
    "person.crop.circle": "account_circle",
    "briefcase": "work_outline",
    "house": "home",
    "building.2": "apartment",
    "building.columns": "account_balance",
    "car": "directions_car",
    "airplane": "flight",
    "map": "map",
    "location": "near_me",
    "globe.americas": "public",
    "network": "lan",
    "link": "link",
    "terminal": "terminal",
    "curlybraces": "data_object",
    "chevron.left.forwardslash.chevron.right": "code",
    "cpu": "memory",
    "creditcard": "credit_card",
    "dollarsign.circle": ("ring", "attach_money"),
    "cart": "shopping_cart",
    "chart.bar": "bar_chart",
    "chart.pie": "pie_chart_outline",
    "chart.line.uptrend.xyaxis": "show_chart",
    "calendar": "calendar_month",
    "calendar.badge.clock": ("badge", "calendar_today", "schedule"),
    "clock": "schedule",
    "alarm": "alarm",
    "timer": "timer",
    "flag": "flag",
    "flag.checkered": "sports_score",
    "tag": "sell",
    "leaf": "eco",
    "flame": "local_fire_department",
    "bolt": ("outline", "bolt"),
    "drop": ("outline", "water_drop"),
    "moon": "dark_mode",
    "sun.max": "wb_sunny",
    "cloud": "cloud_queue",
    "snowflake": "ac_unit",
    "music.note": "music_note",
    "headphones": "headphones",
    "film": "local_movies",
    "camera": "photo_camera",
    "photo": "image",
    "gamecontroller": "sports_esports",
    "paintbrush": "brush",
    "paintpalette": "palette",
    "gift": "card_giftcard",
    "trophy": ("outline", "emoji_events"),
    "figure.walk": "directions_walk",
    "dumbbell": "fitness_center",
    "cross.case": "medical_services",
    "pills": "medication",
    "bed.double": "king_bed",
    "heart": "favorite_border",
    "fork.knife": "restaurant",
    "cup.and.saucer": "coffee",
    "key": ("outline", "key"),
    "lock": "lock_outline",
    "lock.shield": ("cut", "shield", "lock", 0.5),
    "shield": ("outline", "shield"),
    "folder": "folder_open",
    "archivebox": "inventory_2",
    "tray.full": "all_inbox",
    "wrench.and.screwdriver": "construction",
    "hammer": "hardware",
    "hand.thumbsup": "thumb_up_off_alt",
    "face.smiling": "sentiment_satisfied_alt",
    "eye": "visibility",
    # The colour picker's "default" cell.
    "slash.circle": "block",
    # Controls, states and lists of the other screens.
    "antenna.radiowaves.left.and.right": "sensors",
    "antenna.radiowaves.left.and.right.slash": "sensors_off",
    "apps.iphone": "apps",
    "arrow.3.trianglepath": "recycling",
    "arrow.clockwise": "refresh",
    "arrow.clockwise.circle": ("ring", "refresh"),
    "arrow.down.circle": "arrow_circle_down",
    "arrow.down.right": "south_east",
    "arrow.up.right": "north_east",
    "arrow.triangle.2.circlepath": "sync",
    "arrow.triangle.2.circlepath.icloud": "cloud_sync",
    "bolt.badge.clock": ("badge", "bolt", "schedule"),
    "bolt.circle": ("ring", "bolt"),
    "briefcase.fill": "work",
    "bubble.left.and.bubble.right": ("pair", "chat_bubble_outline", "chat_bubble_outline"),
    "bubble.left.and.bubble.right.fill": "forum",
    "bubble.left.and.text.bubble.right": ("pair", "chat_bubble_outline", "chat"),
    "character.book.closed": "menu_book",
    "chart.bar.fill": "signal_cellular_alt",
    "checkmark.circle": "check_circle_outline",
    "checkmark.icloud": "cloud_done",
    "checkmark.seal.fill": "verified",
    "checkmark.shield": ("within", "shield", "check", 0.5),
    "checkmark.shield.fill": "verified_user",
    "clock.badge.checkmark": ("badge", "schedule", "check"),
    "crop": "crop",
    "desktopcomputer": "desktop_mac",
    "desktopcomputer.trianglebadge.exclamationmark": ("badge", "desktop_mac", "priority_high"),
    "doc.text.fill": "description",
    "dot.radiowaves.left.and.right": "wifi_tethering",
    "drop.fill": "water_drop",
    "ellipsis.circle": ("ring", "more_horiz"),
    "envelope.fill": "mail",
    "exclamationmark.arrow.circlepath": "sync_problem",
    "exclamationmark.bubble": "feedback",
    "exclamationmark.shield": "gpp_maybe",
    "exclamationmark.triangle": "warning_amber",
    "flask": "science",
    "gauge.with.needle": ("ring", "speed"),
    "gearshape.2": ("outline", "miscellaneous_services"),
    "gearshape.2.fill": "miscellaneous_services",
    "hand.draw": "draw",
    "hand.raised.fill": "back_hand",
    "hand.wave": "waving_hand",
    "hands.clap.fill": "sign_language",
    "hare.fill": "cruelty_free",
    "icloud.and.arrow.down": "cloud_download",
    "icloud.and.arrow.up": "cloud_upload",
    "icloud.slash": "cloud_off",
    "internaldrive": "storage",
    "ipad": "tablet_mac",
    "iphone": "phone_iphone",
    "iphone.badge.play": ("badge", "phone_iphone", "play_arrow"),
    "key.fill": "vpn_key",
    "key.icloud": ("cut", "cloud", "vpn_key", 0.5),
    "keyboard": "keyboard",
    "keyboard.badge.ellipsis": ("badge", "keyboard", "more_horiz"),
    "keyboard.fill": "keyboard_alt",
    "ladybug.fill": "bug_report",
    "lock.fill": "lock",
    "memorychip": "developer_board",
    "minus": "remove",
    "minus.circle.fill": "remove_circle",
    "paperplane.fill": "send",
    "party.popper.fill": "celebration",
    "pause.circle": "pause_circle_outline",
    "pause.circle.fill": "pause_circle_filled",
    "pc": "desktop_windows",
    "rectangle.on.rectangle": "filter_none",
    "rectangle.split.3x1": "view_week",
    "return": "keyboard_return",
    "scroll": "history_edu",
    "sparkles.rectangle.stack": "auto_awesome_motion",
    "speedometer": "speed",
    "square.and.arrow.down": "save_alt",
    "square.stack.3d.down.right": "layers",
    "text.alignleft": "format_align_left",
    "text.badge.checkmark": "playlist_add_check",
    "text.magnifyingglass": "manage_search",
    "text.viewfinder": "document_scanner",
    "trophy.fill": "emoji_events",
    "waveform.badge.mic": ("badge", "graphic_eq", "mic"),
    "waveform.badge.plus": ("badge", "graphic_eq", "add"),
    "wrench.and.screwdriver.fill": "handyman",
    "xmark.seal.fill": "dangerous",
}

EM = 512.0
SCALE = 24.0 / EM


def number(v):
    text = "%.2f" % v
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


class Font:
    def __init__(self):
        self.font = TTFont(PACKAGE)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.codepoints = {}
        for name, code in re.findall(r'^\t"([^"]+)": ([0-9a-f]+),', open(CODEPOINTS).read(), re.M):
            self.codepoints[name] = int(code, 16)

    # The glyph as path data on the 24 × 24 grid, scaled by `s` about the point (cx, cy)
    # of the grid and moved so that this point lands on (x, y); `mirror` flips it.
    def path(self, name, s=1.0, at=(12.0, 12.0), centre=(12.0, 12.0), mirror=False):
        if name not in self.codepoints:
            sys.exit("no glyph named " + name)
        glyph = self.cmap[self.codepoints[name]]
        # Font units (y up, 0..512) to the grid (y down, 0..24), then the scaling.
        k = SCALE * s
        if mirror:
            sx, dx = -k, at[0] + s * (24 - centre[0])
        else:
            sx, dx = k, at[0] - s * centre[0]
        dy = at[1] + s * (24 - centre[1])
        pen = SVGPathPen(self.glyphs, ntos=number)
        self.glyphs[glyph].draw(TransformPen(pen, (sx, 0, 0, -k, dx, dy)))
        return pen.getCommands()


def circle(cx, cy, r, reverse=False):
    sweep = 0 if reverse else 1
    return "M%s %sa%s %s 0 1 %d %s 0a%s %s 0 1 %d %s 0z" % (
        number(cx - r), number(cy), number(r), number(r), sweep, number(2 * r),
        number(r), number(r), sweep, number(-2 * r))


def svg(body):
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">' + body + "</svg>\n"


def build(font, spec):
    if isinstance(spec, str):
        return svg('<path d="%s"/>' % font.path(spec))
    kind = spec[0]
    if kind == "outline":
        d = font.path(spec[1], s=0.92)
        return svg('<path d="%s" fill="none" stroke="#000" stroke-width="1.7" stroke-linejoin="round"/>' % d)
    if kind == "mirror":
        return svg('<path d="%s"/>' % font.path(spec[1], mirror=True))
    if kind == "ring":
        return svg('<path d="%s" fill="none" stroke="#000" stroke-width="1.8"/><path d="%s"/>'
                   % (circle(12, 12, 10), font.path(spec[1], s=0.62)))
    if kind == "disc":
        return svg('<path fill-rule="evenodd" d="%s%s"/>' % (circle(12, 12, 10.5), font.path(spec[1], s=0.6)))
    if kind == "cut":
        outer, inner, s = spec[1], spec[2], spec[3]
        return svg('<path fill-rule="evenodd" d="%s%s"/>' % (font.path(outer), font.path(inner, s=s, at=(12, 12.5))))
    if kind == "within":
        outer = font.path(spec[1], s=0.92)
        return svg('<path d="%s" fill="none" stroke="#000" stroke-width="1.7" stroke-linejoin="round"/><path d="%s"/>'
                   % (outer, font.path(spec[2], s=spec[3])))
    if kind == "badge":
        base = font.path(spec[1], s=0.8, at=(10, 10))
        badge = circle(18, 18, 5.8) + font.path(spec[2], s=0.42, at=(18, 18))
        return svg('<path d="%s"/><path fill-rule="evenodd" d="%s"/>' % (base, badge))
    if kind == "pair":
        back = font.path(spec[1], s=0.7, at=(9, 9))
        front = font.path(spec[2], s=0.7, at=(15, 15), mirror=True)
        return svg('<path d="%s"/><path d="%s"/>' % (back, front))
    sys.exit("unknown kind " + kind)


def main():
    font = Font()
    os.makedirs(OUT, exist_ok=True)
    listing = os.path.join(OUT, GENERATED)
    # Files written by an earlier run that the table no longer names go away.
    if os.path.exists(listing):
        for name in open(listing).read().split():
            path = os.path.join(OUT, name + ".svg")
            if os.path.exists(path):
                os.remove(path)
    names = sorted(set(SYMBOLS) | set(DRAWN))
    for name in names:
        content = svg(DRAWN[name]) if name in DRAWN else build(font, SYMBOLS[name])
        with open(os.path.join(OUT, name + ".svg"), "w") as out:
            out.write(content)
    with open(listing, "w") as out:
        out.write("\n".join(names) + "\n")
    with open(QRC, "w") as out:
        out.write('<!DOCTYPE RCC><RCC version="1.0">\n<!-- Written by scripts/make-symbols.py -->\n'
                  '<qresource prefix="/tirn">\n')
        for name in names:
            out.write("  <file>symbols/%s.svg</file>\n" % name)
        out.write("</qresource>\n</RCC>\n")
    print("%d symbols" % len(names))


if __name__ == "__main__":
    main()
