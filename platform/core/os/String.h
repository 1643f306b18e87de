#pragma once
// os::String: the platform's text type. A thin value wrapper over
// std::string that holds any bytes (file names need not be UTF-8) and
// converts from the C strings that the platform's callers pass around.

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

class String {
public:
    String() = default;
    String(const char* text) : m_Text(text ? text : "") {}
    String(const char* text, size_t length) : m_Text(text, length) {}
    String(std::string text) : m_Text(std::move(text)) {}
    String(std::string_view text) : m_Text(text) {}

    const char* c_str() const { return m_Text.c_str(); }
    size_t size() const { return m_Text.size(); }
    size_t Length() const { return m_Text.size(); }
    bool empty() const { return m_Text.empty(); }
    const std::string& str() const { return m_Text; }
    operator std::string_view() const { return m_Text; }

    String& operator+=(const String& other)
    {
        m_Text += other.m_Text;
        return *this;
    }
    String& operator+=(const char* other)
    {
        m_Text += other ? other : "";
        return *this;
    }
    String& operator+=(char c)
    {
        m_Text += c;
        return *this;
    }

    friend String operator+(String a, const String& b)
    {
        a += b;
        return a;
    }
    friend String operator+(String a, const char* b)
    {
        a += b;
        return a;
    }
    friend String operator+(const char* a, const String& b)
    {
        String s(a);
        s += b;
        return s;
    }

    friend bool operator==(const String& a, const String& b) { return a.m_Text == b.m_Text; }
    friend bool operator==(const String& a, const char* b) { return a.m_Text == (b ? b : ""); }
    friend auto operator<=>(const String& a, const String& b) { return a.m_Text <=> b.m_Text; }

    // printf-style formatting into a new string.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    std::string m_Text;
};

} // namespace os
