/*
 * Turns a model file into a host scene and gives tests short ways to reach a node, material, map
 * or mesh in it. A test keeps the scene that readModel returns, walks down from its root with
 * findNode, and hands the node or its material to the other helpers. A missing node, property or
 * bitmap comes back as null or an empty string, so the test's own expectation reports it. The rest
 * makes bytes for model files and compares matrix rows.
 */
#include "model_checks.h"

#include "host/bitmap.h"
#include "host/mtl.h"
#include "host/object.h"

namespace modeltest {

std::unique_ptr<Scene> readModel(const path& file, const path& textureFolder) {
    std::u16string error;
    auto scene = readModelFile(qvxtest::u16(file), qvxtest::u16(textureFolder), &error);
    // An expectation does not leave the function, so a failed read still returns null and the
    // caller has to assert on the scene before using it.
    EXPECT_TRUE(scene) << qvxtest::u8(error);
    return scene;
}

std::string name(INode* node) { return qvxtest::u8(node->GetName()); }

INode* findNode(INode* root, const std::string& names) {
    INode* node = root;
    size_t start = 0;
    // "Set/Seat1" takes two rounds: "Set" with start 0, then "Seat1" with start 4, after which
    // start is 10 and the loop ends. An empty path looks for a child with an empty name; it does
    // not return the root.
    while (node && start <= names.size()) {
        size_t end = names.find('/', start);
        if (end == std::string::npos) end = names.size();
        std::string wanted = names.substr(start, end - start);
        INode* next = nullptr;
        for (int i = 0; i < node->NumberOfChildren() && !next; ++i)
            if (name(node->GetChildNode(i)) == wanted) next = node->GetChildNode(i);
        node = next;
        start = end + 1;
    }
    return node;
}

std::vector<std::string> childNames(INode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->NumberOfChildren(); ++i) names.push_back(name(node->GetChildNode(i)));
    return names;
}

std::string prop(INode* node, const std::string& key) {
    MSTR value;
    if (!node->GetUserPropString(MSTR(qvxtest::u16(key)), value)) return "";
    return qvxtest::u8(value.str());
}

StdMat* standard(Mtl* mtl) {
    // The class is compared first because static_cast does not check it.
    return mtl && mtl->ClassID() == DMTL_CLASS_ID ? static_cast<StdMat*>(mtl) : nullptr;
}

std::string mapFile(Mtl* mtl, int mapId) {
    StdMat* std = standard(mtl);
    if (!std) return "";
    Texmap* map = std->GetSubTexmap(mapId);
    if (!map || map->ClassID() != BMTEX_CLASS_ID) return "";
    return qvxtest::u8(static_cast<BitmapTex*>(map)->GetMapName());
}

float mapAmount(Mtl* mtl, int mapId) {
    StdMat* std = standard(mtl);
    // -1 tells a material that is not a standard one from a map amount of 0.
    return std ? std->GetTexmapAmt(mapId, 0) : -1.0f;
}

Mesh& meshOf(INode* node) {
    Object* object = node->GetObjectRef();
    // Stands in after a failed expectation, so that a reference can still be returned. It is one
    // object shared by all calls.
    static Mesh none;
    EXPECT_TRUE(object && object->ClassID() == triObjectClassID) << name(node);
    if (!object || object->ClassID() != triObjectClassID) return none;
    return static_cast<TriObject*>(object)->mesh;
}

std::string smallPng() {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
        0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee, 0x05, 0xfb, 0x0b,
        0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours.
        unsigned n =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += digits[(n >> (6 * k)) & 63];
    }
    // One byte left gives two digits and two pads: 0x4d becomes "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

void expectRow(const Matrix3& m, int row, Point3 expected, float tolerance) {
    Point3 r = m.GetRow(row);
    EXPECT_NEAR(r.x, expected.x, tolerance) << "row " << row;
    EXPECT_NEAR(r.y, expected.y, tolerance) << "row " << row;
    EXPECT_NEAR(r.z, expected.z, tolerance) << "row " << row;
}

}  // namespace modeltest
