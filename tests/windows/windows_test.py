#!/usr/bin/python3
"""The Windows build under Wine, checked against the Linux build.

    tests/windows/windows_test.py [unittest options]

Needs build-windows/ (the cross build) and build/ (the Linux build, the
reference), and runs every Windows program with `wine` in the prefix named
by WINEPREFIX (default: build-windows/wine, which scripts/windows makes). Packages are opened with Python's zipfile."""
import os
import re
import shutil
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


def wine_start(program, *args, cwd=None):
    return subprocess.Popen(["wine", program, *args], cwd=cwd, env=wine_env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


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
                result = wine(os.path.join(WIN_BIN, "qvxhost.exe"), "--no-prompt", mode, win(EXAMPLE),
                              win(out / "windows/room.qvx"))
                self.assertEqual(result.returncode, 0, result.stderr)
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
        result = wine(host, "--no-prompt", win(EXAMPLE), win(work / "room.qvx"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertSamePackage(work / "room.qvx", linux_reference(self, work, EXAMPLE))
        self.assertNothingRan(work.path)

    def test_without_archiver_or_key_the_files_stay_as_on_linux(self):
        work = Folder(self)
        host = self.copy_host(work / "host", with_archiver=False)
        os.makedirs(work / "windows")
        result = wine(host, "--no-prompt", win(EXAMPLE), win(work / "windows/room.qvx"))
        self.assertEqual(result.returncode, 0, result.stderr)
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

        result = wine(os.path.join(WIN_BIN, "qvxhost.exe"), "--no-prompt", win(scene_file), win(output),
                      cwd=work.path)
        self.assertEqual(result.returncode, 0, result.stderr)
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
        host = wine_start(os.path.join(WIN_BIN, "qvxhost.exe"), *host_options, win(EXAMPLE), win(output))
        try:
            driver = wine(os.path.join(WIN_TESTS, "dialog_driver.exe"), mode, *mode_args)
            # A driver that failed leaves a dialog nobody answers.
            status = host.wait(timeout=TIMEOUT if driver.returncode == 0 else 10)
        finally:
            if host.poll() is None:
                host.kill()
                host.wait()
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


class Tools(WindowsBuild):
    """The failure cases of the Linux tool tests, run with both builds in
    folders set up alike: the same exit status, and the same files left."""

    def run_both(self, tool, setup, args):
        results = []
        for build in ("linux", "windows"):
            work = Folder(self)
            setup(work.path)
            if build == "linux":
                r = subprocess.run([os.path.join(LINUX_BIN, tool), *args], cwd=work.path, capture_output=True)
            else:
                r = wine(os.path.join(WIN_BIN, tool), *args, cwd=work.path)
            results.append((r.returncode, sorted(os.listdir(work.path)), r.stderr))
        return results

    def test_maxzip_fails_as_on_linux(self):
        def files(listing):
            def setup(folder):
                os.makedirs(os.path.join(folder, "folder.obj"))
                os.makedirs(os.path.join(folder, "sub"))
                os.makedirs(os.path.join(folder, "a-folder.qvx"))
                for name in ("good.obj", os.path.join("sub", "good.obj")):
                    with open(os.path.join(folder, name), "w") as f:
                        f.write("v 0 0 0\n")
                if listing is not None:
                    with open(os.path.join(folder, "list.txt"), "wb") as f:
                        f.write(listing)
            return setup

        cases = [
            ("missing listed file", b"good.obj\nmissing.png\n", ["scene.qvx", "@list.txt"]),
            ("listed folder", b"good.obj\nfolder.obj\n", ["scene.qvx", "@list.txt"]),
            ("same plain name twice", b"good.obj\nsub/good.obj\n", ["scene.qvx", "@list.txt"]),
            ("list file missing", None, ["scene.qvx", "@nolist.txt"]),
            ("list names nothing", b"\xef\xbb\xbf\r\n", ["scene.qvx", "@list.txt"]),
            ("missing output folder", b"good.obj\n", ["no-such-folder/scene.qvx", "@list.txt"]),
            ("output is a folder", b"good.obj\n", ["a-folder.qvx", "@list.txt"]),
            ("no list argument", b"good.obj\n", ["scene.qvx"]),
            ("packs", b"good.obj\n", ["-a", "scene.qvx", "@list.txt"]),
        ]
        for name, listing, args in cases:
            with self.subTest(case=name):
                (linux_status, linux_files, _), (status, files_left, stderr) = self.run_both(
                    "maxzip.exe", files(listing), args)
                self.assertEqual(status, linux_status, stderr)
                self.assertEqual(files_left, linux_files)

    def test_texsmith_fails_as_on_linux(self):
        def with_files(contents):
            def setup(folder):
                for name, data in contents.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
            return setup

        with open(os.path.join(ROOT, "examples", "textures", "wood.tga"), "rb") as f:
            wood = f.read()
        cases = [
            ("wrong arguments", {}, ["*.png", "*.tga"]),
            ("no arguments", {}, []),
            ("nothing to convert", {}, ["*.tga", "*.png"]),
            ("not a TGA", {"bad.tga": b"not an image"}, ["*.tga", "*.png"]),
            ("cut short", {"short.tga": wood[:40]}, ["*.tga", "*.png"]),
            ("one good, one bad", {"wood.tga": wood, "bad.tga": b"\0" * 18}, ["*.tga", "*.png"]),
        ]
        for name, contents, args in cases:
            with self.subTest(case=name):
                (linux_status, linux_files, _), (status, files_left, stderr) = self.run_both(
                    "texsmith.exe", with_files(contents), args)
                self.assertEqual(status, linux_status, stderr)
                self.assertEqual(files_left, linux_files)


class ExporterUnitTests(WindowsBuild):
    """The exporter's own GoogleTest programs, cross-built, each run whole."""

    def test_every_program_passes(self):
        folder = os.path.join(WIN_TESTS, "unit")
        programs = sorted(n for n in os.listdir(folder) if n.startswith("test_") and n.endswith(".exe"))
        self.assertTrue(programs, f"no test programs in {folder}")
        for name in programs:
            with self.subTest(program=name):
                result = wine(os.path.join(folder, name), "--gtest_brief=1")
                self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace")[-4000:])


class PlatformPrograms(WindowsBuild):
    """The Windows test programs that check the platform seam from inside."""

    def test_run_program_passes_every_argument_whole(self):
        scratch = Folder(self)
        result = wine(os.path.join(WIN_TESTS, "run_program_test.exe"), win(os.path.join(WIN_TESTS, "argv_echo.exe")),
                      win(scratch.path))
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def test_module_resources_match_the_code(self):
        result = wine(os.path.join(WIN_TESTS, "module_resources_test.exe"), win(os.path.join(WIN_BIN, "qvx.dle")))
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
