/*
 * Starts, resets and ends a game session and keeps its state, partly in Game and partly in
 * g_session. loginWorld and playRecord take the same course: refuse when a session exists, reset,
 * create a new local player and protocol, register this object for the responses, and only then
 * start the protocol. resetGameStates leaves m_protocolGame in place; terminate disconnects and
 * drops it. Changes of version and of the attacked or followed creature are told to the scripts
 * through events.
 */
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/map/map.h>
#include <client/protocol/namecapitalization.h>
#include <client/protocol/protocolversion.h>
#include <client/things/clientglobalorder.h>
#include <client/things/sessionstate.h>

#include <framework/core/app/graphicalapplication.h>
#include <framework/net/packetrecorder.h>
#include <framework/stdext/exception.h>

VK_CLIENT_GLOBAL(Game) Game g_game;

Game::~Game()
{
    // setResponses(*this) gave the protocol a reference to this object, which would dangle if
    // another holder kept the protocol alive.
    if(m_protocolGame)
        m_protocolGame->setResponses(ServerResponses::ignored());
}

namespace {

// Longer than this without data counts as a failing connection.
constexpr int64_t ConnectionIdleLimit = 5000;

} // namespace

void Game::checkCanStartSession() const
{
    // m_protocolGame is already set while a login is still connecting and m_online is false, so
    // this also refuses a second login during the first.
    if(m_protocolGame || m_online)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if(sessionProtocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordFile)
{
    checkCanStartSession();
    // Has to come before the new local player is made, because the reset clears
    // g_session.localPlayer.
    resetGameStates();

    g_session.localPlayer = stdext::make_shared_object<LocalPlayer>();
    g_session.localPlayer->setName(characterName);

    m_protocolGame = stdext::make_shared_object<ProtocolGame>();
    m_protocolGame->setResponses(*this);
    m_protocolGame->setLoginIdentity(m_loginIdentity);
    if(!recordFile.empty())
        m_protocolGame->setRecorder(stdext::make_shared_object<PacketRecorder>(recordFile));

    std::string host = worldHost;
    // Keeps the url up to its first '?': "relay/game?id=1" becomes "relay/game". Without a '?',
    // find returns npos and substr keeps the whole url.
    if(m_loginConnectionType != 0)
        host = m_loginConnectionUrl.substr(0, m_loginConnectionUrl.find('?'));

    // The protocol may be dropped while it connects (a failed relay session reports at once).
    const ProtocolGamePtr protocol = m_protocolGame;
    protocol->login(account, password, host, static_cast<uint16_t>(worldPort), characterName, authenticatorToken, sessionKey, worldName);
    m_characterName = characterName;
    g_session.worldName = worldName;
}

void Game::setLoginConnectionType(int type, const std::string& url)
{
    m_loginConnectionType = static_cast<uint8_t>(type);
    m_loginConnectionUrl = url;
}

void Game::playRecord(const std::string& file)
{
    checkCanStartSession();
    PacketPlayerPtr player;
    // The recording is opened before the reset, so an unreadable file leaves the present state
    // untouched. Whatever the cause, the caller gets the same message.
    try {
        player = stdext::make_shared_object<PacketPlayer>(file);
    } catch(const std::exception&) {
        throw stdext::exception("Invalid record file.");
    }
    resetGameStates();

    g_session.localPlayer = stdext::make_shared_object<LocalPlayer>();
    g_session.localPlayer->setName("Player");

    m_protocolGame = stdext::make_shared_object<ProtocolGame>();
    m_protocolGame->setResponses(*this);
    m_protocolGame->setLoginIdentity(m_loginIdentity);
    // The local copy keeps the protocol alive through the call even if a response handler clears
    // m_protocolGame meanwhile.
    const ProtocolGamePtr protocol = m_protocolGame;
    protocol->playRecord(player);
    m_characterName = "Player";
    g_session.worldName = "Record";
}

void Game::resetGameStates()
{
    // canStillAct compares this number, so an operation that raised a script event can tell that a
    // reset happened during it.
    ++m_sessionNumber;
    m_online = false;
    m_logoutSent = false;
    // What a server switched stays in its session.
    writableFeatures().restoreScriptChoices();
    m_dead = false;
    g_session.serverBeat = 50;
    m_attackSeq = 0;
    m_ping = -1;
    m_safeFight = true;
    m_canReportBugs = false;
    m_fightMode = 2;
    m_chaseMode = 0;
    m_pvpMode = 0;

    // Assigned directly instead of through the setters, so the scripts get no change event for the
    // attacked or followed creature.
    m_followingCreature = nullptr;
    m_attackingCreature = nullptr;
    g_session.localPlayer = nullptr;
    m_camPlayer = nullptr;

    m_pingsSent = 0;
    m_pingsReceived = 0;
    m_attackPingId = 0;
    ProtocolGame::resetWalkCounters();
    m_veldaCoins = 0;
    m_transferableVeldaCoins = 0;

    m_newPings.clear();
    m_unjustifiedPoints = UnjustifiedPoints{};

    // A copy: the scripts run inside and may change the table.
    const std::map<int, ContainerPtr> containers = m_containers;
    // m_containers is still filled while the onClose handlers run and is cleared further down.
    // Entries can be null, because findEmptyContainerId leaves such ones behind.
    for(const auto& [id, container] : containers) {
        if(container)
            container->onClose();
    }

    // Cancelled as well as released, so that no ping or connection check of the old session fires
    // in the next one.
    for(ScheduledEventPtr* event : {&m_pingEvent, &m_newPingEvent, &m_checkConnectionEvent}) {
        if(*event) {
            (*event)->cancel();
            *event = nullptr;
        }
    }

    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();

    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_map.removeUnawareThings();
}

ContainerPtr Game::getContainer(int id) const
{
    // Uses find because operator[] would add an entry for each id asked about. A missing id and an
    // empty entry both give null.
    const auto found = m_containers.find(id);
    return found != m_containers.end() ? found->second : nullptr;
}

ContainerPtr Game::getParentContainer(const ThingPtr& thing) const
{
    const int id = thing->getParentContainerId();
    return id < 0 ? nullptr : getContainer(id);
}

int Game::findEmptyContainerId()
{
    int id = 0;
    // operator[] inserts a null entry for an unused id, which ends the loop. With containers 0 and
    // 2 open the result is 1, and it stays 1 on later calls until a container is stored there.
    while(m_containers[id])
        ++id;
    return id;
}

void Game::terminate()
{
    // The reset comes first, so the containers' onClose handlers run while the protocol still
    // exists.
    resetGameStates();
    // The connection's callbacks hold the protocol: dropping it alone would
    // leave the connection open.
    if(m_protocolGame)
        m_protocolGame->disconnect(true);
    m_protocolGame = nullptr;
    m_loginConnectionType = 0;
    m_loginConnectionUrl.clear();
}

bool Game::canPerformGameAction() const
{
    // The pointers are tested before they are used. Either sign of death, no health left or
    // m_dead, is enough to block requests.
    return m_online && g_session.localPlayer && g_session.localPlayer->getHealthPercent() > 0 && !m_dead && m_protocolGame &&
           m_protocolGame->isConnected();
}

bool Game::isConnectionOk() const
{
    if(!m_protocolGame)
        return false;
    const std::optional<int64_t> idle = m_protocolGame->getConnectionIdleTime();
    // An absent idle time counts as a good connection. 4999 ms without data still passes and 5000
    // does not.
    return !idle || *idle < ConnectionIdleLimit;
}

void Game::setProtocolVersion(int version)
{
    // Stands before the online test, so setting the version already in use is accepted during a
    // game and raises no event.
    if(version == sessionProtocolVersion())
        return;
    if(m_online)
        throw stdext::exception("Unable to change protocol version while online");
    setSessionProtocolVersion(version);
    raiseGameEvent("onProtocolVersionChange", version);
}

void Game::setClientVersion(int version)
{
    if(m_online)
        throw stdext::exception("Unable to change client version while online");
    g_session.clientVersion = version;
    raiseGameEvent("onClientVersionChange", version);
}

bool Game::getFeature(int feature) const { return g_features.has(static_cast<int>(FeatureSet::bit(feature))); }

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if(creature == m_attackingCreature)
        return;
    // Holds the old creature until the event is over. The member changes first, so scripts that
    // ask for the attacked creature inside the event get the new one.
    const CreaturePtr previous = m_attackingCreature;
    m_attackingCreature = creature;
    raiseGameEvent("onAttackingCreatureChange", creature, previous);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    const CreaturePtr previous = m_followingCreature;
    m_followingCreature = creature;
    raiseGameEvent("onFollowingCreatureChange", creature, previous);
}

void Game::setFeature(int feature, bool enabled) { writableFeatures().set(feature, enabled); }

void Game::resetFeatures() { writableFeatures().reset(); }

// Goes through setByServer, not set, so that restoreScriptChoices in resetGameStates can bring
// back what the scripts chose.
void Game::setServerFeature(int feature, bool enabled) { writableFeatures().setByServer(feature, enabled); }

// The leading :: picks the free function; without it the member would call itself without end.
std::string Game::capitalizeName(const std::string& name) const { return ::capitalizeName(name); }
