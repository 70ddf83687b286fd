/*
 * One macro list, VK_GL_FUNCTIONS, drives the whole table: it is expanded here to declare a null
 * pointer per entry in GLFunctions, and again in loadGLFunctions to fill those pointers by name. A
 * new entry is therefore one new X line, and declaration and loading cannot drift apart. The types
 * come from local aliases, so code that includes this header needs no GL header for the
 * signatures. All callers share the single g_gl, which has to be filled before the first GL call,
 * since an unfilled entry is a null function pointer.
 */
#pragma once

#include <string>
#include <vector>

// The GL entry points the graphics code calls, as one table of pointers that
// the GL back end fills at start-up: desktop GL and OpenGL ES 2.0 fill the same
// table, so their differences stay in the loader, and tests may fill it with
// recorders. Every GL call of the graphics code goes through g_gl.
namespace gltypes {
using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = long;
} // namespace gltypes

// X(return type, name without the "gl" prefix, parameter list)
#define VK_GL_FUNCTIONS(X) \
    X(void, ActiveTexture, (GLenum texture)) \
    X(void, AttachShader, (GLuint program, GLuint shader)) \
    X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name)) \
    X(void, BindBuffer, (GLenum target, GLuint buffer)) \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer)) \
    X(void, BindTexture, (GLenum target, GLuint texture)) \
    X(void, BlendEquation, (GLenum mode)) \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor)) \
    X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha)) \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage)) \
    X(GLenum, CheckFramebufferStatus, (GLenum target)) \
    X(void, Clear, (GLbitfield mask)) \
    X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
    X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)) \
    X(void, CompileShader, (GLuint shader)) \
    X(GLuint, CreateProgram, ()) \
    X(GLuint, CreateShader, (GLenum type)) \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers)) \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers)) \
    X(void, DeleteProgram, (GLuint program)) \
    X(void, DeleteShader, (GLuint shader)) \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures)) \
    X(void, Disable, (GLenum cap)) \
    X(void, DisableVertexAttribArray, (GLuint index)) \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count)) \
    X(void, Enable, (GLenum cap)) \
    X(void, EnableVertexAttribArray, (GLuint index)) \
    X(void, Finish, ()) \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
    X(void, GenBuffers, (GLsizei n, GLuint* buffers)) \
    X(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers)) \
    X(void, GenTextures, (GLsizei n, GLuint* textures)) \
    X(void, GenerateMipmap, (GLenum target)) \
    X(GLenum, GetError, ()) \
    X(void, GetIntegerv, (GLenum pname, GLint* data)) \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog)) \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params)) \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)) \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params)) \
    X(const GLubyte*, GetString, (GLenum name)) \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name)) \
    X(void, LineWidth, (GLfloat width)) \
    X(void, LinkProgram, (GLuint program)) \
    X(void, PixelStorei, (GLenum pname, GLint param)) \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)) \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)) \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, \
                         GLenum format, GLenum type, const void* pixels)) \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param)) \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, \
                            GLenum format, GLenum type, const void* pixels)) \
    X(void, Uniform1f, (GLint location, GLfloat v0)) \
    X(void, Uniform1i, (GLint location, GLint v0)) \
    X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1)) \
    X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)) \
    X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
    X(void, UseProgram, (GLuint program)) \
    X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, \
                                  const void* pointer)) \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))

// Members carry the GL name without its prefix, so g_gl.BindTexture(target, id) reads like a call
// but goes through a pointer. The aliases are repeated inside the struct because the X lines write
// GLenum, GLint and so on unqualified, and these names must resolve where the list is expanded.
// loadGLFunctions drops the parameter lists, so it gets by without the aliases.
struct GLFunctions
{
// Turns X(void, Clear, (GLbitfield mask)) into "void (*Clear) (GLbitfield mask) = nullptr;". The
// parameter list keeps its own parentheses, which lets it pass as a single macro argument even
// when it contains commas. The initialiser makes an entry that was not loaded comparable with
// null.
#define VK_GL_MEMBER(ret, name, params) ret (*name) params = nullptr;
    using GLenum = gltypes::GLenum;
    using GLboolean = gltypes::GLboolean;
    using GLbitfield = gltypes::GLbitfield;
    using GLint = gltypes::GLint;
    using GLuint = gltypes::GLuint;
    using GLsizei = gltypes::GLsizei;
    using GLfloat = gltypes::GLfloat;
    using GLchar = gltypes::GLchar;
    using GLubyte = gltypes::GLubyte;
    using GLsizeiptr = gltypes::GLsizeiptr;
    // The expansion has to follow the aliases, because a member declaration can only use type
    // names declared before it. Members appear in the order of the X lines.
    VK_GL_FUNCTIONS(VK_GL_MEMBER)
#undef VK_GL_MEMBER
};

// Its initialisers are all constant, so the table already holds nulls before the constructors of
// other globals run. It has no lock of its own.
extern GLFunctions g_gl;

using GLProcLoader = void* (*)(const char* name);

// Fills g_gl through the back end's loader (glXGetProcAddressARB, eglGetProcAddress).
// Frame-buffer entry points missing under their core names are taken from the
// EXT extension that older desktop drivers offer instead. Returns the names of
// the entry points that stayed missing.
std::vector<std::string> loadGLFunctions(GLProcLoader loader);
