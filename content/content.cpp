// The fixed frame of the content description and the project header.
#include "content/content.h"

#include "content/document.h"

#include "content/node_export.h"
#include "geometry/numbers.h"
#include "host/interface.h"
#include "package/outside_tools.h"
#include "platform/winapi.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace {

// The factor as a whole number, cut toward zero; a value no int can hold is
// clamped rather than left to undefined conversion.
int wholeScaling(float scale) {
    if (std::isnan(scale)) return 0;
    const double whole = std::trunc(double(scale));
    if (whole >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (whole <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(whole);
}

// The current local time in the runtime's fixed layout, without its newline.
WStr dateText() {
    __time64_t now = _time64(nullptr);
    WStr text(_wctime64(&now));
    if (text.Length() > 0 && text[text.Length() - 1] == u'\n') text = text.Substr(0, text.Length() - 1);
    return text;
}

}  // namespace

namespace {

// The elements of the document by name.
struct ElementCounter : pugi::xml_tree_walker {
    DescriptionCounts counts;
    bool for_each(pugi::xml_node& node) override {
        const std::string_view name = node.name();
        if (name == "template") ++counts.templates;
        else if (name == "instance") ++counts.instances;
        else if (name == "geometry") ++counts.geometries;
        return true;
    }
};

}  // namespace

DescriptionCounts countElements(const ContentDocument& description) {
    ElementCounter counter;
    if (description.doc) description.doc->traverse(counter);
    return counter.counts;
}

ContentState::ContentState() = default;
ContentState::~ContentState() = default;

void createContentSkeleton(ContentBuild build) {
    ContentDocument& e = build.document;
    XmlDocument& doc = *e.doc;
    e.projectElem = appendElement(doc, doc, u"project");
    e.libraryElem = appendElement(doc, e.projectElem, u"library");
    e.designElem = appendElement(doc, e.projectElem, u"design");
    e.texturesElem = appendElement(doc, e.libraryElem, u"textures");
    e.geometriesElem = appendElement(doc, e.libraryElem, u"geometries");
    e.templatesElem = appendElement(doc, e.libraryElem, u"templates");
    if (!build.settings().singleObject) return;

    // The whole scene is one library object; the design places it once.
    ContentState& state = build.state;
    const int templateId = e.takeId();
    e.singleTemplateElem = appendElement(doc, e.templatesElem, u"template");
    setIntAttribute(e.singleTemplateElem, u"id", templateId);
    setTextAttribute(e.singleTemplateElem, u"name", state.baseName);
    state.libraryNames.AddName(state.baseName);
    XmlNode instance = appendElement(doc, e.designElem, u"instance");
    setIntAttribute(instance, u"id", e.takeId());
    setIntAttribute(instance, u"templateid", templateId);
    e.partCounter = 0;
    e.partGeometries.clear();
}

void writeProjectHeader(ContentBuild build) {
    const ContentState& e = build.state;
    XmlNode project = build.document.projectElem;
    if (e.ip && !e.ip->GetCurFileName().isNull())
        setTextAttribute(project, u"maxfile", e.ip->GetCurFileName());
    setTextAttribute(project, u"source", u"3dsmax");
    WStr version;
    if (!pluginVersionText(hInstance, version)) version = u"";
    setTextAttribute(project, u"pluginversion", version);
    setTextAttribute(project, u"date", dateText());
    setIntAttribute(project, u"scaling", wholeScaling(e.unitFactor));
    setIntAttribute(project, u"singleobject", build.settings().singleObject);
}
