/*
 * Keeps one settings document, handed in from outside, beside a list of other documents found by
 * file name. Loading a name already listed returns the same object, so its users share one state.
 * Creating builds on loading, and shutting down saves the settings but not the list.
 */
#include "configmanager.h"
#include <framework/stdext/globalorder.h>
#include "logger.h"

#include <algorithm>

VK_GLOBAL(Configs) ConfigManager g_configs;

namespace {
const char* const missingFileName = "Must provide a configuration file to load.";
}

void ConfigManager::terminate()
{
    if(m_settings) {
        m_settings->save();
        m_settings->unload();
        m_settings = nullptr;
    }
    for(const ConfigPtr& config : m_configs)
        config->unload();
    m_configs.clear();
}

ConfigPtr ConfigManager::get(const std::string& file)
{
    for(const ConfigPtr& config : m_configs) {
        if(config->getFileName() == file)
            return config;
    }
    return nullptr;
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if(file.empty()) {
        g_logger.error(missingFileName);
        return nullptr;
    }
    // Reads into the object already held, so earlier holders of the pointer see the new content.
    // Null when no settings object was set.
    if(m_settings && m_settings->load(file))
        return m_settings;
    return nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if(file.empty()) {
        g_logger.error(missingFileName);
        return nullptr;
    }
    if(ConfigPtr loaded = get(file))
        return loaded;
    ConfigPtr config(new Config);
    if(!config->load(file))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    if(ConfigPtr loaded = load(file))
        return loaded;
    ConfigPtr config(new Config);
    // Repeated on the new object because load names it even on failure, and save and get need that
    // name.
    config->load(file);
    config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    // Looked up before unloading, which clears the name get compares.
    ConfigPtr config = get(file);
    if(!config)
        return false;
    config->unload();
    m_configs.erase(std::remove(m_configs.begin(), m_configs.end(), config), m_configs.end());
    return true;
}
