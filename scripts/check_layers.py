#!/usr/bin/env python3
"""The layer rules of the tree, checked on every quoted #include line.

Each file below src/ and platform/ belongs to a layer by its folder; each
include is placed by its path (resolved against src/, the root and the
including folder, or by its first folder when the tree has no such file).
Inside src/, a library includes only the libraries it is built on, and inside
a library a folder includes only the folders below it (FOLDER_ORDER).
The GoogleTest tests under tests/ (and the headers they include) are also
read for QtTest's check macros, which cannot fail a GoogleTest test.
A break of a rule prints "file:line: rule: text" and the check fails.

    check_layers.py [--root DIR]    check the tree (default: this script's tree)
    check_layers.py --self-test     check the rules on a small made-up tree
"""

import argparse
import fnmatch
import io
import os
import re
import sys
import tempfile

# The layers of src/, by folder (or file), as the build makes them.
SRC_LAYERS = {
    "Common": "qx_base", "InformationHanding": "qx_base", "CustomControls": "qx_base",
    "LogHandler.h": "qx_base", "LogHandler.cpp": "qx_base", "MiniDumper.h": "qx_base",
    "MiniDumper.cpp": "qx_base", "ExitCodes.h": "qx_base",
    "IMtool": "qx_im",
    "CommunicationWithServer": "qx_link", "protocolbuf": "qx_link",
    "ZEGO-SDK": "qx_media", "AudioVideoFunction": "qx_media", "getScreen": "qx_media",
    "MediaCommon": "qx_media",
    "UiShared": "qx_ui", "Form": "qx_ui", "Chat": "qx_ui", "ClassroomDialog": "qx_ui", "DocumentShare": "qx_ui",
    "Startup.h": "qx_ui", "Startup.cpp": "qx_ui",
    "main.cpp": "program", "Resources": "resources",
}

# Which libraries of src/ each one may include: those it is built on.
LIBRARY_BELOW = {
    "qx_base": set(),
    "qx_im": {"qx_base"},
    "qx_link": {"qx_base", "qx_im"},
    "qx_media": {"qx_base"},
    "qx_ui": {"qx_base", "qx_im", "qx_link", "qx_media"},
}

# The folders (and top-level files, by name without suffix) of each library
# from the bottom up: a part includes only parts of a lower step, so that the
# lower folders read on their own. Parts on one step keep apart.
FOLDER_ORDER = {
    "qx_base": [["Common", "InformationHanding", "ExitCodes", "LogHandler"], ["CustomControls", "MiniDumper"]],
    "qx_link": [["protocolbuf"], ["CommunicationWithServer"]],
    "qx_im": [["IMtool"]],
    "qx_media": [["MediaCommon"], ["ZEGO-SDK"], ["getScreen"], ["AudioVideoFunction"]],
    "qx_ui": [["UiShared"], ["Chat", "ClassroomDialog", "DocumentShare"], ["Form"], ["Startup"]],
}

# Headers of one stand-in that another stand-in may include: the interfaces
# the program's own seams are written against.
PLATFORM_INTERFACES = [
    "platform/codecs/CodecLibraries.h",
    "platform/codecs/FfmpegLog.h",
    "platform/audio/AudioBackend.h",
    "platform/camera/CameraBackend.h",
    "platform/screen/ScreenSource.h",
    "platform/secrets/SecretStore.h",
    "platform/os/*.h",
]

# What the windows (qx_ui) may include from platform/, with the reason.
UI_PLATFORM = [
    ("*", "platform/nim/*Def.h", "IM record definitions"),
    ("*", "platform/nim/NimResCode.h", "IM result codes"),
    ("*", "platform/nim/NimTool.h", "IM tool functions (message ids)"),
    ("*", "platform/os/*.h", "os interfaces"),
    ("*", "platform/office/*.h", "the slide converter's interface"),
    ("src/Startup.cpp", "platform/audio/AudioBackend.h", "start-up installs the kit's sound device lists"),
    ("src/Startup.cpp", "platform/nim/NimClient.h", "start-up ends the IM service at exit"),
    ("src/Startup.cpp", "platform/zegoavkit/DeviceProviders.h", "start-up installs the kit's device lists"),
    ("src/Startup.cpp", "platform/zegoavkit/KitRegistry.h", "start-up shuts the kit down at exit"),
    ("src/Startup.cpp", "platform/zegoavkit/RtmpKit.h", "start-up installs the network kit when a stream server is set"),
    ("src/Chat/FullScreenPixmap.cpp", "platform/screen/X11ScreenSource.h", "the screenshot tool grabs the desktop"),
    ("*", "platform/screen/ScreenSource.h", "the screen source interface"),
]

# The live kit's public interface: all that the kit wrapper may include of
# platform/zegoavkit, so that it builds against any kit.
KIT_INTERFACE = [
    "platform/zegoavkit/ZegoAV.h",
    "platform/zegoavkit/ZegoAVDefines.h",
    "platform/zegoavkit/ZegoLiveCallback.h",
    "platform/zegoavkit/VideoCapture.h",
]

# Allowed breaks of a rule: (including file, included file, rule, reason).
EXCEPTIONS = [
    ("src/CommunicationWithServer/UserSelfLesson.cpp", "src/CustomControls/BaseTipWidget.h", "link-no-widgets",
     "the session shows its refusal box itself"),
]

RULES = {
    "platform-no-program": "platform/ includes nothing from src/, tools/ or tests/",
    "platform-cross": "a stand-in includes another stand-in only through its interface headers",
    "no-fakes-in-program": "src/ and the stand-ins' own code include no test double (platform/*/fake/)",
    "below-windows": "qx_link, qx_im and qx_media include nothing from src/Form/",
    "link-no-widgets": "qx_link and qx_im include no widgets (src/CustomControls/)",
    "ui-platform": "qx_ui reaches platform/ only through the listed record and interface headers",
    "kit-interface": "the kit wrapper (src/ZEGO-SDK) includes only the kit's public interface headers",
    "media-floor": "src/getScreen includes nothing from src/AudioVideoFunction; src/MediaCommon neither",
    "no-tests-in-src": "nothing in src/ includes tests/",
    "library-order": "a library of src/ includes only the libraries it is built on",
    "folder-order": "inside a library, a folder includes only folders below it (see FOLDER_ORDER)",
    "gtest-qtest-checks": "a GoogleTest test (or a header it includes) uses no QVERIFY, QCOMPARE, QTRY_*, QFAIL, "
                          "QSKIP or QEXPECT_FAIL: they return from the test, which GoogleTest counts as a pass",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
GTEST_INCLUDE = re.compile(r'^\s*#\s*include\s*(?:<(?:gtest/gtest|gmock/gmock)\.h>|"(?:gtest/gtest|gmock/gmock)\.h")')
QTEST_CHECK = re.compile(r'\b(Q(?:TRY_)?(?:VERIFY|COMPARE)\w*|QFAIL|QSKIP|QEXPECT_FAIL)\s*\(')
# A comment, or a string or character literal (raw strings included): what the
# compiler does not read as code.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^()\\\s]{0,16})\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".cc")


def matches(path, patterns):
    return any(fnmatch.fnmatchcase(path, p) for p in patterns)


def resolve(root, including, name):
    """The tree path (relative to root, with '/') an include names."""
    name = os.path.normpath(name).replace(os.sep, "/")
    first = name.split("/", 1)[0]
    if first in ("platform", "tools", "tests", "src", "bench"):
        return name
    here = os.path.dirname(including)
    for candidate in (here + "/" + name, "src/" + name, "tests/" + name):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if os.path.exists(os.path.join(root, candidate)):
            return candidate
    if first == "support":
        return "tests/" + name
    if "/" in name and (first in SRC_LAYERS or os.path.isdir(os.path.join(root, "src", first))):
        return "src/" + name  # a path into src/ that names no file of this tree
    return None  # generated (ui_*.h), or from outside the tree


def layer_of(path):
    """(layer, part) of a tree path: part is the stand-in or src/ folder."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 1:
        kind = "platform-fake" if len(parts) > 2 and parts[2] == "fake" else "platform"
        return kind, parts[1]
    if parts[0] == "src" and len(parts) > 1:
        return SRC_LAYERS.get(parts[1], "src"), parts[1]
    return parts[0], ""


def folder_step(layer, part):
    """The step of a part in its library's folder order, or None."""
    name = part.rsplit(".", 1)[0] if "." in part else part
    for step, parts in enumerate(FOLDER_ORDER.get(layer, [])):
        if name in parts:
            return step, name
    return None


def order_rules(src, dst):
    """The library and folder order an include from src to dst breaks."""
    (sl, sp), (dl, dp) = layer_of(src), layer_of(dst)
    if not (src.startswith("src/") and dst.startswith("src/")):
        return []
    if sl in LIBRARY_BELOW and dl in LIBRARY_BELOW:
        if sl != dl:
            return [] if dl in LIBRARY_BELOW[sl] else ["library-order"]
        here, there = folder_step(sl, sp), folder_step(dl, dp)
        if here and there and here[1] != there[1] and there[0] >= here[0]:
            return ["folder-order"]
    return []


def broken_rules(src, dst):
    """The rules an include from src to dst breaks."""
    (sl, sp), (dl, dp) = layer_of(src), layer_of(dst)
    broken = []
    if sl in ("platform", "platform-fake"):
        if dst.split("/")[0] in ("src", "tools", "tests"):
            broken.append("platform-no-program")
        elif dl in ("platform", "platform-fake") and dp != sp and not matches(dst, PLATFORM_INTERFACES):
            broken.append("platform-cross")
        if sl == "platform" and dl == "platform-fake":
            broken.append("no-fakes-in-program")
        return broken
    if not src.startswith("src/"):
        return broken
    if dl == "platform-fake":
        broken.append("no-fakes-in-program")
    if dst.startswith("tests/"):
        broken.append("no-tests-in-src")
    if sl in ("qx_link", "qx_im", "qx_media") and dst.startswith("src/Form/"):
        broken.append("below-windows")
    if sl in ("qx_link", "qx_im") and dst.startswith("src/CustomControls/"):
        broken.append("link-no-widgets")
    if sl == "qx_ui" and dl == "platform":
        if not any(fnmatch.fnmatchcase(src, f) and fnmatch.fnmatchcase(dst, h) for f, h, _ in UI_PLATFORM):
            broken.append("ui-platform")
    if sp == "ZEGO-SDK" and dl in ("platform", "platform-fake") and dp == "zegoavkit" \
            and not matches(dst, KIT_INTERFACE):
        broken.append("kit-interface")
    if (sp == "getScreen" and dp == "AudioVideoFunction") or \
            (sp == "MediaCommon" and dp in ("AudioVideoFunction", "getScreen")):
        broken.append("media-floor")
    # The order rules name what the rules above have not already named.
    return broken or order_rules(src, dst)


def sources(root, tops=("src", "platform")):
    for top in tops:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/")


def gtest_files(root):
    """The files under tests/ that a GoogleTest test is built from: those that
    include gtest, those that include them, and all that these include."""
    includes, direct = {}, set()
    for path in sources(root, ("tests",)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        if any(GTEST_INCLUDE.match(line) for line in lines):
            direct.add(path)
        named = (resolve(root, path, m.group(1)) for m in map(INCLUDE.match, lines) if m)
        includes[path] = {d for d in named if d and d.startswith("tests/")}
    marked = set(direct)
    grew = True
    while grew:  # up: a file that includes a test's file is a test's file
        grew = False
        for path, dsts in includes.items():
            if path not in marked and dsts & marked:
                marked.add(path)
                grew = True
    todo = list(marked)
    while todo:  # down: what a test includes is built into the test
        for dst in includes.get(todo.pop(), ()):
            if dst in includes and dst not in marked:
                marked.add(dst)
                todo.append(dst)
    return sorted(marked)


def code_only(text):
    """The text with comments and literals blanked out, line breaks kept, so
    that "http://x" neither hides what follows it nor a literal names a macro."""
    return NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") or " ", text)


def check_gtest(root, out):
    """QtTest's check macros in GoogleTest tests; returns the rules broken."""
    broken = set()
    for path in gtest_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = code_only(f.read())
        for number, line in enumerate(text.split("\n"), 1):
            m = QTEST_CHECK.search(line)
            if m:
                broken.add("gtest-qtest-checks")
                print(f"{path}:{number}: gtest-qtest-checks: uses {m.group(1)} "
                      f"({RULES['gtest-qtest-checks']})", file=out)
    return broken


def check(root, out=sys.stdout):
    """Prints every break; returns the set of rules broken."""
    broken = set()
    used = set()
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                dst = resolve(root, path, m.group(1))
                if dst is None:
                    continue
                for rule in broken_rules(path, dst):
                    allowed = [e for e in EXCEPTIONS if e[0] == path and e[1] == dst and e[2] == rule]
                    if allowed:
                        used.add(allowed[0][:3])
                        continue
                    broken.add(rule)
                    print(f"{path}:{number}: {rule}: includes \"{m.group(1)}\" ({RULES[rule]})", file=out)
    for e in EXCEPTIONS:
        if e[:3] not in used and os.path.exists(os.path.join(root, e[0])):
            print(f"note: the exception {e[0]} -> {e[1]} ({e[2]}) is no longer needed", file=out)
    return broken | check_gtest(root, out)


def self_test():
    """Each rule fires on a made-up tree that breaks it, and only there."""
    cases = [
        ("platform/audio/A.cpp", '"Common/CrossThread.h"', "platform-no-program"),
        ("platform/audio/A.cpp", '"platform/nim/NimClient.h"', "platform-cross"),
        ("platform/nim/fake/F.cpp", '"platform/zegoavkit/LocalKit.h"', "platform-cross"),
        ("platform/audio/A.cpp", '"platform/audio/fake/FakeAudioBackend.h"', "no-fakes-in-program"),
        ("src/Form/W.cpp", '"platform/secrets/fake/MemorySecretStore.h"', "no-fakes-in-program"),
        ("src/IMtool/module/M.cpp", '"Form/MainForm.h"', "below-windows"),
        ("src/getScreen/G.cpp", '"Form/NewWindow.h"', "below-windows"),
        ("src/IMtool/callback/C.cpp", '"CustomControls/BaseTipWidget.h"', "link-no-widgets"),
        ("src/Form/W.cpp", '"platform/nim/ChatRoom.h"', "ui-platform"),
        ("src/Startup.cpp", '"platform/zegoavkit/LocalKit.h"', "ui-platform"),
        ("src/ZEGO-SDK/src/K.cpp", '"platform/zegoavkit/CallbackThread.h"', "kit-interface"),
        ("src/getScreen/G.cpp", '"AudioVideoFunction/ChunkRing.h"', "media-floor"),
        ("src/MediaCommon/M.h", '"getScreen/codeFrame.h"', "media-floor"),
        ("src/Common/C.cpp", '"support/QxTestMain.h"', "no-tests-in-src"),
        ("src/CustomControls/M.h", '"CommunicationWithServer/ClientProtocol.h"', "library-order"),
        ("src/Common/C.cpp", '"IMtool/module/M.h"', "library-order"),
        ("src/Chat/C.cpp", '"Form/FormSession.h"', "folder-order"),
        ("src/ClassroomDialog/D.cpp", '"Form/SystemSettingAudio.h"', "folder-order"),
        ("src/Chat/C.cpp", '"ClassroomDialog/FindMember.h"', "folder-order"),
        ("src/UiShared/U.cpp", '"Chat/ChatHtml.h"', "folder-order"),
        ("src/Common/C.cpp", '"CustomControls/Theme.h"', "folder-order"),
        ("src/CommunicationWithServer/C.cpp", '"ZEGO-SDK/src/CZegoSDKInterface.h"', "library-order"),
    ]
    allowed = [
        ("platform/zegoavkit/RtmpKit.cpp", '"platform/audio/AudioBackend.h"'),
        ("platform/office/fake/FakeConverter.cpp", '"platform/office/SlideConverter.h"'),
        ("src/Form/W.cpp", '"platform/nim/NimTalkDef.h"'),
        ("src/Form/W.cpp", '"platform/os/AccountGuard.h"'),
        ("src/DocumentShare/D.cpp", '"platform/office/SlideConverter.h"'),
        ("src/Startup.cpp", '"platform/zegoavkit/KitRegistry.h"'),
        ("src/ZEGO-SDK/src/K.cpp", '"platform/zegoavkit/ZegoAV.h"'),
        ("src/AudioVideoFunction/V.cpp", '"getScreen/codeFrame.h"'),
        ("src/getScreen/G.cpp", '"MediaCommon/ChunkRing.h"'),
        ("src/CommunicationWithServer/UserSelfLesson.cpp", '"CustomControls/BaseTipWidget.h"'),
        ("src/Form/W.cpp", '"ui_W.h"'),
        ("platform/zegoavkit/RtmpKit.cpp", '"libavformat/avformat.h"'),
        ("src/Chat/C.cpp", '"UiShared/FormSession.h"'),
        ("src/Form/F.cpp", '"Chat/ChatHtml.h"'),
        ("src/Startup.cpp", '"Form/MainForm.h"'),
        ("src/Startup.cpp", '"Startup.h"'),
        ("src/MiniDumper.cpp", '"ExitCodes.h"'),
        ("src/CustomControls/M.h", '"Common/LessonUser.h"'),
        ("src/CommunicationWithServer/C.cpp", '"protocolbuf/Agreement.pb.h"'),
        ("src/AudioVideoFunction/A.cpp", '"ZEGO-SDK/src/CZegoSDKInterface.h"'),
    ]
    failures = 0
    for path, include, rule in cases + [(p, i, None) for p, i in allowed]:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w") as f:
                f.write(f"#include {include}\n")
            with open(os.devnull, "w") as quiet:
                got = check(root, quiet)
        want = {rule} if rule else set()
        if got != want:
            failures += 1
            print(f"FAIL: {path} including {include}: expected {sorted(want)}, got {sorted(got)}")
    # QtTest's checks: in a test, in a fixture header it includes, in a test
    # that has gtest from a support header; not in a QtTest program nor in a
    # comment. Each case: the files, and the break expected (file:line).
    gtest = "#include <gtest/gtest.h>\n"
    gtest_cases = [
        ({"tests/a/T.cpp": gtest + "TEST(A, B) { QVERIFY(true); }\n"}, "tests/a/T.cpp:2"),
        ({"tests/a/T.cpp": gtest + '#include "Fixture.h"\n', "tests/a/Fixture.h": "void f() { QTRY_VERIFY(x); }\n"},
         "tests/a/Fixture.h:1"),
        ({"tests/support/Env.h": gtest,
          "tests/a/T.cpp": '#include "support/Env.h"\n\nQTRY_COMPARE_WITH_TIMEOUT(n, 1, 9);\n'}, "tests/a/T.cpp:3"),
        ({"tests/a/Q.cpp": "#include <QTest>\nvoid T::t() { QCOMPARE(1, 1); }\nQTEST_MAIN(T)\n"}, None),
        ({"tests/a/T.cpp": gtest + "// QTRY_VERIFY(x) would return from the test\n"}, None),
        # gtest included in quotes; a "//" inside a string hides nothing after it.
        ({"tests/a/T.cpp": '#include "gtest/gtest.h"\nTEST(A, B) { QVERIFY(true); }\n'}, "tests/a/T.cpp:2"),
        ({"tests/a/T.cpp": gtest + 'TEST(A, B) { EXPECT_EQ(u, "http://x"); QVERIFY(y); }\n'}, "tests/a/T.cpp:2"),
        # QtTest's other macros that return from the function.
        ({"tests/a/T.cpp": gtest + 'TEST(A, B) { if (!ok) QFAIL("no"); }\n'}, "tests/a/T.cpp:2"),
        ({"tests/a/T.cpp": gtest + 'TEST(A, B) { QSKIP("no camera"); }\n'}, "tests/a/T.cpp:2"),
        ({"tests/a/T.cpp": gtest + 'TEST(A, B) {\n  QEXPECT_FAIL("", "known", Continue);\n}\n'}, "tests/a/T.cpp:3"),
        # Only code counts: not a block comment over lines, nor a literal.
        ({"tests/a/T.cpp": gtest + "/* QFAIL(x)\n   QSKIP(y) */\nTEST(A, B) { QVERIFY(z); }\n"}, "tests/a/T.cpp:4"),
        ({"tests/a/T.cpp": gtest + 'const char *s = "QVERIFY(x) // \\" QSKIP(y)";\nchar c = \'"\';\n'
                           'const char *r = R"(QFAIL(")")";\n'}, None),
    ]
    for files, where in gtest_cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            out = io.StringIO()
            got = check(root, out)
        want = {"gtest-qtest-checks"} if where else set()
        if got != want or (where and not out.getvalue().startswith(where + ": gtest-qtest-checks: ")):
            failures += 1
            print(f"FAIL: {sorted(files)}: expected {where or 'nothing'}, got {out.getvalue().strip() or 'nothing'}")
    # Every folder of a library has its step, or its includes would go unchecked.
    for name, layer in SRC_LAYERS.items():
        if layer in FOLDER_ORDER and not folder_step(layer, name):
            failures += 1
            print(f"FAIL: {name} ({layer}) has no step in FOLDER_ORDER")
    total = len(cases) + len(allowed) + len(gtest_cases)
    print(f"{total - failures} of {total} cases as expected")
    return failures == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    broken = check(args.root)
    if broken:
        print(f"layer check failed: {', '.join(sorted(broken))}")
        return 1
    print("layer check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
