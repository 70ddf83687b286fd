/*
 * Registers the protocol and container classes for scripts. A script can create a ProtocolGame,
 * log in with it, and use it to read or write game data in a message. The message rows are
 * produced by messageMember, which turns a member that takes the message first into a function
 * that checks both the protocol and the message before the call. login checks the protocol and
 * gives it an identity before it connects. The Container rows bind their members directly.
 */
#include "luafunctions.h"

#include <client/game/game.h>
#include <client/protocol/protocolgame.h>
#include <client/things/container.h>
#include <client/things/luathingcasts.h>
#include <client/things/outfit.h>

#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>

#include <type_traits>

namespace {

// A row of a member that reads or writes the message given first: a nil
// message is refused like a nil object, and nothing is read or written.
template<class R, class Message, class... P>
auto messageMember(R (ProtocolGame::*member)(const Message&, P...))
{
    // Each parameter type loses its const and reference and is then taken by const reference, so a
    // member's const Position& and a plain int are both accepted. The explicit return type keeps
    // what the member declares, where deduction would turn a reference into a copy. The lambda
    // captures just the member pointer, so it can outlive this function.
    return [member](const luabinder::member_object<ProtocolGame>& protocol, const Message& message,
                    const std::remove_cvref_t<P>&... args) -> R {
        // Both tests stand before the dereference below, which relies on throw_nil_object not
        // returning.
        if(!protocol.object || !message)
            luabinder::throw_nil_object();
        // The parentheses are needed because a call binds tighter than the ->* operator.
        return (protocol.object->*member)(message, args...);
    };
}

// A script's protocol logs in as the game's own does: announcing the game's login identity.
void login(const luabinder::member_object<ProtocolGame>& protocol, const std::string& account, const std::string& password,
           const std::string& host, uint16_t port, const std::string& characterName, const std::string& authenticatorToken,
           const std::string& sessionKey, const std::string& worldName)
{
    if(!protocol.object)
        luabinder::throw_nil_object();
    // Set before login because login has no parameter for it: a protocol fresh from create would
    // otherwise start without the game's identity.
    protocol.object->setLoginIdentity(g_game.getLoginIdentity());
    protocol.object->login(account, password, host, port, characterName, authenticatorToken, sessionKey, worldName);
}

} // namespace

void clientlua::registerProtocolGame()
{
    // The reading rows have other names in scripts than in C++: getOutfit calls readOutfit,
    // getPosition calls readPosition. A search for the script name won't lead to the member.
    luabinder::registerClass<ProtocolGame, Protocol>()
        .function("create", [] { return stdext::make_shared_object<ProtocolGame>(); })
        .function("login", &login)
        .method("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode)
        .function("addPosition", messageMember(&ProtocolGame::addPosition))
        .function("setMapDescription", messageMember(&ProtocolGame::setMapDescription))
        .function("setFloorDescription", messageMember(&ProtocolGame::setFloorDescription))
        .function("setTileDescription", messageMember(&ProtocolGame::setTileDescription))
        .function("getOutfit", messageMember(&ProtocolGame::readOutfit))
        .function("getThing", messageMember(&ProtocolGame::readThing))
        .function("getCreature", messageMember(&ProtocolGame::readCreature))
        .function("getItem", messageMember(&ProtocolGame::readItem))
        .function("getPosition", messageMember(&ProtocolGame::readPosition));
}

void clientlua::registerContainer()
{
    // There is no create row: scripts work with containers the game hands them, for example
    // through g_game.getContainer.
    luabinder::registerClass<Container>()
        .method("getItem", &Container::getItem)
        .method("getItems", &Container::getItems)
        .method("getItemsCount", &Container::getItemsCount)
        .method("getSlotPosition", &Container::getSlotPosition)
        .method("getName", &Container::getName)
        .method("getId", &Container::getId)
        .method("getCapacity", &Container::getCapacity)
        .method("getContainerItem", &Container::getContainerItem)
        .method("hasParent", &Container::hasParent)
        .method("isClosed", &Container::isClosed)
        .method("isUnlocked", &Container::isUnlocked)
        .method("hasPages", &Container::hasPages)
        .method("getSize", &Container::getSize)
        .method("getFirstIndex", &Container::getFirstIndex);
}
