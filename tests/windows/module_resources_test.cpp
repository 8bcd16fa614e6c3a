// The exporter module's file on Windows: its dialog resources are the
// dialogs the exporter's code describes, its version resource carries the
// build's version, the progress window is a real modeless dialog with a
// common-control bar, and only the named entry points are exported.
//
//   module_resources_test.exe QVX.DLE
#include "export/exporter.h"
#include "export/progress.h"
#include "host/interface.h"
#include "platform/unicode.h"
#include "platform/winapi.h"
#include "plugin/dialogs.h"
#include "plugin/plugin.h"

#include "checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using wintest::check;

std::string text(const std::u16string& s) { return platform::toUtf8(s); }

// Reads a DLGTEMPLATEEX as the resource compiler wrote it.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : p_(data), end_(data + size), start_(data) {}
    // Past the end this yields a zeroed value yet still moves on, so nothing is read out of bounds
    // and ok() stays false from then on. Callers can therefore read a run of fields and ask ok()
    // afterwards instead of after each one.
    template <class T>
    T take() {
        T value{};
        if (p_ + sizeof(T) <= end_) std::memcpy(&value, p_, sizeof(T));
        p_ += sizeof(T);
        return value;
    }
    // A terminating zero ends the string and is consumed with it. A string cut off by the end of
    // the data ends as well, since take() then returns zero.
    std::u16string string() {
        std::u16string s;
        for (char16_t c; (c = take<char16_t>()) != 0 && p_ <= end_;) s += c;
        return s;
    }
    // A name or an ordinal; ordinals of the predefined classes become their names.
    std::u16string nameOrOrdinal() {
        // The first 16-bit unit decides the form: 0 means nothing is given, 0xFFFF announces an
        // ordinal in the next unit, and anything else is already the first character of a string.
        char16_t first = take<char16_t>();
        if (first == 0) return {};
        if (first == 0xFFFF) {
            switch (take<char16_t>()) {
            case 0x80: return u"Button";
            case 0x81: return u"Edit";
            case 0x82: return u"Static";
            default: return u"#ordinal";
            }
        }
        // That unit belongs to the string, so it is put back for string() to read. Being non-zero
        // it was really read, which keeps the step back inside the data.
        p_ -= sizeof(char16_t);
        return string();
    }
    // Each control's record begins on a 4-byte boundary counted from the start of the template,
    // not from the previous record: at offset 50 two bytes of padding are skipped to reach 52.
    void alignToDword() {
        while ((p_ - start_) % 4) ++p_;
    }
    bool ok() const { return p_ <= end_; }

private:
    // May run beyond end_ after a short read; that is the mark ok() looks for.
    const BYTE* p_;
    const BYTE* end_;
    const BYTE* start_;
};

// Folds ASCII letters only. Windows compares window class names without regard to case, so a
// difference in case between resource and code is no mismatch.
std::u16string lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// Walks the template strictly in the order its fields are stored, so the fields that are not
// compared must still be taken; leaving one out would shift everything after it.
void compareDialog(HMODULE module, const DialogTemplate& code) {
    const std::string name = "dialog " + std::to_string(code.resourceId);
    HRSRC found = FindResourceW(module, reinterpret_cast<const wchar_t*>(MAKEINTRESOURCEW(code.resourceId)),
                                reinterpret_cast<const wchar_t*>(RT_DIALOG));
    check(found != nullptr, name + " is in the module's resources");
    if (!found) return;
    // The pointer leads into the loaded module itself: there is nothing to free, and it holds only
    // while the module stays loaded.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    Reader r(data, SizeofResource(module, found));
    check(r.take<WORD>() == 1 && r.take<WORD>() == 0xFFFF, name + " is an extended dialog template");
    r.take<DWORD>();  // help id
    const DWORD exStyle = r.take<DWORD>();
    const DWORD style = r.take<DWORD>();
    const WORD count = r.take<WORD>();
    // Declarators of one declaration are initialised from left to right, which gives x, y, cx, cy
    // in stored order. As arguments of one function call the four reads would have no fixed order.
    const short x = r.take<short>(), y = r.take<short>(), cx = r.take<short>(), cy = r.take<short>();
    r.nameOrOrdinal();  // menu
    r.nameOrOrdinal();  // class
    const std::u16string caption = r.string();
    check(style == code.style,
          name + " style " + std::to_string(style) + " vs " + std::to_string(code.style));
    check(exStyle == code.exStyle, name + " extended style");
    check(caption == code.caption, name + " caption " + text(caption));
    check(x == code.x && y == code.y && cx == code.cx && cy == code.cy, name + " place and size");
    // The font block exists only with this style bit. Between the point size and the face name lie
    // the weight (2 bytes), the italic flag and the character set (1 byte each), which are passed
    // over uncompared.
    if (style & DS_SETFONT) {
        const WORD points = r.take<WORD>();
        r.take<WORD>();
        r.take<BYTE>();
        r.take<BYTE>();
        const std::u16string font = r.string();
        check(points == code.pointSize && font == code.font, name + " font " + text(font));
    }
    check(count == code.items.size(), name + " has " + std::to_string(count) + " controls");
    // Stops at the shorter of the two lists, as a difference in count is already reported above,
    // and stops when the data runs out, so a damaged template cannot flood the output with
    // failures.
    for (size_t i = 0; i < count && i < code.items.size() && r.ok(); ++i) {
        const DialogItemTemplate& item = code.items[i];
        const std::string which = name + " control " + std::to_string(item.id);
        r.alignToDword();
        r.take<DWORD>();  // help id
        r.take<DWORD>();  // extended style
        // In the extended format the style follows the help id and extended style; the older
        // format has the style first.
        const DWORD itemStyle = r.take<DWORD>();
        const short ix = r.take<short>(), iy = r.take<short>(), icx = r.take<short>(), icy = r.take<short>();
        const DWORD id = r.take<DWORD>();
        const std::u16string className = r.nameOrOrdinal();
        const std::u16string title = r.nameOrOrdinal();
        const WORD extra = r.take<WORD>();
        // Creation data is skipped byte by byte, so that the next control's alignment starts from
        // the true end of this one.
        for (WORD k = 0; k < extra; ++k) r.take<BYTE>();
        check(int(id) == item.id, which + " id " + std::to_string(id));
        check(lower(className) == lower(item.className), which + " class " + text(className));
        check(title == item.text, which + " text " + text(title));
        check(itemStyle == item.style,
              which + " style " + std::to_string(itemStyle) + " vs " + std::to_string(item.style));
        check(ix == item.x && iy == item.y && icx == item.cx && icy == item.cy, which + " place and size");
    }
}

}  // namespace

// The checks go from the file's resources to its entry points and version and then to a live
// window. A module that fails to load ends the program at once with 1, since the checks after it
// depend on it.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::puts("usage: module_resources_test.exe QVX.DLE");
        // Wrong usage gives 2, which sets it apart from the 1 of a failed check.
        return 2;
    }
    const wchar_t* file = argv[1];

    // The dialogs, from the file's resources.
    HMODULE data = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(data != nullptr, "the module loads as a resource file");
    if (!data) return 1;
    compareDialog(data, optionsDialogTemplate());
    compareDialog(data, aboutDialogTemplate());
    compareDialog(data, progressDialogTemplate());

    // The module loaded for real: its entry ran, and its version is read
    // from its own file the way the exporter reads it for the log.
    HMODULE module = LoadLibraryW(file);
    check(module != nullptr, "the module loads");
    if (!module) return 1;
    for (const char* entry :
         {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion", "CanAutoDefer"})
        check(GetProcAddress(module, entry) != nullptr, std::string("entry point ") + entry);
    // GetProcAddress needs the exact exported spelling, so one internal function is tried both by
    // its plain name and by its mangled C++ name, where 23 is the length of
    // "registerModuleResources".
    check(GetProcAddress(module, "registerModuleResources") == nullptr &&
              GetProcAddress(module, "_Z23registerModuleResourcesP11HINSTANCE__") == nullptr,
          "nothing but the entry points is exported");
    WStr version;
    check(pluginVersionText(module, version), "the module has a version resource");
    const std::string expected = std::to_string(QVX_VERSION_MAJOR) + "." + std::to_string(QVX_VERSION_MINOR) +
                                 "." + std::to_string(QVX_VERSION_PATCH) + "." +
                                 std::to_string(QVX_VERSION_TWEAK);
    check(version.ToUTF8() == expected, "version " + version.ToUTF8() + " vs " + expected);

    // The progress window, made from the resource: a modeless dialog with
    // the bar as a common control, its range the node count.
    hInstance = data;
    Scene scene;
    // Three children and the root make four nodes, the upper limit expected of the bar below.
    for (int i = 0; i < 3; ++i) scene.root()->AddChild(u"node");
    createProgressWindow(hInstance, scene.root());
    check(progressDialog != nullptr && IsWindow(progressDialog), "the progress window exists");
    check(progressBar != nullptr && IsWindow(progressBar), "the progress bar exists");
    // Without both windows the messages below would have no target; the two checks above have then
    // already counted the failure.
    if (progressDialog && progressBar) {
        wchar_t className[64] = {};
        GetClassNameW(progressBar, className, 64);
        check(std::wstring(className) == L"msctls_progress32", "the bar is the common control");
        check(GetParent(progressBar) == progressDialog, "the bar lies in the progress window");
        check(IsWindowVisible(progressDialog), "the progress window is shown");
        // With FALSE, PBM_GETRANGE returns the upper limit of the range; TRUE would ask for the
        // lower one.
        check(SendMessageW(progressBar, PBM_GETRANGE, FALSE, 0) == 4, "the range is the node count");
        stepProgress();
        stepProgress();
        check(SendMessageW(progressBar, PBM_GETPOS, 0, 0) == 2, "each step advances the bar by one");
        setProgressLabel(u"Box001");
        wchar_t label[64] = {};
        GetWindowTextW(GetDlgItem(progressDialog, IDC_PROGRESS_LABEL), label, 64);
        check(std::wstring(label) == L"Box001", "the label shows the node's name");
    }
    // Called whether or not the window came up; both globals must be null afterwards in either
    // case.
    destroyProgressWindow();
    check(progressDialog == nullptr && progressBar == nullptr, "the progress window is gone");

    return wintest::finish();
}
