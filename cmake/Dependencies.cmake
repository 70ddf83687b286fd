# Every outside library the client uses, found once and exposed as a target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem)
find_package(OpenAL REQUIRED)
find_package(X11 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)

pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)

# LuaJIT must come before bit32 on the link line: bit32's library carries copies
# of a few Lua API functions, and LuaJIT's own calls must bind to LuaJIT.
find_library(LUAJIT_LIBRARY NAMES luajit-5.1 REQUIRED)
find_path(LUAJIT_INCLUDE_DIR lua.hpp PATH_SUFFIXES luajit-2.1 REQUIRED)
find_library(BIT32_LIBRARY NAMES lua5.1-bit32 REQUIRED)
add_library(vk_luajit INTERFACE)
target_include_directories(vk_luajit SYSTEM INTERFACE "${LUAJIT_INCLUDE_DIR}")
target_link_libraries(vk_luajit INTERFACE "${LUAJIT_LIBRARY}" "${BIT32_LIBRARY}")

find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY NAMES lodepng REQUIRED)
add_library(vk_lodepng INTERFACE)
target_include_directories(vk_lodepng SYSTEM INTERFACE "${LODEPNG_INCLUDE_DIR}")
target_link_libraries(vk_lodepng INTERFACE "${LODEPNG_LIBRARY}")

# Asio under C++20 with g++ 12 needs <utility> first; co_await support is not used.
add_library(vk_asio INTERFACE)
target_link_libraries(vk_asio INTERFACE Boost::boost OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(vk_asio INTERFACE BOOST_ASIO_DISABLE_CO_AWAIT BOOST_ASIO_NO_DEPRECATED)

if(VK_BUILD_TESTS)
  find_package(GTest 1.12 REQUIRED)
  include(GoogleTest)
endif()
if(VK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
