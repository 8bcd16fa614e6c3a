// Formatting the long runs of lines on several threads: the blocks come out in
// item order, small work and a single thread stay on the calling thread, a
// failing block reaches the caller, and a whole OBJ file large enough to be
// split is the same byte for byte on any number of threads.
#include "geometry/line_blocks.h"

#include "geometry_fixture.h"
#include "host/mtl.h"

#include <gmock/gmock.h>

#if defined(_WIN32)
#include "platform/winapi.h"

#include <bit>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace geomtest;

namespace {

// One line per item: "usemtl <item>".
std::string expectedLines(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "usemtl " + std::to_string(i) + "\n";
    return text;
}

struct Written {
    std::string text;
    std::vector<std::thread::id> threads;  // where each format call ran
    std::vector<int> workers;
};

Written writeItems(size_t count, size_t blockItems, int threads) {
    const NumberStyle style;
    const LineBlocks blocks(threads, blockItems);
    Written w;
    std::mutex lock;
    {
        LineWriter out(style, w.text);
        blocks.write(out, count, [&](LineWriter& lines, size_t begin, size_t end, int worker) {
            for (size_t i = begin; i < end; ++i) lines.usemtl(int(i));
            std::lock_guard<std::mutex> hold(lock);
            w.threads.push_back(std::this_thread::get_id());
            w.workers.push_back(worker);
        });
    }
    return w;
}

struct BlockCase {
    size_t count, blockItems;
    int threads;
};

TEST(LineBlocksTest, LinesComeInItemOrderWhateverTheThreadsAndBlocks) {
    const BlockCase cases[] = {
        {0, 4, 3},      // nothing
        {3, 4, 8},      // less than one block
        {7, 4, 3},      // two blocks, the last short
        {8, 4, 3},      // exactly two blocks
        {9, 4, 3},      // one item past whole blocks
        {100, 4, 1},    // one thread
        {100, 4, 8},    // many blocks per worker
        {100, 7, 64},   // more threads than blocks
        {5000, 1, 4},   // blocks of one item
        {20000, 64, 3}  // far more blocks than the workers may run ahead
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " items, blocks of " << c.blockItems << ", " << c.threads << " threads");
        const Written w = writeItems(c.count, c.blockItems, c.threads);
        EXPECT_EQ(w.text, expectedLines(c.count));
        for (int worker : w.workers) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, c.threads);
        }
    }
}

TEST(LineBlocksTest, SmallWorkAndASingleThreadStayOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    for (const BlockCase& c :
         {BlockCase{7, 4, 1}, BlockCase{100000, 4, 1}, BlockCase{4, 4, 8}, BlockCase{1, 4, 8}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads");
        const Written w = writeItems(c.count, c.blockItems, c.threads);
        EXPECT_THAT(w.threads, testing::ElementsAre(caller)) << "one call for all the items, here";
        EXPECT_THAT(w.workers, testing::ElementsAre(0));
    }
    // Two blocks or more on several threads go to the workers, block by block.
    const Written w = writeItems(100, 10, 4);
    EXPECT_EQ(w.threads.size(), 10u);
    EXPECT_THAT(w.threads, testing::Each(testing::Ne(caller)));
}

TEST(LineBlocksTest, AFailingBlockStopsTheWorkersAndReachesTheCaller) {
    const NumberStyle style;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const LineBlocks blocks(threads, 8);
        std::string text;
        LineWriter out(style, text);
        EXPECT_THROW(blocks.write(out, 10000,
                                  [&](LineWriter& lines, size_t begin, size_t end, int) {
                                      if (begin <= 4321 && 4321 < end) throw std::runtime_error("no room");
                                      for (size_t i = begin; i < end; ++i) lines.usemtl(int(i));
                                  }),
                     std::runtime_error);
    }
}

// Pinned to one processor (as taskset pins a process), the writer formats on
// one thread; the processor count of the machine does not count.
#if defined(_WIN32)
TEST(LineBlocksTest, ThreadsFollowTheProcessorsThisProcessMayRunOn) {
    DWORD_PTR allowed = 0, machine = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &allowed, &machine));
    EXPECT_EQ(geometryWriterThreads(), std::popcount(static_cast<unsigned long long>(allowed)));
    EXPECT_EQ(LineBlocks(0).workers(), geometryWriterThreads());

    const DWORD_PTR first = allowed & (~allowed + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), first));
    const int pinned = geometryWriterThreads();
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), allowed));
    EXPECT_EQ(pinned, 1);
}
#else
TEST(LineBlocksTest, ThreadsFollowTheProcessorsThisProcessMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(geometryWriterThreads(), std::min(CPU_COUNT(&allowed), 64));
    EXPECT_EQ(LineBlocks(0).workers(), geometryWriterThreads());

    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = geometryWriterThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(pinned, 1);
}
#endif

// A wavy grid large enough that its vertices, normals, texture vertices and
// faces each fill several blocks, with what changes from face to face
// changing right at block boundaries: smoothing groups (so render normals
// differ on either side), bands outside every group (face normals), hidden
// faces and material ids.
class SplitObjTest : public GeometryTest {
protected:
    static constexpr int kColumns = 300, kRows = 140;  // 41,441 vertices, 84,000 faces

    TriObject* grid() {
        TriObject* object = addMesh();
        Mesh& m = object->mesh;
        for (int r = 0; r <= kRows; ++r)
            for (int c = 0; c <= kColumns; ++c) {
                const float x = float(c) * 0.013f, y = float(r) * 0.017f;
                m.verts.emplace_back(x, y, 0.1f * std::sin(x * 5.0f) * std::cos(y * 3.0f));
                m.tVerts.emplace_back(float(c) / kColumns, float(r) / kRows, 0.0f);
            }
        const size_t block = LineBlocks::kBlockItems;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const DWORD a = DWORD(r * (kColumns + 1) + c), b = a + 1, d = a + kColumns + 1, e2 = d + 1;
                for (int half = 0; half < 2; ++half) {
                    const size_t f = m.faces.size();
                    const DWORD smoothing = (f / 1000) % 4 == 3 ? 0 : 1u << ((f / block) % 3);
                    const MtlID id = MtlID((f / 7001 + f / block) % 4);
                    m.faces.push_back(half ? face(a, e2, d, smoothing, id) : face(a, b, e2, smoothing, id));
                    if (f % 97 == 0) m.faces.back().SetHide(true);
                    TVFace t;
                    if (half) t.setTVerts(a, e2, d);
                    else t.setTVerts(a, b, e2);
                    m.tvFace.push_back(t);
                }
            }
        return object;
    }

    struct Files {
        std::string obj, mtl;
    };
    Files writeWith(INode* node, int threads) {
        e.settings.geometryThreads = threads;
        WStr name;
        EXPECT_EQ(write(node, 0, name), 1);
        std::string stem = u8(name.str());
        stem.resize(stem.size() - 4);
        return {file(stem + ".obj"), file(stem + ".mtl")};
    }
};

size_t linesStarting(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0) ++count;
        const size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

TEST_F(SplitObjTest, FileIsTheSameByteForByteOnAnyNumberOfThreads) {
    INode* plain = addNode(u"Plain", grid());
    plain->SetMtl(scene.addMaterial(std::make_unique<StdMat>()));
    INode* multi = addNode(u"Multi", grid());
    auto* material = scene.addMaterial(std::make_unique<MultiMtl>());
    // Id 1 has an empty slot (the fallback block), id 3 no slot at all.
    material->slots = {scene.addMaterial(std::make_unique<StdMat>()), nullptr,
                       scene.addMaterial(std::make_unique<StdMat>())};
    multi->SetMtl(material);

    for (INode* node : {plain, multi}) {
        SCOPED_TRACE(u8(node->GetName()));
        const Files one = writeWith(node, 1);
        const size_t split = 2 * LineBlocks::kBlockItems;
        ASSERT_GT(linesStarting(one.obj, "v "), split);
        ASSERT_GT(linesStarting(one.obj, "vn "), split);
        ASSERT_GT(linesStarting(one.obj, "vt "), split);
        ASSERT_GT(linesStarting(one.obj, "f "), split);
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Files many = writeWith(node, threads);
            EXPECT_TRUE(many.obj == one.obj) << "the OBJ file differs";
            EXPECT_EQ(many.mtl, one.mtl);
        }
    }
    EXPECT_THAT(logLines(), testing::IsEmpty());
}

}  // namespace
