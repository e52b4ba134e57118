# What `cmake --install` puts in place: the public headers, the C++ and C libraries (shared, or
# static with BUILD_SHARED_LIBS=OFF), the
# command-line tool, a CMake package (find_package(Quillon) gives Quillon::quillon and
# Quillon::quillon_c) and pkg-config files (quillon.pc, quillon_c.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillon)

if(NOT WIN32)
  # libquillon.so.0 -> libquillon.so.0.1.0; the DLLs keep their plain names.
  set_target_properties(quillon quillon_c PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS quillon quillon_c EXPORT QuillonTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quillon_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32 AND QUILLON_LIBRARY_TYPE STREQUAL "SHARED")
  # For MSVC: lib /def:quillon_c.def /machine:x86 makes quillon_c.lib.
  install(FILES ${PROJECT_BINARY_DIR}/lib/quillon_c.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quillon
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

# Static libraries name the system's libraries in their link interface: the package finds
# them first (QuillonConfig.cmake), and pkg-config gives their flags after ours.
set(QUILLON_DEPENDENCIES "")
set(QUILLON_PC_STATIC_LIBS "")
if(QUILLON_LIBRARY_TYPE STREQUAL "STATIC")
  quillon_static_link_facts(packages QUILLON_PC_STATIC_LIBS)
  if(WIN32)
    # As the library itself was linked: zlib from libz.a, so the program needs no zlib1.dll.
    string(APPEND QUILLON_DEPENDENCIES "if(NOT DEFINED ZLIB_USE_STATIC_LIBS)\n  set(ZLIB_USE_STATIC_LIBS ON)\nendif()\n")
  endif()
  foreach(package IN LISTS packages)
    string(APPEND QUILLON_DEPENDENCIES "find_dependency(${package})\n")
  endforeach()
  set(QUILLON_PC_STATIC_LIBS " ${QUILLON_PC_STATIC_LIBS}")
endif()

install(EXPORT QuillonTargets NAMESPACE Quillon:: DESTINATION ${QUILLON_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillonConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuillonConfig.cmake INSTALL_DESTINATION ${QUILLON_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillonConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillonConfig.cmake
    ${PROJECT_BINARY_DIR}/QuillonConfigVersion.cmake DESTINATION ${QUILLON_CMAKE_DIR})

# The C++ library's name for -l: its import library is libQuillon.dll.a beside Quillon.dll.
get_target_property(QUILLON_PC_LIBRARY quillon OUTPUT_NAME)
if(NOT QUILLON_PC_LIBRARY)
  set(QUILLON_PC_LIBRARY quillon)
endif()

# The .pc file finds its prefix from its own place, so `cmake --install --prefix DIR` and a
# moved tree both work.
file(RELATIVE_PATH QUILLON_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon.pc.in ${PROJECT_BINARY_DIR}/quillon.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon_c.pc.in ${PROJECT_BINARY_DIR}/quillon_c.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillon.pc ${PROJECT_BINARY_DIR}/quillon_c.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
