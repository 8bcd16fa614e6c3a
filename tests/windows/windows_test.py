#!/usr/bin/python3
"""The Windows build under Wine, checked against the Linux build.

    tests/windows/windows_test.py [unittest options]

Needs build-windows/ (the cross build) and build/ (the Linux build, the
reference), and runs every Windows program with `wine` in the prefix named
by WINEPREFIX (default: build-windows/wine, which scripts/windows makes). Packages are opened with Python's zipfile; the import tables of the built
files are read with the cross toolchain's objdump, the archive a user installs
from is unpacked with unzip and its sums checked with sha256sum."""
import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIN_BUILD = os.environ.get("QVX_WINDOWS_BUILD", os.path.join(ROOT, "build-windows"))
WIN_BIN = os.path.join(WIN_BUILD, "bin")
WIN_TESTS = os.path.join(WIN_BUILD, "tests")
LINUX_BIN = os.environ.get("QVX_LINUX_BIN", os.path.join(ROOT, "build", "bin"))
EXAMPLE = os.path.join(ROOT, "examples", "living-room.json")
TIMEOUT = 300
OBJDUMP = os.environ.get("QVX_OBJDUMP", "x86_64-w64-mingw32-objdump")

# The DLLs every Windows system has, of those the build's files call.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "shell32.dll", "version.dll",
               "ole32.dll", "comctl32.dll"}
# The host's SDK libraries, loaded by the host before any plug-in.
HOST_SDK = {"maxsdk.dll", "platform.dll"}
# Every program and library the build makes, with what it may import beyond
# the system's DLLs: the compiler's run-time libraries are none of it, and a
# file not named here fails the test until it is.
ALLOWED_IMPORTS = {
    # What a user installs.
    "qvx.dle": HOST_SDK,
    "texsmith.exe": set(),
    "maxzip.exe": set(),
    # The host stand-in, installed as the host's own files.
    "qvxhost.exe": HOST_SDK,
    "maxsdk.dll": {"platform.dll"},
    "platform.dll": set(),
}
# The archive's entries in their order: beside the module in the host's
# plug-in folder, beside the host's program, and the texts.
ARCHIVE_LAYOUT = ["plug-ins/qvx.dle", "plug-ins/texsmith.exe", "plug-ins/about.rtf", "host/maxzip.exe",
                  "INSTALL.txt", "SHA256SUMS"]

# Characters a command interpreter would act on, in names Windows allows.
SHELL_NAME = "a & mkdir pwned & ^x^ %OS% !v! 'q' ; $(id) (p) Stoß 日本"


def win(path):
    """The Windows name of a Linux path: Wine maps / to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(**extra):
    env = dict(os.environ)
    # The build's own prefix, never the user's ~/.wine.
    env.setdefault("WINEPREFIX", os.path.join(WIN_BUILD, "wine"))
    env.setdefault("WINEDEBUG", "-all")
    env["WINEPATH"] = win(WIN_BIN)
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


def wine(program, *args, cwd=None, env=None):
    return subprocess.run(["wine", program, *args], cwd=cwd, env=env or wine_env(), capture_output=True,
                          timeout=TIMEOUT)


def wine_start(program, *args, cwd=None, stderr=subprocess.DEVNULL):
    return subprocess.Popen(["wine", program, *args], cwd=cwd, env=wine_env(), stdout=subprocess.DEVNULL,
                            stderr=stderr)


def reg(*args):
    result = subprocess.run(["wine", "reg", *args], env=wine_env(), capture_output=True, timeout=TIMEOUT)
    return result.returncode


def linux_export(scene, output, *options):
    return subprocess.run([os.path.join(LINUX_BIN, "qvxhost"), "--no-prompt", *options, scene, output],
                          capture_output=True, timeout=TIMEOUT)


def linux_reference(test, folder, scene, *options):
    """The Linux build's package of scene, as folder/linux/room.qvx."""
    os.makedirs(os.path.join(folder.path, "linux"), exist_ok=True)
    output = os.path.join(folder.path, "linux", "room.qvx")
    result = linux_export(scene, output, *options)
    test.assertEqual(result.returncode, 0, result.stderr)
    return output


def entries(package):
    with zipfile.ZipFile(package) as z:
        assert z.testzip() is None, f"{package}: a corrupt entry"
        return {name: z.read(name) for name in z.namelist()}, z.namelist()


def normalised_content(xml):
    """content.xml without what may differ: the date and the folder separator."""
    text = xml.decode("utf-8")
    text = re.sub(r' date="[^"]*"', ' date=""', text)
    return text.replace("\\", "/")


class Folder:
    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="qvx-windows-")
        test.addCleanup(shutil.rmtree, self.path, True)

    def __truediv__(self, name):
        return os.path.join(self.path, name)


class WindowsBuild(unittest.TestCase):
    def assertSamePackage(self, windows, linux):
        win_files, win_order = entries(windows)
        linux_files, linux_order = entries(linux)
        self.assertEqual(win_order, linux_order)
        for name, data in linux_files.items():
            if name == "content.xml":
                self.assertEqual(normalised_content(win_files[name]), normalised_content(data))
            else:
                self.assertEqual(win_files[name], data, f"{name} differs from the Linux build's")

    def assertNothingRan(self, *folders):
        for folder in folders:
            for _, dirs, files in os.walk(folder):
                self.assertFalse([n for n in dirs + files if n.startswith("pwned") or n == "ran"],
                                 f"a name ran a command in {folder}")

    def export(self, scene, output, *options, host=None, cwd=None):
        """Exports scene to output with the Windows host program, which must succeed."""
        result = wine(host or os.path.join(WIN_BIN, "qvxhost.exe"), "--no-prompt", *options, win(scene), win(output),
                      cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)

    def assertProgramPasses(self, program, *args):
        """A Windows test program, run whole; its output tells what failed."""
        result = wine(program, *args)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace")[-4000:])

    def copy_host(self, folder, with_archiver):
        """The Windows programs in a folder of their own, the archiver only when asked."""
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(WIN_BIN):
            if name != "maxzip.exe" or with_archiver:
                shutil.copy2(os.path.join(WIN_BIN, name), folder)
        return os.path.join(folder, "qvxhost.exe")


class ExamplePackage(WindowsBuild):
    def test_both_modes_give_the_linux_package(self):
        for mode in ("--single-object", "--separate-objects"):
            with self.subTest(mode=mode):
                out = Folder(self)
                linux = linux_reference(self, out, EXAMPLE, mode)
                os.makedirs(out / "windows")
                self.export(EXAMPLE, out / "windows/room.qvx", mode)
                self.assertSamePackage(out / "windows/room.qvx", linux)
                with open(out / "windows/room.qvx.log", "rb") as w, open(linux + ".log", "rb") as l:
                    self.assertEqual(w.read(), l.read())
                # The working folder went once the package held everything.
                self.assertEqual(sorted(os.listdir(out / "windows")), ["room.qvx", "room.qvx.log"])

    def test_help_says_model_files_are_read_on_linux(self):
        result = wine(os.path.join(WIN_BIN, "qvxhost.exe"), "--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Linux build", result.stdout)
        self.assertIn(b"JSON scene", result.stdout)


class RegisteredArchiver(WindowsBuild):
    KEY = r"HKLM\SOFTWARE\classes\WinZip"

    def setUp(self):
        self.addCleanup(reg, "delete", self.KEY, "/f")

    def test_the_open_command_of_the_registry_packs(self):
        work = Folder(self)
        host = self.copy_host(work / "host", with_archiver=False)
        archiver_folder = work / SHELL_NAME
        os.makedirs(archiver_folder)
        archiver = os.path.join(archiver_folder, "winzip32.exe")
        shutil.copy2(os.path.join(WIN_BIN, "maxzip.exe"), archiver)
        self.assertEqual(reg("add", self.KEY, "/f"), 0)
        self.assertEqual(reg("add", self.KEY + r"\shell\open\command", "/ve", "/d", f'"{win(archiver)}" "%1"', "/f"),
                         0)
        self.export(EXAMPLE, work / "room.qvx", host=host)
        self.assertSamePackage(work / "room.qvx", linux_reference(self, work, EXAMPLE))
        self.assertNothingRan(work.path)

    def test_without_archiver_or_key_the_files_stay_as_on_linux(self):
        work = Folder(self)
        host = self.copy_host(work / "host", with_archiver=False)
        os.makedirs(work / "windows")
        self.export(EXAMPLE, work / "windows/room.qvx", host=host)
        os.makedirs(work / "app")
        os.makedirs(work / "linux")
        linux = linux_export(EXAMPLE, work / "linux/room.qvx", "--app-dir", work / "app")
        self.assertEqual(linux.returncode, 0)

        def tree(top):
            return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)

        self.assertEqual(tree(work / "windows"), tree(work / "linux"))
        self.assertIn(os.path.join("data", "Floor_geom.obj"), tree(work / "windows"))
        for name in tree(work / "linux"):
            if name.endswith((".obj", ".mtl", ".png", ".tga")):
                with open(os.path.join(work / "windows", name), "rb") as w, \
                        open(os.path.join(work / "linux", name), "rb") as l:
                    self.assertEqual(w.read(), l.read(), name)


class Names(WindowsBuild):
    def test_a_folder_at_the_output_is_left_as_on_linux(self):
        work = Folder(self)
        for side in ("windows", "linux"):
            os.makedirs(work / f"{side}/room.qvx")
        result = wine(os.path.join(WIN_BIN, "qvxhost.exe"), "--no-prompt", win(EXAMPLE),
                      win(work / "windows/room.qvx"))
        linux = linux_export(EXAMPLE, work / "linux/room.qvx")
        self.assertNotEqual(linux.returncode, 0)
        self.assertEqual(result.returncode, linux.returncode, result.stderr)
        self.assertIn(b"is a folder, which is left as it is", result.stderr)
        for side in ("windows", "linux"):
            self.assertEqual(os.listdir(work / f"{side}/room.qvx"), [], side)
            self.assertEqual(os.listdir(work / side), ["room.qvx"], side)

    def test_the_kept_working_folder_is_named_with_backslashes(self):
        work = Folder(self)
        host = self.copy_host(work / "host", with_archiver=False)
        # An archiver that fails: the converter does not take an archiver's arguments.
        shutil.copy2(os.path.join(WIN_BIN, "texsmith.exe"), work / "host/maxzip.exe")
        os.makedirs(work / "out")
        result = wine(host, "--no-prompt", win(EXAMPLE), win(work / "out/room.qvx"))
        self.assertNotEqual(result.returncode, 0, result.stderr)
        with open(work / "out/room.qvx.log", encoding="utf-8") as f:
            log = f.read()
        found = re.search(r"Unpackaged data files can be found in folder: (.*)\n", log)
        self.assertIsNotNone(found, log)
        folder = found.group(1)
        name = folder.rstrip("\\").rsplit("\\", 1)[-1]
        self.assertRegex(name, r"^_qvx-?[0-9]+_$")
        # The output's folder, the working folder's name and its separator: one kind throughout.
        self.assertEqual(folder, win(work / "out") + "\\" + name + "\\")
        self.assertTrue(os.path.isfile(os.path.join(work / "out", name, "content.xml")))


class ShellCharacters(WindowsBuild):
    def test_names_reach_the_tools_whole_and_run_nothing(self):
        work = Folder(self)
        # The scene and its texture in a folder, and under a name, that a
        # command interpreter would act on; the output likewise.
        scene_folder = work / ("scene " + SHELL_NAME)
        os.makedirs(os.path.join(scene_folder, "textures"))
        texture = "wood " + SHELL_NAME + ".tga"
        shutil.copy2(os.path.join(ROOT, "examples", "textures", "wood.tga"),
                     os.path.join(scene_folder, "textures", texture))
        with open(EXAMPLE, encoding="utf-8") as f:
            scene = f.read().replace('"textures/wood.tga"', '"textures/' + texture + '"')
        scene_file = os.path.join(scene_folder, "room.json")
        with open(scene_file, "w", encoding="utf-8") as f:
            f.write(scene)
        out_folder = work / ("out " + SHELL_NAME)
        os.makedirs(out_folder)
        output = os.path.join(out_folder, "room.qvx")

        self.export(scene_file, output, cwd=work.path)
        names = entries(output)[1]
        self.assertIn(texture, names)
        self.assertIn(texture[:-4] + ".png", names)
        self.assertSamePackage(output, linux_reference(self, work, scene_file))
        self.assertNothingRan(work.path, WIN_BIN)


class OptionsDialog(WindowsBuild):
    def drive(self, host_options, mode, *mode_args):
        out = Folder(self)
        os.makedirs(out / "windows")
        output = out / "windows/room.qvx"
        with open(out / "host.err", "wb") as host_err:
            host = wine_start(os.path.join(WIN_BIN, "qvxhost.exe"), *host_options, win(EXAMPLE), win(output),
                              stderr=host_err)
            try:
                driver = wine(os.path.join(WIN_TESTS, "dialog_driver.exe"), mode, *mode_args)
                # A driver that failed leaves a dialog nobody answers.
                try:
                    status = host.wait(timeout=TIMEOUT if driver.returncode == 0 else 10)
                except subprocess.TimeoutExpired:
                    status = None
            finally:
                if host.poll() is None:
                    host.kill()
                    host.wait()
        if driver.returncode != 0:
            # What the host program said tells why no dialog came.
            with open(out / "host.err", "rb") as f:
                driver.stderr += b"\nhost status %r, its errors: " % (status,) + f.read()
        return driver, status, output, out

    def test_the_check_box_and_the_buttons_give_the_mode_and_the_status(self):
        cases = [
            # host option, driver, check box found, left, status, mode of the package
            ([], "ok", "checked", None, 0, "--single-object"),
            ([], "toggle-ok", "checked", "unchecked", 0, "--separate-objects"),
            (["--separate-objects"], "toggle-ok", "unchecked", "checked", 0, "--single-object"),
            (["--separate-objects"], "ok", "unchecked", None, 0, "--separate-objects"),
            ([], "cancel", "checked", None, 3, None),
        ]
        for host_options, mode, found, left, status, package_mode in cases:
            with self.subTest(options=host_options, mode=mode):
                driver, got_status, output, out = self.drive(host_options, mode)
                self.assertEqual(driver.returncode, 0, driver.stderr)
                lines = driver.stdout.decode().split()
                self.assertEqual(lines[1], found)
                if left:
                    self.assertEqual(lines[3], left)
                self.assertEqual(got_status, status)
                if package_mode is None:
                    self.assertFalse(os.path.exists(output))
                    continue
                self.assertSamePackage(output, linux_reference(self, out, EXAMPLE, package_mode))


def rtf_plain_text(rtf):
    """The text of a simple RTF file: its paragraphs, \\'hh characters in code
    page 1252; the font and colour tables and the formatting dropped."""
    rtf = rtf.replace("\r", "").replace("\n", "")  # line ends in the source are not text
    rtf = re.sub(r"\{\\(fonttbl|colortbl)[^{}]*(\{[^{}]*\}[^{}]*)*\}", "", rtf)
    rtf = re.sub(r"\\'([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]).decode("cp1252"), rtf)
    rtf = re.sub(r"\\par(?![a-z]) ?", "\n", rtf)
    rtf = re.sub(r"\\[a-z]+-?\d* ?", "", rtf)  # a control word ends at its first non-letter
    return rtf.replace("{", "").replace("}", "")


class AboutBox(WindowsBuild):
    def test_the_rich_edit_control_shows_the_about_text(self):
        work = Folder(self)
        driver, status, output, _ = OptionsDialog.drive(self, [], "about", win(work / "about.txt"))
        self.assertEqual(driver.returncode, 0, driver.stderr)
        self.assertEqual(status, 3)  # the options dialog was cancelled after the box
        with open(work / "about.txt", encoding="utf-8") as f:
            class_line, shown = f.read().split("\n", 1)
        self.assertEqual(class_line, "class RichEdit20A")
        with open(os.path.join(ROOT, "plugin", "about.rtf"), encoding="cp1252") as f:
            expected = rtf_plain_text(f.read())
        shown = shown.replace("\r\n", "\n").replace("\r", "\n")
        self.assertEqual([l.strip() for l in shown.strip().split("\n")],
                         [l.strip() for l in expected.strip().split("\n")])
        self.assertIn("\u00a9", shown)


def tga_bytes(width, height, pixels, image_type=2, depth=24, descriptor=0x20):
    """A small uncompressed true-colour TGA: its header, then the pixels as given."""
    return bytes([0, 0, image_type, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8,
                  depth, descriptor]) + pixels


GOOD_TGA = tga_bytes(2, 2, bytes([0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255]))
# The same picture run-length coded: two runs of two pixels.
RLE_TGA = tga_bytes(2, 2, bytes([0x81, 0, 0, 255, 0x81, 255, 0, 0]), image_type=10)
EARLIER = b"earlier output"


def make(folder, files):
    """Files (bytes) and folders (None) under folder, by relative name."""
    for name, data in files.items():
        path = os.path.join(folder, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


def left(folder):
    """Every file left under folder with its bytes, and every folder."""
    found = {}
    for top, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(top, d), folder) + "/"] = None
        for f in files:
            with open(os.path.join(top, f), "rb") as data:
                found[os.path.relpath(os.path.join(top, f), folder)] = data.read()
    return found


def message(stream):
    """A tool's message as either system writes it: line ends and separators alike.
    Lines Wine itself writes (a program meeting a server that is just ending
    after the one before) are no part of the tool's message."""
    text = stream.decode("utf-8", errors="replace").replace("\r\n", "\n").replace("\\", "/")
    return re.sub(r"wine client error:\d+: ", "", text)


def zip_entries(data):
    """An archive's entries in order: name, compression method and bytes."""
    import io
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert z.testzip() is None
        return [(i.filename, i.compress_type, z.read(i)) for i in z.infolist()]


class Tools(WindowsBuild):
    """The failure cases of the Linux tool tests, run with both builds in
    folders set up alike: the same exit status, the same message, and the
    same files left with the same bytes (an earlier output among them, which a
    failed run must keep as it was).

    Cases of the Linux tests that cannot exist on Windows: a FIFO or /dev/zero
    listed to the archiver and /proc/self/mem as a file that fails while read
    (Windows has none of these; the device NUL is checked below in their
    place); files and folders made unreadable or read-only by permissions
    (under Wine the superuser passes every permission, and a folder's
    read-only attribute never stopped a write on Windows); and symbolic links.
    """

    def run_both(self, tool, files, args):
        results = []
        for build in ("linux", "windows"):
            work = Folder(self)
            make(work.path, files)
            if build == "linux":
                r = subprocess.run([os.path.join(LINUX_BIN, tool), *args], cwd=work.path, capture_output=True,
                                   timeout=TIMEOUT)
            else:
                r = wine(os.path.join(WIN_BIN, tool), *args, cwd=work.path)
                if r.returncode == results[0][0] and not r.stderr and results[0][1]:
                    # Wine on a busy machine now and then loses the error
                    # stream of a program that ends at once; the run is made
                    # again in a folder set up afresh, and must say it then.
                    work = Folder(self)
                    make(work.path, files)
                    r = wine(os.path.join(WIN_BIN, tool), *args, cwd=work.path)
            results.append((r.returncode, message(r.stderr), message(r.stdout), left(work.path)))
        return results

    def assertSameRun(self, tool, files, args, status):
        (linux_status, linux_err, linux_out, linux_left), (win_status, win_err, win_out, win_left) = \
            self.run_both(tool, files, args)
        self.assertEqual(linux_status, status, linux_err)
        self.assertEqual(win_status, linux_status, win_err)
        self.assertEqual(win_err, linux_err)
        self.assertEqual(win_out, linux_out)
        self.assertEqual(sorted(win_left), sorted(linux_left))
        for name, data in linux_left.items():
            if name.endswith(".qvx") and data and data.startswith(b"PK"):
                # An archive records its files' times and modes, which two
                # runs and two systems do not share: the entries must agree.
                self.assertEqual(zip_entries(win_left[name]), zip_entries(data), name)
            else:
                self.assertEqual(win_left[name], data, f"{name} differs from the Linux build's")
        return win_left

    def test_maxzip_fails_as_on_linux(self):
        common = {"good.obj": b"v 0 0 0\n", "sub/good.obj": b"same name, other folder", "folder.obj": None,
                  "a-folder.qvx": None, "plain-file": b""}
        cases = [
            # label, list file, arguments, exit status
            ("missing listed file", b"good.obj\nmissing.png\n", ["scene.qvx", "@list.txt"], 1),
            ("listed folder", b"good.obj\nfolder.obj\n", ["scene.qvx", "@list.txt"], 1),
            ("same plain name twice", b"good.obj\nsub/good.obj\n", ["scene.qvx", "@list.txt"], 1),
            ("list file missing", None, ["scene.qvx", "@nolist.txt"], 1),
            ("list is a folder", None, ["scene.qvx", "@sub"], 1),
            ("list names nothing", b"\xef\xbb\xbf\r\n", ["scene.qvx", "@list.txt"], 1),
            ("missing output folder", b"good.obj\n", ["no-such-folder/scene.qvx", "@list.txt"], 1),
            ("output folder is a file", b"good.obj\n", ["plain-file/scene.qvx", "@list.txt"], 1),
            ("output is a folder", b"good.obj\n", ["a-folder.qvx", "@list.txt"], 1),
            ("no arguments", b"good.obj\n", [], 2),
            ("no list argument", b"good.obj\n", ["scene.qvx"], 2),
            ("list without @", b"good.obj\n", ["scene.qvx", "list.txt"], 2),
            ("empty list name", b"good.obj\n", ["scene.qvx", "@"], 2),
            ("unknown option", b"good.obj\n", ["-x", "scene.qvx", "@list.txt"], 2),
            ("one argument too many", b"good.obj\n", ["scene.qvx", "@list.txt", "extra"], 2),
            ("help", None, ["--help"], 0),
            ("packs", b"good.obj\n", ["-a", "scene.qvx", "@list.txt"], 0),
            ("replaces an earlier archive", b"sub/good.obj\n", ["scene.qvx", "@list.txt"], 0),
        ]
        for label, listing, args, status in cases:
            for earlier in (False, True):
                with self.subTest(case=label, earlier_output=earlier):
                    files = dict(common)
                    if listing is not None:
                        files["list.txt"] = listing
                    if earlier:
                        files["scene.qvx"] = EARLIER
                    got = self.assertSameRun("maxzip.exe", files, args, status)
                    if earlier and status != 0:
                        self.assertEqual(got["scene.qvx"], EARLIER)

    def test_maxzip_refuses_a_listed_device(self):
        # Windows' own device names, in place of the FIFO and /dev/zero of the
        # Linux tests: none may be read as a file, and the earlier archive stays.
        for device in ("NUL", "CON", "nul.obj"):
            with self.subTest(device=device):
                work = Folder(self)
                make(work.path, {"good.obj": b"v 0 0 0\n", "list.txt": b"good.obj\n" + device.encode() + b"\n",
                                 "scene.qvx": EARLIER})
                r = wine(os.path.join(WIN_BIN, "maxzip.exe"), "scene.qvx", "@list.txt", cwd=work.path)
                if r.returncode == 1 and not r.stderr:  # the error stream Wine can lose, as above
                    r = wine(os.path.join(WIN_BIN, "maxzip.exe"), "scene.qvx", "@list.txt", cwd=work.path)
                self.assertEqual(r.returncode, 1, r.stderr)
                err = message(r.stderr)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(device, err)
                self.assertEqual(sorted(left(work.path)), ["good.obj", "list.txt", "scene.qvx"])
                self.assertEqual(left(work.path)["scene.qvx"], EARLIER)

    def test_texsmith_fails_as_on_linux(self):
        bad = {
            "empty.tga": b"",
            "header_only.tga": GOOD_TGA[:18],
            "short_by_one.tga": GOOD_TGA[:-1],
            "rle_short.tga": RLE_TGA[:-2],
            "text.tga": b"this is a note, not an image\n",
            "no_pixels.tga": GOOD_TGA[:12] + b"\0\0\3\0" + GOOD_TGA[16:],
            "unknown_type.tga": GOOD_TGA[:2] + b"\7" + GOOD_TGA[3:],
            "odd_depth.tga": GOOD_TGA[:16] + b"\x0c" + GOOD_TGA[17:],
        }
        # Each bad file keeps the PNG it had.
        earlier_pngs = {name[:-4] + ".png": EARLIER for name in bad}
        cases = [
            # label, files, arguments, exit status
            ("no arguments", {"a.tga": GOOD_TGA}, [], 2),
            ("one pattern", {"a.tga": GOOD_TGA}, ["*.tga"], 2),
            ("patterns swapped", {"a.tga": GOOD_TGA}, ["*.png", "*.tga"], 2),
            ("file names", {"a.tga": GOOD_TGA}, ["a.tga", "a.png"], 2),
            ("upper-case pattern", {"a.tga": GOOD_TGA}, ["*.TGA", "*.png"], 2),
            ("one argument too many", {"a.tga": GOOD_TGA}, ["*.tga", "*.png", "extra"], 2),
            ("unknown option", {"a.tga": GOOD_TGA}, ["-x"], 2),
            ("help", {}, ["--help"], 0),
            ("nothing to convert", {}, ["*.tga", "*.png"], 0),
            ("converts both codings", {"plain.tga": GOOD_TGA, "rle.tga": RLE_TGA, "stale.png": EARLIER},
             ["*.tga", "*.png"], 0),
            ("every bad file named, the good ones converted",
             {**bad, **earlier_pngs, "good.tga": GOOD_TGA, "zz_good.tga": GOOD_TGA}, ["*.tga", "*.png"], 1),
        ]
        for label, files, args, status in cases:
            with self.subTest(case=label):
                got = self.assertSameRun("texsmith.exe", files, args, status)
                for name in earlier_pngs:
                    if name in files:
                        self.assertEqual(got[name], EARLIER)
                if "good.tga" in files:
                    self.assertTrue(got["good.png"].startswith(b"\x89PNG\r\n\x1a\n"))


def imported_dlls(path):
    """The DLL names in a file's import table, in lower case, as objdump reads them."""
    result = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, f"{OBJDUMP} -p {path}: {result.stderr}"
    return {name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", result.stdout, re.M)}


def pe_time_stamp(data):
    """The time stamp of a PE file's header (the COFF header after the signature)."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[header:header + 4] == b"PE\0\0"
    return struct.unpack_from("<I", data, header + 8)[0]


def build_machine_folders():
    """The folders of this machine that a built file could name: the sources,
    the build, and the prefix the libraries were cross-built in."""
    folders = [ROOT, os.path.abspath(WIN_BUILD), win(ROOT)]
    with open(os.path.join(WIN_BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        folders += re.findall(r"^QVX_WINDOWS_DEPS:\w+=(/.+)$", f.read(), re.M)
    return folders


def assertNoBuildFolder(test, data):
    for folder in build_machine_folders():
        for encoding in ("utf-8", "utf-16-le"):
            test.assertNotIn(folder.encode(encoding), data)


class SelfContainedFiles(WindowsBuild):
    def test_each_file_imports_only_the_system_and_the_host_sdk_and_names_no_build_folder(self):
        built = sorted(n for n in os.listdir(WIN_BIN) if n.lower().endswith((".exe", ".dll", ".dle")))
        # Nothing beside them: no run-time DLL that only this folder would offer.
        self.assertEqual(built, sorted(ALLOWED_IMPORTS))
        for name in built:
            with self.subTest(file=name):
                dlls = imported_dlls(os.path.join(WIN_BIN, name))
                self.assertIn("kernel32.dll", dlls)  # the table was read
                self.assertEqual(dlls - SYSTEM_DLLS - ALLOWED_IMPORTS[name], set())
                # Not even in the debugging information the archive's copies leave out.
                with open(os.path.join(WIN_BIN, name), "rb") as f:
                    assertNoBuildFolder(self, f.read())


def the_archive(test):
    found = glob.glob(os.path.join(WIN_BUILD, "dist", "qvx-*-windows-x64.zip"))
    test.assertEqual(len(found), 1, f"one archive in {WIN_BUILD}/dist (the build makes it): {found}")
    return found[0]


def unpack(test, archive):
    """The archive unpacked by unzip into a folder of its own."""
    folder = Folder(test)
    result = subprocess.run(["unzip", "-q", archive, "-d", folder.path], capture_output=True, timeout=TIMEOUT)
    test.assertEqual(result.returncode, 0, result.stderr)
    return folder


class Archive(WindowsBuild):
    def test_the_files_their_sums_and_nothing_of_the_build_machine(self):
        archive = the_archive(self)
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
        self.assertEqual([i.filename for i in infos], ARCHIVE_LAYOUT)
        # One date for all, and no owner or mode of the build machine.
        self.assertEqual(len({i.date_time for i in infos}), 1)
        self.assertEqual({(i.create_system, i.external_attr) for i in infos}, {(0, 0x20)})
        folder = unpack(self, archive)
        sums = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder.path, capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertEqual(sums.returncode, 0, sums.stdout + sums.stderr)
        self.assertEqual([line.split(": ")[0] for line in sums.stdout.splitlines()], ARCHIVE_LAYOUT[:-1])
        with open(folder / "INSTALL.txt", "rb") as f:
            install = f.read()
        self.assertNotIn(b"\n", install.replace(b"\r\n", b""))  # Windows line ends throughout
        for name in ARCHIVE_LAYOUT[:-2]:
            self.assertIn(os.path.basename(name).encode(), install)
        for name in ARCHIVE_LAYOUT:
            with self.subTest(file=name):
                with open(folder / name, "rb") as f:
                    data = f.read()
                assertNoBuildFolder(self, data)
                if name.endswith((".dle", ".exe")):
                    self.assertEqual(pe_time_stamp(data), int(os.environ.get("SOURCE_DATE_EPOCH", "0")))
                    dlls = imported_dlls(folder / name)
                    self.assertIn("kernel32.dll", dlls)
                    self.assertEqual(dlls - SYSTEM_DLLS - ALLOWED_IMPORTS[os.path.basename(name)], set())


class InstalledFromTheArchive(WindowsBuild):
    """The archive alone, installed as a user installs it into a fresh prefix:
    the module and what lies beside it in a plug-in folder, the archiver in
    the host's folder beside the host's own files, and the host started from
    a third folder with nothing on PATH but the system's folders."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="qvx-installed-")
        cls.env = {k: v for k, v in os.environ.items() if k not in ("WINEPATH", "DISPLAY", "WAYLAND_DISPLAY")}
        cls.env.update(WINEPREFIX=os.path.join(cls.top, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        try:
            # As scripts/windows makes its prefix: the services are started by
            # a program whose output goes nowhere, or they would hold the
            # output pipes of the first program the test reads.
            quiet = dict(env=cls.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            subprocess.run(["wineboot", "-i"], **quiet)
            subprocess.run(["wineserver", "-w"], **quiet)
            subprocess.run(["wineserver", "-p"], **quiet)
            subprocess.run(["wine", "reg", "query", r"HKCU\Software\Wine"], **quiet, check=True)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        shutil.rmtree(cls.top, True)

    def run_wine(self, *args, cwd):
        return subprocess.run(["wine", *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT)

    def test_the_bundled_example_exports_as_on_linux(self):
        drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        host_folder = os.path.join(drive, "Quorvix Host")
        plugins = os.path.join(host_folder, "plugins")
        third = os.path.join(drive, "users", "Public", "work")
        for folder in (plugins, third):
            os.makedirs(folder, exist_ok=True)
        # The host's own files, as the host's installer would lay them out.
        for name in ("qvxhost.exe", "maxsdk.dll", "platform.dll"):
            shutil.copy2(os.path.join(WIN_BIN, name), host_folder)
        unpacked = unpack(self, the_archive(self))
        for name in ARCHIVE_LAYOUT:
            place = {"plug-ins": plugins, "host": host_folder}.get(name.split("/")[0])
            if place:
                shutil.copy2(unpacked / name, place)

        path = self.run_wine("cmd", "/c", "echo %PATH%", cwd=third)
        self.assertEqual(path.returncode, 0, path.stderr)
        self.assertTrue(all(p.lower().startswith(r"c:\windows") for p in path.stdout.decode().strip().split(";")),
                        path.stdout)

        for mode in ("--single-object", "--separate-objects"):
            with self.subTest(mode=mode):
                out = Folder(self)
                linux = linux_reference(self, out, EXAMPLE, mode)
                output = os.path.join(drive, "out" + mode, "room.qvx")
                os.makedirs(os.path.dirname(output))
                result = self.run_wine(r"C:\Quorvix Host\qvxhost.exe", "--no-prompt", "--plugin",
                                       r"C:\Quorvix Host\plugins\qvx.dle", mode, win(EXAMPLE),
                                       "C:\\out" + mode + r"\room.qvx", cwd=third)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertSamePackage(output, linux)
                self.assertEqual(sorted(os.listdir(os.path.dirname(output))), ["room.qvx", "room.qvx.log"])
        # Nothing was written where the host was started from.
        self.assertEqual(os.listdir(third), [])


class ExporterUnitTests(WindowsBuild):
    """The exporter's own GoogleTest programs, cross-built, each run whole."""

    def test_every_program_passes(self):
        folder = os.path.join(WIN_TESTS, "unit")
        programs = sorted(n for n in os.listdir(folder) if n.startswith("test_") and n.endswith(".exe"))
        self.assertTrue(programs, f"no test programs in {folder}")
        for name in programs:
            with self.subTest(program=name):
                self.assertProgramPasses(os.path.join(folder, name), "--gtest_brief=1")


class PlatformPrograms(WindowsBuild):
    """The Windows test programs that check the platform seam from inside."""

    def test_run_program_passes_every_argument_whole(self):
        scratch = Folder(self)
        self.assertProgramPasses(os.path.join(WIN_TESTS, "run_program_test.exe"),
                                 win(os.path.join(WIN_TESTS, "argv_echo.exe")), win(scratch.path))

    def test_module_resources_match_the_code(self):
        self.assertProgramPasses(os.path.join(WIN_TESTS, "module_resources_test.exe"),
                                 win(os.path.join(WIN_BIN, "qvx.dle")))


if __name__ == "__main__":
    unittest.main()
