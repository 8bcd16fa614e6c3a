// The registry stand-in: keys and values read from a file in the text form of
// registry exports, answered through the system's key and value calls.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// An open key holds its path and no values. Each query looks the path up afresh, so a handle stays
// usable when another file is loaded, and then answers from the new contents.
struct RegistryKey {
    std::u16string path;  // folded to lower case, from the root's name on
};

namespace {

constexpr LONG ERROR_INVALID_DATA = 13;

RegistryKey localMachine{u"hkey_local_machine"};

// Only quoted texts keep their contents. A dword or hex value is checked for form and then
// recorded with isText false, which is enough to tell a value of another type from a missing one.
struct Value {
    bool isText = false;
    std::u16string text;
};

struct Registry {
    std::set<std::u16string> keys;  // every key that exists, parents included
    std::map<std::u16string, std::map<std::u16string, Value>> values;  // "" names the default
};

Registry& registry() {
    static Registry current;
    return current;
}

// The handles that may be dereferenced. The predefined root is in the set from the start;
// RegOpenKeyExW adds to it and RegCloseKey takes away.
std::set<const RegistryKey*>& openKeys() {
    static std::set<const RegistryKey*> keys{&localMachine};
    return keys;
}

// Written in lower case because they are compared with folded paths. These roots exist even when
// no file is loaded.
const std::u16string kRoots[] = {u"hkey_local_machine", u"hkey_current_user", u"hkey_classes_root",
                                 u"hkey_users", u"hkey_current_config"};

// Key and value names compare without regard to the case of letters.
std::u16string fold(std::u16string_view s) { return platform::asciiLower(s); }

// The key below root that subKey names, or nothing for a bad handle.
std::optional<std::u16string> keyPath(HKEY root, LPCWSTR subKey) {
    // Membership is tested on the pointer value alone, so a handle outside the set is refused
    // without being read.
    if (!openKeys().count(root)) return std::nullopt;
    std::u16string path = root->path;
    // A null or empty subKey means root itself. Below HKEY_LOCAL_MACHINE, "Software\Foo\" becomes
    // "hkey_local_machine\software\foo", the same form that sectionPath stores.
    std::u16string sub = subKey ? fold(subKey) : u"";
    while (!sub.empty() && sub.back() == u'\\') sub.pop_back();
    if (!sub.empty()) path += u"\\" + sub;
    return path;
}

bool keyExists(const std::u16string& path) {
    for (const auto& root : kRoots)
        if (path == root) return true;
    return registry().keys.count(path) > 0;
}

// ---------------------------------------------------------------- the file

struct ParseError {
    std::string reason;
};

std::u16string decode(const std::string& bytes) {
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
        // The editor's own exports are UTF-16 little-endian.
        std::u16string text;
        // Low byte first: 41 00 becomes 0x0041. An odd byte at the end has no partner and is
        // dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
        return text;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return platform::fromUtf8(bytes.substr(3));
    return platform::fromUtf8(bytes);
}

// Takes both LF and CRLF endings. The text after the last newline counts as a line even when
// empty, so "a\r\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
std::vector<std::u16string> splitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trim(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// A quoted text starting at s[pos] (the opening quote); pos ends past the closing one.
std::u16string quoted(const std::u16string& s, size_t& pos) {
    std::u16string out;
    for (++pos; pos < s.size(); ++pos) {
        char16_t c = s[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\') {
            // A backslash as the last character has nothing to escape, so the text is reported as
            // not closed.
            if (pos + 1 >= s.size()) break;
            char16_t next = s[++pos];
            if (next != u'\\' && next != u'"')
                throw ParseError{"unknown escape \\" + platform::toUtf8(std::u16string(1, next)) +
                                 " in a quoted text (write \\\\ for a backslash)"};
            out.push_back(next);
            continue;
        }
        out.push_back(c);
    }
    throw ParseError{"a quoted text is not closed"};
}

bool isHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The bytes of a hex value: pairs of hex digits separated by commas.
void checkHexBytes(const std::u16string& list) {
    // Checks the form only and keeps no bytes. An empty list passes, and so does a comma at the
    // end, as in "01,"; "01,,02" fails because the second comma stands where a digit pair must
    // begin.
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && isBlank(list[pos])) ++pos;
        if (pos == list.size()) break;
        if (pos + 1 >= list.size() || !isHex(list[pos]) || !isHex(list[pos + 1]))
            throw ParseError{"a hex value must be bytes of two hex digits separated by commas"};
        pos += 2;
        while (pos < list.size() && isBlank(list[pos])) ++pos;
        if (pos < list.size() && list[pos] != u',')
            throw ParseError{"a hex value must be bytes of two hex digits separated by commas"};
        // Steps over the comma, or one past the end after the last pair, which the loop condition
        // also takes as finished.
        ++pos;
    }
}

// Expects a trimmed line that begins with [. The result is folded and has no backslash at its end,
// as keyPath builds its paths, so the two can be compared directly.
std::u16string sectionPath(const std::u16string& line) {
    if (line.back() != u']') throw ParseError{"a key line must end with ]"};
    std::u16string name = line.substr(1, line.size() - 2);
    if (!name.empty() && name[0] == u'-') throw ParseError{"deleting keys is not supported"};
    while (!name.empty() && name.back() == u'\\') name.pop_back();
    std::u16string path = fold(name);
    // Without a backslash, find gives npos and the whole path is taken as the root.
    std::u16string root = path.substr(0, path.find(u'\\'));
    bool known = false;
    for (const auto& r : kRoots) known = known || root == r;
    if (!known)
        throw ParseError{"unknown root key \"" + platform::toUtf8(name.substr(0, root.size())) + "\""};
    if (path.find(u"\\\\") != std::u16string::npos) throw ParseError{"a key name has an empty part"};
    return path;
}

// Reads one value line; a hex value that goes on to the next line returns true.
bool valueLine(const std::u16string& line, std::map<std::u16string, Value>& values, std::u16string& hexData) {
    size_t pos = 0;
    std::u16string name;
    // The name stays empty for @, and the empty name is where RegQueryValueW looks for the default
    // value.
    if (line[0] == u'@') pos = 1;
    else name = fold(quoted(line, pos));
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != u'=') throw ParseError{"a value needs = after its name"};
    ++pos;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    std::u16string rest = line.substr(pos);
    Value value;
    if (!rest.empty() && rest[0] == u'"') {
        // Counts within rest, not line: quoted leaves it just past the closing quote, so that
        // whatever follows can be checked.
        size_t end = 0;
        value = {true, quoted(rest, end)};
        if (!trim(rest.substr(end)).empty()) throw ParseError{"unexpected text after a quoted value"};
    } else if (rest.rfind(u"dword:", 0) == 0) {
        // The digits are checked and then dropped; value keeps isText false.
        std::u16string digits = trim(rest.substr(6));
        if (digits.empty() || digits.size() > 8)
            throw ParseError{"a dword value must be one to eight hex digits"};
        for (char16_t c : digits)
            if (!isHex(c)) throw ParseError{"a dword value must be one to eight hex digits"};
    } else if (rest.rfind(u"hex", 0) == 0) {
        size_t colon = rest.find(u':');
        // The part between "hex" and the colon: "hex(2):00" has its colon at 6, so kind is "(2)",
        // while plain "hex:" gives an empty kind.
        std::u16string kind = rest.substr(3, colon == std::u16string::npos ? 0 : colon - 3);
        if (colon == std::u16string::npos || (!kind.empty() && (kind.front() != u'(' || kind.back() != u')')))
            throw ParseError{"a hex value must read hex:... or hex(N):..."};
        // Stored before the bytes are checked, since a continued value is finished by parse, which
        // no longer knows its name. If the check fails, the exception discards the whole result.
        values[name] = value;
        hexData = trim(rest.substr(colon + 1));
        // The backslash only marks the continuation and must go before the lines are joined:
        // "hex:01,\" followed by "02" is checked as "01,02".
        if (!hexData.empty() && hexData.back() == u'\\') {
            hexData.pop_back();
            return true;
        }
        checkHexBytes(hexData);
        return false;
    } else if (rest == u"-") {
        throw ParseError{"deleting values is not supported"};
    } else {
        throw ParseError{"a value must be a quoted text, dword:... or hex:..."};
    }
    values[name] = value;
    return false;
}

// Works line by line with three pieces of state: the current key's values, whether a hex value is
// still open, and the hex digits gathered so far. Everything goes into a local Registry, so an
// error leaves nothing half loaded.
Registry parse(const std::u16string& text) {
    std::vector<std::u16string> lines = splitLines(text);
    std::u16string header = lines.empty() ? u"" : trim(lines[0]);
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4")
        throw ParseError{
            "1: not a registry file (the first line must be \"Windows Registry Editor "
            "Version 5.00\" or \"REGEDIT4\")"};
    Registry result;
    // Points into result.values; inserting further keys into a std::map does not move its
    // elements, so the pointer stays good.
    std::map<std::u16string, Value>* values = nullptr;
    bool continued = false;
    std::u16string hexData;
    for (size_t i = 1; i < lines.size(); ++i) {
        try {
            std::u16string line = trim(lines[i]);
            if (continued) {
                // An open hex value claims the line before any other test. An empty line has no
                // backslash and therefore ends the value.
                continued = !line.empty() && line.back() == u'\\';
                if (continued) line.pop_back();
                hexData += line;
                if (!continued) checkHexBytes(hexData);
                continue;
            }
            if (line.empty() || line[0] == u';') continue;
            if (line[0] == u'[') {
                std::u16string path = sectionPath(line);
                // Enters the parents first, so they can be opened without a section of their own:
                // "hkey_local_machine\a\b" adds "hkey_local_machine" and "hkey_local_machine\a"
                // before the full path.
                for (size_t cut = path.find(u'\\'); cut != std::u16string::npos;
                     cut = path.find(u'\\', cut + 1))
                    result.keys.insert(path.substr(0, cut));
                result.keys.insert(path);
                // A key that appears twice gets one merged set of values, in which a later value
                // replaces an earlier one of the same name.
                values = &result.values[path];
            } else if (line[0] == u'@' || line[0] == u'"') {
                if (!values) throw ParseError{"a value before the first key"};
                continued = valueLine(line, *values, hexData);
            } else {
                throw ParseError{"expected a [key], a value or a ; comment"};
            }
        } catch (const ParseError& e) {
            // Puts the line number, counted from 1, before the reason; LoadRegistryFile adds the
            // path, giving "path:3: reason".
            throw ParseError{std::to_string(i + 1) + ": " + e.reason};
        }
    }
    // Reached when the very last line ends in a backslash; after a final newline, the empty last
    // line would have closed the value.
    if (continued) throw ParseError{std::to_string(lines.size()) + ": a hex value is not finished"};
    return result;
}

// Appends to bytes, which may hold part of the file when a read error makes the result false.
bool readBytes(const std::string& path, std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[16 * 1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &localMachine;

bool LoadRegistryFile(const std::u16string& path, std::u16string* error) {
    // An empty path unloads everything; open handles remain registered.
    if (path.empty()) {
        registry() = Registry{};
        return true;
    }
    std::string bytes;
    if (!readBytes(platform::toUtf8(path), bytes)) {
        if (error) *error = path + u": cannot read the registry file";
        return false;
    }
    try {
        // A bad file leaves the registry as it was.
        registry() = parse(decode(bytes));
    } catch (const ParseError& e) {
        if (error) *error = path + u":" + platform::fromUtf8(e.reason);
        return false;
    }
    return true;
}

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, DWORD, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto path = keyPath(root, subKey);
    if (!path) return ERROR_INVALID_HANDLE;
    if (!keyExists(*path)) return ERROR_FILE_NOT_FOUND;
    // The caller owns the handle until RegCloseKey. The path is stored in full, so the new key can
    // serve as root for further calls.
    auto* key = new RegistryKey{*path};
    openKeys().insert(key);
    *result = key;
    return ERROR_SUCCESS;
}

// Sizes are in bytes and include the terminator. A null value asks for the size alone; otherwise
// size gives the room on entry and the bytes needed on return.
LONG RegQueryValueW(HKEY root, LPCWSTR subKey, LPWSTR value, LONG* size) {
    auto path = keyPath(root, subKey);
    if (!path) return ERROR_INVALID_HANDLE;
    if (!keyExists(*path)) return ERROR_FILE_NOT_FOUND;
    if (value && !size) return ERROR_INVALID_PARAMETER;
    // A key without a default value reads as the empty text.
    std::u16string text;
    auto key = registry().values.find(*path);
    if (key != registry().values.end()) {
        auto found = key->second.find(u"");
        if (found != key->second.end()) {
            // A default value that is a dword or hex is an error, not an empty text.
            if (!found->second.isText) return ERROR_INVALID_DATA;
            text = found->second.text;
        }
    }
    // "abc" needs (3 + 1) * 2 = 8 bytes.
    const LONG needed = LONG((text.size() + 1) * sizeof(WCHAR));
    if (!value) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is written to value when it is too small; the caller can retry with the size
    // reported.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    text.copy(value, text.size());
    // The copy above adds no terminator of its own.
    value[text.size()] = 0;
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // The predefined key is a static object that stays open, so it must never reach the delete
    // below.
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    // Taken out of the set before it is freed, so that later calls do not find a dead pointer
    // there; an unknown handle is refused without being touched.
    if (!openKeys().erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}
