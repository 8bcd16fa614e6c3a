// Unique node names. A taken name N is followed by the candidates N_0, N_01,
// N_02, ...: whatever the name, every candidate after the first is element k
// of one sequence stem_0, stem_01, stem_02, ... (k = 0, 1, 2, ...), so the
// table remembers, per stem, which runs of that sequence are known to be
// taken and steps over them instead of testing each candidate again. Names
// are never removed, so what it remembers stays true.
#include "scene/node_naming.h"

#include "host/inode.h"
#include "base/file_names.h"
#include "scene/exportable.h"
#include "scene/walk.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Nodes without a name are numbered across every export of one run of the
// host, so two exports never give the same placeholder twice.
int unnamedCounter = 0;

// Runs of one stem's sequence known to be taken: first index -> one past the
// last. Runs never overlap or touch; touching runs are merged.
using TakenRuns = std::map<long long, long long>;

void addRun(TakenRuns& runs, long long first, long long end) {
    auto it = runs.upper_bound(first);
    if (it != runs.begin()) {
        auto before = std::prev(it);
        if (before->second >= first) {
            first = before->first;
            end = std::max(end, before->second);
            it = before;
        }
    }
    while (it != runs.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = runs.erase(it);
    }
    runs.emplace(first, end);
}

// The value of the leading decimal digits, as the runtime's _wtoi reads them
// (saturated at the largest int).
long long leadingNumber(std::u16string_view text) {
    long long n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        n = std::min<long long>(n * 10 + (c - u'0'), INT_MAX);
    }
    return n;
}

std::u16string sequenceElement(const std::u16string& stem, long long k) {
    std::u16string name = stem + u"_0";
    if (k > 0)
        for (char c : std::to_string(k)) name += char16_t(c);
    return name;
}

}  // namespace

struct NodeNameTable::Impl {
    // Node-based containers: entries and names never move, so the pointers
    // handed out stay valid while the tables grow.
    std::unordered_map<INode*, NodeList> nodes;
    std::unordered_set<std::u16string> names;
    std::unordered_map<std::u16string, TakenRuns> takenRuns;  // by stem
};

NodeNameTable::NodeNameTable() : impl(std::make_unique<Impl>()) {}
NodeNameTable::~NodeNameTable() = default;

NodeList* findOrAddNode(NodeNameTable& table, INode* node) {
    auto [it, added] = table.impl->nodes.try_emplace(node);
    if (added) it->second.node = node;
    return &it->second;
}

const MCHAR* getNodeName(NodeNameTable& table, INode* node) {
    auto it = table.impl->nodes.find(node);
    if (it == table.impl->nodes.end() || !it->second.named) return nullptr;
    return it->second.name;
}

const MCHAR* makeUniqueName(NodeNameTable& table, const MCHAR* name) {
    NodeNameTable::Impl& t = *table.impl;
    const std::u16string_view given = name ? name : u"";
    if (auto [it, added] = t.names.emplace(given); added) return it->c_str();

    // A name ending in an underscore and a zero continues its own numbering
    // (Box_05 is followed by Box_06); any other name starts it (Wall_5 is
    // followed by Wall_5_0).
    std::u16string stem;
    long long start = 0;
    const size_t underscore = given.rfind(u'_');
    if (underscore != std::u16string_view::npos && underscore + 1 < given.size() &&
        given[underscore + 1] == u'0') {
        stem = given.substr(0, underscore);
        start = leadingNumber(given.substr(underscore + 1)) + 1;
    } else {
        stem = given;
    }

    TakenRuns& runs = t.takenRuns[stem];
    for (long long k = start;; ++k) {
        auto after = runs.upper_bound(k);
        if (after != runs.begin()) {
            auto run = std::prev(after);
            if (run->second > k) k = run->second;
        }
        auto [it, added] = t.names.insert(sequenceElement(stem, k));
        if (added) {
            addRun(runs, start, k + 1);
            return it->c_str();
        }
    }
}

namespace {

void nameNode(ScenePass pass, INode* node) {
    if (!isExportable(pass.settings, node)) return;
    NodeList* entry = findOrAddNode(*pass.tables.nodeNames, node);
    if (entry->named) return;
    const MCHAR* hostName = node->GetName();
    WStr placeholder;
    if (!hostName || hostName[0] == 0) {
        placeholder.printf(u"_noname_%d", unnamedCounter++);
        hostName = placeholder;
    }
    entry->name = makeUniqueName(*pass.tables.nodeNames, hostName);
    entry->named = 1;
    // Every node's plain file name is reserved before any file is written.
    if (pass.tables.fileNames) claimFileStem(*pass.tables.fileNames, entry->name);
}

}  // namespace

void nameNodes(ScenePass pass, INode* node) {
    PreOrderWalk walk(node);
    while (INode* next = walk.next()) nameNode(pass, next);
}

SceneTables nameScene(const ExportSettings& settings, INode* root) {
    SceneTables tables;
    nameNodes({settings, tables}, root);
    return tables;
}
