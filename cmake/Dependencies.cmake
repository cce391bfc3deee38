# Header-only libraries from the host's /usr/include. Each gets a folder of its own holding only its
# headers, so the Windows build never sees the host's other headers.
function(tavrel_header_only target subdir probe)
  find_path(root_${target} ${subdir}/${probe} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(only ${CMAKE_BINARY_DIR}/${target}-include)
  if(NOT EXISTS ${only}/${subdir})
    file(MAKE_DIRECTORY ${only})
    file(CREATE_LINK ${root_${target}}/${subdir} ${only}/${subdir} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${only})
endfunction()

# Boost.Regex (the project's regular expressions), nlohmann-json (the Linux simulation, the tools'
# and the tests' JSON) and CLI11 (the tools' command lines).
tavrel_header_only(tavrel_boost_regex boost regex.hpp)
target_compile_definitions(tavrel_boost_regex INTERFACE BOOST_REGEX_STANDALONE)
tavrel_header_only(tavrel_nlohmann_json nlohmann json.hpp)
tavrel_header_only(tavrel_cli11 CLI CLI.hpp)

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
