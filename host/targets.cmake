# The targets the Linux and the Windows builds define alike: the portable core, the platform layer
# on it, and a launcher program. Included by CMakeLists.txt before either build's dependencies are
# found; each build calls these with its own libraries and adds what is its alone.

# zorv_core: the portable core, which talks to the system only through src/platform/, linked with
# the libraries ARGN (JSON, Brotli, libsodium as this build finds them).
function(add_zorv_core)
  file(GLOB sources CONFIGURE_DEPENDS src/*.cpp src/bridge/*.cpp src/http/*.cpp src/update/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
  add_library(zorv_core STATIC ${sources})
  target_include_directories(zorv_core PUBLIC src ${GENERATED_DIR})
  target_link_libraries(zorv_core PUBLIC ${ARGN})
endfunction()

# zorv_platform: the core's interfaces implemented by the backend in src/platform/PLATFORM/,
# linked with the system's libraries ARGN.
function(add_zorv_platform PLATFORM)
  file(GLOB sources CONFIGURE_DEPENDS src/platform/${PLATFORM}/*.cpp)
  add_library(zorv_platform STATIC src/platform/system.cpp src/platform/socket.cpp ${sources})
  target_link_libraries(zorv_platform PUBLIC zorv_core ${ARGN})
endfunction()

# A launcher program NAME, in the top of the build folder, that shows the page of the asset
# library PAGE (see embed_page in page.cmake) in a window with the launcher's icons.
function(add_launcher NAME PAGE)
  add_executable(${NAME} ${PROJECT_SOURCE_DIR}/host/src/main.cpp)
  target_link_libraries(${NAME} PRIVATE zorv_platform ${PAGE} zorv_window_icons)
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(WIN32)
    set_target_properties(${NAME} PROPERTIES WIN32_EXECUTABLE TRUE)
  endif()
endfunction()
