#pragma once

#include "config.h"

#include <string>
#include <vector>

// The program's settings document and the further documents scripts open.
class ConfigManager
{
public:
    // Replaces the settings document (start-up gives it a new empty one).
    void setSettings(const ConfigPtr& settings) { m_settings = settings; }
    // Saves and drops the settings; unloads every other document without saving.
    void terminate();

    ConfigPtr getSettings() { return m_settings; }
    ConfigPtr get(const std::string& file);
    ConfigPtr loadSettings(const std::string& file);
    ConfigPtr load(const std::string& file);
    // load(), or a new empty document written to the file when it cannot be read.
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);

private:
    ConfigPtr m_settings;
    std::vector<ConfigPtr> m_configs;
};

extern ConfigManager g_configs;
