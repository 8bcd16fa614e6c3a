// The OBJ and MTL files of one node's geometry.
#include "geometry/obj_writer.h"

#include "geometry/geometry_writers.h"
#include "geometry/line_blocks.h"
#include "geometry/line_writer.h"
#include "geometry/mtl_writer.h"
#include "geometry/normals.h"
#include "geometry/numbers.h"
#include "geometry/texture_collection.h"
#include "host/inode.h"
#include "host/matrix3.h"
#include "host/mtl.h"
#include "host/object.h"
#include "base/export_log.h"
#include "base/file_names.h"
#include "base/work_folder.h"
#include "platform/winapi.h"
#include "scene/node_naming.h"
#include "scene/transforms.h"

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kLineEndMode = 1;
// Below about this many lines (vertices, texture vertices, normals and
// faces) a file is written in less time than handing it to another thread
// takes, so it is written on the walk's thread.
constexpr size_t kLinesWorthAThread = LineBlocks::kBlockItems / 4;

void logSkip(ExportLog& e, INode* node, const MCHAR* reason) {
    e.logLine(FormatWide(u"Skipped object %s. Reason: %s", node->GetName(), reason).c_str());
}

// The node's stretch (scale along the stretch axes), when it changes the
// positions at the precision written: neither the stretch rotation is the
// identity nor every factor within half a unit of the last written digit of 1.
std::optional<Matrix3> significantStretch(const ExportSettings& e, INode* node) {
    AffineParts parts;
    decomp_affine(node->GetObjTMAfterWSM(e.time), &parts);
    const double tolerance = digitTolerance(e.precision);
    bool significant = !parts.u.IsIdentity();
    for (int i = 0; i < 3 && !significant; ++i)
        significant = double(std::fabs(parts.k[i] - 1.0f)) >= tolerance;
    if (!significant) return std::nullopt;
    Matrix3 stretch(1);
    ApplyScaling(stretch, ScaleValue(parts.k, parts.u));
    return stretch;
}

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

int countNonFinite(const Mesh& mesh) {
    int count = 0;
    for (const Point3& p : mesh.verts) count += finite(p) ? 0 : 1;
    return count;
}

// The matrix that carries normals along with a linear map of the vertices
// (row vectors): the inverse transpose, up to a positive factor, which the
// normalisation removes. The cofactor matrix is the inverse transpose times
// the determinant, so it also serves a flat stretch (a factor of 0), whose
// surface keeps the normal of its remaining plane; the determinant's sign is
// put back so that a mirroring map mirrors the normals too.
Matrix3 normalTransform(const Matrix3& m) {
    const float(&a)[4][3] = m.m;
    Matrix3 cof(1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof.m[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const float det = a[0][0] * cof.m[0][0] + a[0][1] * cof.m[0][1] + a[0][2] * cof.m[0][2];
    const float sign = det < 0.0f ? -1.0f : 1.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cof.m[r][c] *= sign;
    cof.NoTrans();
    cof.ClearIdentFlag(ROT_IDENT | SCL_IDENT);
    return cof;
}

// The node's geometry as its file holds it: the host's mesh, or a working
// copy (the host's mesh stays as it is) with the node's stretch and
// mirroring applied and vertices that are not finite numbers set to 0. A
// mirrored copy is turned inside out by the mirroring, so its corners are
// put in reverse order to face outward again; normals given on the mesh go
// through the normal transform of the same map and are normalised, so they
// stay perpendicular to the stretched surface and are shared by the
// normal table only afterwards.
struct FileGeometry {
    std::optional<Mesh> copy;
    Mesh* mesh = nullptr;
    int nonFinite = 0;
};

void prepareGeometry(const ExportSettings& e, INode* node, Mesh& hostMesh, bool mirrored, FileGeometry& out) {
    out.mesh = &hostMesh;
    out.nonFinite = countNonFinite(hostMesh);
    std::optional<Matrix3> map = significantStretch(e, node);
    if (mirrored) {
        if (!map) map = Matrix3(1);
        *map = *map * ScaleMatrix(Point3(-1.0f, -1.0f, -1.0f));
    }
    if (!map && out.nonFinite == 0) return;
    Mesh& mesh = out.copy.emplace(hostMesh);
    out.mesh = &mesh;
    if (map) {
        map->TransformPoints(mesh.verts.data(), mesh.getNumVerts());
        const Matrix3 normals = normalTransform(*map);
        for (const auto& [vertex, normal] : hostMesh.specifiedNormals())
            mesh.setSpecifiedNormal(vertex, normals.VectorTransform(normal).Normalize());
    }
    // A stretch can also overflow a finite vertex.
    out.nonFinite = 0;
    for (Point3& p : mesh.verts)
        if (!finite(p)) {
            p = Point3(0.0f, 0.0f, 0.0f);
            ++out.nonFinite;
        }
    if (mirrored) {
        for (Face& face : mesh.faces) std::swap(face.v[0], face.v[2]);
        for (TVFace& face : mesh.tvFace) std::swap(face.t[0], face.t[2]);
    }
}

// The material groups that have faces: every visible face belongs to the
// one group, or with a filter to the group of its material id. A group
// without faces gets neither a material block nor a "usemtl" line.
std::vector<bool> groupsWithFaces(const Mesh& mesh, int groups, bool filter) {
    std::vector<bool> used(size_t(groups), false);
    for (const Face& face : mesh.faces) {
        if (face.Hidden()) continue;
        const int group = filter ? int(face.getMatID()) : 0;
        if (group >= 0 && group < groups) used[size_t(group)] = true;
    }
    return used;
}

// The "usemtl" line and faces of one material group; the workers share the
// file's corner normal look-up.
void writeGroup(LineWriter& lines, const LineBlocks& blocks, const CornerNormalIndices& normalIndex,
                Mesh& mesh, int group, bool filter, bool textured) {
    lines.usemtl(group);
    blocks.write(lines, mesh.faces.size(), [&](LineWriter& out, size_t begin, size_t end, int) {
        for (size_t f = begin; f < end; ++f) {
            const Face& face = mesh.faces[f];
            if (face.Hidden()) continue;
            if (filter && int(face.getMatID()) != group) continue;
            int normal[3];
            normalIndex.corners(int(f), normal);
            long long v[3], t[3], n[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = (long long)face.v[c] + 1;
                if (textured) t[c] = (long long)mesh.tvFace[f].t[c] + 1;
                n[c] = (long long)normal[c] + 1;
            }
            out.face(v, textured ? t : nullptr, n);
        }
    });
}

// The textures of the blocks the node's geometry file would hold: those of
// the material groups that have faces, in the order the file registers them.
void planGeometryTextures(const ExportSettings& settings, const WStr& workFolder, DecidedTextures& decided,
                          INode* node, Object* meshObject) {
    auto* tri = dynamic_cast<TriObject*>(meshObject);
    if (!tri) return;
    const Mesh& mesh = tri->GetMesh();
    if (mesh.getNumFaces() == 0) return;
    Mtl* material = node->GetMtl();
    const bool filter = material && material->IsMultiMtl();
    const int groups = filter ? material->NumSubMtls() : 1;
    const std::vector<bool> used = groupsWithFaces(mesh, groups, filter);
    for (int g = 0; g < groups; ++g)
        if (used[size_t(g)]) planMaterialTextures(settings, workFolder, decided, node, g);
}

// One geometry file and its material file, decided on the walk's thread:
// everything their writing needs, which then touches nothing else of the
// export, and what came of it.
struct GeometryJob {
    NumberStyle style;
    int threads = 0;  // the settings' geometryThreads
    ThreadBudget* budget = nullptr;
    WStr materialPath, geometryPath, materialFileName;
    MaxSDK::Util::TextFile::Writer materialFile, geometryFile;
    FileGeometry prepared;
    OwnedObject owned;               // the converted copy the geometry was read from
    std::mutex* meshLock = nullptr;  // held while written straight from a host's mesh others share
    std::vector<MaterialBlock> blocks;
    bool filter = false;
    bool textured = false;
    long long triangles = 0;  // the faces the geometry file holds

    // Side by side the files are opened by the thread that writes them:
    // making a file's entry is most of what a small file costs, and entries
    // in different folders are made side by side.
    bool openWhenWritten = false;

    bool materialWritten = false;
    bool geometryWritten = false;
    DWORD reason = 0;
    std::exception_ptr error;
};

// The lines of both files, then both closed; files not written in full are
// deleted, so a leftover never passes for a written one.
bool openFile(MaxSDK::Util::TextFile::Writer& file, const WStr& path) {
    return file.Open(path.data(), false, MaxSDK::Util::TextFile::UTF8_NO_BOM, kLineEndMode);
}

// Opens both files where the writing thread does; what lies under a name
// that cannot be opened is not the export's and stays, while a material
// file made for a geometry file that then cannot be is deleted again.
bool openJobFiles(GeometryJob& job) {
    if (!openFile(job.materialFile, job.materialPath)) {
        job.reason = GetLastError();
        return false;
    }
    job.materialWritten = true;
    if (openFile(job.geometryFile, job.geometryPath)) return true;
    job.reason = GetLastError();
    job.materialFile.Close();
    DeleteFileW(job.materialPath.data());
    return false;
}

void writeJob(GeometryJob& job) {
    if (job.openWhenWritten && !openJobFiles(job)) {
        job.prepared.copy.reset();
        job.owned.reset();
        return;
    }
    std::unique_lock<std::mutex> shared;
    if (job.meshLock) shared = std::unique_lock<std::mutex>(*job.meshLock);
    try {
        Mesh* mesh = job.prepared.mesh;
        LineWriter geometry(job.style, job.geometryFile);
        LineWriter materials(job.style, job.materialFile);
        const LineBlocks blocks(job.threads, LineBlocks::kBlockItems, job.budget);
        geometry.mtllib(job.materialFileName);
        blocks.write(geometry, mesh->verts.size(), [&](LineWriter& lines, size_t begin, size_t end, int) {
            for (size_t i = begin; i < end; ++i) lines.vertex(mesh->verts[i]);
        });
        const std::unique_ptr<NormalTable> normals = buildNormalTable(*mesh);
        blocks.write(geometry, size_t(normalCount(*normals)),
                     [&](LineWriter& lines, size_t begin, size_t end, int) {
                         writeNormals(lines, *normals, begin, end);
                     });
        blocks.write(geometry, mesh->tVerts.size(), [&](LineWriter& lines, size_t begin, size_t end, int) {
            for (size_t i = begin; i < end; ++i) lines.textureVertex(mesh->tVerts[i]);
        });
        const CornerNormalIndices normalIndex(*mesh, *normals);
        for (const MaterialBlock& block : job.blocks) {
            writeMaterialBlock(materials, block);
            writeGroup(geometry, blocks, normalIndex, *mesh, block.index, job.filter, job.textured);
        }
    } catch (...) {
        job.error = std::current_exception();
    }
    job.materialWritten = job.materialFile.Close();
    job.geometryWritten = job.geometryFile.Close();
    job.reason = GetLastError();
    if (job.error || !job.materialWritten || !job.geometryWritten) {
        DeleteFileW(job.materialPath.data());
        DeleteFileW(job.geometryPath.data());
    }
    // What the writing held is freed where it was used.
    job.prepared.copy.reset();
    job.owned.reset();
}

// A file cut short is a failure of the whole export, not only a skipped
// node: the package would silently lack it. Written one after another, an
// error while writing is the node's, as any other error of the walk.
bool reportJob(GeometryOutput out, INode* node, GeometryJob& job, bool alone) {
    if (job.error && alone) std::rethrow_exception(job.error);
    if (job.error) {
        out.log.noteWriteFailure(job.geometryPath.data(), ERROR_GEN_FAILURE);
        logSkip(out.log, node, u"failed to create geometry file.");
        return false;
    }
    if (!job.materialWritten || !job.geometryWritten) {
        out.log.noteWriteFailure(job.materialWritten ? job.geometryPath.data() : job.materialPath.data(),
                                 job.reason);
        logSkip(
            out.log, node,
            job.materialWritten ? u"failed to create geometry file." : u"failed to create material file.");
        return false;
    }
    out.log.trianglesWritten += job.triangles;
    return true;
}

}  // namespace

void ObjectDeleter::operator()(Object* object) const { object->DeleteThis(); }

DecidedTextures decideTextures(const ExportSettings& settings, const WStr& workFolder,
                               const std::vector<PlannedGeometry>& geometries) {
    DecidedTextures decided;
    for (const PlannedGeometry& planned : geometries) {
        try {
            if (!mayUseTextures(planned.node)) continue;
            Object* mesh = planned.object->ConvertToType(settings.time, triObjectClassID);
            if (!mesh) continue;
            const OwnedObject copy(mesh != planned.object ? mesh : nullptr);
            planGeometryTextures(settings, workFolder, decided, planned.node, mesh);
        } catch (...) {
            // The walk meets the same failure and logs it under the node's name.
        }
    }
    return decided;
}

int writeGeometryFiles(GeometryOutput out, INode* node, Object* meshObject, int mirrored, GeometryFiles& made,
                       OwnedObject owned) {
    auto* tri = dynamic_cast<TriObject*>(meshObject);
    if (!tri) throw std::invalid_argument("the geometry writer needs a triangle mesh object");
    Mesh& hostMesh = tri->GetMesh();

    if (hostMesh.getNumFaces() == 0) {
        logSkip(out.log, node, u"object has no faces.");
        return 0;
    }

    SceneTables& tables = out.tables;
    const MCHAR* unique = tables.nodeNames ? getNodeName(*tables.nodeNames, node) : nullptr;
    const MCHAR* nodeName = unique ? unique : node->GetName();
    const WStr geometryName = tables.fileNames ? fileStemFor(*tables.fileNames, node, nodeName)
                                               : sanitizeFileName(nodeName) + WStr(u"_geom");
    auto job = std::make_shared<GeometryJob>();
    job->style = NumberStyle(out.settings);
    job->threads = out.settings.geometryThreads;
    job->budget = out.writers ? out.writers->budget() : nullptr;
    job->materialFileName = geometryName + WStr(u".mtl");
    const WStr geometryFileName = geometryName + WStr(u".obj");
    // Spread over the working folder's sub-folders, one geometry after
    // another, when there are any; a name that the sub-folder would take
    // past the system's path limit goes into the folder itself.
    WorkFolder& folder = out.folder;
    const WStr* fileFolder = &folder.workFolder;
    if (!folder.spreadFolders.empty()) {
        const WStr& spread = folder.spreadFolders[folder.spreadNext++ % folder.spreadFolders.size()];
        const int name = geometryFileName.length();
        if (spread.length() + name < int(MAX_PATH) || folder.workFolder.length() + name >= int(MAX_PATH))
            fileFolder = &spread;
    }
    job->materialPath = *fileFolder + job->materialFileName;
    job->geometryPath = *fileFolder + geometryFileName;
    job->owned = std::move(owned);
    made.fileName = geometryFileName;
    made.materialPath = job->materialPath;
    made.geometryPath = job->geometryPath;

    // Both files are opened here, so that a name that cannot be written
    // skips the node before its ids are taken; only spread over sub-folders
    // of the export's own are they opened where they are written, side by
    // side, and a file that cannot be made then fails the export when its
    // turn to be reported comes.
    job->openWhenWritten = out.writers && out.writers->threads() > 0 && fileFolder != &folder.workFolder;
    if (!job->openWhenWritten) {
        if (!openFile(job->materialFile, job->materialPath)) {
            out.log.noteWriteFailure(job->materialPath.data(), GetLastError());
            logSkip(out.log, node, u"failed to create material file.");
            return 0;
        }
        if (!openFile(job->geometryFile, job->geometryPath)) {
            out.log.noteWriteFailure(job->geometryPath.data(), GetLastError());
            logSkip(out.log, node, u"failed to create geometry file.");
            return 0;
        }
    }

    try {
        FileGeometry& prepared = job->prepared;
        // A host's mesh may be shared by files being written beside this one;
        // a converted copy is this file's alone.
        std::mutex* hostLock = out.writers && !job->owned ? &out.writers->meshLock(&hostMesh) : nullptr;
        {
            std::unique_lock<std::mutex> copying;
            if (hostLock) copying = std::unique_lock<std::mutex>(*hostLock);
            prepareGeometry(out.settings, node, hostMesh, mirrored != 0, prepared);
        }
        if (!prepared.copy) job->meshLock = hostLock;
        if (prepared.nonFinite > 0) {
            const std::u16string text =
                prepared.nonFinite == 1
                    ? FormatWide(
                          u"Warning: object %s has a vertex whose position is not a number; it is written as "
                          u"0.",
                          node->GetName())
                    : FormatWide(
                          u"Warning: object %s has %d vertices whose positions are not numbers; they are "
                          u"written as 0.",
                          node->GetName(), prepared.nonFinite);
            out.log.warn(ExportWarning{"position-not-a-number", std::u16string(),
                                       u"object " + std::u16string(node->GetName()) +
                                           u" has positions that are not numbers"},
                         text.c_str());
        }

        // Every pass of a multi-material takes only the faces of its own id,
        // also when its sub-material is missing or unreadable (it then gets
        // the fallback block); only a plain material takes them all.
        Mtl* material = node->GetMtl();
        job->filter = material && material->IsMultiMtl();
        const int groups = job->filter ? material->NumSubMtls() : 1;
        // Texture faces that do not cover every face cannot be referenced.
        const Mesh& mesh = *prepared.mesh;
        job->textured = mesh.getNumTVerts() > 0 && mesh.tvFace.size() == mesh.faces.size();
        job->triangles = (long long)mesh.faces.size();
        const std::vector<bool> used = groupsWithFaces(mesh, groups, job->filter);
        // Every block is decided before the first line is written: its
        // textures' log lines and elements come in the order of the blocks.
        for (int g = 0; g < groups; ++g)
            if (used[size_t(g)]) job->blocks.push_back(decideMaterial(out, node, g, made.textures));
    } catch (...) {
        if (!job->openWhenWritten) {
            job->materialFile.Close();
            job->geometryFile.Close();
            DeleteFileW(job->materialPath.data());
            DeleteFileW(job->geometryPath.data());
        }
        throw;
    }

    if (!out.writers) {
        writeJob(*job);
        if (!reportJob(out, node, *job, true)) return 0;
        made.written = true;
        return 1;
    }
    // Side by side: the files count as written now, in the order they are
    // handed over; one that then fails fails the export, which is not packaged.
    made.written = true;
    const Mesh& mesh = *job->prepared.mesh;
    const size_t lines = mesh.verts.size() + mesh.tVerts.size() + 2 * mesh.faces.size();
    // A small file is written here unless it is made in a sub-folder:
    // making its entry then is the most of it, and goes side by side.
    out.writers->handOver([job] { writeJob(*job); }, [out, node, job] { reportJob(out, node, *job, false); },
                          lines, lines < kLinesWorthAThread && !job->openWhenWritten);
    return 1;
}
