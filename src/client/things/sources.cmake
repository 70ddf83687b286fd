list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/animator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/luathingcasts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemtyperegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemsxmlfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vkbfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingtypemanager.cpp)
