// The scene files of many objects the benchmarks read: distinct boxes shown
// by nodes in turn, as the host program's scene reader takes them.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// A closed box of 12 triangles with texture coordinates, its size given.
inline std::string boxJson(double x, double y, double z) {
    char text[1024];
    // The twelve arguments fill the corners in order, bottom four then top four, so they must
    // change together with the vertex list. Bottom and top share smoothing group 1 and the four
    // sides group 2, which keeps the rims hard. Each tfaces entry belongs to the face at the same
    // position.
    std::snprintf(
        text, sizeof text,
        R"({"kind": "mesh", "mesh": {"vertices": [[0,0,0],[%g,0,0],[%g,%g,0],[0,%g,0],[0,0,%g],[%g,0,%g],[%g,%g,%g],[0,%g,%g]],
 "faces": [{"v":[0,2,1],"smooth":1},{"v":[0,3,2],"smooth":1},{"v":[4,5,6],"smooth":1},{"v":[4,6,7],"smooth":1},
  {"v":[0,1,5],"smooth":2},{"v":[0,5,4],"smooth":2},{"v":[1,2,6],"smooth":2},{"v":[1,6,5],"smooth":2},
  {"v":[2,3,7],"smooth":2},{"v":[2,7,6],"smooth":2},{"v":[3,0,4],"smooth":2},{"v":[3,4,7],"smooth":2}],
 "tverts": [[0,0],[1,0],[1,1],[0,1]],
 "tfaces": [[0,2,1],[0,3,2],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3]]}})",
        x, x, y, y, z, x, z, x, y, z, y, z);
    return text;
}

inline std::string nodeJson(const std::string& name, const std::string& object, double angle, double x,
                            double y) {
    char text[512];
    const double c = std::cos(angle), s = std::sin(angle);
    // The rows are the turned x, y and z axes, then the position. The name's length picks the
    // material: Node7 has 5 characters and gets m1, Node10 gets m2. Names go in unescaped, so they
    // must hold no quotes or backslashes.
    std::snprintf(
        text, sizeof text,
        R"({"name": "%s", "object": "%s", "material": "m%d", "transform": [[%.6f,%.6f,0],[%.6f,%.6f,0],[0,0,1],[%g,%g,0]]})",
        name.c_str(), object.c_str(), int(name.size() % 4), c, s, -s, c, x, y);
    return text;
}

// A member without outer braces, for writeScene to splice in; it must define every m0 to m3 that
// nodeJson can pick.
inline const char* const kMaterials =
    R"("materials": {"m0": {"class": "standard", "diffuse": [0.8,0.2,0.2]}, "m1": {"class": "standard", "diffuse": [0.2,0.8,0.2]},
 "m2": {"class": "standard", "diffuse": [0.2,0.2,0.8]}, "m3": {"class": "standard", "diffuse": [0.6,0.6,0.6]}})";

// objects distinct boxes, shown by nodes nodes in turn.
inline void writeScene(const std::filesystem::path& file, int objects, int nodes) {
    std::ofstream out(file, std::ios::binary);
    out << "{\"objects\": {";
    // The width alone keeps boxes distinct, as the other two sizes repeat after 97 and 89 boxes.
    for (int i = 0; i < objects; ++i)
        out << (i ? ",\n" : "") << "\"box" << i
            << "\": " << boxJson(1 + 0.001 * i, 2 + 0.0007 * (i % 97), 0.5 + 0.0013 * (i % 89));
    out << "},\n" << kMaterials << ",\n\"nodes\": [";
    // Columns of a near-square grid: 10 nodes give 4, so node 9 stands at column 1, row 2,
    // position (3, 6).
    const int side = int(std::ceil(std::sqrt(double(nodes))));
    // With any nodes, objects must be at least 1 for the remainder.
    for (int i = 0; i < nodes; ++i)
        out << (i ? ",\n" : "")
            << nodeJson("Node" + std::to_string(i), "box" + std::to_string(i % objects), 0.01 * (i % 628),
                        3.0 * (i % side), 3.0 * (i / side));
    out << "]}\n";
}
