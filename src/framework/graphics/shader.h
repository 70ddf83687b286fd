/*
 * Declares the shared-ownership handle and the class for a GL shader that is created first and
 * compiled in a separate step.
 */
#pragma once

#include <framework/stdext/shared_object.h>

#include <cstdint>
#include <string>

class Shader;
using ShaderPtr = stdext::shared_object_ptr<Shader>;

// One compiled GL shader object. Main thread only.
class Shader : public stdext::shared_object
{
public:
    enum ShaderType {
        ShaderType_Vertex = 0,
        ShaderType_Fragment = 1
    };

    explicit Shader(ShaderType type);
    ~Shader() override;

    // Returns false when compiling fails; log() then gives the driver's message.
    bool compileSourceCode(const std::string& source);
    std::string log() const;

    ShaderType getShaderType() const { return m_type; }
    uint32_t getShaderId() const { return m_shaderId; }

private:
    ShaderType m_type;
    // GL's name for the shader, where 0 means none.
    uint32_t m_shaderId = 0;
};
