/*
 * Checks a package's content.xml against the files that come with it and gathers what it finds in
 * one CheckResult: problems in words, a summary and, when asked for, a scene. checkPackage opens
 * the package, tells its damaged files and hands the text to a Checker, which goes over the parsed
 * document in passes. The early passes fill maps of ids, geometry files and placements; the walk
 * of the design then follows instances into templates and places corners from those maps. The
 * passes therefore depend on their order, and the walk skips quietly what the earlier ones have
 * told.
 */
#include "tools/qvxcheck/checker.h"

#include "tools/qvxcheck/geometry_files.h"
#include "tools/qvxcheck/package_files.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace qvxcheck {

namespace {

// The design may nest library objects, but a package the exporter writes
// nests three deep at most (design instance, part instance, component).
// The limits keep a hostile package from exhausting the stack or the time.
constexpr int kMaxNesting = 64;
// Placing is bounded: a design that fans out without end (ten instances of
// a template of ten instances of ...) is cut off and told, not followed for
// ever. The exporter's designs stay far below: one element per node, and 300
// copies of a million triangles are 10^9 corners.
constexpr std::uint64_t kMaxElementsWalked = 10'000'000;
constexpr std::uint64_t kMaxPointsPlaced = 2'000'000'000;

// Empty text counts as blank too, so position="" is treated like position="  ".
bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The text goes in unchanged, so an empty or padded value shows in a message: an empty one comes
// out as a bare pair of quotes.
std::string inQuotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// A whole number as the exporter writes ids: decimal digits, no sign, above 0.
std::optional<int> parseId(std::string_view text) {
    int value = 0;
    // from_chars would take a minus sign, so the first character has to be a digit.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12a" fails because end stops at the a, a number too large for int fails through ec, and "0"
    // fails the last test. Leading zeros pass: "007" and "7" are the same id.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// Every element below root, in document order; iterative, so a deeply
// nested file cannot exhaust the stack.
std::vector<pugi::xml_node> elementsBelow(pugi::xml_node root, std::string_view name = {}) {
    std::vector<pugi::xml_node> found;
    // The root itself is not among the results, and a null root gives an empty list.
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element && (name.empty() || name == node.name())) found.push_back(node);
        // Children come before siblings. With a root holding a (which holds b and c) and d, the
        // walk finds a, b, c, then climbs from c to a and steps on to d.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) node = node.parent();
        // Back at the root the walk is over; stepping to its next sibling would leave the subtree.
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return found;
}

// Made for one run() over one document. It refers to the package and the result without owning
// them, so both must outlive it, and the node handles in its maps point into document_, which must
// stay loaded as long as they are used.
class Checker {
public:
    Checker(PackageFiles& package, std::string contentText, std::set<std::string> damaged,
            CheckResult& result, const CheckOptions& options)
        : package_(package),
          text_(std::move(contentText)),
          damaged_(std::move(damaged)),
          result_(result),
          visitor_(options.visitor),
          keepScene_(options.keepScene) {}

    // Order matters here: collectIds comes before anything that looks up an id, listTemplates
    // creates the scene that placing and reportMissingFiles write to, checkGeometries reads the
    // files that placeDesign places, and reportMissingFiles waits until all names have been
    // gathered. keepGeometries empties the geometry map and so comes last.
    void run() {
        // load_buffer parses a copy of its own, which leaves text_ as it was for lineOf to count
        // lines in.
        pugi::xml_parse_result parsed = document_.load_buffer(text_.data(), text_.size());
        if (!parsed) {
            problem("content.xml: not well-formed XML at line " + std::to_string(lineOf(parsed.offset)) +
                    ": " + parsed.description());
            return;
        }
        // A wrong top element ends the run before a scene is made, even when one was asked for. A
        // missing library or design does not: pugixml's null nodes have no children, so the later
        // loops simply find nothing.
        if (!checkFrame()) return;
        collectIds();
        readMode();
        countElements();
        if (keepScene_) listTemplates();
        checkTextures();
        checkGeometries();
        // Counts distinct file names, not geometry elements, and includes names whose file is
        // missing or unreadable, since geometryFile makes an entry for those too.
        result_.summary.geometries = geometries_.size();
        checkTemplates();
        checkInstances();
        placeDesign();
        reportMissingFiles();
        if (keepScene_) keepGeometries();
    }

private:
    // --- messages ---------------------------------------------------------

    void problem(std::string line) { result_.problems.push_back(std::move(line)); }

    // The line of a byte offset, from an index of line starts made once, so
    // that a file with many faulty elements is not counted through for each.
    std::size_t lineOf(std::ptrdiff_t offset) {
        // An empty index means it has not been built; the 0 pushed first keeps it from being built
        // again even for an empty text.
        if (lineStarts_.empty()) {
            lineStarts_.push_back(0);
            for (std::size_t i = 0; i < text_.size(); ++i)
                if (text_[i] == '\n') lineStarts_.push_back(i + 1);
        }
        // A negative offset, which pugixml gives when it does not know the position, is taken as
        // the start of the text.
        std::size_t at = offset < 0 ? 0 : static_cast<std::size_t>(offset);
        return static_cast<std::size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) -
                                        lineStarts_.begin());
    }

    // An element as messages name it: its kind and id, or its kind and line
    // when it has no usable id.
    std::string describe(pugi::xml_node element) {
        if (auto id = parseId(element.attribute("id").value()); id && element.attribute("id"))
            return std::string(element.name()) + " " + std::to_string(*id);
        return std::string(element.name()) + " at line " + std::to_string(lineOf(element.offset_debug()));
    }

    // A file named by something; the same missing file named many times is
    // reported once, with the first that named it.
    void fileNamed(const std::string& name, const std::string& namer) {
        if (!isPlainFileName(name)) {
            // The key joins name and namer, so one namer is told once for a name, while another
            // namer of the same name gets its own message.
            if (refusedNames_.insert(name + '\n' + namer).second)
                problem("file " + inQuotes(name) + ", named by " + namer + ", is not a plain file name");
            return;
        }
        if (package_.has(name)) return;
        auto& namers = missing_[name];
        // missing_ sorts by name, so the order of first naming is kept apart, for the messages to
        // follow.
        if (namers.empty()) missingOrder_.push_back(name);
        // Each naming adds an entry: a file named by a texture and then by two mtl statements is
        // told as named by that texture "and 2 more".
        namers.push_back(namer);
    }

    void reportMissingFiles() {
        // The scene exists by now, because listTemplates made it under the same keepScene_.
        if (keepScene_) result_.scene->missingFiles = missingOrder_;
        for (const std::string& name : missingOrder_) {
            const auto& namers = missing_[name];
            std::string by = namers.front();
            if (namers.size() > 1) by += " and " + std::to_string(namers.size() - 1) + " more";
            problem("file " + name + ", named by " + by + ", is not in the package");
        }
    }

    // --- structure ----------------------------------------------------------

    bool checkFrame() {
        project_ = document_.document_element();
        // An empty document has a null top element, whose name is "", so it is told here as well.
        if (std::string_view(project_.name()) != "project") {
            problem("content.xml: the top element is " + inQuotes(project_.name()) + ", not \"project\"");
            return false;
        }
        library_ = project_.child("library");
        design_ = project_.child("design");
        if (!library_) problem("content.xml: project has no library");
        if (!design_) problem("content.xml: project has no design");
        // The lists are looked for only when there is a library; without one, the single message
        // about the library stands for all three.
        for (const char* list : {"textures", "geometries", "templates"})
            if (library_ && !library_.child(list))
                problem(std::string("content.xml: library has no ") + list);
        return true;
    }

    // Works in two steps, since a duplicate shows only once all ids are grouped. An id carried
    // twice is left out of elementById_, so what refers to it is told as well: if a texture and a
    // template both carry 5, templateid 5 "names no template".
    void collectIds() {
        static const std::set<std::string_view> carriers = {"texture", "geometry", "component", "template",
                                                            "instance"};
        std::map<int, std::vector<pugi::xml_node>> byId;
        for (pugi::xml_node element : elementsBelow(project_)) {
            pugi::xml_attribute id = element.attribute("id");
            if (!id) {
                // Only the carriers must have an id, but an element of another kind that has one
                // is grouped too and can clash with them.
                if (carriers.count(element.name())) problem(describe(element) + ": no id");
                continue;
            }
            auto value = parseId(id.value());
            if (!value) {
                problem(describe(element) + ": id " + inQuotes(id.value()) +
                        " is not a whole number above 0");
                continue;
            }
            byId[*value].push_back(element);
        }
        for (auto& [id, elements] : byId) {
            if (elements.size() == 1) {
                elementById_[id] = elements.front();
                continue;
            }
            std::string kinds;
            for (pugi::xml_node e : elements) kinds += (kinds.empty() ? "" : ", ") + std::string(e.name());
            problem("id " + std::to_string(id) + " is carried by " + std::to_string(elements.size()) +
                    " elements: " + kinds);
        }
    }

    void readMode() {
        pugi::xml_attribute single = project_.attribute("singleobject");
        // A missing attribute reads as "", which matches neither mode; single then tells it apart
        // from one that is there but empty. In both cases the mode stays unset.
        std::string_view value = single.value();
        if (value == "1") result_.summary.mode = "single object";
        else if (value == "0") result_.summary.mode = "separate objects";
        else if (!single) problem("project: no singleobject");
        else problem("project: singleobject " + inQuotes(value) + " is neither 0 nor 1");
    }

    // Counts elements as they are written, at any depth: a template placed ten times counts once
    // here, while its triangles count ten times in placeFile.
    void countElements() {
        Summary& s = result_.summary;
        for (pugi::xml_node element : elementsBelow(project_)) {
            std::string_view name = element.name();
            s.templates += name == "template";
            s.instances += name == "instance";
            s.components += name == "component";
            s.textures += name == "texture";
        }
    }

    // A reference attribute ("templateid", "geometryid") that must name an
    // element of the given kind; the element, or none with the problem told.
    pugi::xml_node resolve(pugi::xml_node element, const char* attribute, std::string_view kind) {
        pugi::xml_attribute reference = element.attribute(attribute);
        // An absent attribute reads as empty text and is told as not being a number.
        auto id = parseId(reference.value());
        if (!id) {
            problem(describe(element) + ": " + attribute + " " + inQuotes(reference.value()) +
                    " is not a whole number above 0");
            return {};
        }
        auto found = elementById_.find(*id);
        // One message covers three cases: nothing carries the id, several elements do, or its
        // element is of another kind.
        if (found == elementById_.end() || std::string_view(found->second.name()) != kind) {
            problem(describe(element) + ": " + attribute + " " + std::to_string(*id) + " names no " +
                    std::string(kind));
            return {};
        }
        return found->second;
    }

    // --- files --------------------------------------------------------------

    void checkTextures() {
        // Without a library or a textures list this loop has nothing to go over; checkFrame has
        // told that.
        for (pugi::xml_node texture : library_.child("textures").children("texture")) {
            pugi::xml_attribute file = texture.attribute("file");
            if (!file) problem(describe(texture) + ": no file");
            else fileNamed(file.value(), describe(texture));
        }
    }

    // A file that is there but cannot be read; a damaged one is told already.
    void unreadable(const std::string& name, const std::string& error) {
        if (!damaged_.count(name)) problem(name + ": cannot be read: " + error);
    }

    // Checks a geometry file the first time anything names it: its material
    // libraries and their textures, then Assimp's reading of it. The
    // geometry is kept for placing; none when it cannot be read.
    const ObjGeometry* geometryFile(const std::string& name, const std::string& namer) {
        // Comes before the lookup, so that each namer of a missing file is counted even when the
        // name is known already.
        fileNamed(name, namer);
        auto known = geometries_.find(name);
        if (known != geometries_.end()) return known->second.get();
        // The empty entry is made before anything can fail. If reading fails it stays null, and
        // the next namer gets that null back instead of a second attempt and a second message.
        std::unique_ptr<ObjGeometry>& slot = geometries_[name];
        if (!isPlainFileName(name) || !package_.has(name)) return nullptr;

        std::string error;
        auto objText = package_.read(name, error);
        if (!objText) {
            unreadable(name, error);
            return nullptr;
        }
        for (const std::string& library : materialLibraries(*objText)) {
            fileNamed(library, "mtllib in " + name);
            // The naming is noted for each OBJ file, but a library shared by several is read once.
            // It is marked before it is read, so a failure is not told twice either.
            if (!checkedLibraries_.insert(library).second) continue;
            if (!isPlainFileName(library) || !package_.has(library)) continue;
            auto mtlText = package_.read(library, error);
            if (!mtlText) {
                unreadable(library, error);
                continue;
            }
            for (const TextureReference& texture : textureReferences(*mtlText))
                fileNamed(texture.name, texture.statement + " in " + library);
        }
        // Comes after the material libraries, so that their missing textures are told even when
        // the OBJ itself cannot be read.
        auto geometry = readObj(package_, name, *objText, error, keepScene_);
        if (!geometry) {
            problem(name + ": not readable as OBJ: " + error);
            return nullptr;
        }
        slot = std::make_unique<ObjGeometry>(std::move(*geometry));
        return slot.get();
    }

    // A geometry may have a file, components or both, and placeTemplate places both.
    void checkGeometries() {
        for (pugi::xml_node geometry : library_.child("geometries").children("geometry")) {
            pugi::xml_attribute file = geometry.attribute("file");
            bool hasComponents = static_cast<bool>(geometry.child("component"));
            if (!file && !hasComponents)
                problem(describe(geometry) + ": names no file and holds no component");
            if (file) geometryFile(file.value(), describe(geometry));
            for (pugi::xml_node component : geometry.children("component")) {
                pugi::xml_attribute componentFile = component.attribute("file");
                if (!componentFile) problem(describe(component) + ": no file");
                else geometryFile(componentFile.value(), describe(component));
                // Called for its messages: this tells faulty placements even in components that
                // the design does not place.
                placementOf(component);
            }
        }
    }

    void checkTemplates() {
        for (pugi::xml_node templ : library_.child("templates").children("template")) {
            // With a geometryid a template needs no instances; it may still have them, and
            // placeTemplate then places both.
            if (templ.attribute("geometryid")) resolve(templ, "geometryid", "geometry");
            else if (!templ.child("instance")) problem(describe(templ) + ": no geometryid and no instance");
        }
    }

    void checkInstances() {
        // Goes over the whole project, so instances inside templates are checked along with those
        // of the design.
        for (pugi::xml_node element : elementsBelow(project_, "instance")) {
            if (!element.attribute("templateid")) problem(describe(element) + ": no templateid");
            else resolve(element, "templateid", "template");
            placementOf(element);
        }
    }

    // --- placement ------------------------------------------------------------

    // The parsed placement of an instance or component, told once when its
    // attributes are not well-formed numbers (none then).
    const Placement* placementOf(pugi::xml_node element) {
        auto known = placements_.find(element);
        if (known != placements_.end()) return known->second ? &*known->second : nullptr;
        // The entry starts out empty and stays so after a fault, which makes later calls return
        // null without telling it again. The pointers returned stay valid as entries are added,
        // since a std::map does not move its elements.
        auto& slot = placements_[element];
        bool ok = true;
        Placement unused;
        pugi::xml_attribute position = element.attribute("position");
        // Each attribute is tried alone, with blank text for the other, so that a message names
        // the one at fault and an element with two faults gets two messages.
        pugi::xml_attribute axisAngle = element.attribute("axisangle");
        // An attribute that is there but blank is no more three numbers than
        // any other text; parsePlacement reads blank texts as absent.
        if (position && (isBlank(position.value()) || !parsePlacement(position.value(), "", unused))) {
            problem(describe(element) + ": position " + inQuotes(position.value()) + " is not three numbers");
            ok = false;
        }
        if (axisAngle && (isBlank(axisAngle.value()) || !parsePlacement("", axisAngle.value(), unused))) {
            problem(describe(element) + ": axisangle " + inQuotes(axisAngle.value()) +
                    " is not a non-zero axis and an angle (four numbers)");
            ok = false;
        }
        Placement placement;
        if (ok && parsePlacement(position.value(), axisAngle.value(), placement)) slot = placement;
        return slot ? &*slot : nullptr;
    }

    // chain and path are shared by the whole walk. placeInstance takes off what it put on, so both
    // are empty again before the next top instance; -1 says that there is no parent.
    void placeDesign() {
        std::vector<Placement> chain;  // innermost first, built from the outside in
        std::vector<pugi::xml_node> path;
        for (pugi::xml_node instance : design_.children("instance")) placeInstance(instance, chain, path, -1);
    }

    // --- the scene, for a program that draws it --------------------------------

    void listTemplates() {
        result_.scene.emplace();
        for (pugi::xml_node templ : library_.child("templates").children("template")) {
            // Taken before the push_back, so the size is the index the new entry is about to get:
            // 0 for the first template.
            templateIndex_[templ] = result_.scene->templates.size();
            result_.scene->templates.push_back({describe(templ), templ.attribute("name").value()});
        }
    }

    // Records a placed element (its world map from the chain, innermost
    // first); its index among the scene's elements, or -1 when no scene is
    // kept.
    std::ptrdiff_t placed(pugi::xml_node element, std::string label, std::ptrdiff_t parent,
                          const std::vector<Placement>& chain) {
        if (!keepScene_) return -1;
        auto& elements = result_.scene->elements;
        // The world matrix is worked out now because the chain changes as the walk goes on.
        // Callers fill in the file and the template afterwards through the index, which stays good
        // as more elements are added. A parent is recorded before its children, so its index is
        // the lower one.
        elements.push_back({describe(element),
                            std::move(label),
                            parent,
                            -1,
                            placementMatrix(std::span<const Placement>(chain)),
                            {}});
        return static_cast<std::ptrdiff_t>(elements.size()) - 1;
    }

    // Moves the geometries out instead of copying them, leaving out names that could not be read,
    // so the scene may hold fewer than the summary counts. Nothing can be placed after this.
    void keepGeometries() {
        for (auto& [name, geometry] : geometries_)
            if (geometry) result_.scene->geometries.emplace(name, std::move(*geometry));
        geometries_.clear();
    }

    // Counts the work of placing; false, told once, when the design takes
    // more than the limits.
    bool step(std::uint64_t elements, std::uint64_t points) {
        // Once cut off, each later call fails at once, so the rest of the walk goes down no
        // further.
        if (cutOff_) return false;
        // Added before the test, so whatever crosses a limit is not placed itself. An instance
        // counts one element and each file placed for it one more: 5,000,000 instances of a
        // one-file template reach 10,000,000 and pass, and the next is refused.
        elementsWalked_ += elements;
        pointsPlaced_ += points;
        if (elementsWalked_ <= kMaxElementsWalked && pointsPlaced_ <= kMaxPointsPlaced) return true;
        cutOff_ = true;
        problem("the design places more than " + std::to_string(kMaxElementsWalked) + " elements or " +
                std::to_string(kMaxPointsPlaced) +
                " corners; the summary counts only what was placed before");
        return false;
    }

    // Places one instance with all that its template holds. outer carries the placements around
    // it, innermost first, path the templates now open, and parent its parent's index in the scene
    // or -1. Whatever is added to outer and path is removed before the normal end, and the early
    // returns come before anything is added.
    void placeInstance(pugi::xml_node instance, std::vector<Placement>& outer,
                       std::vector<pugi::xml_node>& path, std::ptrdiff_t parent) {
        if (!step(1, 0)) return;
        const Placement* placement = placementOf(instance);
        auto id = parseId(instance.attribute("templateid").value());
        // Looked up here and not through resolve, which would repeat its message each time the
        // instance is placed.
        auto found = id ? elementById_.find(*id) : elementById_.end();
        if (!placement || found == elementById_.end() || std::string_view(found->second.name()) != "template")
            return;  // told by the checks above
        pugi::xml_node templ = found->second;
        // Only templates still open count, so placing one twice side by side is no cycle. If A
        // holds B and B holds an instance of A, the walk stops at that inner instance. This test
        // comes before the depth limit, so such a loop is told as a cycle.
        if (std::find(path.begin(), path.end(), templ) != path.end()) {
            if (reportedCycles_.insert(templ).second)
                problem(describe(templ) + ": places itself through " + describe(instance));
            return;
        }
        // path holds the templates already open, so 64 levels are entered and the 65th is refused.
        // It is told once for the whole run.
        if (static_cast<int>(path.size()) >= kMaxNesting) {
            if (!reportedDepth_)
                problem(describe(instance) + ": nested more than " + std::to_string(kMaxNesting) + " deep");
            reportedDepth_ = true;
            return;
        }
        outer.insert(outer.begin(), *placement);
        path.push_back(templ);
        pugi::xml_attribute name = instance.attribute("name");
        // An instance's own name wins even when it is empty; the template's is used when there is
        // no name attribute.
        std::ptrdiff_t index =
            placed(instance, name ? name.value() : templ.attribute("name").value(), parent, outer);
        // The lookup can miss, because elementById_ finds a template anywhere in the project while
        // listTemplates lists those in the library's templates.
        if (auto known = templateIndex_.find(templ); index >= 0 && known != templateIndex_.end())
            result_.scene->elements[index].templateIndex = static_cast<std::ptrdiff_t>(known->second);
        if (visitor_) {
            DesignElement element;
            // 0 stands for no usable id; parseId does not accept it, so it cannot be mistaken for
            // a real one.
            element.id = parseId(instance.attribute("id").value()).value_or(0);
            element.templateName = templ.attribute("name").value();
            element.name =
                instance.attribute("name") ? instance.attribute("name").value() : element.templateName;
            // The visitor gets the element's own placement, relative to what encloses it, and has
            // to combine them itself between enter and leave; the scene's elements carry world
            // matrices instead.
            element.placement = *placement;
            if (pugi::xml_node geometry = geometryOf(templ))
                element.geometryFile = geometry.attribute("file").value();
            visitor_->enter(element);
        }
        placeTemplate(templ, outer, path, index);
        // Nothing returns between enter and here, so the calls stay paired and nested.
        if (visitor_) visitor_->leave();
        path.pop_back();
        outer.erase(outer.begin());
    }

    // The geometry a template's geometryid names; none when it names none.
    pugi::xml_node geometryOf(pugi::xml_node templ) {
        // Quiet where resolve would tell: it is asked again for each placement, and checkTemplates
        // has told a bad geometryid in the library's templates.
        auto id = parseId(templ.attribute("geometryid").value());
        if (!id) return {};
        auto found = elementById_.find(*id);
        if (found == elementById_.end() || std::string_view(found->second.name()) != "geometry") return {};
        return found->second;
    }

    void placeTemplate(pugi::xml_node templ, std::vector<Placement>& outer, std::vector<pugi::xml_node>& path,
                       std::ptrdiff_t index) {
        if (pugi::xml_node geometry = geometryOf(templ)) {
            if (pugi::xml_attribute file = geometry.attribute("file")) {
                placeFile(file.value(), outer);
                // Set whether or not the file could be read, so a user of the scene must expect
                // names that have no geometry there.
                if (index >= 0) result_.scene->elements[index].file = file.value();
            }
            for (pugi::xml_node component : geometry.children("component")) {
                const Placement* own = placementOf(component);
                // A component without a usable placement or a file is left out, and the others are
                // still placed.
                if (!own || !component.attribute("file")) continue;
                // The component's placement goes in front as the innermost and comes off again
                // below, before the next component and the nested instances, which must not
                // inherit it.
                outer.insert(outer.begin(), *own);
                if (index >= 0) {
                    // An index of 0 or more means the scene is kept, so part is a real index here
                    // and not -1.
                    std::ptrdiff_t part =
                        placed(component, component.attribute("name").value(), index, outer);
                    result_.scene->elements[part].file = component.attribute("file").value();
                }
                if (visitor_) {
                    DesignElement element;
                    element.kind = DesignElement::Kind::Component;
                    element.id = parseId(component.attribute("id").value()).value_or(0);
                    element.name = component.attribute("name").value();
                    element.placement = *own;
                    element.geometryFile = component.attribute("file").value();
                    visitor_->enter(element);
                }
                placeFile(component.attribute("file").value(), outer);
                if (visitor_) visitor_->leave();
                outer.erase(outer.begin());
            }
        }
        for (pugi::xml_node instance : templ.children("instance"))
            placeInstance(instance, outer, path, index);
    }

    void placeFile(const std::string& name, const std::vector<Placement>& chain) {
        // find, unlike [], adds no entry for an unknown name.
        auto known = geometries_.find(name);
        if (known == geometries_.end() || !known->second) return;  // missing or unreadable, told
        const ObjGeometry& geometry = *known->second;
        // All the file's corners are charged before the first is placed, so a file is placed whole
        // or not at all.
        if (!step(1, geometry.points.size())) return;
        if (geometry.points.empty()) return;  // all faces hidden: nothing to show
        // Added for each placement: a file of 12 triangles placed three times adds 36.
        result_.summary.triangles += geometry.triangles;
        for (const Vec3& point : geometry.points) {
            Vec3 world = placePoint(std::span<const Placement>(chain), point);
            // The box starts as the first corner itself, since starting from zeros would draw the
            // origin in: x values 5 and 9 give 5 to 9, not 0 to 9.
            if (!result_.summary.bounds) {
                result_.summary.bounds = Bounds{world, world};
                continue;
            }
            Bounds& b = *result_.summary.bounds;
            b.min = {std::min(b.min.x, world.x), std::min(b.min.y, world.y), std::min(b.min.z, world.z)};
            b.max = {std::max(b.max.x, world.x), std::max(b.max.y, world.y), std::max(b.max.z, world.z)};
        }
    }

    PackageFiles& package_;
    std::string text_;
    std::set<std::string> damaged_;
    CheckResult& result_;
    DesignVisitor* visitor_;
    pugi::xml_document document_;
    pugi::xml_node project_, library_, design_;
    // Holds the ids carried by exactly one element.
    std::map<int, pugi::xml_node> elementById_;
    // By file name; a null entry is a file that was named but gave no geometry.
    std::map<std::string, std::unique_ptr<ObjGeometry>> geometries_;
    std::set<std::string> checkedLibraries_;
    // An empty entry is a placement whose fault has been told.
    std::map<pugi::xml_node, std::optional<Placement>> placements_;
    std::map<std::string, std::vector<std::string>> missing_;
    std::vector<std::string> missingOrder_;
    std::vector<std::size_t> lineStarts_;
    std::set<std::string> refusedNames_;
    std::set<pugi::xml_node> reportedCycles_;
    bool reportedDepth_ = false;
    // Totals over the whole walk, not per top instance.
    std::uint64_t elementsWalked_ = 0, pointsPlaced_ = 0;
    bool cutOff_ = false;
    bool keepScene_;
    std::map<pugi::xml_node, std::size_t> templateIndex_;
};

}  // namespace

CheckResult checkPackage(const std::filesystem::path& path, const CheckOptions& options) {
    CheckResult result;
    result.summary.package = path.string();
    std::string error;
    std::unique_ptr<PackageFiles> package = PackageFiles::open(path, error, &result.unreadable);
    if (!package) {
        result.problems.push_back(error);
        return result;
    }
    result.summary.kind = package->kind() == PackageFiles::Kind::Zip ? "zip" : "folder";
    // The names told here go to the Checker too, so that failing to read such a file later does
    // not tell it a second time.
    std::set<std::string> damaged;
    for (const PackageFiles::Damage& damage : package->verifyAll()) {
        result.problems.push_back(damage.name + ": damaged in the zip: " + damage.reason);
        damaged.insert(damage.name);
    }
    auto text = package->contentDescription(error);
    if (!text) {
        // Without its content description there is nothing more to check, and the result goes back
        // with the damage found so far.
        if (!damaged.count(kContentName)) result.problems.push_back(error);  // else told
        return result;
    }
    // The Checker lives for this statement and writes straight into result, which is why result is
    // returned after it.
    Checker(*package, std::move(*text), std::move(damaged), result, options).run();
    return result;
}

}  // namespace qvxcheck
