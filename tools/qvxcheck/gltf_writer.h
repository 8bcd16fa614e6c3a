// A package's design as one binary glTF file (.glb), for the tools of 3D
// pipelines that read glTF and not packages.
//
// The design is the one the checker places (checker.h): the writer is told
// each placed element by the checker's own walk and takes each element's
// transform from the package's placement rule (placement.h), so a glTF
// reader lands every vertex where the checker does. The layout:
//
// - one root node, named after the package, turning the package's z-up
//   frame into glTF's y-up one;
// - below it one node per placed instance or component, nested as in the
//   package, named as the element (an instance without a name by its
//   template), its id (and an instance's template) in "extras";
// - one mesh per geometry file, used by every node that shows that file;
//   one primitive per material group of the OBJ;
// - one material per material of an MTL file: the diffuse colour (Kd) and
//   opacity (d) as the base colour, the emission (Ke), the diffuse map
//   (map_Kd) as the base-colour texture. PNG and JPEG files are embedded as
//   they are, TGA files converted to PNG.
#pragma once

#include "tools/qvxcheck/checker.h"
#include "tools/qvxcheck/package_files.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qvxcheck {

// Builds the node tree while the checker walks the design.
class GltfDesign : public DesignVisitor {
public:
    // rootName: the name of the root node and of the scene.
    explicit GltfDesign(std::string rootName);

    void enter(const DesignElement& element) override;
    void leave() override;

    struct Node {
        DesignElement element;
        std::vector<std::size_t> children;  // indexes into nodes()
    };
    // The root's children are the design's instances; nodes()[0] is the root.
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::string& rootName() const { return rootName_; }

private:
    std::string rootName_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> open_;
};

struct GltfCounts {
    std::size_t nodes = 0, meshes = 0, materials = 0, images = 0, triangles = 0;
};

// The .glb file of a valid package's design, read from the package's files.
// Empty, with error set to one line, when a file cannot be read again or a
// texture is neither PNG, JPEG nor a TGA file that converts.
std::string gltfBytes(PackageFiles& package, const GltfDesign& design, const std::string& generator,
                      GltfCounts& counts, std::string& error);

}  // namespace qvxcheck
