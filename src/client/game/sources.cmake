list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/game.cpp)
