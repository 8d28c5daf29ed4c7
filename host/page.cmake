# The page and the window icons, Brotli-compressed into the program: the object libraries
# zorv_page (the asset table PAGE_ASSETS) and zorv_window_icons (WINDOW_ICONS), which own their
# generated sources, so that programs in any folder link them under any generator. Included by
# CMakeLists.txt and windows.cmake after BROTLI_TARGET names the Brotli libraries. In a cross
# build, embed_assets is built for the target and runs under its emulator.

add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE ${BROTLI_TARGET})

set(LIVEKIT_KIT ${PROJECT_SOURCE_DIR}/node_modules/livekit-client/dist/livekit-client.umd.js)
if(NOT EXISTS ${LIVEKIT_KIT})
  message(FATAL_ERROR "The LiveKit kit is missing: run scripts/setup (npm ci) first")
endif()
# A copy in ui/vendor lets ui/ be previewed as a whole; it is never committed.
configure_file(${LIVEKIT_KIT} ${PROJECT_SOURCE_DIR}/ui/vendor/livekit-client.umd.js COPYONLY)

# The files of the launcher page: everything in ui/ but its tests and ui/vendor/, the kit that
# embed_page adds itself. The bench pages copy the same files, and page_files.hpp hands the list
# to the C++ tests.
set(UI_DIR ${PROJECT_SOURCE_DIR}/ui)
file(GLOB_RECURSE PAGE_FILES CONFIGURE_DEPENDS RELATIVE ${UI_DIR} ${UI_DIR}/*.html ${UI_DIR}/*.css ${UI_DIR}/*.js
     ${UI_DIR}/*.json ${UI_DIR}/img/*)
list(FILTER PAGE_FILES EXCLUDE REGEX "^(tests|vendor)/")
list(TRANSFORM PAGE_FILES PREPEND "    \"/" OUTPUT_VARIABLE PAGE_FILE_KEYS)
list(TRANSFORM PAGE_FILE_KEYS APPEND "\",")
list(JOIN PAGE_FILE_KEYS "\n" PAGE_FILE_KEYS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/src/page_files.hpp.in ${GENERATED_DIR}/page_files.hpp @ONLY)

# Makes NAME, the object library of the asset table PAGE_ASSETS of the LiveKit kit and the files
# named after PAGE_DIR (paths relative to it), each keyed by its path in the page.
function(embed_page NAME PAGE_DIR)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_assets.cpp)
  set(args "/vendor/livekit-client.umd.js=${LIVEKIT_KIT}")
  set(deps ${LIVEKIT_KIT})
  foreach(file IN LISTS ARGN)
    list(APPEND args "/${file}=${PAGE_DIR}/${file}")
    list(APPEND deps "${PAGE_DIR}/${file}")
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND embed_assets ${output} PAGE_ASSETS ${args}
    DEPENDS embed_assets ${deps}
    COMMENT "Compressing the page in ${PAGE_DIR}")
  add_library(${NAME} OBJECT ${output})
  target_link_libraries(${NAME} PRIVATE zorv_core)
endfunction()

embed_page(zorv_page ${UI_DIR} ${PAGE_FILES})

set(ICON_ARGS "")
set(ICON_DEPS "")
foreach(size IN LISTS ICON_SIZES)
  set(icon ${CMAKE_CURRENT_SOURCE_DIR}/icons/zorv-launcher-${size}.png)
  list(APPEND ICON_ARGS "${size}=${icon}")
  list(APPEND ICON_DEPS "${icon}")
endforeach()
set(icons_table ${CMAKE_CURRENT_BINARY_DIR}/window_icons.cpp)
add_custom_command(
  OUTPUT ${icons_table}
  COMMAND embed_assets ${icons_table} WINDOW_ICONS ${ICON_ARGS}
  DEPENDS embed_assets ${ICON_DEPS}
  COMMENT "Compressing the window icons into the launcher")
add_library(zorv_window_icons OBJECT ${icons_table})
target_link_libraries(zorv_window_icons PRIVATE zorv_core)
