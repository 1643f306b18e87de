/*
 * Checks how a message stores typed, named fields and how it turns them into bytes and back. Most
 * tests start from one shared message that holds a field of each type, then look values up, copy
 * the message or flatten it. The last tests build byte buffers by hand, because a buffer with a
 * wrong count, type or length can't come from Flatten itself. A refused buffer must return -1 and
 * leave the target with no fields.
 */
#include "TestSupport.h"

#include <os/Message.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One value of every type, two values in some fields, so index handling
// and each type's byte form are both exercised.
os::Message MakeFullMessage()
{
    os::Message message(0x12345678);
    message.AddInt8("int8", -8);
    message.AddInt16("int16", -1600);
    message.AddInt32("int32", -320000);
    message.AddInt32("int32", 7);
    // Minus 2 to the 40th doesn't fit in 32 bits, so a path that cut the value to an int32 would
    // change it.
    message.AddInt64("int64", -(int64_t(1) << 40));
    message.AddBool("bool", true);
    message.AddBool("bool", false);
    // The float, double and point values here are exact in binary, so comparing them with == meets
    // no rounding.
    message.AddFloat("float", 1.5f);
    message.AddDouble("double", -2.25);
    message.AddString("string", "first");
    // The explicit length of 8 keeps the nul and the three letters after it; built from the
    // literal alone, the string would end after "with".
    message.AddString("string", std::string("with\0nul", 8));
    message.AddString("string", os::String(""));
    // Only a number here: no test dereferences it.
    message.AddPointer("pointer", reinterpret_cast<const void*>(uintptr_t(0x1000)));
    message.AddPoint("point", os::Point(3.5f, -4.0f));
    message.AddRect("rect", os::Rect(1, 2, 30, 40));
    return message;
}

TEST(Message, FindsEachValueByIndexAndType)
{
    os::Message message = MakeFullMessage();

    int32_t i32 = 0;
    EXPECT_EQ(message.FindInt32("int32", &i32, 0), 0);
    EXPECT_EQ(i32, -320000);
    EXPECT_EQ(message.FindInt32("int32", &i32, 1), 0);
    EXPECT_EQ(i32, 7);

    std::string s;
    EXPECT_EQ(message.FindString("string", &s, 1), 0);
    EXPECT_EQ(s, std::string("with\0nul", 8));
    os::String text("unchanged");
    EXPECT_EQ(message.FindString("string", &text, 2), 0);
    EXPECT_EQ(text, "");
    const char* chars = nullptr;
    EXPECT_EQ(message.FindString("string", &chars, 0), 0);
    EXPECT_STREQ(chars, "first");

    // Starts as true, so that finding false at index 1 proves the value was written.
    bool b = true;
    EXPECT_EQ(message.FindBool("bool", &b, 1), 0);
    EXPECT_FALSE(b);
    os::Rect rect;
    EXPECT_EQ(message.FindRect("rect", &rect), 0);
    EXPECT_EQ(rect.right, 30);
    os::Point point;
    EXPECT_EQ(message.FindPoint("point", &point), 0);
    EXPECT_EQ(point.y, -4.0f);

    uint32_t type = 0;
    int count = 0;
    EXPECT_EQ(message.GetNameInfo("string", &type, &count), 0);
    EXPECT_EQ(type, os::T_STRING);
    EXPECT_EQ(count, 3);
    // Counts names, not values: int32, bool and string hold several values but count once each.
    // Names keep the order in which they were added, so index 10 is the last one, "rect".
    EXPECT_EQ(message.CountNames(), 11);
    EXPECT_EQ(message.GetName(0), "int8");
    EXPECT_EQ(message.GetName(10), "rect");
}

TEST(Message, MissingWrongTypeOrShortFieldLeavesValueUnchanged)
{
    os::Message message = MakeFullMessage();
    int32_t value = 99;
    EXPECT_EQ(message.FindInt32("absent", &value), -1);
    // The field holds two values, at 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(message.FindInt32("int32", &value, 2), -1);
    EXPECT_EQ(message.FindInt32("int32", &value, -1), -1);
    EXPECT_EQ(message.FindInt32("int64", &value), -1);
    EXPECT_EQ(value, 99);
    os::String text("kept");
    EXPECT_EQ(message.FindString("int8", &text), -1);
    EXPECT_EQ(text, "kept");
}

TEST(Message, AddingAnotherTypeToAFieldFails)
{
    os::Message message;
    ASSERT_EQ(message.AddString("device", "/dev/a"), 0);
    // The first value fixes the field's type. The refused add must also leave the count at 1.
    EXPECT_EQ(message.AddInt32("device", 5), -1);
    int count = 0;
    message.GetNameInfo("device", nullptr, &count);
    EXPECT_EQ(count, 1);
}

TEST(Message, CopyIsIndependent)
{
    os::Message original = MakeFullMessage();
    os::Message copy = original;
    EXPECT_EQ(copy, original);
    // Changes the copy both ways, by growing an existing field and by removing another, since
    // storage shared with the original could show up in either.
    copy.AddString("string", "more");
    copy.RemoveName("int8");
    int count = 0;
    original.GetNameInfo("string", nullptr, &count);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(original.HasName("int8"));
    EXPECT_FALSE(copy == original);
}

TEST(Message, FlattenRoundTripKeepsCodeFieldsOrderAndValues)
{
    for (const os::Message& original : {MakeFullMessage(), os::Message(), os::Message(-1)}) {
        std::vector<uint8_t> bytes = original.Flatten();
        // The target starts with a code and a field of its own, so equality holds only if
        // Unflatten replaces the old contents instead of adding to them.
        os::Message back(55);
        back.AddInt8("stale", 1);
        ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(back, original);
        EXPECT_EQ(back.GetCode(), original.GetCode());
    }
}

TEST(Message, UnflattenRefusesEveryTruncation)
{
    std::vector<uint8_t> bytes = MakeFullMessage().Flatten();
    // Tries every proper prefix, the empty one included; the full size is left out because it is
    // valid.
    for (size_t size = 0; size < bytes.size(); ++size) {
        os::Message message;
        message.AddInt8("stale", 1);
        EXPECT_EQ(message.Unflatten(bytes.data(), size), -1) << "size " << size;
        EXPECT_EQ(message.CountNames(), 0) << "size " << size;
    }
}

// Little-endian byte builders for hand-made buffers.
void PutU32(std::vector<uint8_t>& out, uint32_t v) { testsupport::PutNumber(out, v, 4); }

// A four-byte length, then the bytes with no terminator: "x" becomes 1, 0, 0, 0, 'x'.
void PutString(std::vector<uint8_t>& out, const std::string& s)
{
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Header and one field "f" of `type` with `count` values, followed by `tail`.
std::vector<uint8_t> OneField(uint32_t fields, uint32_t type, uint32_t count, std::vector<uint8_t> tail)
{
    std::vector<uint8_t> out;
    PutU32(out, 0);
    // Written as given although one field follows, so a caller can make the header claim more
    // fields than there are.
    PutU32(out, fields);
    PutString(out, "f");
    PutU32(out, type);
    PutU32(out, count);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(Message, UnflattenRefusesMalformedBuffers)
{
    std::vector<uint8_t> stringValue;
    PutString(stringValue, "x");
    std::vector<uint8_t> twoFields = OneField(2, os::T_INT8, 1, {5});
    std::vector<uint8_t> again = OneField(1, os::T_INT8, 1, {6});
    // Skips the second buffer's two four-byte header numbers and appends only its field. The
    // header already says 2, so the repeated name is all that is wrong.
    twoFields.insert(twoFields.end(), again.begin() + 8, again.end()); // a second field "f"

    // Each buffer is bent in one place where it can be. The string length bytes ff ff ff 7f read
    // as 2147483647 with a single byte behind them, so a reader must compare lengths with what is
    // left before it copies or allocates.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"garbage", {0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"field count beyond the data", OneField(1000, os::T_INT8, 1, {5})},
        {"unknown type", OneField(1, 99, 1, {5})},
        {"zero values", OneField(1, os::T_INT8, 0, {})},
        {"value count beyond the data", OneField(1, os::T_INT8, 0xffffffff, {5})},
        {"string length beyond the data", OneField(1, os::T_STRING, 1, {0xff, 0xff, 0xff, 0x7f, 'x'})},
        {"trailing bytes",
         [&] {
             // A complete, valid buffer plus one byte: reading all the fields isn't enough, the
             // data must end there too.
             auto b = OneField(1, os::T_STRING, 1, stringValue);
             b.push_back(0);
             return b;
         }()},
        {"the same name twice", twoFields},
    };
    for (const Case& c : cases) {
        os::Message message;
        message.AddInt8("stale", 1);
        EXPECT_EQ(message.Unflatten(c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_EQ(message.CountNames(), 0) << c.what;
    }
    // The builders themselves make valid buffers when not bent.
    std::vector<uint8_t> good = OneField(1, os::T_STRING, 1, stringValue);
    os::Message message;
    EXPECT_EQ(message.Unflatten(good.data(), good.size()), 0);
    EXPECT_EQ(message.CountNames(), 1);
}

} // namespace
