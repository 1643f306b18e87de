#pragma once
// os::Message: what loopers pass around. An integer code and a set of
// named fields; each field has one type and holds one or more values
// addressed by a zero-based index. Messages are values: posting one
// queues a copy, so the sender keeps (and deletes) its own.
//
// A message can be flattened to bytes and read back, which is how the
// settings store keeps its entries on disk. Unflatten checks every length
// against the bytes it was given and never trusts the input: a damaged
// buffer is refused, never read past.

#include "os/Point.h"
#include "os/Rect.h"
#include "os/String.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace os {

using status_t = int;

enum type_code : uint32_t {
    T_INT8 = 1,
    T_INT16 = 2,
    T_INT32 = 3,
    T_INT64 = 4,
    T_BOOL = 5,
    T_FLOAT = 6,
    T_DOUBLE = 7,
    T_STRING = 8,
    T_POINTER = 9,
    T_POINT = 10,
    T_RECT = 11,
};

class Message {
public:
    explicit Message(int32_t code = 0);
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    Message(Message&&) noexcept = default;
    Message& operator=(Message&&) noexcept = default;
    virtual ~Message();

    int32_t GetCode() const { return m_Code; }
    void SetCode(int32_t code) { m_Code = code; }

    // Each Add appends one value to the named field, creating it. Adding a
    // value of another type than the field's fails with -1.
    status_t AddInt8(const char* name, int8_t value);
    status_t AddInt16(const char* name, int16_t value);
    status_t AddInt32(const char* name, int32_t value);
    status_t AddInt64(const char* name, int64_t value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const String& value);
    status_t AddString(const char* name, const std::string& value);
    status_t AddPointer(const char* name, const void* value);
    status_t AddPoint(const char* name, const Point& value);
    status_t AddRect(const char* name, const Rect& value);

    // Each Find copies value `index` of the named field into *value and
    // returns 0; when the field is missing, of another type, or shorter,
    // it returns -1 and leaves *value unchanged.
    status_t FindInt8(const char* name, int8_t* value, int index = 0) const;
    status_t FindInt16(const char* name, int16_t* value, int index = 0) const;
    status_t FindInt32(const char* name, int32_t* value, int index = 0) const;
    status_t FindInt64(const char* name, int64_t* value, int index = 0) const;
    status_t FindBool(const char* name, bool* value, int index = 0) const;
    status_t FindFloat(const char* name, float* value, int index = 0) const;
    status_t FindDouble(const char* name, double* value, int index = 0) const;
    status_t FindString(const char* name, String* value, int index = 0) const;
    status_t FindString(const char* name, std::string* value, int index = 0) const;
    status_t FindString(const char* name, const char** value, int index = 0) const;
    status_t FindPointer(const char* name, void** value, int index = 0) const;
    status_t FindPoint(const char* name, Point* value, int index = 0) const;
    status_t FindRect(const char* name, Rect* value, int index = 0) const;

    // Field inspection, in the order the fields were first added.
    int CountNames() const { return static_cast<int>(m_Fields.size()); }
    String GetName(int index) const;
    status_t GetNameInfo(const char* name, uint32_t* type, int* count = nullptr) const;
    bool HasName(const char* name) const { return FindField(name) != nullptr; }
    status_t RemoveName(const char* name);
    void MakeEmpty();

    // Byte form: see Message.cpp for the layout. Pointers are written as
    // numbers, which mean nothing in another process; the settings store
    // never holds any.
    std::vector<uint8_t> Flatten() const;
    // Replaces this message with the one in the buffer; on a malformed
    // buffer returns -1 and leaves this message empty.
    status_t Unflatten(const uint8_t* data, size_t size);

    bool operator==(const Message& other) const;

private:
    using Value =
        std::variant<int8_t, int16_t, int32_t, int64_t, bool, float, double, std::string, const void*, Point, Rect>;
    // A field holds at least one value, and most hold only one: that one
    // is kept in the field, so making, copying or reading a message of
    // single values allocates nothing for them.
    struct Field {
        Field(std::string_view fieldName, uint32_t fieldType, Value value = Value())
            : name(fieldName), type(fieldType), first(std::move(value))
        {}
        std::string name;
        uint32_t type;
        Value first;
        std::vector<Value> more;
        size_t Count() const { return 1 + more.size(); }
        const Value& At(size_t index) const { return index == 0 ? first : more[index - 1]; }
        bool operator==(const Field&) const = default;
    };

    status_t Add(const char* name, uint32_t type, Value value);
    const Value* FindValue(const char* name, uint32_t type, int index) const;
    const Field* FindField(const char* name) const;
    const Field* FindField(std::string_view name) const;
    // Unflatten's reading of the fields into m_Fields; false on a malformed buffer.
    bool ReadFields(const uint8_t* data, size_t size, uint32_t* code);

    int32_t m_Code;
    std::vector<Field> m_Fields;
};

} // namespace os
