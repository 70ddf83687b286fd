list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/game.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gameactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gameconnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gameresponses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamesocial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamewalking.cpp)
