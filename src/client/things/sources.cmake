list(APPEND client_sources
  ${CMAKE_CURRENT_LIST_DIR}/animator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/luathingcasts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outfit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemtyperegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itemsxmlfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vkbfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingtypemanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spritedecoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spritemanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingatlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thingtypedraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawqueueitemthingwithshader.cpp)
