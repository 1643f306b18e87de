/*
 * Brings text to one normal form on construction and in Append, so the other methods can split at
 * the last slash without meeting doubled or trailing ones.
 */
#include "os/Path.h"

namespace os {

Path::Path(const String& path) : m_Path(Normalise(path)) {}

Path::Path(const char* path) : m_Path(Normalise(path ? path : "")) {}

String Path::Normalise(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // The size test spares the root: "//" ends as "/", while "/a//b/" becomes "/a/b".
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return String(std::move(out));
}

String Path::GetLeaf() const
{
    const std::string& path = m_Path.str();
    if (path == "/") return String();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? m_Path : String(path.substr(slash + 1));
}

Path Path::GetDir() const
{
    const std::string& path = m_Path.str();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return Path();
    // The text before this slash is empty, so the root is named outright.
    if (slash == 0) return Path("/");
    return Path(String(path.substr(0, slash)));
}

void Path::Append(const String& name)
{
    if (m_Path.empty()) {
        m_Path = Normalise(name);
        return;
    }
    m_Path = Normalise(m_Path.str() + "/" + name.str());
}

} // namespace os
