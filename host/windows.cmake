# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake: the portable core.
# Tests run under Wine.
# Included by CMakeLists.txt, after the build-time settings.

# Programs need only the system's DLLs; Windows functions take UTF-16 (the W forms).
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE)

# ---- Dependencies, from the prefix that scripts/setup-windows fills ----
find_package(GTest REQUIRED)
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY libsodium.a REQUIRED)
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
# Brotli installs DLL import libraries too; the -static ones keep the program self-contained.
find_library(BROTLI_DEC_LIBRARY libbrotlidec-static.a REQUIRED)
find_library(BROTLI_ENC_LIBRARY libbrotlienc-static.a REQUIRED)
find_library(BROTLI_COMMON_LIBRARY libbrotlicommon-static.a REQUIRED)

add_library(windows_sodium INTERFACE)
target_include_directories(windows_sodium INTERFACE ${SODIUM_INCLUDE_DIR})
target_link_libraries(windows_sodium INTERFACE ${SODIUM_LIBRARY})
target_compile_definitions(windows_sodium INTERFACE SODIUM_STATIC)
add_library(windows_brotli INTERFACE)
target_include_directories(windows_brotli INTERFACE ${BROTLI_INCLUDE_DIR})
target_link_libraries(windows_brotli INTERFACE ${BROTLI_DEC_LIBRARY} ${BROTLI_ENC_LIBRARY} ${BROTLI_COMMON_LIBRARY})

# ---- Portable core ----
# The core's sources as on Linux, but the HTTP client, which is libcurl's until the platform
# layer takes HTTP over. Code that calls the platform layer compiles but is not linked yet.
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS src/*.cpp src/update/*.cpp)
list(REMOVE_ITEM CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/src/update/http_client.cpp)
add_library(zorv_core STATIC ${CORE_SOURCES})
target_include_directories(zorv_core PUBLIC src ${GENERATED_DIR} ${NLOHMANN_JSON_INCLUDE_DIR})
target_link_libraries(zorv_core PUBLIC windows_sodium windows_brotli)

if(ZORV_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
