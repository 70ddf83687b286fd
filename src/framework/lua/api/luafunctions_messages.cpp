/*
 * Registers the two network message classes, one for reading and one for writing, so that scripts
 * can build and take apart packets themselves. Neither names a base class, so functions found in
 * both, such as setBuffer and getMessageSize, are bound separately for each. A script makes a
 * message with create and then works on that object.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>

void registerMessageLuaFunctions()
{
    // The factory is a lambda because make_shared_object is a template that needs its type spelled
    // out; the script receives a shared object. Each integer width has a get and a peek entry. The
    // sizes can only be queried from here, not set.
    luabinder::registerClass<InputMessage>()
        .function("create", [] { return stdext::make_shared_object<InputMessage>(); })
        .method("setBuffer", &InputMessage::setBuffer)
        .method("getBuffer", &InputMessage::getBuffer)
        .method("skipBytes", &InputMessage::skipBytes)
        .method("getU8", &InputMessage::getU8)
        .method("getU16", &InputMessage::getU16)
        .method("getU32", &InputMessage::getU32)
        .method("getU64", &InputMessage::getU64)
        .method("getString", &InputMessage::getString)
        .method("peekU8", &InputMessage::peekU8)
        .method("peekU16", &InputMessage::peekU16)
        .method("peekU32", &InputMessage::peekU32)
        .method("peekU64", &InputMessage::peekU64)
        .method("decryptRsa", &InputMessage::decryptRsa)
        .method("getReadSize", &InputMessage::getReadSize)
        .method("getUnreadSize", &InputMessage::getUnreadSize)
        .method("getMessageSize", &InputMessage::getMessageSize)
        .method("eof", &InputMessage::eof);

    // Unlike the input class, this one also lets scripts set the message size and the write
    // position, besides querying them.
    luabinder::registerClass<OutputMessage>()
        .function("create", [] { return stdext::make_shared_object<OutputMessage>(); })
        .method("setBuffer", &OutputMessage::setBuffer)
        .method("getBuffer", &OutputMessage::getBuffer)
        .method("reset", &OutputMessage::reset)
        .method("addU8", &OutputMessage::addU8)
        .method("addU16", &OutputMessage::addU16)
        .method("addU32", &OutputMessage::addU32)
        .method("addU64", &OutputMessage::addU64)
        .method("addString", &OutputMessage::addString)
        .method("addPaddingBytes", &OutputMessage::addPaddingBytes)
        .method("encryptRsa", &OutputMessage::encryptRsa)
        .method("getMessageSize", &OutputMessage::getMessageSize)
        .method("setMessageSize", &OutputMessage::setMessageSize)
        .method("getWritePos", &OutputMessage::getWritePos)
        .method("setWritePos", &OutputMessage::setWritePos);
}
