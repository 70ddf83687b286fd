list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/tile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tilelayers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/floorblocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapawareness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapcreatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapqueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapsettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapviewpasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapviews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/litpoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lighttexels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lightview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/townmanager.cpp)
