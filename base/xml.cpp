// The content description document: building it, and saving it as the tab
// indented text that other tools and people read.
#include "base/xml.h"

#include "host/textfile.h"

#include <new>
#include <string>
#include <string_view>

namespace {

// The declaration as the indenting transform writes it, with the encoding
// named for the UTF-8 bytes that are actually written.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

bool canHoldChildren(XmlNode node) {
    return node.type() == pugi::node_element || node.type() == pugi::node_document;
}

// Sets name to value (UTF-8), keeping the attribute's first position when it
// is already there. Running out of memory must not drop a datum silently.
bool setAttribute(XmlNode element, const MCHAR* name, const char* value) {
    if (element.type() != pugi::node_element || !name || !*name) return false;
    const std::string key = ToUtf8(name);
    pugi::xml_attribute attribute = element.attribute(key.c_str());
    if (!attribute) attribute = element.append_attribute(key.c_str());
    if (!attribute || !attribute.set_value(value)) throw std::bad_alloc();
    return true;
}

// Escapes an attribute value for double quotes. Tabs and line ends become
// character references so that a reader's attribute normalisation gives
// them back; the other control characters, and U+FFFE and U+FFFF, cannot
// appear in an XML 1.0 document in any form, so they are replaced by U+FFFD
// rather than making the whole file unreadable.
void appendEscaped(std::string& out, std::string_view value) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\t': out += "&#9;"; continue;
        case '\n': out += "&#10;"; continue;
        case '\r': out += "&#13;"; continue;
        default: break;
        }
        if (c < 0x20) {
            out += kReplacement;
        } else if (c == 0xEF && i + 2 < value.size() && value[i + 1] == '\xBF' &&
                   (value[i + 2] == '\xBE' || value[i + 2] == '\xBF')) {
            out += kReplacement;
            i += 2;
        } else {
            out += char(c);
        }
    }
}

// One element: a line feed and a tab per level, the start tag, the children
// one level deeper, and for an element with children a line feed, the same
// tabs and the end tag. Only elements are written: the document holds nothing
// else.
void appendElementText(std::string& out, XmlNode element, int depth) {
    out += '\n';
    out.append(size_t(depth), '\t');
    out += '<';
    out += element.name();
    for (pugi::xml_attribute attribute : element.attributes()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        appendEscaped(out, attribute.value());
        out += '"';
    }
    bool hasChildren = false;
    for (XmlNode child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        if (!hasChildren) out += '>';
        hasChildren = true;
        appendElementText(out, child, depth + 1);
    }
    if (!hasChildren) {
        out += "/>";
        return;
    }
    out += '\n';
    out.append(size_t(depth), '\t');
    out += "</";
    out += element.name();
    out += '>';
}

bool writeIndented(const MCHAR* fileName, const XmlDocument& doc) {
    try {
        const std::string text = indentedDocumentText(doc);
        MaxSDK::Util::TextFile::Writer writer;
        if (!writer.Open(fileName, false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1)) return false;
        writer.WriteUtf8(text);
        // Only a completed close means every byte reached the file.
        return writer.Close();
    } catch (...) {
        return false;
    }
}

}  // namespace

// The document is the one parent lies in; a pugixml node makes its own
// children, so the document itself is not needed here.
XmlNode appendElement(XmlDocument&, XmlNode parent, const MCHAR* name) {
    if (!canHoldChildren(parent) || !name || !*name) return XmlNode();
    XmlNode element = parent.append_child(ToUtf8(name).c_str());
    if (!element) throw std::bad_alloc();
    return element;
}

bool setTextAttribute(XmlNode element, const MCHAR* name, const MCHAR* value) {
    return setAttribute(element, name, value ? ToUtf8(value).c_str() : "");
}

bool setIntAttribute(XmlNode element, const MCHAR* name, int value) {
    return setAttribute(element, name, std::to_string(value).c_str());
}

std::string indentedDocumentText(const XmlDocument& doc) {
    std::string text(kDeclaration);
    for (XmlNode element : doc.children())
        if (element.type() == pugi::node_element) appendElementText(text, element, 0);
    return text;
}

bool savePlainDocument(const MCHAR* fileName, const XmlDocument& doc) {
    // pugixml streams the text out piece by piece, so this form needs no
    // copy of the whole document in memory; the file is opened by the same
    // writer as the indented form, which takes the name as it is on every
    // system.
    struct ToTextFile : pugi::xml_writer {
        MaxSDK::Util::TextFile::Writer file;
        bool ok = true;
        void write(const void* data, size_t size) override {
            ok = ok && file.WriteUtf8(std::string_view(static_cast<const char*>(data), size));
        }
    };
    try {
        ToTextFile out;
        if (!out.file.Open(fileName, false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1)) return false;
        doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
        const bool closed = out.file.Close();
        return out.ok && closed;
    } catch (...) {
        return false;
    }
}

bool saveDocument(const MCHAR* fileName, XmlDocument& doc) {
    if (!fileName || !*fileName) return false;
    if (writeIndented(fileName, doc)) return true;
    // The plain form still carries every datum; better than no file at all.
    return savePlainDocument(fileName, doc);
}
