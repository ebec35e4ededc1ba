"""Glyphs for the generated images: icons of the Material Design icon font
for buttons and marks, pictures of the Noto colour emoji font for the
emoticons, each chosen by what the image's name says.

Both fonts come from Debian packages (see README):
  fonts-material-design-icons-iconfont  (Apache-2.0)
  fonts-noto-color-emoji                (SIL Open Font License 1.1)
and the login banner's caption is drawn with
  fonts-wqy-microhei                    (Apache-2.0 or GPL-3 with font exception)

Everything here is deterministic: the same fonts give the same pixels.
"""

import os
import re
import sys

from PIL import Image, ImageDraw, ImageFont

MATERIAL_FONT = '/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf'
MATERIAL_NAMES = '/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss'
EMOJI_FONT = '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf'
TEXT_FONT = '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc'
EMOJI_SIZE = 109  # the only size of the font's colour bitmaps
ICON_RENDER = 512  # icons are drawn this large, then reduced

# Icon by the image's stem (its name without the state words).
ICONS = {
    # title bars and closing marks
    'closed': 'close', 'close': 'close', 'Shut down_N': 'close', 'Shut down_Y': 'close',
    'Announcement_closed': 'close', 'notice_cancel': 'close', 'search_clossed': 'close',
    'minimize': 'remove', 'min': 'remove', 'minimizing': 'remove',
    'maximize': 'crop_square', 'maxmizing': 'crop_square', 'restore': 'filter_none',
    # messages and marks
    'Tips': 'info', 'tip': 'error', 'Correct': 'check_circle', 'Caveat': 'warning',
    'notice_ok': 'check', 'selected': 'check_box', 'check_Y': 'check_box',
    'login_check_N': 'check_box_outline_blank', 'login_check_Y': 'check_box',
    'login_check_Y_3': 'check_box',
    'setting_check_N': 'radio_button_unchecked', 'setting_check_Y': 'radio_button_checked',
    'sticky': 'push_pin', 'non_sticky': 'push_pin', 'delete': 'delete',
    'Login_logo': 'school', '48_offline': 'account_circle',
    'class_tab_N': 'school', 'class_tab_Y': 'school', 'friend_tab_N': 'people', 'friend_tab_Y': 'people',
    'Sign_in': 'how_to_reg', 'Sign_in_success': 'how_to_reg',
    # triangles and arrows
    'Green Triangle right': 'arrow_right', 'Triangle': 'arrow_drop_up', 'Triangle down': 'arrow_drop_down',
    'Triangle_down': 'arrow_drop_down', 'Triangle_up': 'arrow_drop_up', 'Spread': 'expand_more',
    'left_end_arrow': 'first_page', 'left_arrow': 'chevron_left', 'right_arrow': 'chevron_right',
    'right_end_arrow': 'last_page', 'The_left_page': 'chevron_left', 'The_right_page': 'chevron_right',
    'take_out': 'expand_less', 'Close_up': 'expand_more',
    # main panel and menus
    'systemSetting': 'settings', 'Settings': 'settings', 'set_up': 'settings', 'Classroom_Setup': 'settings',
    'Change-password': 'lock', 'Drop-out': 'logout', 'Help': 'help', 'Switch_account': 'switch_account',
    'Update': 'system_update', 'Editor': 'edit', 'Edit_information': 'edit',
    'Grade_1': 'looks_one', 'Grade_2': 'looks_two', 'Grade_3': 'looks_3', 'Grade_4': 'looks_4',
    'More_class': 'more_horiz', 'more': 'menu', 'message_box': 'mail',
    'Search': 'search', 'search': 'search', 'ready_to_search': 'search',
    'search_friend': 'person_search', 'search_person': 'person', 'search_group': 'group',
    '404': 'search_off', 'not_found': 'search_off',
    # chats and groups
    'construction_group': 'group_add', 'invite_friends': 'person_add', 'report': 'report',
    'smiling_face': 'insert_emoticon', 'face': 'insert_emoticon',
    'screenshot': 'screenshot_monitor', 'picture': 'image', 'history_record': 'history',
    'edit_notice': 'edit_note', 'Announcement': 'campaign',
    # devices
    'Classroom_Microphone': 'mic', 'Classroom_Microphone_mute': 'mic_off',
    'Classroom_Speaker': 'volume_up', 'Classroom_Speaker_mute': 'volume_off',
    'test_microphone_N': 'mic', 'test_microphone_Y': 'mic', 'test_voice_N': 'volume_up',
    'test_voice_Y': 'volume_up', 'test_video_N': 'videocam', 'test_video_Y': 'videocam',
    'camera': 'videocam', 'Not_preview': 'videocam_off', 'Classroom_test': 'headset_mic',
    'row_microphone_Y': 'mic', 'permission_to _speak': 'mic', 'forbidden_to _speak': 'mic_off',
    # lesson
    'Sharing_documents': 'description', 'Sharing_screen': 'screen_share', 'answer_sheet': 'fact_check',
    'send_flower': 'local_florist', 'flowers': 'local_florist', 'forbid_flowers': 'local_florist',
    'Class_is_over': 'stop_circle', 'give_a_class': 'play_circle_filled',
    'board': 'draw', 'Share_documents': 'description', 'Share_the_window': 'web_asset',
    'Share_the_area': 'highlight_alt', 'The_text': 'text_fields', 'pen': 'edit', 'return': 'undo',
    'pause': 'pause', 'play': 'play_arrow',
}

# Icons that differ from their stem's by the full name.
ICONS_BY_NAME = {
    'camera_disable_default.png': 'videocam_off',
}

# Icons crossed out by a slash: the name says the thing is withheld.
SLASHED = {'forbid_flowers', 'non_sticky'}

# Emoticon by file name (without ".jpg").
EMOJI = {
    'smile': '\U0001F604', 'blush': '\U0001F60A', 'bucktooth': '\U0001F601', 'gigle': '\U0001F92D',
    'long tongue': '\U0001F61B', 'kiss': '\U0001F617', 'blink': '\U0001F609', 'complacent': '\U0001F60C',
    'cattiness': '\U0001F60F', 'crying laughter': '\U0001F602', 'contempt': '\U0001F612',
    'closing eyes': '\U0001F611', 'depressed': '\U0001F61E', 'despitited': '\U0001F644',
    'focus': '\U0001F9D0', 'fear': '\U0001F628', 'sweaty': '\U0001F613', 'sad': '\U0001F641',
    'proud': '\U0001F60E', 'Throwing kiss': '\U0001F618', 'muzzy': '\U0001F635', 'sleepy': '\U0001F634',
    'anthomaniac': '\U0001F60D', 'angry': '\U0001F620', 'uneasy': '\U0001F61F', 'scared': '\U0001F631',
    'mask': '\U0001F637', 'tearing': '\U0001F622', 'OK': '\U0001F44C', 'Yeah': '\u270C',
    'clap': '\U0001F44F', 'fist': '\u270A', 'good': '\U0001F44D', 'hand': '\u270B',
    'oposed': '\U0001F44E', 'pray': '\U0001F64F', 'apple': '\U0001F34E', 'beer': '\U0001F37A',
    'cake': '\U0001F382', 'coffee': '\u2615', 'rice': '\U0001F35A', 'bomb': '\U0001F4A3',
    'camera': '\U0001F4F7', 'money': '\U0001F4B0', 'fire': '\U0001F525', 'flower': '\U0001F339',
    'shit': '\U0001F4A9', 'present': '\U0001F381', 'firework': '\U0001F386', 'gun': '\U0001F52B',
    'sunny': '\u2600', 'moon': '\U0001F319', 'unbrella': '\u2602', 'airplane': '\u2708',
    'bell': '\U0001F514', 'boy': '\U0001F466', 'frightened': '\U0001F630', 'girl': '\U0001F467',
    'weep': '\U0001F62D',
}

_codepoints = None
_fonts = {}


def _need(path, package):
    if not os.path.exists(path):
        sys.exit('%s is missing: apt-get install %s' % (path, package))
    return path


def codepoint(icon):
    """The Material font's character for an icon name, from the package's
    table of names."""
    global _codepoints
    if _codepoints is None:
        _codepoints = {}
        with open(_need(MATERIAL_NAMES, 'fonts-material-design-icons-iconfont'), encoding='utf-8') as f:
            for m in re.finditer(r'"([a-z0-9_]+)":\s*([0-9a-f]{4,5})', f.read()):
                _codepoints.setdefault(m.group(1), chr(int(m.group(2), 16)))
    if icon not in _codepoints:
        sys.exit('no Material icon named %s' % icon)
    return _codepoints[icon]


def _font(path, size, package):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(_need(path, package), size, layout_engine=ImageFont.Layout.BASIC)
    return _fonts[key]


def icon_for(name, stem):
    return ICONS_BY_NAME.get(name) or ICONS.get(stem)


def icon_mask(icon, slashed=False):
    """The icon's shape as an 'L' mask cropped to its ink."""
    font = _font(MATERIAL_FONT, ICON_RENDER, 'fonts-material-design-icons-iconfont')
    size = ICON_RENDER * 3 // 2
    mask = Image.new('L', (size, size), 0)
    d = ImageDraw.Draw(mask)
    d.text((ICON_RENDER // 4, ICON_RENDER // 4), codepoint(icon), font=font, fill=255)
    if slashed:
        # A clear band under a solid stroke, so the slash reads against the glyph.
        a, b = (ICON_RENDER * 0.3, ICON_RENDER * 0.3), (ICON_RENDER * 1.2, ICON_RENDER * 1.2)
        d.line([a, b], fill=0, width=ICON_RENDER // 6)
        d.line([a, b], fill=255, width=ICON_RENDER // 14)
    box = mask.getbbox()
    if box is None:
        sys.exit('the Material font draws nothing for %s' % icon)
    return mask.crop(box)


def text_mask(text, px):
    """A line of text, px pixels high, as an 'L' mask cropped to its ink."""
    font = _font(TEXT_FONT, px, 'fonts-wqy-microhei')
    mask = Image.new('L', (px * (len(text) + 2), px * 2), 0)
    ImageDraw.Draw(mask).text((px // 2, px // 2), text, font=font, fill=255)
    box = mask.getbbox()
    if box is None:
        sys.exit('the text font draws nothing for %s' % text)
    return mask.crop(box)


def fit(mask, box_w, box_h):
    """Scales a mask to fit box_w x box_h, keeping its proportions."""
    w, h = mask.size
    k = min(box_w / w, box_h / h)
    return mask.resize((max(1, round(w * k)), max(1, round(h * k))), Image.LANCZOS)


def emoji_picture(name, size, margin):
    """The emoticon's picture, size x size, on white."""
    char = EMOJI.get(name)
    if char is None:
        return None
    font = _font(EMOJI_FONT, EMOJI_SIZE, 'fonts-noto-color-emoji')
    img = Image.new('RGBA', (EMOJI_SIZE * 2, EMOJI_SIZE * 2), (255, 255, 255, 0))
    ImageDraw.Draw(img).text((EMOJI_SIZE // 4, EMOJI_SIZE // 4), char, font=font, embedded_color=True)
    box = img.getbbox()
    if box is None:
        sys.exit('the emoji font draws nothing for %s' % name)
    img = img.crop(box)
    inner = size - 2 * margin
    k = min(inner / img.width, inner / img.height)
    img = img.resize((max(1, round(img.width * k)), max(1, round(img.height * k))), Image.LANCZOS)
    out = Image.new('RGBA', (size, size), (255, 255, 255, 255))
    out.alpha_composite(img, ((size - img.width) // 2, (size - img.height) // 2))
    return out.convert('RGB')
