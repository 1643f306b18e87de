/*
 * Stores a message as a code plus a list of named, typed fields, kept in the order they were first
 * added and searched from the front. The typed Add calls all go through one Add, which keeps names
 * unique and each field to a single type. The typed Find calls go through FindValue, whose type
 * check is what lets the later std::get succeed. Flatten and ReadFields write and read the same
 * byte layout, so a change to one needs the matching change in the other.
 */
#include "os/Message.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace os {

// Byte layout, little-endian:
//   u32 code, u32 field count, then per field:
//   u32 name length, name bytes, u32 type, u32 value count, then values:
//   fixed-size types as their bytes (bool as one byte), strings as
//   u32 length + bytes, points as two floats, rects as four floats,
//   pointers as u64.

Message::Message(int32_t code) : m_Code(code) {}
Message::~Message() = default;

// The null test has to come first, because building a string_view from a null pointer is
// undefined.
const Message::Field* Message::FindField(const char* name) const
{
    if (!name) return nullptr;
    return FindField(std::string_view(name));
}

// The result points into m_Fields, so adding or removing a field can leave it dangling.
const Message::Field* Message::FindField(std::string_view name) const
{
    for (const Field& field : m_Fields)
        if (field.name == name) return &field;
    return nullptr;
}

// A second value for a name goes to the end of that field's `more`: after AddInt32 twice on "a",
// the values have indexes 0 and 1. AddFloat on "a" would then return -1 and change nothing.
status_t Message::Add(const char* name, uint32_t type, Value value)
{
    if (!name) return -1;
    for (Field& field : m_Fields) {
        if (field.name == name) {
            if (field.type != type) return -1;
            field.more.push_back(std::move(value));
            return 0;
        }
    }
    m_Fields.emplace_back(name, type, std::move(value));
    return 0;
}

const Message::Value* Message::FindValue(const char* name, uint32_t type, int index) const
{
    const Field* field = FindField(name);
    // The negative test comes before the cast, which would turn -1 into a huge size_t.
    if (!field || field->type != type || index < 0 || static_cast<size_t>(index) >= field->Count()) return nullptr;
    return &field->At(static_cast<size_t>(index));
}

status_t Message::AddInt8(const char* n, int8_t v) { return Add(n, T_INT8, v); }
status_t Message::AddInt16(const char* n, int16_t v) { return Add(n, T_INT16, v); }
status_t Message::AddInt32(const char* n, int32_t v) { return Add(n, T_INT32, v); }
status_t Message::AddInt64(const char* n, int64_t v) { return Add(n, T_INT64, v); }
status_t Message::AddBool(const char* n, bool v) { return Add(n, T_BOOL, v); }
status_t Message::AddFloat(const char* n, float v) { return Add(n, T_FLOAT, v); }
status_t Message::AddDouble(const char* n, double v) { return Add(n, T_DOUBLE, v); }
// Null text is stored as an empty string, since std::string can't be built from a null pointer.
status_t Message::AddString(const char* n, const char* v) { return Add(n, T_STRING, std::string(v ? v : "")); }
status_t Message::AddString(const char* n, const String& v) { return Add(n, T_STRING, v.str()); }
status_t Message::AddString(const char* n, const std::string& v) { return Add(n, T_STRING, v); }
status_t Message::AddPointer(const char* n, const void* v) { return Add(n, T_POINTER, v); }
status_t Message::AddPoint(const char* n, const Point& v) { return Add(n, T_POINT, v); }
status_t Message::AddRect(const char* n, const Rect& v) { return Add(n, T_RECT, v); }

// Value is private to Message, so this free function spells the variant out; the list must match
// Value exactly or the callers won't compile. T comes from the output pointer, and each caller
// pairs it with the type code that its Add stores, otherwise std::get would throw.
template <typename T>
static status_t Copy(const std::variant<int8_t, int16_t, int32_t, int64_t, bool, float, double, std::string,
                                        const void*, Point, Rect>* found,
                     T* out)
{
    if (!found || !out) return -1;
    *out = std::get<T>(*found);
    return 0;
}

status_t Message::FindInt8(const char* n, int8_t* v, int i) const { return Copy(FindValue(n, T_INT8, i), v); }
status_t Message::FindInt16(const char* n, int16_t* v, int i) const { return Copy(FindValue(n, T_INT16, i), v); }
status_t Message::FindInt32(const char* n, int32_t* v, int i) const { return Copy(FindValue(n, T_INT32, i), v); }
status_t Message::FindInt64(const char* n, int64_t* v, int i) const { return Copy(FindValue(n, T_INT64, i), v); }
status_t Message::FindBool(const char* n, bool* v, int i) const { return Copy(FindValue(n, T_BOOL, i), v); }
status_t Message::FindFloat(const char* n, float* v, int i) const { return Copy(FindValue(n, T_FLOAT, i), v); }
status_t Message::FindDouble(const char* n, double* v, int i) const { return Copy(FindValue(n, T_DOUBLE, i), v); }
status_t Message::FindPoint(const char* n, Point* v, int i) const { return Copy(FindValue(n, T_POINT, i), v); }
status_t Message::FindRect(const char* n, Rect* v, int i) const { return Copy(FindValue(n, T_RECT, i), v); }

status_t Message::FindString(const char* n, std::string* v, int i) const { return Copy(FindValue(n, T_STRING, i), v); }

status_t Message::FindString(const char* n, String* v, int i) const
{
    const Value* found = FindValue(n, T_STRING, i);
    if (!found || !v) return -1;
    *v = String(std::get<std::string>(*found));
    return 0;
}

// Hands out the stored string's own characters, not a copy. The pointer lasts only while that
// value stays in place: removing fields, Unflatten, or an Add that makes a vector reallocate can
// end it.
status_t Message::FindString(const char* n, const char** v, int i) const
{
    const Value* found = FindValue(n, T_STRING, i);
    if (!found || !v) return -1;
    *v = std::get<std::string>(*found).c_str();
    return 0;
}

status_t Message::FindPointer(const char* n, void** v, int i) const
{
    const Value* found = FindValue(n, T_POINTER, i);
    if (!found || !v) return -1;
    *v = const_cast<void*>(std::get<const void*>(*found));
    return 0;
}

String Message::GetName(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Fields.size()) return String();
    return String(m_Fields[static_cast<size_t>(index)].name);
}

status_t Message::GetNameInfo(const char* name, uint32_t* type, int* count) const
{
    const Field* field = FindField(name);
    if (!field) return -1;
    if (type) *type = field->type;
    if (count) *count = static_cast<int>(field->Count());
    return 0;
}

// Later fields move down by one, so indexes used with GetName shift. The loop returns straight
// after the erase because the iterator is no longer valid.
status_t Message::RemoveName(const char* name)
{
    for (auto it = m_Fields.begin(); it != m_Fields.end(); ++it) {
        if (name && it->name == name) {
            m_Fields.erase(it);
            return 0;
        }
    }
    return -1;
}

// Leaves m_Code as it was, so after a failed Unflatten the message has no fields but still its old
// code.
void Message::MakeEmpty() { m_Fields.clear(); }

// Field order counts: the same fields added in another order compare unequal.
bool Message::operator==(const Message& other) const { return m_Code == other.m_Code && m_Fields == other.m_Fields; }

namespace {

// Appends raw memory in the machine's own byte order, which gives the layout above on a
// little-endian machine.
class Writer {
public:
    void U32(uint32_t v) { Bytes(&v, 4); }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    std::vector<uint8_t> out;
};

// A cursor over a buffer it doesn't own. Every read is checked against `left` before `data` moves,
// so a caller can simply stop at the first false.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : data(d), left(n) {}
    bool Bytes(void* p, size_t n)
    {
        if (n > left) return false;
        if (n) std::memcpy(p, data, n);
        data += n;
        left -= n;
        return true;
    }
    bool U32(uint32_t* v) { return Bytes(v, 4); }
    // A length-prefixed string, as a view into the buffer.
    bool String(std::string_view* s)
    {
        uint32_t n;
        // Once the length itself is consumed, a length of 9 with 5 bytes left fails here, before a
        // view is made.
        if (!U32(&n) || n > left) return false;
        *s = std::string_view(reinterpret_cast<const char*>(data), n);
        data += n;
        left -= n;
        return true;
    }
    const uint8_t* data;
    size_t left;
};

// Sizes in the byte layout, not in memory: a pointer takes 8 even where the machine's are smaller.
// The 0 for strings and unknown types is what ReadFields tests to refuse the unknown ones.
size_t FixedSize(uint32_t type)
{
    switch (type) {
    case T_INT8:
    case T_BOOL: return 1;
    case T_INT16: return 2;
    case T_INT32:
    case T_FLOAT: return 4;
    case T_INT64:
    case T_DOUBLE:
    case T_POINTER:
    case T_POINT: return 8;
    case T_RECT: return 16;
    default: return 0;
    }
}

} // namespace

// A message with one int32 field named "id" takes 26 bytes: 8 for the code and field count, 6 for
// the name and its length, 8 for the type and value count, and 4 for the value.
std::vector<uint8_t> Message::Flatten() const
{
    static_assert(std::numeric_limits<float>::is_iec559, "flattened floats are IEEE 754");
    Writer w;
    w.U32(static_cast<uint32_t>(m_Code));
    w.U32(static_cast<uint32_t>(m_Fields.size()));
    for (const Field& field : m_Fields) {
        w.U32(static_cast<uint32_t>(field.name.size()));
        w.Bytes(field.name.data(), field.name.size());
        w.U32(field.type);
        w.U32(static_cast<uint32_t>(field.Count()));
        for (size_t i = 0; i < field.Count(); ++i) {
            const Value& value = field.At(i);
            // The type held in the variant picks the branch at compile time. Bools and pointers
            // are first converted to fixed widths, because their in-memory size depends on the
            // platform; the final branch takes the plain numbers as they are.
            std::visit(
                [&w](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) {
                        w.U32(static_cast<uint32_t>(v.size()));
                        w.Bytes(v.data(), v.size());
                    } else if constexpr (std::is_same_v<T, const void*>) {
                        uint64_t n = reinterpret_cast<uintptr_t>(v);
                        w.Bytes(&n, 8);
                    } else if constexpr (std::is_same_v<T, bool>) {
                        uint8_t b = v ? 1 : 0;
                        w.Bytes(&b, 1);
                    } else if constexpr (std::is_same_v<T, Point>) {
                        w.Bytes(&v.x, 4);
                        w.Bytes(&v.y, 4);
                    } else if constexpr (std::is_same_v<T, Rect>) {
                        w.Bytes(&v.left, 4);
                        w.Bytes(&v.top, 4);
                        w.Bytes(&v.right, 4);
                        w.Bytes(&v.bottom, 4);
                    } else {
                        w.Bytes(&v, sizeof v);
                    }
                },
                value);
        }
    }
    // A member of a local object isn't moved implicitly on return, so without std::move the whole
    // buffer would be copied.
    return std::move(w.out);
}

status_t Message::Unflatten(const uint8_t* data, size_t size)
{
    // ReadFields appends to m_Fields and refuses a name already there, so it has to start from an
    // empty list.
    MakeEmpty();
    uint32_t code;
    // Read straight into this message's fields; what a damaged buffer
    // left half read is dropped again.
    if ((!data && size) || !ReadFields(data, size, &code)) {
        MakeEmpty();
        return -1;
    }
    // Set only after success, since `code` may never have been written when reading fails.
    m_Code = static_cast<int32_t>(code);
    return 0;
}

// May return false with some fields already added; clearing them is left to Unflatten.
bool Message::ReadFields(const uint8_t* data, size_t size, uint32_t* code)
{
    Reader r(data, size);
    uint32_t count;
    if (!r.U32(code) || !r.U32(&count)) return false;
    // Room for the fields the bytes can hold: each takes at least its
    // name's length, its type, its count and one byte of value.
    constexpr size_t MIN_FIELD_SIZE = 13;
    // The count comes from the buffer, so it is capped by the bytes present: a claim of a million
    // fields with 130 bytes left reserves room for 10.
    m_Fields.reserve(std::min<size_t>(count, r.left / MIN_FIELD_SIZE));
    for (uint32_t f = 0; f < count; ++f) {
        std::string_view name;
        uint32_t type, values;
        if (!r.String(&name) || !r.U32(&type) || !r.U32(&values)) return false;
        // Refuses unknown types, which also keeps the division by valueSize below from dividing by
        // zero.
        if (type != T_STRING && FixedSize(type) == 0) return false;
        // Each value takes at least one byte, so a count beyond what is left is a lie.
        if (values == 0 || values > r.left) return false;
        // Add never creates two fields of one name, and a lookup would only ever find the first.
        if (FindField(name)) return false;
        Field& field = m_Fields.emplace_back(name, type);
        const size_t valueSize = type == T_STRING ? 4 : FixedSize(type); // a string at least its length
        // The first value lives in the field itself, hence values - 1. A claim of 1000 int64
        // values with 80 bytes left reserves 10.
        field.more.reserve(std::min<size_t>(values - 1, r.left / valueSize));
        for (uint32_t v = 0; v < values; ++v) {
            Value& value = v == 0 ? field.first : field.more.emplace_back();
            switch (type) {
            case T_STRING: {
                std::string_view text;
                if (!r.String(&text)) return false;
                // Copies the text, so the message doesn't depend on the buffer afterwards.
                value.emplace<std::string>(text);
                break;
            }
            case T_BOOL: {
                uint8_t b;
                if (!r.Bytes(&b, 1)) return false;
                // Goes through a byte because a bool may not hold arbitrary bits; any non-zero
                // byte reads as true.
                value = b != 0;
                break;
            }
            case T_POINTER: {
                uint64_t n;
                if (!r.Bytes(&n, 8)) return false;
                value = reinterpret_cast<const void*>(static_cast<uintptr_t>(n));
                break;
            }
            case T_POINT: {
                Point p;
                if (!r.Bytes(&p.x, 4) || !r.Bytes(&p.y, 4)) return false;
                value = p;
                break;
            }
            case T_RECT: {
                Rect q;
                if (!r.Bytes(&q.left, 4) || !r.Bytes(&q.top, 4) || !r.Bytes(&q.right, 4) || !r.Bytes(&q.bottom, 4))
                    return false;
                value = q;
                break;
            }
            case T_INT8: {
                // The local's exact type decides which alternative the variant holds, here and in
                // the number cases below, and it must be the one the matching Find asks for.
                int8_t x;
                if (!r.Bytes(&x, 1)) return false;
                value = x;
                break;
            }
            case T_INT16: {
                int16_t x;
                if (!r.Bytes(&x, 2)) return false;
                value = x;
                break;
            }
            case T_INT32: {
                int32_t x;
                if (!r.Bytes(&x, 4)) return false;
                value = x;
                break;
            }
            case T_INT64: {
                int64_t x;
                if (!r.Bytes(&x, 8)) return false;
                value = x;
                break;
            }
            case T_FLOAT: {
                float x;
                if (!r.Bytes(&x, 4)) return false;
                value = x;
                break;
            }
            case T_DOUBLE: {
                double x;
                if (!r.Bytes(&x, 8)) return false;
                value = x;
                break;
            }
            // The type was checked before the loop, so this is reached only if FixedSize knows a
            // type that this switch lacks.
            default: return false;
            }
        }
    }
    // Bytes left over after the last field make the buffer malformed too.
    return r.left == 0;
}

} // namespace os
