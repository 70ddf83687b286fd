list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/messagemodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocolgame.cpp)
