#pragma once
// os::Path: a file-system path as a value. It only handles text: nothing
// here touches the disk. Repeated slashes are folded and a trailing slash
// is dropped (the root "/" stays), so equal paths compare equal; "." and
// ".." are kept as written.

#include "os/String.h"

namespace os {

class Path {
public:
    Path() = default;
    Path(const String& path);
    Path(const char* path);

    // The whole path; empty for an empty path.
    const String& GetPath() const { return m_Path; }
    // The last component ("Torchlet.so" of "/a/b/Torchlet.so"); the root
    // and the empty path have none.
    String GetLeaf() const;
    // Everything before the last component: "/a/b" of "/a/b/c", "/" of
    // "/c", empty for a single relative component or the root.
    Path GetDir() const;
    // Adds `name` as a further component; on an empty path the result is
    // `name` itself.
    void Append(const String& name);

    bool IsEmpty() const { return m_Path.empty(); }
    operator String() const { return m_Path; }

    friend bool operator==(const Path& a, const Path& b) { return a.m_Path == b.m_Path; }

private:
    static String Normalise(std::string_view text);

    String m_Path;
};

} // namespace os
