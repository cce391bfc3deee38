# Options for the project's own targets: strict warnings, and the sanitizers a preset asks for.
# Third-party headers come in as SYSTEM and are not held to these warnings.
set(TAVREL_SANITIZE "" CACHE STRING "Sanitizers for the project's targets, e.g. address,undefined")

add_library(tavrel_project_options INTERFACE)
target_compile_options(tavrel_project_options INTERFACE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor)
if(TAVREL_SANITIZE)
  target_compile_options(tavrel_project_options INTERFACE
    -fsanitize=${TAVREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tavrel_project_options INTERFACE -fsanitize=${TAVREL_SANITIZE})
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string copies at -O2 and above as overlapping memcpy (GCC bug 105329).
  target_compile_options(tavrel_project_options INTERFACE -Wno-restrict)
endif()
