# libmodbus for Windows: Debian ships no mingw-w64 build of it, so its
# source package is fetched with apt-get source (once, into the build tree)
# and its C files are compiled here into the static library `modbus_static`,
# with the configuration header libmodbus itself ships for Windows.
#
# TRELVIK_LIBMODBUS_SOURCE names an unpacked libmodbus source tree to use in
# place of Debian's (a newer 3.x release, for example).

set(TRELVIK_LIBMODBUS_SOURCE "" CACHE PATH
  "An unpacked libmodbus source tree; empty: Debian's source package, fetched with apt-get source")

set(libmodbus_fetch_dir ${CMAKE_BINARY_DIR}/_deps/libmodbus)
set(libmodbus_package_version "")
if(TRELVIK_LIBMODBUS_SOURCE)
  set(libmodbus_source ${TRELVIK_LIBMODBUS_SOURCE})
else()
  file(GLOB libmodbus_dsc ${libmodbus_fetch_dir}/libmodbus_*.dsc)
  file(GLOB libmodbus_unpacked LIST_DIRECTORIES true ${libmodbus_fetch_dir}/libmodbus-*)
  if(NOT libmodbus_dsc OR NOT libmodbus_unpacked)
    find_program(APT_GET apt-get REQUIRED)
    file(REMOVE_RECURSE ${libmodbus_fetch_dir})
    file(MAKE_DIRECTORY ${libmodbus_fetch_dir})
    message(STATUS "Fetching Debian's libmodbus source package into ${libmodbus_fetch_dir}")
    execute_process(
      COMMAND ${APT_GET} source -q --only-source libmodbus
      WORKING_DIRECTORY ${libmodbus_fetch_dir}
      RESULT_VARIABLE fetched
      OUTPUT_VARIABLE fetch_output
      ERROR_VARIABLE fetch_output)
    file(GLOB libmodbus_dsc ${libmodbus_fetch_dir}/libmodbus_*.dsc)
    file(GLOB libmodbus_unpacked LIST_DIRECTORIES true ${libmodbus_fetch_dir}/libmodbus-*)
    if(NOT fetched EQUAL 0 OR NOT libmodbus_dsc OR NOT libmodbus_unpacked)
      file(REMOVE_RECURSE ${libmodbus_fetch_dir})
      message(FATAL_ERROR "apt-get source libmodbus failed (tools/install-deps makes Debian's "
                          "source packages reachable and installs dpkg-dev):\n${fetch_output}")
    endif()
  endif()
  list(GET libmodbus_dsc 0 libmodbus_dsc)
  list(GET libmodbus_unpacked 0 libmodbus_source)
  file(STRINGS ${libmodbus_dsc} libmodbus_package_version REGEX "^Version: " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Version: *" "" libmodbus_package_version "${libmodbus_package_version}")
endif()

# The version, from configure.ac as libmodbus's own build takes it.
file(STRINGS ${libmodbus_source}/configure.ac libmodbus_version_lines
  REGEX "m4_define\\(\\[libmodbus_version_(major|minor|micro)\\]")
foreach(part MAJOR MINOR MICRO)
  string(TOLOWER ${part} lower)
  string(REGEX MATCH "libmodbus_version_${lower}\\], *\\[([0-9]+)\\]" found "${libmodbus_version_lines}")
  if(NOT found)
    message(FATAL_ERROR "${libmodbus_source}/configure.ac gives no libmodbus version")
  endif()
  set(LIBMODBUS_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(LIBMODBUS_VERSION ${LIBMODBUS_VERSION_MAJOR}.${LIBMODBUS_VERSION_MINOR}.${LIBMODBUS_VERSION_MICRO})
if(NOT LIBMODBUS_VERSION_MAJOR EQUAL 3)
  message(FATAL_ERROR "libmodbus ${LIBMODBUS_VERSION} in ${libmodbus_source}: the links are written for libmodbus 3")
endif()
if(libmodbus_package_version)
  set(TRELVIK_LIBMODBUS_BUILT_FROM "Debian's libmodbus ${libmodbus_package_version}")
else()
  set(TRELVIK_LIBMODBUS_BUILT_FROM "libmodbus ${LIBMODBUS_VERSION} from ${libmodbus_source}")
endif()
message(STATUS "libmodbus for Windows: ${TRELVIK_LIBMODBUS_BUILT_FROM}")

# The public headers as <modbus/modbus.h> names them, beside the version
# header that libmodbus's configure would generate.
set(libmodbus_include ${CMAKE_BINARY_DIR}/_deps/libmodbus-include)
file(GLOB libmodbus_headers ${libmodbus_source}/src/modbus*.h)
list(FILTER libmodbus_headers EXCLUDE REGEX "-private\\.h$")
foreach(header ${libmodbus_headers})
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${libmodbus_include}/modbus/${name} COPYONLY)
endforeach()
configure_file(${libmodbus_source}/src/modbus-version.h.in
  ${libmodbus_include}/modbus/modbus-version.h @ONLY)
# libmodbus's own configuration for Windows builds.
configure_file(${libmodbus_source}/src/win32/config.h.win32
  ${CMAKE_BINARY_DIR}/_deps/libmodbus-config/config.h COPYONLY)

file(GLOB libmodbus_sources ${libmodbus_source}/src/*.c)
add_library(modbus_static STATIC ${libmodbus_sources})
target_include_directories(modbus_static PRIVATE ${CMAKE_BINARY_DIR}/_deps/libmodbus-config
  ${libmodbus_include}/modbus)
target_include_directories(modbus_static SYSTEM PUBLIC ${libmodbus_include})
# Someone else's code: its warnings are its own.
target_compile_options(modbus_static PRIVATE -w)
target_link_libraries(modbus_static PUBLIC ws2_32)
