// A node of the host's scene tree.
#pragma once

#include "host/matrix3.h"
#include "host/maxtypes.h"
#include "host/object.h"
#include "host/strclass.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Mtl;

// Raised by a node's host call that a test has made fail on purpose: the
// standard kind carries its text; the other kind is not a standard exception.
struct HostFault {
    std::string message;
};

class INode {
public:
    INode() = default;
    ~INode();
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

    // ------------------------------------------------ what the exporter calls
    const MCHAR* GetName() const;
    int NumberOfChildren() const { return int(children_.size()); }
    INode* GetChildNode(int i) const;
    INode* GetParentNode() const { return parent_; }
    BOOL IsRootNode() const { return root_; }
    int IsHidden(DWORD flags = 0, BOOL forRenderer = FALSE) const;
    const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const;
    Mtl* GetMtl() const;
    DWORD GetWireColor() const;
    BOOL UserPropExists(const MCHAR* key) const;
    // False when the property is missing or its text cannot be read.
    BOOL GetUserPropString(const MSTR& key, MSTR& value) const;

    // ------------------------------------------------ how the host builds it
    static std::unique_ptr<INode> MakeRoot();
    INode* AddChild(std::unique_ptr<INode> child);
    INode* AddChild(const MCHAR* name);  // a new child with that name
    void SetName(const MCHAR* name) { name_ = name; }
    void SetObject(Object* object) { state_.obj = object; }
    Object* GetObjectRef() const { return state_.obj; }
    void SetObjTM(const Matrix3& tm) { tm_ = tm; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    void SetMtl(Mtl* mtl) { mtl_ = mtl; }
    void SetWireColor(DWORD rgb) { wireColor_ = rgb; }
    void SetUserPropString(const MSTR& key, const MSTR& value);
    void SetUnreadableUserProp(const MSTR& key);  // exists, text cannot be read

    // Makes one named host call of this node raise an error: "GetName",
    // "EvalWorldState", "GetObjTMAfterWSM", "GetMtl", "GetWireColor",
    // "NumberOfChildren" is not offered (the tree itself stays sound).
    // standardKind raises std::runtime_error(message), otherwise HostFault.
    void FailCall(const std::string& call, const std::string& message, bool standardKind = true);

private:
    void maybeFail(const char* call) const;

    MSTR name_;
    bool root_ = false;
    INode* parent_ = nullptr;
    std::vector<std::unique_ptr<INode>> children_;
    ObjectState state_;
    Matrix3 tm_{1};
    bool hidden_ = false;
    Mtl* mtl_ = nullptr;
    DWORD wireColor_ = RGB(128, 128, 128);
    std::map<std::u16string, std::optional<MSTR>> props_;
    std::map<std::string, std::pair<std::string, bool>> failures_;
};
