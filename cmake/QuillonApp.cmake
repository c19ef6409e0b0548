# Two layers, each a static library, so that tests link exactly what the program links.
#
# QuillonServices: the records, the jobs, the database and the support code, without any window: Models/,
# Services/, App/Support/ and the format records of the converter's format picker. It links Qt Core (Gui and
# Network for Fetchora's images and the usage events), never Qt Widgets, so that including a header of a
# screen or a widget there fails to compile. The screens reach it; it reaches them only through the presenter
# interfaces it declares.
set(QUILLON_FORMAT_RECORDS FormatCategory.h FormatDetail.h FormatDetail.cpp ConverterFormatInfo.h
  ConverterFormatInfo.cpp HistoryFormatList.h HistoryFormatList.cpp)
list(TRANSFORM QUILLON_FORMAT_RECORDS PREPEND "${CMAKE_SOURCE_DIR}/Controllers/Converter/Format/")
file(GLOB_RECURSE QUILLON_SERVICES_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/Models/*.cpp" "${CMAKE_SOURCE_DIR}/Models/*.h"
  "${CMAKE_SOURCE_DIR}/Services/*.cpp" "${CMAKE_SOURCE_DIR}/Services/*.h"
  "${CMAKE_SOURCE_DIR}/App/Support/*.cpp" "${CMAKE_SOURCE_DIR}/App/Support/*.h")
list(APPEND QUILLON_SERVICES_SOURCES ${QUILLON_FORMAT_RECORDS})

add_library(QuillonServices STATIC ${QUILLON_SERVICES_SOURCES})
target_include_directories(QuillonServices PUBLIC "${CMAKE_SOURCE_DIR}")
set_source_files_properties("${CMAKE_SOURCE_DIR}/App/Support/RuntimeInfo.cpp" PROPERTIES
  COMPILE_DEFINITIONS "QUILLON_RUNTIME_INFO_SOURCE=\"${CMAKE_SOURCE_DIR}/App/Support/RuntimeInfo.cpp\"")
target_link_libraries(QuillonServices PUBLIC
  Platform Fetchora Qt6::Core Qt6::Gui Qt6::Network SQLiteCpp sqlite3 spdlog::spdlog)

# QuillonLib: the screens, windows and widgets, every application source but main.cpp and the services.
file(GLOB_RECURSE QUILLON_LIB_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/App/*.cpp" "${CMAKE_SOURCE_DIR}/App/*.h"
  "${CMAKE_SOURCE_DIR}/Components/*.cpp" "${CMAKE_SOURCE_DIR}/Components/*.h"
  "${CMAKE_SOURCE_DIR}/Controllers/*.cpp" "${CMAKE_SOURCE_DIR}/Controllers/*.h")
list(FILTER QUILLON_LIB_SOURCES EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/App/Support/")
list(REMOVE_ITEM QUILLON_LIB_SOURCES "${CMAKE_SOURCE_DIR}/App/main.cpp" ${QUILLON_FORMAT_RECORDS})

add_library(QuillonLib STATIC ${QUILLON_LIB_SOURCES})
target_include_directories(QuillonLib PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(QuillonLib PUBLIC BACKWARD_HAS_DW=1)
target_link_libraries(QuillonLib PUBLIC
  QuillonServices PlatformWidgets OrnUITools FetchoraWidgets
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg Qt6::Concurrent
  SQLiteCpp sqlite3 spdlog::spdlog PkgConfig::LIBDW)

# Fetchora loads its media modules at run time; whatever links the application has them built.
add_dependencies(QuillonLib FetchoraModules OrnUIToolsModules)

add_executable(Quillon "${CMAKE_SOURCE_DIR}/App/main.cpp")
target_link_libraries(Quillon PRIVATE QuillonLib)
add_dependencies(Quillon QuillonResources)
