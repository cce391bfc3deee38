# Boost.Regex, header-only. The Windows build sees a folder with only the boost headers, never the
# host's /usr/include.
find_path(TAVREL_BOOST_ROOT boost/regex.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TAVREL_BOOST_ONLY ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS ${TAVREL_BOOST_ONLY}/boost)
  file(MAKE_DIRECTORY ${TAVREL_BOOST_ONLY})
  file(CREATE_LINK ${TAVREL_BOOST_ROOT}/boost ${TAVREL_BOOST_ONLY}/boost SYMBOLIC)
endif()
add_library(tavrel_boost_regex INTERFACE)
target_include_directories(tavrel_boost_regex SYSTEM INTERFACE ${TAVREL_BOOST_ONLY})
target_compile_definitions(tavrel_boost_regex INTERFACE BOOST_REGEX_STANDALONE)

# nlohmann-json, header-only, for the tests' JSON checks (and later the Linux simulation). The
# Windows build gets a folder with only its headers.
set(TAVREL_JSON_ONLY ${CMAKE_BINARY_DIR}/json-include)
if(NOT EXISTS ${TAVREL_JSON_ONLY}/nlohmann)
  file(MAKE_DIRECTORY ${TAVREL_JSON_ONLY})
  file(CREATE_LINK /usr/include/nlohmann ${TAVREL_JSON_ONLY}/nlohmann SYMBOLIC)
endif()
add_library(tavrel_nlohmann_json INTERFACE)
target_include_directories(tavrel_nlohmann_json SYSTEM INTERFACE ${TAVREL_JSON_ONLY})

# CLI11, header-only, for the command lines of our tools; the Windows build gets its headers alone.
find_path(TAVREL_CLI11_ROOT CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TAVREL_CLI11_ONLY ${CMAKE_BINARY_DIR}/cli11-include)
if(NOT EXISTS ${TAVREL_CLI11_ONLY}/CLI)
  file(MAKE_DIRECTORY ${TAVREL_CLI11_ONLY})
  file(CREATE_LINK ${TAVREL_CLI11_ROOT}/CLI ${TAVREL_CLI11_ONLY}/CLI SYMBOLIC)
endif()
add_library(tavrel_cli11 INTERFACE)
target_include_directories(tavrel_cli11 SYSTEM INTERFACE ${TAVREL_CLI11_ONLY})

if(TAVREL_BUILD_TESTS)
  if(WIN32)
    # Debian ships GoogleTest as source; build it with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
if(NOT WIN32)
  find_package(Threads REQUIRED)
endif()
