// The content description document in memory, and the thin layer every
// subsystem builds and saves it through.
#pragma once

#include "host/strclass.h"

#include <pugixml.hpp>

#include <memory>
#include <unordered_map>

// The document; elements are handles into it, valid while it lives.
using XmlDocument = pugi::xml_document;
using XmlNode = pugi::xml_node;

// The content description of one export: the document, its frame elements
// and the running id every element with an "id" takes, so that ids are
// unique in the document and start at 1. The owner releases the element
// handles and the document before the XML component they live in.
struct ContentDocument {
    std::unique_ptr<XmlDocument> doc;
    XmlNode projectElem;
    XmlNode libraryElem;
    XmlNode designElem;
    XmlNode texturesElem;
    XmlNode geometriesElem;
    XmlNode templatesElem;
    XmlNode singleTemplateElem;
    int nextId = 0;
    int partCounter = 0;  // behind the part names "<base>_part<n>"
    // The parts' "geometry" elements by id: a geometry record keeps only the
    // id of the part it owns, and its components are appended here.
    std::unordered_map<int, XmlNode> partGeometries;

    // Takes the next element id.
    int takeId() { return nextId++; }
};

// A new element `name` appended as the last child of parent. A null parent
// gives a null element (and setting attributes on it does nothing).
XmlNode appendElement(XmlDocument& doc, XmlNode parent, const MCHAR* name);
// Sets the attribute, keeping its first position when it is set again.
bool setTextAttribute(XmlNode element, const MCHAR* name, const MCHAR* value);
bool setIntAttribute(XmlNode element, const MCHAR* name, int value);

// Writes the document to the file as indented UTF-8 text: the declaration,
// then every element on its own line indented by one tab per level, no final
// line feed. Falls back to a plain save when the indented text cannot be
// written; false only when neither could be written.
bool saveDocument(const MCHAR* fileName, XmlDocument& doc);
// What saveDocument falls back on: the same document in pugixml's own
// layout; false when the file could not be written in full.
bool savePlainDocument(const MCHAR* fileName, const XmlDocument& doc);
// The indented text saveDocument writes, for callers that want it in memory.
std::string indentedDocumentText(const XmlDocument& doc);
