#pragma once

#include <framework/net/inputmessage.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The shape of a server message body that is read only to stay in step: a
// list of fields, some repeated by a count read just before them, some only
// present under a protocol version or a game feature.
namespace messagelayout {

enum class Kind : uint8_t { U8, U16, U32, String, Item, Repeat };

// When a field is present.
struct Condition
{
    // FeatureFromProtocol: feature `value` on and protocol `version` or
    // above; LastNonZero: the last integer read is not 0 (a flag).
    enum Type : uint8_t { Always, MinProtocol, Feature, NoFeature, FeatureFromProtocol, LastNonZero };
    Type type = Always;
    int value = 0;
    int version = 0;
};

struct Field
{
    Kind kind = Kind::U8;
    // A repeat: the number of fields after it that form the repeated group;
    // the group runs as many times as the integer read just before it.
    uint8_t groupSize = 0;
    Condition condition;
};

constexpr Field u8() { return {Kind::U8, 0, {}}; }
constexpr Field u16() { return {Kind::U16, 0, {}}; }
constexpr Field u32() { return {Kind::U32, 0, {}}; }
constexpr Field string() { return {Kind::String, 0, {}}; }
constexpr Field item() { return {Kind::Item, 0, {}}; }
constexpr Field repeat(uint8_t groupSize) { return {Kind::Repeat, groupSize, {}}; }
constexpr Field fromProtocol(int version, Field field)
{
    field.condition = {Condition::MinProtocol, version, 0};
    return field;
}
constexpr Field withFeature(int feature, Field field)
{
    field.condition = {Condition::Feature, feature, 0};
    return field;
}
constexpr Field withoutFeature(int feature, Field field)
{
    field.condition = {Condition::NoFeature, feature, 0};
    return field;
}
constexpr Field withFeatureFromProtocol(int feature, int version, Field field)
{
    field.condition = {Condition::FeatureFromProtocol, feature, version};
    return field;
}
constexpr Field ifLastNonZero(Field field)
{
    field.condition = {Condition::LastNonZero, 0, 0};
    return field;
}

using Layout = std::vector<Field>;

// A reader of an item kept in place: a small callable that copies as plain
// bytes (a lambda capturing a pointer or two), held without an allocation.
class ItemReader
{
public:
    ItemReader() = default;
    template<class F>
        requires(!std::is_same_v<std::decay_t<F>, ItemReader> && std::is_trivially_copyable_v<std::decay_t<F>> &&
                 sizeof(std::decay_t<F>) <= 2 * sizeof(void*) && alignof(std::decay_t<F>) <= alignof(void*))
    ItemReader(F&& reader)
    {
        using Reader = std::decay_t<F>;
        new(m_reader) Reader(std::forward<F>(reader));
        m_call = [](const void* stored, const InputMessagePtr& message) { (*static_cast<const Reader*>(stored))(message); };
    }

    explicit operator bool() const { return m_call != nullptr; }
    void operator()(const InputMessagePtr& message) const { m_call(m_reader, message); }

private:
    alignas(void*) unsigned char m_reader[2 * sizeof(void*)] = {};
    void (*m_call)(const void*, const InputMessagePtr&) = nullptr;
};

// What reading a layout needs from the game: the version and feature tests,
// and the reader of an item (a layout with an item fails without one).
struct Context
{
    int protocolVersion = 0;
    bool (*feature)(int) = nullptr;
    ItemReader readItem;
};

// The byte count of a layout of integers that are always present; 0 for any other.
uint32_t fixedSize(const Layout& fields);

// Reads the fields in order; throws what the message throws (past its end),
// or a stdext::exception for a malformed layout.
void skip(const InputMessagePtr& message, const Layout& fields, const Context& context);

} // namespace messagelayout
