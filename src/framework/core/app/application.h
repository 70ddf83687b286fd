#pragma once

#include <atomic>
#include <string>
#include <vector>

// The application object: identity, start-up options, lifecycle flags, the
// steps that bring the framework's services up and down, and the script hooks
// on g_app that tell scripts about closing, exiting and terminating.
class Application
{
public:
    virtual ~Application() = default;

    virtual void init(std::vector<std::string>& args);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    virtual void pollProcessing();
    virtual void exit();
    virtual void quick_exit();
    virtual void close();

    // Starts the program file again and leaves this process once it runs.
    void restart();

    void setName(const std::string& name) { m_name = name; }
    void setCompactName(const std::string& compactName) { m_compactName = compactName; }
    void setVersion(const std::string& version) { m_version = version; }

    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isTerminated() const { return m_terminated; }
    bool isMobile() const { return m_mobile; }
    const std::string& getName() const { return m_name; }
    const std::string& getCompactName() const { return m_compactName; }
    const std::string& getVersion() const { return m_version; }
    std::string getStartupOptions() const { return m_startupOptions; }

    std::string getBuildCompiler() const;
    std::string getBuildDate() const;
    std::string getBuildRevision() const { return "0"; }
    std::string getBuildCommit() const { return "dev"; }
    std::string getBuildType() const { return "FULL"; }
    std::string getBuildArch() const { return "x64"; }
    std::string getAuthor() const { return "velda.example"; }
    std::string getOs() const { return "linux"; }

    // Registers the framework's script API in its fixed order.
    void registerLuaFunctions();

    // Every argument after the program path, each after one space.
    static std::string joinStartupOptions(const std::vector<std::string>& args);

protected:
    std::string m_name = "application";
    std::string m_compactName = "app";
    std::string m_version = "none";
    std::string m_startupOptions;
    // Read by the main loop and the processing thread alike.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_terminated{false};
    bool m_mobile = false;
};
