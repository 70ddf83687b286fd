#pragma once

#include "shader.h"

#include <framework/lua/luaobject.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PainterShaderProgram;
using PainterShaderProgramPtr = stdext::shared_object_ptr<PainterShaderProgram>;

// A linked GL program with its shaders and uniform locations. Main thread only.
class ShaderProgram : public LuaObject
{
public:
    static constexpr int MaxUniforms = 30;

    explicit ShaderProgram(const std::string& name);
    ~ShaderProgram() override;

    bool addShaderFromSourceCode(Shader::ShaderType type, const std::string& source);
    virtual bool link();
    std::string log() const;

    // Puts the program in use (linking it first when needed).
    bool bind();
    static void release();

    // A painter program of the two sources, compiled and linked; none on failure (logged).
    static PainterShaderProgramPtr create(const std::string& name, const std::string& vertexSource,
                                          const std::string& fragmentSource, bool useColorMatrix);

    const std::string& getName() const { return m_name; }
    uint32_t getProgramId() const { return m_programId; }
    bool isLinked() const { return m_linked; }
    int getUniformLocation(int slot) const { return m_uniformLocations[slot]; }
    static uint32_t getCurrentProgram() { return m_currentProgram; }

protected:
    std::string m_name;
    std::vector<ShaderPtr> m_shaders;
    bool m_linked = false;
    uint32_t m_programId = 0;
    std::array<int, MaxUniforms> m_uniformLocations;

private:
    static inline uint32_t m_currentProgram = 0;
};
