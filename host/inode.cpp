/*
 * Implements a scene tree in which parents own their children through unique pointers and children
 * point back with a raw parent pointer. Getters return stored state, whatever time they are given.
 * Several of them first pass their own name to maybeFail, which throws if FailCall registered an
 * error under that name.
 */
#include "host/inode.h"

#include <stdexcept>

// Children go without recursion: a scene may nest deeper than the stack
// would allow a chain of destructors.
INode::~INode() {
    std::vector<std::unique_ptr<INode>> doomed = std::move(children_);
    while (!doomed.empty()) {
        std::unique_ptr<INode> last = std::move(doomed.back());
        doomed.pop_back();
        for (std::unique_ptr<INode>& child : last->children_) doomed.push_back(std::move(child));
        // The moved-from slots are null; left in place, the destructor of last would dereference
        // them.
        last->children_.clear();
    }
}

std::unique_ptr<INode> INode::MakeRoot() {
    auto root = std::make_unique<INode>();
    root->root_ = true;
    return root;
}

INode* INode::AddChild(std::unique_ptr<INode> child) {
    // Must come before the move, which leaves child null; the caller has to pass a non-null child.
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

INode* INode::AddChild(const MCHAR* name) {
    auto child = std::make_unique<INode>();
    child->SetName(name);
    return AddChild(std::move(child));
}

void INode::FailCall(const std::string& call, const std::string& message, bool standardKind) {
    // A second call under the same name replaces the first.
    failures_[call] = {message, standardKind};
}

void INode::maybeFail(const char* call) const {
    if (failures_.empty()) return;
    auto it = failures_.find(call);
    if (it == failures_.end()) return;
    if (it->second.second) throw std::runtime_error(it->second.first);
    throw HostFault{it->second.first};
}

const MCHAR* INode::GetName() const {
    maybeFail("GetName");
    return name_.data();
}

INode* INode::GetChildNode(int i) const {
    if (i < 0 || i >= NumberOfChildren()) return nullptr;
    return children_[size_t(i)].get();
}

int INode::IsHidden(DWORD, BOOL) const { return hidden_ ? 1 : 0; }

const ObjectState& INode::EvalWorldState(TimeValue, BOOL) {
    maybeFail("EvalWorldState");
    return state_;
}

Matrix3 INode::GetObjTMAfterWSM(TimeValue, Interval* valid) const {
    maybeFail("GetObjTMAfterWSM");
    // The stored matrix does not depend on time, so it holds forever.
    if (valid) *valid = FOREVER;
    return tm_;
}

Mtl* INode::GetMtl() const {
    maybeFail("GetMtl");
    return mtl_;
}

BOOL INode::UserPropExists(const MCHAR* key) const { return props_.count(key ? key : u"") ? TRUE : FALSE; }

BOOL INode::GetUserPropString(const MSTR& key, MSTR& value) const {
    auto it = props_.find(key.str());
    // An unreadable property has a key but no text: UserPropExists finds it, yet this returns
    // FALSE and leaves value alone.
    if (it == props_.end() || !it->second) return FALSE;
    value = *it->second;
    return TRUE;
}

void INode::SetUserPropString(const MSTR& key, const MSTR& value) { props_[key.str()] = value; }
void INode::SetUnreadableUserProp(const MSTR& key) { props_[key.str()] = std::nullopt; }

DWORD INode::GetWireColor() const {
    maybeFail("GetWireColor");
    return wireColor_;
}
