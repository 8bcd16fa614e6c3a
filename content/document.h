// The content description of one export in memory: the document layer's
// document with the frame elements and ids that content/ builds it with.
// Only content/ appends elements to it; the driver makes and saves it.
#pragma once

#include "base/xml.h"

#include <memory>
#include <unordered_map>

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

// The description's templates, instances and geometries (parts' included),
// for the export's report.
struct DescriptionCounts {
    long long templates = 0, instances = 0, geometries = 0;
};
DescriptionCounts countElements(const ContentDocument& description);
