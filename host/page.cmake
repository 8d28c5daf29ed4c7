# The page and the window icons, Brotli-compressed into the program: the asset tables
# page_assets.cpp and window_icons.cpp in GENERATED_DIR. Included by CMakeLists.txt and
# windows.cmake after BROTLI_TARGET names the Brotli libraries. In a cross build, embed_assets
# is built for the target and runs under its emulator.

add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE ${BROTLI_TARGET})

set(LIVEKIT_KIT ${PROJECT_SOURCE_DIR}/node_modules/livekit-client/dist/livekit-client.umd.js)
if(NOT EXISTS ${LIVEKIT_KIT})
  message(FATAL_ERROR "The LiveKit kit is missing: run scripts/setup (npm ci) first")
endif()
# A copy in ui/vendor lets ui/ be previewed as a whole; it is never committed.
configure_file(${LIVEKIT_KIT} ${PROJECT_SOURCE_DIR}/ui/vendor/livekit-client.umd.js COPYONLY)

# The files of the launcher page in ui/, in the order of its asset table: the one list of them.
# The bench pages copy the same files, and page_files.hpp hands it to the C++ tests. ui/tests/ is
# not served, and ui/vendor/ is the kit that embed_page adds itself.
set(PAGE_FILES
    index.html
    style.css
    app.js
    bridge.js
    page.js
    periods.js
    read.js
    site.js
    status.js
    session.js
    update.js
    dialog.js
    views/home.js
    views/daily.js
    views/storage.js
    views/map.js
    views/shop.js
    views/voice.js
    views/admin.js
    format.js
    voice.js
    voice-core.js
    voice-devices.js
    voice-setup.js
    mic-test.js
    i18n.js
    locales/en.json
    locales/mn.json
    img/jungle-bg.jpg
    img/logo-skull.png)
list(TRANSFORM PAGE_FILES PREPEND "    \"/" OUTPUT_VARIABLE PAGE_FILE_KEYS)
list(TRANSFORM PAGE_FILE_KEYS APPEND "\",")
list(JOIN PAGE_FILE_KEYS "\n" PAGE_FILE_KEYS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/src/page_files.hpp.in ${GENERATED_DIR}/page_files.hpp @ONLY)

# Writes OUTPUT, the asset table PAGE_ASSETS of the LiveKit kit and the files named after PAGE_DIR
# (paths relative to it), each keyed by its path in the page.
function(embed_page OUTPUT PAGE_DIR)
  set(args "/vendor/livekit-client.umd.js=${LIVEKIT_KIT}")
  set(deps ${LIVEKIT_KIT})
  foreach(file IN LISTS ARGN)
    list(APPEND args "/${file}=${PAGE_DIR}/${file}")
    list(APPEND deps "${PAGE_DIR}/${file}")
  endforeach()
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND embed_assets ${OUTPUT} PAGE_ASSETS ${args}
    DEPENDS embed_assets ${deps}
    COMMENT "Compressing the page in ${PAGE_DIR}")
endfunction()

embed_page(${GENERATED_DIR}/page_assets.cpp ${PROJECT_SOURCE_DIR}/ui ${PAGE_FILES})

set(ICON_ARGS "")
set(ICON_DEPS "")
foreach(size IN LISTS ICON_SIZES)
  set(icon ${CMAKE_CURRENT_SOURCE_DIR}/icons/zorv-launcher-${size}.png)
  list(APPEND ICON_ARGS "${size}=${icon}")
  list(APPEND ICON_DEPS "${icon}")
endforeach()
add_custom_command(
  OUTPUT ${GENERATED_DIR}/window_icons.cpp
  COMMAND embed_assets ${GENERATED_DIR}/window_icons.cpp WINDOW_ICONS ${ICON_ARGS}
  DEPENDS embed_assets ${ICON_DEPS}
  COMMENT "Compressing the window icons into the launcher")
