/*
 * Turns the callbacks it overrides into lines of text in one list, so that a test can compare
 * their order and values with plain strings. Callbacks it does not override fall through to
 * IgnoredResponses and leave no line. The two container callbacks also work on the map that the
 * test fills, and an added item shows up only in the container itself.
 */
#pragma once

#include <client/protocol/ignoredresponses.h>

#include <map>
#include <string>
#include <vector>

// Responses that record each result as "name|arg|..."; a container result
// acts on the container the test put in.
class RecordingResponses final : public IgnoredResponses
{
public:
    // Grows from message to message until the test clears it.
    std::vector<std::string> calls;
    std::map<int, ContainerPtr> containers;
    bool sessionProtocol = false;

    void processDisconnect(bool byClient) override { record("processDisconnect", byClient); }
    void processUpdateNeeded(const std::string& text) override { record("processUpdateNeeded", text); }
    void processLoginError(const std::string& text) override { record("processLoginError", text); }
    void processLoginAdvice(const std::string& text) override { record("processLoginAdvice", text); }
    void processLoginWait(const std::string& text, int time) override { record("processLoginWait", text, time); }
    void processLoginToken(bool unknown) override { record("processLoginToken", unknown); }
    void processLogin(int serverBeat, bool canReportBugs) override { record("processLogin", serverBeat, canReportBugs); }
    void processPendingGame() override { record("processPendingGame"); }
    void processEnterGame() override { record("processEnterGame"); }
    void processGameStart() override { record("processGameStart"); }
    void processPing() override { record("processPing"); }
    void processPingBack() override { record("processPingBack"); }
    void processNewPing(uint32_t id) override { record("processNewPing", id); }
    void processCancelAttack(uint32_t sequence) override { record("processCancelAttack", sequence); }
    void setVeldaCoins(int coins, int transferable) override { record("setVeldaCoins", coins, transferable); }
    void processCloseChannel(int channelId) override { record("processCloseChannel", channelId); }
    void processTutorialHint(int hintId) override { record("processTutorialHint", hintId); }
    void processPlayerMove(const LocalPlayerPtr& player, const Position& newPos) override
    {
        record("processPlayerMove", player->getName(), newPos);
    }

    void processCloseContainer(int id) override
    {
        const auto found = containers.find(id);
        record("processCloseContainer", id);
        if(found == containers.end())
            return;
        // The copy keeps the container after the erase has destroyed the map entry, so onClose
        // runs with the id already gone from the map.
        const ContainerPtr container = found->second;
        containers.erase(found);
        container->onClose();
    }
    void processContainerAddItem(int id, const ItemPtr& item, int slot) override
    {
        // Nothing is recorded here, and an item for an id that the map lacks is dropped.
        if(const auto found = containers.find(id); found != containers.end())
            found->second->onAddItem(item, slot);
    }
    // A refused login ends the session of its own protocol.
    void processLoginRefused(ProtocolGame& protocol) override
    {
        // Only the first branch leaves a line, the one that processDisconnect records.
        if(sessionProtocol)
            processDisconnect(true);
        else
            IgnoredResponses::processLoginRefused(protocol);
    }

private:
    static std::string text(const std::string& value) { return value; }
    // Without this overload a bool would go to the template below and come out as 1 or 0.
    static std::string text(bool value) { return value ? "true" : "false"; }
    static std::string text(const Position& p) { return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z); }
    template<class T>
    static std::string text(T value)
    {
        return std::to_string(value);
    }
    // The fold runs from left to right, so the arguments keep their order: "wait" and 5 give
    // processLoginWait|wait|5, and a call without arguments gives the bare name.
    template<class... T>
    void record(const std::string& name, const T&... args)
    {
        std::string line = name;
        ((line += "|" + text(args)), ...);
        calls.push_back(line);
    }
};
