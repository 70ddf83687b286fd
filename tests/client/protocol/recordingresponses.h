#pragma once

#include <client/protocol/serverresponses.h>

#include <map>
#include <string>
#include <vector>

// Responses that record each result as "name|arg|..." and answer the
// protocol's questions from what the test put in.
class RecordingResponses final : public ServerResponses
{
public:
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
    void cancelAttack() override { record("cancelAttack"); }
    void setVeldaCoins(int coins, int transferable) override { record("setVeldaCoins", coins, transferable); }
    void processCloseChannel(int channelId) override { record("processCloseChannel", channelId); }
    void processTutorialHint(int hintId) override { record("processTutorialHint", hintId); }

    ContainerPtr getContainer(int id) const override
    {
        const auto found = containers.find(id);
        return found == containers.end() ? nullptr : found->second;
    }
    ContainerPtr detachContainer(int id) override
    {
        ContainerPtr container = getContainer(id);
        containers.erase(id);
        record("detachContainer", id);
        return container;
    }
    bool isSessionProtocol(const ProtocolGame&) const override { return sessionProtocol; }

private:
    static std::string text(const std::string& value) { return value; }
    static std::string text(bool value) { return value ? "true" : "false"; }
    template<class T>
    static std::string text(T value)
    {
        return std::to_string(value);
    }
    template<class... T>
    void record(const std::string& name, const T&... args)
    {
        std::string line = name;
        ((line += "|" + text(args)), ...);
        calls.push_back(line);
    }
};
