/*
 * Moves a message's read position past content described by a table of fields, discarding the
 * values. skip jumps over plain integers in one step where it can; otherwise skipRange walks the
 * fields, asks present about each and calls itself for repeated groups. The last integer read is
 * shared by reference through that recursion, so conditions and counts can depend on a value read
 * inside a group.
 */
#include "messagelayout.h"

#include <framework/stdext/exception.h>

namespace messagelayout {

namespace {

bool present(const Condition& condition, const Context& context, uint32_t lastValue)
{
    switch(condition.type) {
    case Condition::Always:
        return true;
    case Condition::MinProtocol:
        return context.protocolVersion >= condition.value;
    case Condition::Feature:
        // The feature test may be unset: Feature then counts as absent and NoFeature as present.
        return context.feature && context.feature(condition.value);
    case Condition::NoFeature:
        return !context.feature || !context.feature(condition.value);
    case Condition::FeatureFromProtocol:
        return context.feature && context.feature(condition.value) && context.protocolVersion >= condition.version;
    case Condition::LastNonZero:
        return lastValue != 0;
    }
    return false;
}

// Reads fields [begin, end); lastValue is the last integer read, the count of a repeat.
void skipRange(const InputMessagePtr& message, const Layout& fields, size_t begin, size_t end, const Context& context,
               uint32_t& lastValue)
{
    for(size_t i = begin; i < end; ++i) {
        const Field& field = fields[i];
        // Decided before the field is read, so LastNonZero looks at an earlier integer. An absent
        // integer leaves lastValue as it was.
        const bool isPresent = present(field.condition, context, lastValue);
        switch(field.kind) {
        case Kind::U8:
            if(isPresent)
                lastValue = message->getU8();
            break;
        case Kind::U16:
            if(isPresent)
                lastValue = message->getU16();
            break;
        case Kind::U32:
            if(isPresent)
                lastValue = message->getU32();
            break;
        case Kind::String:
            if(isPresent)
                message->getString();
            break;
        case Kind::Item:
            if(!isPresent)
                break;
            // Checked only for an item that is present, so a layout whose items are all absent
            // needs no reader.
            if(!context.readItem)
                throw stdext::exception("message layout holds an item and no item reader is set");
            context.readItem(message);
            break;
        case Kind::Repeat: {
            // With i = 2 and a group of 3, the group is fields 3 to 5 and groupEnd is 6. The
            // bounds check applies even when the repeat is absent.
            const size_t groupEnd = i + 1 + field.groupSize;
            if(groupEnd > end)
                throw stdext::exception("message layout repeats past its end");
            if(isPresent) {
                // The count bounds nothing by itself: reading past the message's end stops it.
                const uint32_t count = lastValue;
                // Runs on a copy of the count, because integers inside the group overwrite
                // lastValue.
                for(uint32_t n = 0; n < count; ++n) {
                    const uint32_t before = message->getReadPos();
                    skipRange(message, fields, i + 1, groupEnd, context, lastValue);
                    // A group that reads nothing reads nothing the next time either.
                    if(message->getReadPos() == before)
                        break;
                }
            }
            // Continues behind the group whether or not it was read; the loop's own step supplies
            // the missing 1.
            i = groupEnd - 1;
            break;
        }
        }
    }
}

} // namespace

// Adds up the bytes of unconditional integers: U8, U16 and U32 give 7. A result of 0 means the
// size is not known in advance, or that the layout is empty.
uint32_t fixedSize(const Layout& fields)
{
    uint32_t size = 0;
    for(const Field& field : fields) {
        if(field.condition.type != Condition::Always)
            return 0;
        switch(field.kind) {
        case Kind::U8:
            size += 1;
            break;
        case Kind::U16:
            size += 2;
            break;
        case Kind::U32:
            size += 4;
            break;
        default:
            return 0;
        }
    }
    return size;
}

void skip(const InputMessagePtr& message, const Layout& fields, const Context& context)
{
    // Plain integers read nothing that matters: stepped over at once when
    // they all fit, read one by one (to fail where the message ends) when not.
    const uint32_t size = fixedSize(fields);
    if(size > 0 && message->getUnreadSize() >= static_cast<int64_t>(size)) {
        message->skipBytes(size);
        return;
    }
    // Starting at 0 means that a repeat before any integer runs no rounds and LastNonZero is
    // false.
    uint32_t lastValue = 0;
    skipRange(message, fields, 0, fields.size(), context, lastValue);
}

} // namespace messagelayout
