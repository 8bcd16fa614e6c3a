// The document layer: an XML document in memory, the calls its elements are
// made with, and saving it. content/ alone builds the content description
// with it (content/document.h); the driver saves what content/ built.
#pragma once

#include "host/strclass.h"

#include <pugixml.hpp>

#include <string>

// The document; elements are handles into it, valid while it lives.
using XmlDocument = pugi::xml_document;
using XmlNode = pugi::xml_node;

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
