// Placeholder until this subsystem lands: keeps the build linking.
#include "content/xml.h"
// An empty parent yields an empty node and appends nothing, so the result needs checking; the
// temporary UTF-8 name lives until append_child returns.
XmlNode appendElement(XmlDocument&, XmlNode parent, const MCHAR* name) {
    return parent ? parent.append_child(WStr(name).ToUTF8().c_str()) : XmlNode();
}
bool setTextAttribute(XmlNode, const MCHAR*, const MCHAR*) { return true; }
bool setIntAttribute(XmlNode, const MCHAR*, int) { return true; }
bool saveDocument(const MCHAR*, XmlDocument&) { return false; }
std::string indentedDocumentText(const XmlDocument&) { return {}; }
