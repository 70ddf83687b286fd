list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/loginpacket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagelayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagemodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parsefailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamecontainers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamecreatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamemap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameworld.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameparse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameparselogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameparsewalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameplayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamesend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamechat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgamecontrol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgameservices.cpp)
