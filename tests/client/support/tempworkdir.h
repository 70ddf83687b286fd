#pragma once

#include "framework/core/tempdir.h"

#include <filesystem>

// Makes a fresh temporary folder the working directory while it lives
// ("packet.log" and other files the client writes beside itself land there).
class TempWorkDir
{
public:
    TempWorkDir() : m_saved(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.file("")); }
    ~TempWorkDir() { std::filesystem::current_path(m_saved); }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
    std::filesystem::path m_saved;
};
