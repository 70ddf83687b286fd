/*
 * Carries a game session from login to its end, and watches the connection in between. Login steps
 * and server messages arrive in the process methods, which raise script events and answer through
 * m_protocolGame. Scripts may end or replace the session inside an event, so methods keep their
 * own pointer to the protocol or compare m_sessionNumber afterwards. The game start sets up the
 * ping timers and the watchdog. A disconnect runs processGameEnd() first if the game was online,
 * then drops the protocol.
 */
#include "clientmessage.h"
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/map/map.h>
#include <client/things/sessionstate.h>

#include <framework/core/app/graphicalapplication.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/graphics/statgraph.h>
#include <framework/net/outputmessage.h>

#include <optional>
#include <string>

namespace {

constexpr uint8_t EnterGameOpcode = 15;
constexpr uint8_t PingBackOpcode = 30;
constexpr uint8_t NewPingOpcode = 64;
constexpr uint8_t ChangeMapAwareRangeOpcode = 66;
constexpr int WatchdogInterval = 1000;

void addLatency(int64_t ping) { frameStatGraphs[FrameStatLatency].addValue(static_cast<int>(ping)); }

// The watchdog's line: how long the server has been silent and what of the
// awaited bytes came (a frame cut short shows here).
std::string failingConnectionText(const ProtocolGamePtr& protocol)
{
    // Each part is added only when its data exists. The full line ends like this: "nothing
    // received for 5200 ms; waiting for 120 bytes, 40 received".
    std::string text = "The connection to the game server is failing";
    if(!protocol)
        return text;
    if(const std::optional<int64_t> idle = protocol->getConnectionIdleTime(); idle && *idle >= 0)
        text += ": nothing received for " + std::to_string(*idle) + " ms";
    if(const ConnectionPtr connection = protocol->getConnection()) {
        const Connection::ReadProgress read = connection->readProgress();
        if(read.expected > 0)
            text += "; waiting for " + std::to_string(read.expected) + " bytes, " + std::to_string(read.received) + " received";
    }
    return text;
}

} // namespace

// Static, so the numbers go on across sessions and a late answer does not match a ping of a newer
// session.
uint32_t Game::s_newPingNumber = 1;

void Game::replaceEvent(ScheduledEventPtr& member, const ScheduledEventPtr& next)
{
    // A dropped pending event would still run: the old one is cancelled first.
    if(member)
        member->cancel();
    member = next;
}

// Sends a message that is nothing but its opcode. It asks only for a protocol and not for a
// running game, as processPendingGame() needs it before the game has started.
void Game::sendBareMessage(uint8_t opcode)
{
    if(!m_protocolGame)
        return;
    m_protocolGame->send(newClientMessage(opcode));
}

void Game::cancelLogin()
{
    // Alive across the event, whatever the scripts drop.
    const ProtocolGamePtr protocol = m_protocolGame;
    if(protocol)
        protocol->sendLogout();
    raiseGameEvent("onLogout");
    processDisconnect(true);
}

// Ends the session at once on this side, without waiting for the server to close the connection as
// safeLogout() does.
void Game::forceLogout()
{
    if(!m_online)
        return;
    raiseGameEvent("onLogout");
    // The scripts may have ended the session inside onLogout.
    const ProtocolGamePtr protocol = m_protocolGame;
    if(protocol)
        protocol->sendLogout();
    // If a handler has already ended the game, running the end again would raise onGameEnd twice.
    if(m_online)
        processGameEnd();
    if(protocol)
        protocol->disconnect(true);
    // A script inside onGameEnd may have started the next session.
    if(m_protocolGame == protocol)
        m_protocolGame = nullptr;
}

// Only asks for the logout and leaves the session online. When the server then closes the
// connection, processConnectionError() finds m_logoutSent and takes it as a normal end.
void Game::safeLogout()
{
    if(!m_online)
        return;
    raiseGameEvent("onLogout");
    if(const ProtocolGamePtr protocol = m_protocolGame) {
        m_logoutSent = true;
        protocol->sendLogout();
    }
}

void Game::processConnectionError(const NetError& error)
{
    if(!m_protocolGame)
        return;
    // Alive across the event, whatever the scripts drop.
    const ProtocolGamePtr protocol = m_protocolGame;
    // The server closing after the logout is how a session ends normally.
    const bool loggedOut = m_logoutSent && error.value == neterror::EndOfFile;
    if(loggedOut)
        g_logger.info("Logged out: the server ended the session");
    // The error is put into words before the disconnect, since that needs the connection and
    // m_online as they were when it failed. The event is raised after a normal logout too.
    raiseGameEvent("onConnectionError", loginErrorInWords(error).message, error.value);
    processDisconnect(loggedOut);
}

// Replaces only the message and keeps the error's value. A timeout with part of a frame received
// gets the new text; a timeout with nothing received stays as it is, because a silent server says
// nothing about its protocol.
NetError Game::loginErrorInWords(const NetError& error) const
{
    // Before the game starts, bytes that cannot be read or a frame that
    // never completes are a server that speaks another protocol.
    const ConnectionPtr connection = m_protocolGame ? m_protocolGame->getConnection() : nullptr;
    if(m_online || !connection)
        return error;
    const Connection::Received received = connection->received();
    const bool unreadable = error.value == neterror::BadMessage && received.whole + received.partial > 0;
    const bool cutShort = error.value == neterror::TimedOut && received.partial > 0;
    if(!unreadable && !cutShort)
        return error;
    return NetError{error.value, "the server's answer is not the game's protocol"};
}

// Can be called in any state. Before the game starts there is no game end to run, so only the
// scripts' feature choices are restored. Without a protocol there is nothing to disconnect.
void Game::processDisconnect(bool byClient)
{
    if(m_online)
        processGameEnd();
    else
        writableFeatures().restoreScriptChoices();
    if(const ProtocolGamePtr protocol = m_protocolGame) {
        protocol->disconnect(byClient);
        m_protocolGame = nullptr;
    }
}

void Game::processUpdateNeeded(const std::string& text) { raiseGameEvent("onUpdateNeeded", text); }

void Game::processLoginError(const std::string& message) { raiseGameEvent("onLoginError", message); }

// The refusal may come from a protocol that is no longer the current one. Then only that protocol
// is disconnected, and the current login goes on.
void Game::processLoginRefused(ProtocolGame& protocol)
{
    if(m_protocolGame.get() == &protocol)
        processDisconnect(true);
    else
        protocol.disconnect(true);
}

void Game::processLoginAdvice(const std::string& message) { raiseGameEvent("onLoginAdvice", message); }

void Game::processLoginWait(const std::string& message, int time) { raiseGameEvent("onLoginWait", message, time); }

void Game::processLoginToken(bool unknown) { raiseGameEvent("onLoginToken", unknown); }

void Game::processLogin(int serverBeat, bool canReportBugs)
{
    // Both values are stored before the event, so its handlers can already read them.
    g_session.serverBeat = serverBeat;
    m_canReportBugs = canReportBugs;
    raiseGameEvent("onLogin");
}

// The handlers run first, and then the server is told to enter the game. The answer goes out only
// if the protocol is still the one that was there before the event.
void Game::processPendingGame()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    raiseGameEvent("onPendingGame");
    // Not when the handlers ended this login.
    if(protocol && protocol == m_protocolGame)
        sendBareMessage(EnterGameOpcode);
}

void Game::processEnterGame() { raiseGameEvent("onEnterGame"); }

// Marks the game as online and sends the fight modes before the scripts hear of the start, then
// sets up the timers.
void Game::processGameStart()
{
    m_online = true;
    if(const ProtocolGamePtr protocol = m_protocolGame)
        protocol->sendChangeFightModes(static_cast<Qln::FightModes>(m_fightMode), static_cast<Qln::ChaseModes>(m_chaseMode), m_safeFight,
                                       static_cast<Qln::PVPModes>(m_pvpMode));
    // m_online alone is not enough: a handler could end this session and start another, which
    // would be online as well.
    const uint64_t session = m_sessionNumber;
    raiseGameEvent("onGameStart");
    // The timers belong to this session: none when the handlers ended it.
    if(session != m_sessionNumber || !m_online)
        return;
    if(g_features.has(feature::NewPing))
        replaceEvent(m_newPingEvent, g_dispatcher.scheduleEvent("Game::processGameStart", [this] { newPing(); }, m_newPingDelay));
    if(g_features.has(feature::ClassicPing))
        replaceEvent(m_pingEvent, g_dispatcher.scheduleEvent("Game::processGameStart", [this] { ping(); }, m_pingDelay));
    // The watchdog repeats by itself, while the ping events above run once and are scheduled anew
    // after each round.
    replaceEvent(m_checkConnectionEvent,
                 g_dispatcher.cycleEvent("Game::processGameStart", [this] { processConnectionFailing(); }, WatchdogInterval));
}

// Raises an event only when the state changes. Checks that find failing, failing and good raise
// true once and then false once, with m_connectionFailWarned as the memory between them.
void Game::processConnectionFailing()
{
    const bool failing = !isConnectionOk();
    if(failing && !m_connectionFailWarned) {
        g_logger.warning(failingConnectionText(m_protocolGame));
        raiseGameEvent("onConnectionFailing", true);
        m_connectionFailWarned = true;
    } else if(!failing && m_connectionFailWarned) {
        raiseGameEvent("onConnectionFailing", false);
        m_connectionFailWarned = false;
    }
}

void Game::processGameEnd()
{
    // Cleared before the event, so that a handler calling forceLogout() or safeLogout() returns at
    // once and does not end the game again.
    m_online = false;
    raiseGameEvent("onGameEnd");
    // Scripts that were told of a failing connection get the matching false, since the watchdog
    // may not run again for this session.
    if(m_connectionFailWarned) {
        raiseGameEvent("onConnectionFailing", false);
        m_connectionFailWarned = false;
    }
    resetGameStates();
    // The names are cleared after the events, so the handlers of onGameEnd can still read them.
    g_session.worldName.clear();
    m_characterName.clear();
    g_map.cleanDynamicThings();
}

void Game::processPing()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    raiseGameEvent("onPing");
    if(protocol && protocol == m_protocolGame)
        sendBareMessage(PingBackOpcode);
}

// Counts the answers to classic pings, which carry no number, so they are matched by order. The
// next ping is scheduled only when none is still open.
void Game::processPingBack()
{
    ++m_pingsReceived;
    if(m_attackPingId == m_pingsReceived)
        m_attackPingId = 0;
    const uint64_t session = m_sessionNumber;
    if(!g_features.has(feature::NewPing)) {
        // Each ping restarts the one timer, so it fits only the latest. With 8 sent and 7
        // answered, the time would be that of ping 8, and m_ping keeps its old value.
        if(m_pingsReceived == m_pingsSent) {
            m_ping = m_pingTimer.ticksElapsed();
            addLatency(m_ping);
        }
        raiseGameEvent("onPingBack", m_ping);
    }
    // No next ping for a session the handlers ended.
    if(session == m_sessionNumber && m_pingsReceived == m_pingsSent)
        replaceEvent(m_pingEvent, g_dispatcher.scheduleEvent("Game::processPingBack", [this] { ping(); }, m_pingDelay));
}

void Game::ping()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    if(!protocol || !protocol->isConnected())
        return;
    // One ping at a time: while an answer is due, also one for a ping from attack(), no other is
    // sent. Playing a recording is exempt.
    if(!m_camPlayer && m_pingsReceived != m_pingsSent)
        return;
    protocol->sendPing();
    ++m_pingsSent;
    m_pingTimer.restart();
}

// Each ping has its own number and timer, so several can be open at once. It schedules itself
// again without waiting for an answer, and the chain stops when the connection is gone.
void Game::newPing()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    if(!protocol || !protocol->isConnected())
        return;
    const uint32_t number = ++s_newPingNumber;
    m_newPings[number] = Timer();
    const OutputMessagePtr message = newClientMessage(NewPingOpcode);
    message->addU32(number);
    // This is the latency measured last, since the answer to the new ping is still to come.
    message->addU16(static_cast<uint16_t>(m_ping));
    message->addU16(static_cast<uint16_t>(g_app.getFps()));
    protocol->send(message);
    replaceEvent(m_newPingEvent, g_dispatcher.scheduleEvent("Game::newPing", [this] { newPing(); }, m_newPingDelay));
}

// Each range is sent as one byte, so it must be within 0 to 255.
void Game::changeMapAwareRange(int xrange, int yrange)
{
    if(!canPerformGameAction() || !g_features.has(feature::MapAwareRange))
        return;
    const OutputMessagePtr message = newClientMessage(ChangeMapAwareRangeOpcode);
    message->addU8(static_cast<uint8_t>(xrange));
    message->addU8(static_cast<uint8_t>(yrange));
    m_protocolGame->send(message);
}

// The number finds the timer of that very ping, so answers may come in any order. An unknown
// number is ignored and leaves m_ping unchanged.
void Game::processNewPing(uint32_t pingId)
{
    const auto found = m_newPings.find(pingId);
    if(found == m_newPings.end())
        return;
    m_ping = found->second.ticksElapsed();
    addLatency(m_ping);
    raiseGameEvent("onPingBack", m_ping);
}
