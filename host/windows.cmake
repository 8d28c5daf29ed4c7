# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake: the portable core, the
# Windows platform layer, the launcher's Windows resources and its NSIS installer. Tests run
# under Wine.
# Included by CMakeLists.txt, after the build-time settings.

# Programs need only the system's DLLs; Windows functions take UTF-16 (the W forms).
add_link_options(-static)
# No link time in the programs' headers: two builds of one commit give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)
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
find_program(PYTHON3 python3 REQUIRED)
find_program(MAKENSIS makensis REQUIRED)
set(WEBVIEW2_LOADER ${ZORV_WINDOWS_PREFIX}/webview2/x64/WebView2Loader.dll)
if(NOT EXISTS ${WEBVIEW2_LOADER})
  message(FATAL_ERROR "WebView2Loader.dll is missing: run scripts/setup-windows first")
endif()

add_library(windows_json INTERFACE)
target_include_directories(windows_json INTERFACE ${NLOHMANN_JSON_INCLUDE_DIR})
add_library(windows_sodium INTERFACE)
target_include_directories(windows_sodium INTERFACE ${SODIUM_INCLUDE_DIR})
target_link_libraries(windows_sodium INTERFACE ${SODIUM_LIBRARY})
target_compile_definitions(windows_sodium INTERFACE SODIUM_STATIC)
add_library(windows_brotli INTERFACE)
target_include_directories(windows_brotli INTERFACE ${BROTLI_INCLUDE_DIR})
target_link_libraries(windows_brotli INTERFACE ${BROTLI_DEC_LIBRARY} ${BROTLI_ENC_LIBRARY} ${BROTLI_COMMON_LIBRARY})

# ---- Portable core: the same sources as on Linux ----
add_zorv_core(windows_json windows_sodium windows_brotli)

# ---- Platform layer (Windows): implements the core's interfaces on Win32 ----
set(WEBVIEW2_INCLUDE_DIR ${ZORV_WINDOWS_PREFIX}/webview2/include)
add_zorv_platform(windows ws2_32 bcrypt shell32 shlwapi ole32 oleaut32 uuid user32 advapi32 winhttp wintrust crypt32
                  dwmapi)
# The SDK's header as it comes, warnings and all, and the one header name MinGW spells otherwise.
target_include_directories(zorv_platform SYSTEM PUBLIC ${WEBVIEW2_INCLUDE_DIR} src/platform/windows/sdk_shim)
# The runtime version the SDK targets, as its own options header names it.
file(STRINGS ${WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "WebView2EnvironmentOptions.h names no CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
endif()
target_compile_definitions(zorv_platform PRIVATE ZORV_WEBVIEW2_TARGET_VERSION=L"${CMAKE_MATCH_1}")

# ---- The launcher's Windows resources: version, manifest, icon ----
if(NOT ZORV_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "ZORV_VERSION must start with MAJOR.MINOR.PATCH: '${ZORV_VERSION}'")
endif()
set(ZORV_WINDOWS_FIXED_VERSION "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(ZORV_WINDOWS_ICON ${GENERATED_DIR}/zorv-launcher.ico)
set(ZORV_WINDOWS_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/resources/windows/zorv-launcher.manifest)

set(icon_images "")
foreach(size IN LISTS ICON_SIZES)
  list(APPEND icon_images ${CMAKE_CURRENT_SOURCE_DIR}/icons/zorv-launcher-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${ZORV_WINDOWS_ICON}
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/write_ico.py ${ZORV_WINDOWS_ICON} ${icon_images}
  DEPENDS tools/write_ico.py ${icon_images}
  COMMENT "Packing the launcher's icons into zorv-launcher.ico")

configure_file(resources/windows/zorv-launcher.rc.in ${GENERATED_DIR}/zorv-launcher.rc @ONLY)
set_source_files_properties(${GENERATED_DIR}/zorv-launcher.rc PROPERTIES OBJECT_DEPENDS
                            "${ZORV_WINDOWS_ICON};${ZORV_WINDOWS_MANIFEST}")
# Linked into the launcher program.
add_library(zorv_windows_resources OBJECT ${GENERATED_DIR}/zorv-launcher.rc)

# ---- Authenticode: the operator's code-signing key signs the launcher, then the uninstaller as
# NSIS writes it, then the installer, each before it goes into the next ----
# One of three ways (packaging/windows/sign-authenticode says how each is used): a PKCS#12 file,
# a key on a PKCS#11 token, or the operator's own sign command. A token's PIN comes from a file
# or from ZORV_AUTHENTICODE_PIN in the build's environment, never from the cache.
set(ZORV_AUTHENTICODE_PFX "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key")
set(ZORV_AUTHENTICODE_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of ZORV_AUTHENTICODE_PFX")
set(ZORV_AUTHENTICODE_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module of the token holding the code-signing key")
set(ZORV_AUTHENTICODE_PKCS11_KEY "" CACHE STRING "PKCS#11 URI of the code-signing key on the token")
set(ZORV_AUTHENTICODE_CERTIFICATE "" CACHE FILEPATH "Certificate (PEM, with its chain) of the key on the token")
set(ZORV_AUTHENTICODE_PIN_FILE "" CACHE FILEPATH "File holding the token's PIN; empty: ZORV_AUTHENTICODE_PIN")
set(ZORV_AUTHENTICODE_SIGN_COMMAND "" CACHE STRING "Command that signs {in} into {out}, for a signing service")
set(ZORV_AUTHENTICODE_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures; empty: none")
set(AUTHENTICODE_SIGN "")
set(authenticode_settings "")
set(authenticode_files "")
if(NOT ZORV_AUTHENTICODE_SIGN_COMMAND STREQUAL "")
  set(authenticode_settings ZORV_AUTHENTICODE_SIGN_COMMAND)
elseif(NOT ZORV_AUTHENTICODE_PKCS11_MODULE STREQUAL "")
  set(authenticode_settings ZORV_AUTHENTICODE_PKCS11_MODULE ZORV_AUTHENTICODE_PKCS11_KEY ZORV_AUTHENTICODE_CERTIFICATE
                            ZORV_AUTHENTICODE_PIN_FILE)
  set(authenticode_files ZORV_AUTHENTICODE_PKCS11_MODULE ZORV_AUTHENTICODE_CERTIFICATE)
  if(NOT ZORV_AUTHENTICODE_PIN_FILE STREQUAL "")
    list(APPEND authenticode_files ZORV_AUTHENTICODE_PIN_FILE)
  endif()
elseif(NOT ZORV_AUTHENTICODE_PFX STREQUAL "")
  set(authenticode_settings ZORV_AUTHENTICODE_PFX ZORV_AUTHENTICODE_PASSWORD_FILE)
  set(authenticode_files ZORV_AUTHENTICODE_PFX ZORV_AUTHENTICODE_PASSWORD_FILE)
endif()
if(authenticode_settings)
  foreach(file IN LISTS authenticode_files)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file} names no file: '${${file}}'")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  # The signing command with its settings, only names and never a password or PIN, in a script of
  # the build. Signed at the commit's time, the same commit signs to the same bytes; the launcher
  # is linked and signed again when the time or a setting changes, so a kept build folder never
  # keeps an older signature.
  set(settings_lines "")
  foreach(name SOURCE_DATE_EPOCH ${authenticode_settings} ZORV_AUTHENTICODE_TIMESTAMP_URL ZORV_AUTHENTICODE_SITE_URL)
    if(name STREQUAL "SOURCE_DATE_EPOCH")
      set(value "$ENV{SOURCE_DATE_EPOCH}")
    elseif(name STREQUAL "ZORV_AUTHENTICODE_SITE_URL")
      set(value "${ZORV_SITE_URL}")
    else()
      set(value "${${name}}")
    endif()
    string(REPLACE "'" "'\\''" value "${value}")
    string(APPEND settings_lines "export ${name}='${value}'\n")
  endforeach()
  set(AUTHENTICODE_SIGN_SCRIPT ${GENERATED_DIR}/sign-authenticode)
  set(script "# Written by the build: signs the file named after it with the build's Authenticode settings.\n")
  string(APPEND script "${settings_lines}exec '${PROJECT_SOURCE_DIR}/packaging/windows/sign-authenticode' \"$@\"\n")
  # Rewritten only when it changes, since the launcher's link depends on it.
  set(written "")
  if(EXISTS ${AUTHENTICODE_SIGN_SCRIPT})
    file(READ ${AUTHENTICODE_SIGN_SCRIPT} written)
  endif()
  if(NOT written STREQUAL script)
    file(WRITE ${AUTHENTICODE_SIGN_SCRIPT} "${script}")
  endif()
  set(AUTHENTICODE_SIGN /bin/sh ${AUTHENTICODE_SIGN_SCRIPT})
endif()

# ---- Installer ----
# Adds target NAME that writes OUTPUT, the NSIS installer of PROGRAM_TARGET as version VERSION,
# with the WebView2 loader beside the program; signed when a code-signing certificate is set.
function(add_windows_installer NAME PROGRAM_TARGET VERSION OUTPUT)
  set(script ${PROJECT_SOURCE_DIR}/packaging/windows/zorv-launcher.nsi)
  # What Windows shows on the launcher's notifications: sharp at every scale.
  set(notification_icon ${PROJECT_SOURCE_DIR}/host/icons/zorv-launcher-256.png)
  set(sign_uninstaller_and_installer "")
  if(AUTHENTICODE_SIGN)
    list(JOIN AUTHENTICODE_SIGN "\" \"" sign_command)
    set(sign_uninstaller_and_installer "-DSIGN=\"${sign_command}\"")
  endif()
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DPROGRAM=$<TARGET_FILE:${PROGRAM_TARGET}>
            -DLOADER=${WEBVIEW2_LOADER} -DICON=${ZORV_WINDOWS_ICON} -DNOTIFICATION_ICON=${notification_icon}
            -DOUTFILE=${OUTPUT} ${sign_uninstaller_and_installer} ${script}
    DEPENDS ${PROGRAM_TARGET} ${script} ${ZORV_WINDOWS_ICON} ${notification_icon} ${WEBVIEW2_LOADER}
    COMMENT "Writing the installer ${OUTPUT}"
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${OUTPUT})
endfunction()

# ---- The page and the launcher ----
set(BROTLI_TARGET windows_brotli)
include(page.cmake)
add_launcher(zorv-launcher zorv_page)
target_link_libraries(zorv-launcher PRIVATE zorv_windows_resources)
# Players download it: without debugging symbols it is a tenth of the size.
target_link_options(zorv-launcher PRIVATE -s)
if(AUTHENTICODE_SIGN)
  set_property(TARGET zorv-launcher APPEND PROPERTY LINK_DEPENDS ${AUTHENTICODE_SIGN_SCRIPT})
  add_custom_command(TARGET zorv-launcher POST_BUILD COMMAND ${AUTHENTICODE_SIGN} $<TARGET_FILE:zorv-launcher> VERBATIM)
endif()
# The web view's loader beside the program, as the installer places it.
add_custom_command(TARGET zorv-launcher POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER}
                                                                 ${PROJECT_BINARY_DIR}/WebView2Loader.dll)
# The start-up benchmark's baseline on Windows (docs/windows.md): the window and the page alone.
add_executable(bare-window WIN32 ${PROJECT_SOURCE_DIR}/bench/windows/bare_window.cpp)
target_link_libraries(bare-window PRIVATE zorv_platform zorv_page zorv_windows_resources)
target_link_options(bare-window PRIVATE -s)
set_target_properties(bare-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

add_windows_installer(zorv_launcher_installer zorv-launcher ${ZORV_VERSION}
                      ${PROJECT_BINARY_DIR}/zorv-launcher-${ZORV_VERSION}-${ZORV_TARGET}-setup.exe)

if(ZORV_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
