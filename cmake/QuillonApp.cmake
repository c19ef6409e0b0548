# QuillonLib holds every application source but main.cpp, so that tests link exactly what the program links.
file(GLOB_RECURSE QUILLON_LIB_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/App/*.cpp" "${CMAKE_SOURCE_DIR}/App/*.h"
  "${CMAKE_SOURCE_DIR}/Components/*.cpp" "${CMAKE_SOURCE_DIR}/Components/*.h"
  "${CMAKE_SOURCE_DIR}/Controllers/*.cpp" "${CMAKE_SOURCE_DIR}/Controllers/*.h"
  "${CMAKE_SOURCE_DIR}/Services/*.cpp" "${CMAKE_SOURCE_DIR}/Services/*.h"
  "${CMAKE_SOURCE_DIR}/Models/*.cpp" "${CMAKE_SOURCE_DIR}/Models/*.h")
list(REMOVE_ITEM QUILLON_LIB_SOURCES "${CMAKE_SOURCE_DIR}/App/main.cpp")

add_library(QuillonLib STATIC ${QUILLON_LIB_SOURCES})
target_include_directories(QuillonLib PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(QuillonLib PUBLIC BACKWARD_HAS_DW=1)
target_link_libraries(QuillonLib PUBLIC
  Platform OrnUITools Fetchora
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg Qt6::Concurrent
  SQLiteCpp sqlite3 spdlog::spdlog PkgConfig::LIBDW)

# Fetchora loads its media modules at run time; whatever links the application has them built.
add_dependencies(QuillonLib FetchoraModules)

add_executable(Quillon "${CMAKE_SOURCE_DIR}/App/main.cpp")
target_link_libraries(Quillon PRIVATE QuillonLib)
add_dependencies(Quillon QuillonResources)
